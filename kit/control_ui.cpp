/*
 * Keeps a control's rectangle, attributes and state, and tells the paint manager when a change
 * needs a repaint or a new layout. Layout is lazy: NeedUpdate and MoveTo only set flags, and
 * SetPos, which EnsureLaidOut calls before painting, clears them and runs Layout. Attributes
 * written as text reach the typed setters through SetAttribute, as do the pairs that
 * ApplyAttributeList splits out of a style or default. Input enters at Event, passes the hooks and
 * ends in DoEvent, which hands several kinds of unhandled input up the parent chain. Without a
 * manager the setters still store their values, but nothing is repainted.
 */
#include "kit/control_ui.h"

#include <cstdlib>
#include <cstring>

#include "kit/canvas.h"
#include "kit/image_string.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"

namespace kit {

bool ParseBool(const std::string& v) { return v == "true" || v == "1"; }

int ParseInt(const std::string& v) { return static_cast<int>(std::strtol(v.c_str(), nullptr, 10)); }

namespace {
// Reads integers separated by commas or spaces and stops at the first thing that is not a number:
// "4, 8,x,9" gives 4 and 8.
std::vector<int> ParseInts(const std::string& v) {
  std::vector<int> out;
  const char* p = v.c_str();
  while (*p) {
    char* end;
    long n = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(static_cast<int>(n));
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return out;
}
}  // namespace

RECT ParseRect(const std::string& v) {
  auto n = ParseInts(v);
  // Missing numbers become 0 and extra ones are cut off, so the indexing below stays in range:
  // "5,6" gives 5, 6, 0, 0.
  n.resize(4, 0);
  return RECT{n[0], n[1], n[2], n[3]};
}

SIZE ParseSize(const std::string& v) {
  auto n = ParseInts(v);
  n.resize(2, 0);
  return SIZE{n[0], n[1]};
}

Color ParseColorValue(const std::string& v) {
  Color c = 0;
  ParseColor(v, c);
  return c;
}

// A horizontal word clears only the other horizontal flags and a vertical word only the vertical
// ones, so align values can be applied one after another. An unknown word returns the style
// unchanged.
unsigned ParseAlign(const std::string& v, unsigned style) {
  if (v == "left") return (style & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
  if (v == "center") return (style & ~(DT_LEFT | DT_RIGHT)) | DT_CENTER;
  if (v == "right") return (style & ~(DT_LEFT | DT_CENTER)) | DT_RIGHT;
  if (v == "top") return style & ~(DT_VCENTER | DT_BOTTOM);
  if (v == "vcenter") return (style & ~DT_BOTTOM) | DT_VCENTER;
  if (v == "bottom") return (style & ~DT_VCENTER) | DT_BOTTOM;
  return style;
}

}  // namespace kit

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // The manager pointer is used here, so the manager must outlive the control or have been reset
  // through SetManager.
  if (m_pManager) m_pManager->ReapObjects(this);
}

void* CControlUI::GetInterface(const std::string& name) {
  if (name == "Control") return this;
  return nullptr;
}

void CControlUI::SetText(const std::string& text) {
  if (m_sText == text) return;
  m_sText = text;
  Invalidate();
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  m_pManager = manager;
  m_pParent = parent;
}

void CControlUI::SetPos(RECT rc, bool needInvalidate) {
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  RECT old = m_rcItem;
  m_rcItem = rc;
  // Cleared before Layout, so that a NeedUpdate raised while the inside is laid out stays pending
  // instead of being lost.
  m_bUpdateNeeded = false;
  m_bLayoutStale = false;
  Layout();
  // Old and new areas are both repainted, or the control would leave its former image behind.
  if (needInvalidate && m_pManager && !(old == rc)) m_pManager->Invalidate(old.Union(rc));
}

void CControlUI::MoveTo(const RECT& rc) {
  if (m_rcItem == rc && !m_bUpdateNeeded) return;
  m_rcItem = rc;
  m_bLayoutStale = true;
}

void CControlUI::EnsureLaidOut() {
  if (m_bLayoutStale || m_bUpdateNeeded) SetPos(m_rcItem, false);
}

void CControlUI::SetFixedWidth(int cx) {
  if (cx < 0 || m_cxyFixed.cx == cx) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0 || m_cxyFixed.cy == cy) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
  if (cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
  if (cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
  if (cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
  if (cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetPadding(const RECT& rc) {
  m_rcPadding = rc;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool f) {
  m_bFloat = f;
  NeedParentUpdate();
}

SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

void CControlUI::SetVisible(bool visible) {
  if (m_bVisible == visible) return;
  bool was = IsVisible();
  m_bVisible = visible;
  // A control that became invisible gives up the focus, or it would go on holding the keyboard.
  if (!IsVisible() && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
  // Compares the combined visibility: while the container hides the control (m_bInternVisible
  // false), changing m_bVisible alters nothing on screen and needs no layout.
  if (was != IsVisible()) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
  m_bInternVisible = visible;
  if (!visible && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool enable) {
  if (m_bEnabled == enable) return;
  m_bEnabled = enable;
  Invalidate();
}

void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this);
}

void CControlUI::SetBkColor(Color c) {
  m_dwBackColor = c;
  Invalidate();
}

void CControlUI::SetBkImage(const std::string& image) {
  if (m_sBkImage == image) return;
  m_sBkImage = image;
  Invalidate();
}

void CControlUI::SetBorderColor(Color c) {
  m_dwBorderColor = c;
  Invalidate();
}

void CControlUI::SetBorderSize(int size) {
  m_nBorderSize = size;
  Invalidate();
}

void CControlUI::SetBorderRound(SIZE round) {
  m_cxyBorderRound = round;
  Invalidate();
}

bool CControlUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "name") SetName(value);
  else if (name == "text") SetText(value);
  else if (name == "tooltip") SetToolTip(value);
  else if (name == "userdata") SetUserData(value);
  else if (name == "pos") {
    RECT rc = ParseRect(value);
    m_rcFloat = rc;
    // A width or height that is not positive keeps the old fixed size: "10,20,110,50" sets 100 by
    // 30, while "10,20,0,0" changes only the float position.
    m_cxyFixed = SIZE{rc.Width() > 0 ? rc.Width() : m_cxyFixed.cx, rc.Height() > 0 ? rc.Height() : m_cxyFixed.cy};
    NeedParentUpdate();
  } else if (name == "float") SetFloat(ParseBool(value));
  else if (name == "padding") SetPadding(ParseRect(value));
  else if (name == "width") SetFixedWidth(ParseInt(value));
  else if (name == "height") SetFixedHeight(ParseInt(value));
  else if (name == "minwidth") SetMinWidth(ParseInt(value));
  else if (name == "minheight") SetMinHeight(ParseInt(value));
  else if (name == "maxwidth") SetMaxWidth(ParseInt(value));
  else if (name == "maxheight") SetMaxHeight(ParseInt(value));
  else if (name == "bkcolor") SetBkColor(ParseColorValue(value));
  else if (name == "bkimage") SetBkImage(value);
  else if (name == "bordercolor") SetBorderColor(ParseColorValue(value));
  else if (name == "bordersize") SetBorderSize(ParseInt(value));
  else if (name == "borderround") SetBorderRound(ParseSize(value));
  else if (name == "visible") SetVisible(ParseBool(value));
  else if (name == "enabled") SetEnabled(ParseBool(value));
  else if (name == "mouse") SetMouseEnabled(ParseBool(value));
  else if (name == "style") {
    // Styles are stored in the manager, so this attribute fails on a control that has none yet.
    if (!m_pManager) return false;
    return ApplyAttributeList(m_pManager->GetStyle(value));
  } else
    return false;
  return true;
}

// Walks the list as key, '=', value and passes each pair to SetAttribute at once. For width="80"
// text='a b' it sets width to 80, continues after the closing quote, then sets text to a b; only
// quoted values can hold spaces.
bool CControlUI::ApplyAttributeList(const std::string& list) {
  bool all = true;
  std::size_t i = 0, n = list.size();
  while (i < n) {
    while (i < n && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) ++i;
    std::size_t eq = list.find('=', i);
    // Leftover text without a further '=' ends the parse, and the result does not report it.
    if (eq == std::string::npos) break;
    std::string key = list.substr(i, eq - i);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::size_t q = eq + 1;
    while (q < n && list[q] == ' ') ++q;
    if (q >= n) break;
    char quote = list[q];
    std::string value;
    if (quote == '"' || quote == '\'') {
      std::size_t end = list.find(quote, q + 1);
      // A missing closing quote makes the rest of the list the value; i then passes n and the loop
      // ends.
      if (end == std::string::npos) end = n;
      value = list.substr(q + 1, end - q - 1);
      i = end + 1;
    } else {
      std::size_t end = list.find(' ', q);
      if (end == std::string::npos) end = n;
      value = list.substr(q, end - q);
      i = end;
    }
    if (!SetAttribute(key, value)) all = false;
  }
  return all;
}

CControlUI* CControlUI::FindControl(const FindPredicate& pred, unsigned flags) {
  if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  // Only the mouse flag is tested here; comparing a point with the rectangle is up to the
  // predicate.
  if ((flags & UIFIND_HITTEST) && !m_bMouseEnabled) return nullptr;
  return pred(this) ? this : nullptr;
}

void CControlUI::Invalidate() {
  if (m_pManager && IsVisible()) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedParentUpdate() {
  if (m_pParent) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  if (m_pManager) m_pManager->NeedUpdate();
  Invalidate();
}

void CControlUI::Event(TEventUI& event) {
  if (!IsEnabled() && IsInputEvent(event.Type)) return;
  // A hook must not change OnEvent while it runs, since that can invalidate the iterators of this
  // loop.
  for (auto& hook : OnEvent)
    if (hook(event)) return;
  DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      Invalidate();
      return;
    case UIEVENT_TIMER:
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
      return;
    // Goes to the parent's DoEvent, not Event, so the parent's hooks and enabled check are skipped
    // for an event that began in a child.
    case UIEVENT_SCROLLWHEEL:
    case UIEVENT_CONTEXTMENU:
    case UIEVENT_KEYDOWN:
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_BUTTONUP:
    case UIEVENT_DBLCLICK:
    case UIEVENT_RBUTTONDOWN:
      // Unhandled here: the container may act on it (scroll, select the row a cell lies in).
      if (m_pParent) m_pParent->DoEvent(event);
      return;
    default:
      return;
  }
}

void CControlUI::DoPaint(kit::Canvas& canvas, const RECT& rcPaint) {
  if (m_rcItem.Intersect(rcPaint).IsEmpty()) return;
  // MoveTo may have changed the rectangle without laying out the inside, so that has to happen
  // before anything is painted.
  EnsureLaidOut();
  kit::ClipScope clip(canvas, m_rcItem);
  // Painted back to front: each step may cover the one before, and the border stays on top.
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
}

void CControlUI::PaintBkColor(kit::Canvas& canvas) {
  // Alpha 0 counts as no colour, which is also the default.
  if (kit::AlphaOf(m_dwBackColor) == 0) return;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
    canvas.FillRoundRect(m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy, m_dwBackColor);
  else
    canvas.FillRect(m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(kit::Canvas& canvas) {
  if (!m_sBkImage.empty()) DrawImage(canvas, m_sBkImage);
}

void CControlUI::PaintBorder(kit::Canvas& canvas) {
  if (m_nBorderSize <= 0 || kit::AlphaOf(m_dwBorderColor) == 0) return;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
    canvas.DrawRoundBorder(m_rcItem, m_nBorderSize, m_cxyBorderRound.cx, m_cxyBorderRound.cy, m_dwBorderColor);
  else
    canvas.DrawBorder(m_rcItem, m_nBorderSize, m_dwBorderColor);
}

bool CControlUI::DrawImage(kit::Canvas& canvas, const std::string& image) {
  if (!m_pManager || image.empty()) return false;
  return kit::DrawImageString(canvas, m_pManager->Images(), m_rcItem, image);
}

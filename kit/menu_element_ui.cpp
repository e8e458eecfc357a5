/*
 * Runs one row of a popup menu: it keeps child items apart from its ordinary controls, measures
 * itself for the menu's width, paints background, icon, text and arrow, and turns mouse events
 * into clicks or sub-menus. Entering an item with children, or releasing the button on it, goes
 * through OpenSubMenu, which broadcasts to g_contextMenuObserver and then calls the opener shared
 * by the whole program. That opener has to be set beforehand, or the row is only highlighted.
 */
#include "kit/menu_element_ui.h"

#include <algorithm>

#include "kit/canvas.h"
#include "kit/image_string.h"
#include "kit/list_info.h"
#include "kit/list_row.h"
#include "kit/observer_impl.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"
#include "kit/win_api.h"

namespace {
CMenuElementUI::SubMenuOpener& Opener() {
  static CMenuElementUI::SubMenuOpener opener;
  return opener;
}
}  // namespace

void CMenuElementUI::SetSubMenuOpener(SubMenuOpener opener) { Opener() = std::move(opener); }

CMenuElementUI::CMenuElementUI() {
  m_cxyFixed.cy = 26;
  m_bMouseChildEnabled = false;
}

CMenuElementUI::~CMenuElementUI() {
  // AddAt makes this item the parent of each child, so a child whose parent has changed since then
  // belongs to another holder and is left alone.
  for (CMenuElementUI* sub : m_subItems)
    if (sub->GetParent() == this) delete sub;
}

void* CMenuElementUI::GetInterface(const std::string& name) {
  if (name == "MenuElement") return this;
  return CListContainerElementUI::GetInterface(name);
}

bool CMenuElementUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CMenuElementUI::AddAt(CControlUI* control, int index) {
  if (!control) return false;
  if (auto* sub = static_cast<CMenuElementUI*>(control->GetInterface("MenuElement"))) {
    // Child items are appended whatever the index and never reach the base class's AddAt; the
    // index counts for other controls only.
    sub->SetManager(m_pManager, this, false);
    sub->SetInternVisible(false);
    m_subItems.push_back(sub);
    m_bShowArrow = true;
    return true;
  }
  return CListContainerElementUI::AddAt(control, std::min(index, GetCount()));
}

CMenuElementUI* CMenuElementUI::GetSubItemAt(int index) const {
  if (index < 0 || index >= GetSubItemCount()) return nullptr;
  return m_subItems[static_cast<std::size_t>(index)];
}

void CMenuElementUI::SetPushed(bool pushed) {
  m_bPushed = pushed;
  Invalidate();
}

SIZE CMenuElementUI::EstimateSize(SIZE) { return SIZE{m_cxyFixed.cx, m_cxyFixed.cy}; }

SIZE CMenuElementUI::NaturalSize(SIZE) {
  SIZE s{0, m_cxyFixed.cy};
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (m_pManager && !m_sText.empty()) {
    const kit::FontSpec& f = m_pManager->GetFont(info ? info->nFont : -1);
    SIZE t = kit::MeasureText(m_sText, f, kit::DT_SINGLELINE);
    s.cx = t.cx;
  }
  if (info) s.cx += info->rcTextPadding.left + info->rcTextPadding.right;
  // Text 100 wide with 5 of padding on both sides and an arrow gives 100 + 10 + 8 + 20 = 138; a
  // fixed width replaces the sum altogether.
  s.cx += 8 + (m_bShowArrow ? 20 : 0);
  if (m_cxyFixed.cx > 0) s.cx = m_cxyFixed.cx;
  return s;
}

bool CMenuElementUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "icon") SetIcon(value);
  else if (name == "iconwidth") m_iIconWidth = std::max(0, ParseInt(value));
  else if (name == "arrowimage") m_sArrowImage = value;
  else if (name == "showarrow") m_bShowArrow = ParseBool(value);
  else return CListContainerElementUI::SetAttribute(name, value);
  return true;
}

void CMenuElementUI::OpenSubMenu() {
  // A handle left over from a destroyed window fails IsWindow, so the sub-menu can be opened
  // again.
  if (m_subMenuWindow && ::IsWindow(m_subMenuWindow)) return;
  HWND own = m_pManager ? m_pManager->GetPaintWindow() : 0;
  g_contextMenuObserver.RBroadcast(ContextMenuParam{2, own});
  // Nothing in this class but SetPushed(false) takes the pushed look off again, so whoever closes
  // the sub-menu has to call it.
  m_bPushed = true;
  Invalidate();
  if (Opener()) Opener()(this);
}

void CMenuElementUI::DoEvent(TEventUI& event) {
  HWND own = m_pManager ? m_pManager->GetPaintWindow() : 0;
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      m_bHot = true;
      Invalidate();
      if (HasSubItems()) OpenSubMenu();
      else if (own) g_contextMenuObserver.RBroadcast(ContextMenuParam{2, own});
      return;
    case UIEVENT_MOUSELEAVE:
      m_bHot = false;
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
      if (m_pOwner) m_pOwner->SelectItem(m_iIndex, false, false);
      return;
    case UIEVENT_BUTTONUP:
      // The manager sends the release to the control that was pressed, wherever the pointer is by
      // then; letting go outside the row cancels the click.
      if (!m_rcItem.Contains(event.ptMouse)) return;
      if (HasSubItems()) {
        OpenSubMenu();
        return;
      }
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
      // own was read on entry, so nothing after the notification needs this item, which a handler
      // may have removed.
      g_contextMenuObserver.RBroadcast(ContextMenuParam{1, own});
      return;
    case UIEVENT_RBUTTONDOWN:
    case UIEVENT_CONTEXTMENU:
      return;
    default:
      break;
  }
  CListContainerElementUI::DoEvent(event);
}

void CMenuElementUI::DoPaint(kit::Canvas& canvas, const RECT& rcPaint) {
  if (m_rcItem.Intersect(rcPaint).IsEmpty()) return;
  EnsureLaidOut();
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  {
    kit::ClipScope clip(canvas, m_rcItem);
    kit::PaintListRowBackground(canvas, *this, info, -1, m_bHot || m_bPushed, false);
    PaintBkColor(canvas);
    PaintBkImage(canvas);
    if (m_pManager && !m_sIcon.empty()) {
      int top = m_rcItem.top + (m_rcItem.Height() - 16) / 2;
      RECT icon{m_rcItem.left + 4, top, m_rcItem.left + 4 + m_iIconWidth, top + 16};
      kit::DrawImageString(canvas, m_pManager->Images(), icon, m_sIcon);
    }
    if (m_pManager && !m_sText.empty()) {
      Color c = info ? info->dwTextColor : 0xFF000000;
      // Disabled is tested first, so a disabled row under the pointer keeps its disabled text
      // colour.
      if (!IsEnabled()) c = info ? info->dwDisabledTextColor : 0xFF777777;
      else if ((m_bHot || m_bPushed) && info) c = info->dwSelectedTextColor;
      RECT rc = info ? m_rcItem.Deflate(info->rcTextPadding) : m_rcItem;
      kit::DrawText(canvas, rc, m_sText, c, m_pManager->GetFont(info ? info->nFont : -1),
                    kit::DT_SINGLELINE | kit::DT_VCENTER | kit::DT_END_ELLIPSIS);
    }
    if (m_bShowArrow && m_pManager) {
      int top = m_rcItem.top + (m_rcItem.Height() - 16) / 2;
      // This box takes up the 20 pixels NaturalSize adds for an arrow: 16 for the picture and 4 of
      // margin at the right.
      RECT arrow{m_rcItem.right - 20, top, m_rcItem.right - 4, top + 16};
      kit::DrawImageString(canvas, m_pManager->Images(), arrow, m_sArrowImage);
    }
  }
  // Extra controls of the item (a marker picture) on top.
  for (CControlUI* c : m_items)
    if (c->IsVisible()) c->DoPaint(canvas, rcPaint);
}

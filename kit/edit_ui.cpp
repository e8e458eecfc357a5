/*
 * Edits a single line of UTF-8 text with a caret. m_caret is a byte offset that must stay on a
 * character boundary, so caret moves go through PreviousBoundary, NextBoundary or CaretAt.
 * m_scroll is how many pixels the text is shifted left: PaintText updates it from the caret, and
 * CaretAt uses it to turn a click into an offset. Typing and deleting end in Changed, which
 * repaints and notifies, while caret moves only repaint. PostTypedText feeds text to a window as
 * WM_CHAR messages, one for each code point.
 */
#include "kit/edit_ui.h"

#include <algorithm>

#include "common/text.h"
#include "kit/canvas.h"
#include "kit/messages.h"
#include "kit/paint_manager_ui.h"
#include "kit/text.h"
#include "kit/win_api.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Steps back over continuation bytes (10xxxxxx) to the first byte of the character: in "a€", 4
// bytes long, offset 4 goes to 1.
size_t PreviousBoundary(const std::string& s, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && IsContinuation(static_cast<unsigned char>(s[at]))) --at;
  return at;
}

size_t NextBoundary(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  ++at;
  while (at < s.size() && IsContinuation(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

// UTF-8 of a typed code point; empty for controls, surrogates and beyond Unicode.
std::string EncodeTyped(unsigned cp) {
  // Backspace (0x08) and Return (0x0D) also produce characters; they are dropped here and handled
  // as UIEVENT_KEYDOWN.
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return {};
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Measuring and drawing use the same flags, so that caret positions match the drawn text.
constexpr unsigned kTextFlags = kit::DT_SINGLELINE | kit::DT_VCENTER | kit::DT_NOPREFIX;

}  // namespace

CEditUI::CEditUI() {
  m_uTextStyle = kTextFlags;
  m_rcTextPadding = RECT{6, 0, 6, 0};
}

void* CEditUI::GetInterface(const std::string& name) {
  if (name == "Edit") return this;
  return CLabelUI::GetInterface(name);
}

void CEditUI::SetText(const std::string& text) {
  CLabelUI::SetText(text);
  // An old offset could lie past the end of a shorter text.
  m_caret = m_sText.size();
}

bool CEditUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "maxchar") SetMaxBytes(static_cast<size_t>(std::max(0, kit::ParseInt(value))));
  else if (name == "focusbordercolor") SetFocusBorderColor(kit::ParseColorValue(value));
  else return CLabelUI::SetAttribute(name, value);
  return true;
}

int CEditUI::TextWidth(size_t bytes) const {
  if (!m_pManager || bytes == 0) return 0;
  return kit::MeasureText(std::string_view(m_sText).substr(0, bytes), m_pManager->GetFont(m_iFont), kTextFlags).cx;
}

size_t CEditUI::CaretAt(int x) {
  const int inText = x - (m_rcItem.left + m_rcTextPadding.left) + m_scroll;
  size_t best = 0;
  int bestGap = inText < 0 ? -inText : inText;
  // Tries each boundary until the distance to the click grows. With boundaries at 7, 14 and 21
  // pixels and a click at 12, the distances are 5, 2 and 9, so the caret lands after the second
  // character. At the end NextBoundary returns the same offset, and at > best ends the loop.
  for (size_t at = NextBoundary(m_sText, 0); at <= m_sText.size() && at > best;) {
    const int gap = std::abs(TextWidth(at) - inText);
    if (gap > bestGap) break;  // widths only grow from here
    best = at;
    bestGap = gap;
    at = NextBoundary(m_sText, at);
  }
  return best;
}

void CEditUI::Changed() {
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      m_caret = CaretAt(event.ptMouse.x);
      Invalidate();
      return;
    case UIEVENT_BUTTONUP:
      return;
    case UIEVENT_CHAR: {
      const std::string typed = EncodeTyped(static_cast<unsigned>(event.chKey));
      // m_maxBytes counts bytes, so a three-byte character needs three free ones; it is refused
      // whole, never cut.
      if (typed.empty() || m_sText.size() + typed.size() > m_maxBytes) return;
      m_sText.insert(m_caret, typed);
      m_caret += typed.size();
      Changed();
      return;
    }
    case UIEVENT_KEYDOWN:
      switch (event.chKey) {
        case VK_BACK:
          if (m_caret == 0) return;
          {
            const size_t from = PreviousBoundary(m_sText, m_caret);
            m_sText.erase(from, m_caret - from);
            m_caret = from;
          }
          Changed();
          return;
        case VK_DELETE:
          if (m_caret >= m_sText.size()) return;
          m_sText.erase(m_caret, NextBoundary(m_sText, m_caret) - m_caret);
          Changed();
          return;
        case VK_LEFT: m_caret = PreviousBoundary(m_sText, m_caret); break;
        case VK_RIGHT: m_caret = NextBoundary(m_sText, m_caret); break;
        case VK_HOME: m_caret = 0; break;
        case VK_END: m_caret = m_sText.size(); break;
        case VK_RETURN:
          if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
          return;
        default:
          CLabelUI::DoEvent(event);
          return;
      }
      Invalidate();
      return;
    default:
      CLabelUI::DoEvent(event);
      return;
  }
}

void CEditUI::PaintText(kit::Canvas& canvas) {
  if (!m_pManager) return;
  const RECT box = m_rcItem.Deflate(m_rcTextPadding);
  if (box.IsEmpty()) return;
  // The text slides left as far as needed to keep the caret in the box.
  const int caretX = TextWidth(m_caret);
  // In a box 100 wide with the caret at 130, m_scroll becomes 31 and the caret is drawn on the
  // last pixel, 99. The next line scrolls back when the caret lies left of the view.
  if (caretX - m_scroll > box.Width() - 1) m_scroll = caretX - box.Width() + 1;
  if (caretX < m_scroll) m_scroll = caretX;
  if (m_scroll < 0) m_scroll = 0;
  Color c = m_dwTextColor ? m_dwTextColor : 0xFF000000;
  if (!IsEnabled()) c = m_dwDisabledTextColor ? m_dwDisabledTextColor : 0xFFA7A6AA;
  kit::ClipScope clip(canvas, box);
  RECT shifted = box;
  shifted.left -= m_scroll;
  // The rectangle is at least as wide as the whole text, leaving the cutting to the clip.
  shifted.right = std::max(box.right, shifted.left + TextWidth(m_sText.size()) + 1);
  kit::DrawText(canvas, shifted, m_sText, c, m_pManager->GetFont(m_iFont), kTextFlags);
  if (m_bFocused && IsEnabled()) {
    const int lineHeight = kit::LineHeight(m_pManager->GetFont(m_iFont));
    const int top = box.top + (box.Height() - lineHeight) / 2;
    const int x = box.left + caretX - m_scroll;
    canvas.DrawLine(kit::Point{x, top}, kit::Point{x, top + lineHeight - 1}, 1, c);
  }
}

void CEditUI::PaintBorder(kit::Canvas& canvas) {
  if (m_bFocused && kit::AlphaOf(m_focusBorderColor) != 0) {
    canvas.DrawBorder(m_rcItem, std::max(1, m_nBorderSize), m_focusBorderColor);
    return;
  }
  CLabelUI::PaintBorder(canvas);
}

namespace kit {

void PostTypedText(HWND hwnd, std::string_view text) {
  const std::u16string units = halvo::AnsiToWide(text);
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned cp = units[i];
    // Joins a surrogate pair into one code point, since EncodeTyped rejects single halves: D83D
    // DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i consumes the second half.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    ::PostMessage(hwnd, WM_CHAR, cp, 0);
  }
}

}  // namespace kit

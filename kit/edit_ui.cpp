#include "kit/edit_ui.h"

#include <algorithm>

#include "common/text.h"
#include "kit/backend.h"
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

constexpr unsigned kTextFlags = kit::DT_SINGLELINE | kit::DT_VCENTER | kit::DT_NOPREFIX;
constexpr UINT kBlinkTimer = 1;

// Calls fn with each code point of UTF-8 text (invalid bytes as U+FFFD).
template <typename Fn>
void ForEachCodePoint(std::string_view text, Fn fn) {
  const std::u16string units = halvo::AnsiToWide(text);
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    fn(cp);
  }
}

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
  m_caret = m_anchor = m_sText.size();
}

void CEditUI::SelectAll() {
  m_anchor = 0;
  m_caret = m_sText.size();
  Invalidate();
}

bool CEditUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "maxchar") SetMaxBytes(static_cast<size_t>(std::max(0, kit::ParseInt(value))));
  else if (name == "focusbordercolor") SetFocusBorderColor(kit::ParseColorValue(value));
  else if (name == "selectedbkcolor") SetSelectedBkColor(kit::ParseColorValue(value));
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

void CEditUI::MoveCaret(size_t at, bool extend) {
  m_caret = std::min(at, m_sText.size());
  if (!extend) m_anchor = m_caret;
  Invalidate();
}

bool CEditUI::ReplaceSelection(std::string_view text) {
  const size_t from = GetSelStart(), to = GetSelEnd();
  // Only what could be typed goes in (line breaks and other controls are
  // dropped), and only whole characters that still fit.
  std::string taken;
  size_t room = m_maxBytes - std::min(m_maxBytes, m_sText.size() - (to - from));
  bool full = false;
  ForEachCodePoint(text, [&](unsigned cp) {
    const std::string one = EncodeTyped(cp);
    if (full || one.empty()) return;
    if (one.size() > room) {
      full = true;
      return;
    }
    taken += one;
    room -= one.size();
  });
  // Nothing that fits (a full box, a clipboard of line breaks): the selection stays.
  if (taken.empty()) return false;
  m_sText.replace(from, to - from, taken);
  m_caret = m_anchor = from + taken.size();
  return true;
}

void CEditUI::DeleteSelection() {
  m_sText.erase(GetSelStart(), GetSelEnd() - GetSelStart());
  m_caret = m_anchor = GetSelStart();
}

void CEditUI::RestartBlink() {
  // Hidden by the blink: drawn again now, even where the key changes nothing else.
  if (!m_caretShown) Invalidate();
  m_caretShown = true;
  if (!m_pManager || !m_bFocused) return;
  // Killed first, so the next change comes a whole period after this key or click.
  m_pManager->KillTimer(this, kBlinkTimer);
  m_pManager->SetTimer(this, kBlinkTimer, kCaretBlinkMs);
}

void CEditUI::StopBlink() {
  m_caretShown = true;
  if (m_pManager) m_pManager->KillTimer(this, kBlinkTimer);
}

void CEditUI::Changed() {
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

bool CEditUI::OnControlKey(int key) {
  switch (key) {
    case 'A':
      SelectAll();
      return true;
    case 'C':
    case 'X':
      if (GetSelStart() == GetSelEnd()) return true;
      kit::CurrentBackend().SetClipboardText(GetSelText());
      if (key == 'X') {
        DeleteSelection();
        Changed();
      }
      return true;
    case 'V':
      if (ReplaceSelection(kit::CurrentBackend().GetClipboardText())) Changed();
      return true;
    default:
      return false;
  }
}

void CEditUI::DoEvent(TEventUI& event) {
  const bool shift = (event.wKeyState & MK_SHIFT) != 0;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      CLabelUI::DoEvent(event);
      RestartBlink();
      return;
    case UIEVENT_KILLFOCUS:
      m_dragging = false;
      StopBlink();
      CLabelUI::DoEvent(event);
      return;
    case UIEVENT_TIMER:
      if (static_cast<UINT>(event.wParam) != kBlinkTimer) break;
      if (!m_bFocused) {
        StopBlink();
        return;
      }
      m_caretShown = !m_caretShown;
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
      m_dragging = true;
      MoveCaret(CaretAt(event.ptMouse.x), false);
      RestartBlink();
      return;
    case UIEVENT_DBLCLICK:
      m_dragging = false;
      SelectAll();
      RestartBlink();
      return;
    case UIEVENT_MOUSEMOVE:
      // The pressed button's drag, however far it goes (the box has the mouse captured).
      if (m_dragging && (event.wParam & MK_LBUTTON)) {
        MoveCaret(CaretAt(event.ptMouse.x), true);
        RestartBlink();
      }
      return;
    case UIEVENT_BUTTONUP:
      m_dragging = false;
      return;
    case UIEVENT_CHAR:
      if (ReplaceSelection(EncodeTyped(static_cast<unsigned>(event.chKey)))) {
        RestartBlink();
        Changed();
      }
      return;
    case UIEVENT_KEYDOWN:
      // Ctrl with a letter is a command; with the other keys they act as without it.
      if ((event.wKeyState & MK_CONTROL) && OnControlKey(event.chKey)) {
        RestartBlink();
        return;
      }
      switch (event.chKey) {
        case VK_BACK:
        case VK_DELETE:
          if (GetSelStart() == GetSelEnd()) {
            // Nothing selected: the character before or after the caret.
            if (event.chKey == VK_BACK) m_anchor = PreviousBoundary(m_sText, m_caret);
            else m_anchor = NextBoundary(m_sText, m_caret);
          }
          RestartBlink();
          if (GetSelStart() == GetSelEnd()) return;
          DeleteSelection();
          Changed();
          return;
        case VK_LEFT:
          // Without Shift a selection collapses to its own end first.
          MoveCaret(shift || GetSelStart() == GetSelEnd() ? PreviousBoundary(m_sText, m_caret) : GetSelStart(), shift);
          break;
        case VK_RIGHT:
          MoveCaret(shift || GetSelStart() == GetSelEnd() ? NextBoundary(m_sText, m_caret) : GetSelEnd(), shift);
          break;
        case VK_HOME: MoveCaret(0, shift); break;
        case VK_END: MoveCaret(m_sText.size(), shift); break;
        case VK_RETURN:
          if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
          return;
        default:
          CLabelUI::DoEvent(event);
          return;
      }
      RestartBlink();
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::PaintText(kit::Canvas& canvas) {
  if (!m_pManager) return;
  const RECT box = m_rcItem.Deflate(m_rcTextPadding);
  if (box.IsEmpty()) return;
  // The text slides left as far as needed to keep the caret in the box.
  const int caretX = TextWidth(m_caret);
  if (caretX - m_scroll > box.Width() - 1) m_scroll = caretX - box.Width() + 1;
  if (caretX < m_scroll) m_scroll = caretX;
  if (m_scroll < 0) m_scroll = 0;
  Color c = m_dwTextColor ? m_dwTextColor : 0xFF000000;
  if (!IsEnabled()) c = m_dwDisabledTextColor ? m_dwDisabledTextColor : 0xFFA7A6AA;
  kit::ClipScope clip(canvas, box);
  const bool active = m_bFocused && IsEnabled();
  const int lineHeight = kit::LineHeight(m_pManager->GetFont(m_iFont));
  const int top = box.top + (box.Height() - lineHeight) / 2;
  if (active && GetSelStart() != GetSelEnd()) {
    const int from = m_caret == GetSelStart() ? caretX : TextWidth(GetSelStart());
    const int to = m_caret == GetSelEnd() ? caretX : TextWidth(GetSelEnd());
    canvas.FillRect(kit::Rect{box.left + from - m_scroll, top, box.left + to - m_scroll, top + lineHeight},
                    m_selectedBkColor);
  }
  RECT shifted = box;
  shifted.left -= m_scroll;
  shifted.right = std::max(box.right, shifted.left + TextWidth(m_sText.size()) + 1);
  kit::DrawText(canvas, shifted, m_sText, c, m_pManager->GetFont(m_iFont), kTextFlags);
  if (active && m_caretShown) {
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
  ForEachCodePoint(text, [hwnd](unsigned cp) { ::PostMessage(hwnd, WM_CHAR, cp, 0); });
}

}  // namespace kit

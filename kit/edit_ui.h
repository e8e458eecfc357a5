#pragma once
// A one-line text box: typed characters go in at the caret, Backspace and
// Delete take one character out, the arrows, Home and End move the caret.
// Shift with those keys, or the mouse, selects; Ctrl+A selects everything,
// Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste through the display's clipboard.
// "textchanged" goes out after each change the user makes, "return" on Enter.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "kit/label_ui.h"

inline constexpr const char* DUI_MSGTYPE_TEXTCHANGED = "textchanged";
inline constexpr const char* DUI_MSGTYPE_RETURN = "return";

class CEditUI : public CLabelUI {
 public:
  // The caret shows and hides by turns this often while the box has the focus.
  static constexpr unsigned kCaretBlinkMs = 500;

  CEditUI();
  const char* GetClass() const override { return "EditUI"; }
  void* GetInterface(const std::string& name) override;

  // The caret goes to the end of the new text; nothing is selected.
  void SetText(const std::string& text) override;
  // Longest text in bytes that typing may make (a whole character is refused).
  void SetMaxBytes(size_t bytes) { m_maxBytes = bytes; }
  // Byte offsets, always on character boundaries. The selection runs between
  // the anchor and the caret (empty when they meet).
  size_t GetCaret() const { return m_caret; }
  size_t GetSelStart() const { return std::min(m_anchor, m_caret); }
  size_t GetSelEnd() const { return std::max(m_anchor, m_caret); }
  std::string GetSelText() const { return m_sText.substr(GetSelStart(), GetSelEnd() - GetSelStart()); }
  void SelectAll();
  // Whether the caret is drawn at the moment (it blinks while focused).
  bool IsCaretShown() const { return m_bFocused && m_caretShown; }
  void SetFocusBorderColor(Color c) { m_focusBorderColor = c; Invalidate(); }
  void SetSelectedBkColor(Color c) { m_selectedBkColor = c; Invalidate(); }

  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void PaintText(kit::Canvas& canvas) override;
  void PaintBorder(kit::Canvas& canvas) override;

 private:
  void Changed();
  // Byte index of the character boundary nearest to x (window coordinates).
  size_t CaretAt(int x);
  int TextWidth(size_t bytes) const;
  // Puts the caret at `at`; the selection follows when `extend`, else goes.
  void MoveCaret(size_t at, bool extend);
  // Replaces the selection with `text` (whole characters, as far as the room allows).
  // False when nothing changed.
  bool ReplaceSelection(std::string_view text);
  void DeleteSelection();
  // Shows the caret solid and starts its blinking afresh.
  void RestartBlink();
  void StopBlink();
  bool OnControlKey(int key);

  size_t m_caret = 0;
  size_t m_anchor = 0;
  size_t m_maxBytes = 4096;
  int m_scroll = 0;  // pixels of the text hidden on the left, so the caret shows
  bool m_dragging = false;
  bool m_caretShown = true;
  Color m_focusBorderColor = 0;
  Color m_selectedBkColor = 0xFFB9D3F0;  // the accent, light, behind selected text
};

namespace kit {
// Posts WM_CHAR with each code point of UTF-8 text, as a display reports typing.
void PostTypedText(HWND hwnd, std::string_view text);
}  // namespace kit

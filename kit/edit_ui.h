#pragma once
// A one-line text box: typed characters go in at the caret, Backspace and
// Delete take one character out, the arrows, Home and End move the caret.
// "textchanged" goes out after each change the user makes, "return" on Enter.
#include <cstddef>
#include <string>
#include <string_view>

#include "kit/label_ui.h"

inline constexpr const char* DUI_MSGTYPE_TEXTCHANGED = "textchanged";
inline constexpr const char* DUI_MSGTYPE_RETURN = "return";

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  const char* GetClass() const override { return "EditUI"; }
  void* GetInterface(const std::string& name) override;

  // The caret goes to the end of the new text.
  void SetText(const std::string& text) override;
  // Longest text in bytes that typing may make (a whole character is refused).
  void SetMaxBytes(size_t bytes) { m_maxBytes = bytes; }
  size_t GetCaret() const { return m_caret; }
  void SetFocusBorderColor(Color c) { m_focusBorderColor = c; Invalidate(); }

  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void PaintText(kit::Canvas& canvas) override;
  void PaintBorder(kit::Canvas& canvas) override;

 private:
  void Changed();
  // Byte index of the character boundary nearest to x (window coordinates).
  size_t CaretAt(int x);
  int TextWidth(size_t bytes) const;

  size_t m_caret = 0;
  size_t m_maxBytes = 4096;
  int m_scroll = 0;  // pixels of the text hidden on the left, so the caret shows
  Color m_focusBorderColor = 0;
};

namespace kit {
// Posts WM_CHAR with each code point of UTF-8 text, as a display reports typing.
void PostTypedText(HWND hwnd, std::string_view text);
}  // namespace kit

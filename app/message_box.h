#pragma once
// The program's own message box in five looks, run modally over its owner.
#include <string>

#include "kit/window_impl_base.h"
#include "texts/language_manager.h"

class CLabelUI;

namespace halvo {

enum MessageBoxType {
  MB_TYPE_ERROR = 0,
  MB_TYPE_CONFIRM = 1,
  MB_TYPE_INFORMATION = 2,
  MB_TYPE_WARNING = 3,
  MB_TYPE_QUESTION = 4,
};

class CMessageBox : public WindowImplBase {
 public:
  // Runs the box; 1 for OK, 2 for Cancel/No/the close button. Escape answers
  // 2 in the boxes that ask (Confirm, Question) and 1 in the others. `title`
  // null takes the look's default title. Another type shows the Error look.
  static UINT Show(HWND owner, int type, const char* title, const std::string& message, int width, int height);

  const char* GetWindowClassName() const override { return "UIMessageBox"; }
  std::string GetSkinFolder() override { return "Skins/"; }
  std::string GetSkinFile() override { return m_skinFile; }
  int GetResourceID() const override { return 101; }
  LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  void Notify(TNotifyUI& msg) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM key) override;
  void OnWindowInit();
  void ApplyLanguage(const std::string& section);

  // The layout file of a type ("MessageBox_Error.xml", ...), its default title
  // key and whether Escape answers no.
  static const char* LayoutOf(int type);
  static const char* TitleKeyOf(int type);
  static bool AsksQuestion(int type);

 private:
  CMessageBox() = default;
  void GrowToFit(CLabelUI& text);
  std::string m_skinFile;
  TextTable m_messages;
  int m_type = MB_TYPE_ERROR;
};

}  // namespace halvo

#pragma once
// The file and folder dialog drawn with our own window kit, for a desktop
// where zenity cannot be used: a folder box, the folder's entries, a name box
// when saving, OK and Cancel. It only lists folders; it never writes anything.
#include <string>
#include <vector>

#include "app/pop_up_wnd.h"
#include "app/shell_dialog.h"

class CEditUI;
class CLabelUI;
class CListUI;

namespace halvo {

class CFileDialogWnd : public CPopUpWnd {
 public:
  // Runs the dialog modally over `owner`; true with the chosen path.
  static bool Run(HWND owner, const ShellDialogRequest& request, std::string& chosen);

  struct Entry {
    std::string name;
    bool folder = false;
  };
  // A folder's entries as the dialog lists them: ".." (but at the root), the
  // folders, then for a file dialog the files its patterns admit, each group
  // by name without regard to case; names starting with a dot are left out.
  // False when the folder cannot be read; `complete` false when it was cut short.
  static bool ListFolder(const std::string& folder, ShellDialogKind kind, const std::vector<std::string>& patterns,
                         std::vector<Entry>& out, bool& complete);

  const char* GetWindowClassName() const override { return "UIFileDialogWnd"; }
  // Run owns the dialog.
  void OnFinalMessage(HWND) override {}
  void Init() override;
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  void OnWindowInit(TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  const std::string& Folder() const { return m_folder; }
  const std::vector<Entry>& Entries() const { return m_entries; }

 private:
  explicit CFileDialogWnd(const ShellDialogRequest& request);
  std::string Text(const char* key, const char* fallback) const;
  // Lists `folder` and shows it; false (and the status says why) when it cannot be read.
  bool Enter(const std::string& folder);
  void ShowStatus(const std::string& text);
  // OK, Enter in a box: choose, or enter the folder that was typed or picked.
  void Accept();
  void Activate(int row);
  // A path for saving: asks before an existing file is replaced.
  void ChooseForSave(const std::string& path);
  void Choose(const std::string& path);

  ShellDialogRequest m_request;
  std::vector<std::string> m_patterns;
  TextTable m_texts;
  std::string m_folder;
  std::string m_suggestedName;
  std::vector<Entry> m_entries;
  std::string m_chosen;
  CEditUI* m_pathEdit = nullptr;
  CEditUI* m_nameEdit = nullptr;
  CListUI* m_list = nullptr;
  CLabelUI* m_status = nullptr;
};

}  // namespace halvo

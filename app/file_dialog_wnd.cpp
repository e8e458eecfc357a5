/*
 * Lets the user walk through folders and settle on one path, which Run hands back after the modal
 * loop. Enter lists a folder and swaps it in as the current one, keeping the path box, m_entries
 * and the list rows in step. Clicks, the Return key and activated rows lead to Accept or Activate,
 * which enter a folder, show a reason in the status line, or end in Choose. Saving takes a detour
 * through ChooseForSave, which asks before a file is replaced.
 */
#include "app/file_dialog_wnd.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/app_language.h"
#include "app/message_box.h"
#include "common/text.h"
#include "kit/edit_ui.h"
#include "kit/label_ui.h"
#include "kit/list_container_element_ui.h"
#include "kit/list_ui.h"

namespace halvo {

namespace {

namespace fs = std::filesystem;

// A folder of more entries than this is listed in part; a typed path reaches the rest.
constexpr size_t kMaxEntries = 10000;

// Posted by Notify to this window and handled in HandleMessage, so a row is activated after its
// own input handling has ended.
constexpr UINT kActivateEntry = WM_USER + 60;  // wParam: the row

// One 32 by 16 picture holds both icons: the folder at x 0 to 16, the file at x 16 to 32.
constexpr const char* kFolderIcon = "file='file_dialog_icons.png' source='0,0,16,16'";
constexpr const char* kFileIcon = "file='file_dialog_icons.png' source='16,0,32,16'";

// kFile covers whatever exists and is not a folder, devices included.
enum class Kind { kMissing, kFolder, kFile };

// What a path names, the link followed as opening it would follow it.
Kind KindOf(const std::string& path) {
  struct stat st {};
  // A link whose target is gone, or a path that may not be searched, counts as missing too.
  if (::stat(path.c_str(), &st) != 0) return Kind::kMissing;
  return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kFile;
}

// For "  a b " first is 2 and the last non-blank is 4, so 4 - 2 + 1 = 3 characters remain: "a b".
// Text of blanks alone gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Without "." and ".." parts and without a trailing "/" (but the root's).
std::string Normal(const fs::path& path) {
  // Works on the text without touching the disk: "/a/b/../c/" becomes "/a/c/" and then "/a/c".
  // Accept compares folders as strings, so one folder must not appear in two spellings.
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "/" : s;
}

// The root already ends in "/", so adding another would give "//name".
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // HOME counts only as an absolute path to an existing folder; otherwise browsing starts at the
  // root.
  if (home && *home == '/' && KindOf(home) == Kind::kFolder) return Normal(home);
  return "/";
}

// A typed path: "~" is the home folder, a relative one lies in `base`.
std::string Resolve(const std::string& typed, const std::string& base) {
  // "~name" is not looked up as a user's home; it falls through as a relative name. With base
  // "/a/c", "../b" gives "/a/b".
  if (typed == "~") return HomeFolder();
  if (typed.rfind("~/", 0) == 0) return Normal(fs::path(HomeFolder()) / typed.substr(2));
  if (!typed.empty() && typed[0] == '/') return Normal(typed);
  return Normal(fs::path(base) / typed);
}

// The root is its own parent. Other folders must come without a trailing "/", or parent_path would
// merely strip the slash.
std::string ParentOf(const std::string& folder) {
  return folder == "/" ? folder : Normal(fs::path(folder).parent_path());
}

// Takes the patterns of the first filter and ignores further ones: "*.img *.bin" gives two
// patterns. No filter gives an empty list, which Admits reads as no restriction.
std::vector<std::string> PatternsOf(const ShellDialogRequest& request) {
  std::vector<std::string> patterns;
  if (request.filters.empty()) return patterns;
  const std::string& list = request.filters.front().second;
  size_t at = 0;
  while (at < list.size()) {
    // Without a further space, find returns npos and min turns it into the end of the list.
    // Doubled spaces give end == at and are skipped.
    const size_t end = std::min(list.find(' ', at), list.size());
    if (end > at) patterns.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return patterns;
}

// Case is ignored, so "*.img" admits "DISK.IMG".
bool Admits(const std::vector<std::string>& patterns, const std::string& name) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns)
    if (::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

bool NameBefore(const CFileDialogWnd::Entry& a, const CFileDialogWnd::Entry& b) {
  const std::string la = ToLowerAscii(a.name), lb = ToLowerAscii(b.name);
  // Names differing in case alone are ordered by their exact spelling, which keeps their order the
  // same from one listing to the next.
  return la != lb ? la < lb : a.name < b.name;
}

CControlUI* EntryRow(const CFileDialogWnd::Entry& entry) {
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(24);
  auto* icon = new CControlUI;
  icon->SetFixedWidth(16);
  icon->SetFixedHeight(16);
  // The 4 above and below and the 16 of the icon fill the row height of 24.
  icon->SetPadding(RECT{8, 4, 8, 4});
  icon->SetBkImage(entry.folder ? kFolderIcon : kFileIcon);
  // With the mouse off on icon and name, the row itself receives clicks on them.
  icon->SetMouseEnabled(false);
  auto* name = new CLabelUI;
  name->ApplyAttributeList("textcolor=\"#FF2B3A4A\" endellipsis=\"true\" textpadding=\"0,0,8,0\"");
  name->SetText(entry.name);  // plain text: a name is never read as markup
  name->SetMouseEnabled(false);
  row->Add(icon);
  row->Add(name);
  return row;
}

}  // namespace

bool CFileDialogWnd::ListFolder(const std::string& folder, ShellDialogKind kind,
                                const std::vector<std::string>& patterns, std::vector<Entry>& out,
                                bool& complete) {
  out.clear();
  complete = true;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  std::vector<Entry> folders, files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Counts the entries kept so far, not those filtered out: 20000 files that no pattern admits
    // do not reach the limit. Exactly 10000 kept entries still count as complete if no other
    // visible name follows.
    if (folders.size() + files.size() >= kMaxEntries) {
      complete = false;
      break;
    }
    // A separate error code keeps one unreadable entry from ending the loop. Such an entry is not
    // seen as a folder and is treated as a file.
    std::error_code typeError;
    if (it->is_directory(typeError)) folders.push_back({name, true});
    else if (kind != ShellDialogKind::kPickFolder && Admits(patterns, name)) files.push_back({name, false});
  }
  std::sort(folders.begin(), folders.end(), NameBefore);
  std::sort(files.begin(), files.end(), NameBefore);
  // Added after sorting so that it stays the first row, and outside the count of kMaxEntries.
  if (folder != "/") out.push_back({"..", true});
  out.insert(out.end(), folders.begin(), folders.end());
  out.insert(out.end(), files.begin(), files.end());
  return true;
}

CFileDialogWnd::CFileDialogWnd(const ShellDialogRequest& request)
    : m_request(request), m_patterns(PatternsOf(request)) {
  SetSkinXml("FileDialog.xml");
}

// The dialog lives on this stack frame, which is why OnFinalMessage must not delete it. chosen is
// cleared first, so a cancel or a failed window leaves it empty.
bool CFileDialogWnd::Run(HWND owner, const ShellDialogRequest& request, std::string& chosen) {
  chosen.clear();
  CFileDialogWnd dialog(request);
  if (!dialog.CreateCentered(owner, 560, 420)) return false;
  if (dialog.ShowModal() != IDOK || dialog.m_chosen.empty()) return false;
  chosen = dialog.m_chosen;
  return true;
}

// A missing key and an empty translation both give the fallback, so no label goes blank.
std::string CFileDialogWnd::Text(const char* key, const char* fallback) const {
  auto it = m_texts.find(key);
  return it == m_texts.end() || it->second.empty() ? std::string(fallback) : it->second;
}

void CFileDialogWnd::Init() {
  CPaintManagerUI& pm = PaintManager();
  m_pathEdit = dynamic_cast<CEditUI*>(pm.FindControl("PathEdit"));
  m_nameEdit = dynamic_cast<CEditUI*>(pm.FindControl("NameEdit"));
  m_list = dynamic_cast<CListUI*>(pm.FindControl("EntryList"));
  m_status = dynamic_cast<CLabelUI*>(pm.FindControl("Status"));
}

// m_texts has to be filled before the first call of Text, or the titles and status lines would be
// the English fallbacks.
void CFileDialogWnd::OnWindowInit(TNotifyUI&) {
  m_texts = AppLanguage().GetSection("FileDialog");
  ApplyLanguage("FileDialog");
  const bool saving = m_request.kind == ShellDialogKind::kSaveFile;
  std::string title = m_request.title;
  if (title.empty()) {
    title = saving ? Text("TitleSave", "Save As")
            : m_request.kind == ShellDialogKind::kPickFolder ? Text("TitleFolder", "Choose a Folder")
                                                             : Text("TitleOpen", "Open");
  }
  if (CControlUI* c = PaintManager().FindControl("Title")) c->SetText(title);
  if (CControlUI* row = PaintManager().FindControl("NameRow")) row->SetVisible(saving);

  // A suggested file name opens its folder with the name in the name box.
  const std::string home = HomeFolder();
  std::string start = home;
  if (!m_request.initialPath.empty()) {
    const std::string path = Resolve(m_request.initialPath, home);
    if (KindOf(path) == Kind::kFolder) {
      start = path;
    } else {
      // For "/home/u/disk.img" with no such file, the dialog starts in "/home/u" and suggests
      // "disk.img". If that folder is missing too, the name is kept and the home folder is used.
      if (KindOf(ParentOf(path)) == Kind::kFolder) start = ParentOf(path);
      m_suggestedName = fs::path(path).filename().string();
    }
  }
  if (!Enter(start) && start != home && !Enter(home)) Enter("/");
  if (saving && m_nameEdit) {
    m_nameEdit->SetText(m_suggestedName);
    PaintManager().SetFocus(m_nameEdit);
  } else if (m_list) {
    PaintManager().SetFocus(m_list);
  }
}

void CFileDialogWnd::ShowStatus(const std::string& text) {
  if (m_status) m_status->SetText(text);
}

// The listing goes into local variables first, so a folder that cannot be read leaves the shown
// folder and its rows untouched.
bool CFileDialogWnd::Enter(const std::string& folder) {
  std::vector<Entry> entries;
  bool complete = true;
  const std::string normal = Normal(folder);
  if (!ListFolder(normal, m_request.kind, m_patterns, entries, complete)) {
    ShowStatus(Text("CannotOpen", "This folder cannot be opened."));
    return false;
  }
  m_folder = normal;
  m_entries = std::move(entries);
  if (m_pathEdit) m_pathEdit->SetText(m_folder);
  if (m_list) {
    m_list->RemoveAll();
    // Row n stands for m_entries[n]; Activate and Notify rely on this match, so both must be
    // filled in the same order.
    for (const Entry& e : m_entries) m_list->Add(EntryRow(e));
    m_list->SetScrollPos(SIZE{0, 0});
  }
  // The number in the fallback text has to follow kMaxEntries.
  ShowStatus(complete ? std::string() : Text("TooMany", "Only the first 10000 entries are listed: type a path to reach the others."));
  return true;
}

void CFileDialogWnd::Choose(const std::string& path) {
  // Stored before Close, since Run reads m_chosen once ShowModal returns.
  m_chosen = path;
  Close(IDOK);
}

// A folder is entered rather than chosen, an existing file needs an OK to the question, and a new
// name needs an existing parent folder.
void CFileDialogWnd::ChooseForSave(const std::string& path) {
  switch (KindOf(path)) {
    case Kind::kFolder:
      Enter(path);
      return;
    case Kind::kFile:
      if (CMessageBox::Show(m_hWnd, MB_TYPE_QUESTION, nullptr,
                            Text("Replace", "A file of this name already exists. Do you want to replace it?"), 380,
                            160) != IDOK)
        return;
      break;
    case Kind::kMissing:
      if (KindOf(ParentOf(path)) != Kind::kFolder) {
        ShowStatus(Text("NotFound", "There is no such file or folder."));
        return;
      }
      break;
  }
  Choose(path);
}

void CFileDialogWnd::Activate(int row) {
  // The row may come from a posted message, so it is checked against the entries as they are now.
  if (row < 0 || row >= static_cast<int>(m_entries.size())) return;
  const Entry& entry = m_entries[static_cast<size_t>(row)];
  // Built before Enter is called: Enter replaces m_entries, and the reference entry is not valid
  // afterwards.
  const std::string path = entry.name == ".." ? ParentOf(m_folder) : Join(m_folder, entry.name);
  if (entry.folder) {
    Enter(path);
  } else if (m_request.kind == ShellDialogKind::kSaveFile) {
    if (m_nameEdit) m_nameEdit->SetText(entry.name);
    ChooseForSave(path);
  } else {
    Choose(path);
  }
}

// The path box takes precedence. In "/a", a typed "/a/" resolves to the same folder and moves on
// to the action of the dialog's kind, while "b" resolves to "/a/b" and is handled as a typed path.
void CFileDialogWnd::Accept() {
  const std::string typed = m_pathEdit ? Trimmed(m_pathEdit->GetText()) : m_folder;
  if (!typed.empty() && Resolve(typed, m_folder) != m_folder) {
    // A path of the user's own: a folder is entered, a file taken.
    const std::string path = Resolve(typed, m_folder);
    const Kind kind = KindOf(path);
    if (kind == Kind::kFolder) Enter(path);
    else if (m_request.kind == ShellDialogKind::kSaveFile) ChooseForSave(path);
    else if (kind == Kind::kFile && m_request.kind == ShellDialogKind::kOpenFile) Choose(path);
    else if (kind == Kind::kFile) ShowStatus(Text("NotAFolder", "That is a file: type a folder's path."));
    else ShowStatus(Text("NotFound", "There is no such file or folder."));
    return;
  }
  switch (m_request.kind) {
    case ShellDialogKind::kPickFolder:
      // Picks the folder being shown; a row that is merely selected has no say.
      Choose(m_folder);
      return;
    case ShellDialogKind::kOpenFile: {
      const int row = m_list ? m_list->GetCurSel() : -1;
      // A selected folder row is entered here and the dialog stays open.
      if (row >= 0 && row < static_cast<int>(m_entries.size())) Activate(row);
      else ShowStatus(Text("ChooseFile", "Pick a file in the list, or type its path."));
      return;
    }
    case ShellDialogKind::kSaveFile: {
      const std::string name = m_nameEdit ? Trimmed(m_nameEdit->GetText()) : std::string();
      // The name must stay a single part, because Join would otherwise lead out of the shown
      // folder.
      if (name.empty()) ShowStatus(Text("EnterName", "Type a name for the file."));
      else if (name.find('/') != std::string::npos || name == "." || name == "..")
        ShowStatus(Text("BadName", "A file name cannot contain \"/\" or be \".\" or \"..\"."));
      else ChooseForSave(Join(m_folder, name));
      return;
    }
  }
}

LRESULT CFileDialogWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kActivateEntry) {
    Activate(static_cast<int>(wParam));
    return 0;
  }
  return CPopUpWnd::HandleMessage(msg, wParam, lParam);
}

void CFileDialogWnd::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::string& name = msg.pSender->GetName();
  if (name == "okbtn") Accept();
  else if (name == "closebtn" || name == "cancelbtn") Close(IDCANCEL);
}

void CFileDialogWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_RETURN) {
    Accept();
  } else if (msg.sType == DUI_MSGTYPE_ITEMACTIVATE && m_list && msg.pSender) {
    // Entering a folder replaces the rows: not while the row is still handling its input.
    const int row = m_list->GetItemIndex(msg.pSender);
    if (row >= 0) ::PostMessage(m_hWnd, kActivateEntry, static_cast<WPARAM>(row), 0);
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender == m_list) {
    const int row = static_cast<int>(msg.wParam);
    if (row >= 0 && row < static_cast<int>(m_entries.size())) {
      const Entry& entry = m_entries[static_cast<size_t>(row)];
      // Selecting a file while saving copies its name, ready to be edited or accepted; a folder
      // row leaves the typed name alone.
      if (!entry.folder && m_request.kind == ShellDialogKind::kSaveFile && m_nameEdit) m_nameEdit->SetText(entry.name);
      ShowStatus(std::string());
    }
  } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
    ShowStatus(std::string());
  }
  // The base class sees the notifications handled above as well.
  CPopUpWnd::Notify(msg);
}

}  // namespace halvo

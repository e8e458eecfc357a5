// The file and folder dialog of our own, used where zenity cannot be: driven
// with the kit's input (typing, clicks, double clicks, keys) over a small
// folder tree, which it must only ever read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/file_dialog_wnd.h"
#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/shell_dialog.h"
#include "kit/edit_ui.h"
#include "kit/list_ui.h"
#include "tests/app/app_harness.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halvo::CFileDialogWnd;
using halvo::ShellDialogKind;

using apptest::ShotPath;

// Folders, image files of both cases, a file the image filter leaves out and
// a hidden one.
struct Tree {
  Tree() {
    for (const char* folder : {"Cards", "zeta"}) fs::create_directory(dir / folder);
    for (const char* file : {"b.img", "A.IMG", "notes.txt", ".hidden.img", "Cards/inner.img"})
      std::ofstream(dir / file) << file;
  }
  // Every path under the tree with its size and change time: nothing may differ after a dialog.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      all[e.path().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_nsec) + "/" +
                               std::to_string(st.st_mtim.tv_sec);
    }
    return all;
  }
  std::string operator/(const std::string& name) const { return dir / name; }
  halvo::test::TempDir dir;
};

// zenity out of reach, and no scripted answers: the dialog of our own comes up.
struct OwnDialog {
  OwnDialog() : path("PATH", "/nonexistent"), answers("HALVO_DIALOG_ANSWERS", "") {}
  halvo::test::ScopedEnv path, answers;
};

CFileDialogWnd* Dialog() {
  auto* d = dynamic_cast<CFileDialogWnd*>(apptest::FocusedWindow());
  CControlUI* ok = d ? apptest::Find(d, "okbtn") : nullptr;
  return ok && !ok->GetPos().IsEmpty() ? d : nullptr;
}

std::vector<std::string> Names(const CFileDialogWnd& d) {
  std::vector<std::string> names;
  for (const auto& e : d.Entries()) names.push_back(e.name);
  return names;
}

enum class Op {
  kTypePath,     // replaces the folder box's text, as a user would, by keys
  kTypeName,     // the same in the name box
  kEnter,        // in the box last typed into
  kEscape,
  kClickRow,     // the entry of that name
  kDoubleClickRow,
  kButton,       // okbtn, cancelbtn, closebtn
  kAnswerBox,    // the question over the dialog: okbtn or cancelbtn
  kExpectFolder,  // relative to the tree
  kExpectStatus,  // a key of the dialog's texts, "" for none
  kExpectName,
  kClickBox,     // into that edit box
  kCtrlKey,      // Ctrl with that letter, to the box with the focus
  kType,         // text typed where the focus is
  kClipboard,    // the display's clipboard holds this text
  kShot,         // a picture of the dialog under that name
};

struct Act {
  Op op;
  std::string arg;
};

// Types into an edit box: a click into it, End, a Backspace for each character, the text.
void TypeInto(CFileDialogWnd* d, const std::string& box, const std::string& text) {
  auto* edit = dynamic_cast<CEditUI*>(apptest::Find(d, box));
  if (!edit) return;
  apptest::ClickControl(d, box);
  kit::HeadlessBackend::Key(d->GetHWND(), VK_END);
  for (size_t i = 0; i < edit->GetText().size(); ++i) kit::HeadlessBackend::Key(d->GetHWND(), VK_BACK);
  kit::HeadlessBackend::Type(d->GetHWND(), text);
}

// Runs acts[i..] one per turn of whichever loop is running; an act waits for
// what it acts on to be up and laid out.
void RunActs(apptest::Harness& h, apptest::Driver& driver, const Tree& tree, const std::vector<Act>& acts,
             size_t i) {
  if (i >= acts.size()) {
    // The acts are done and the dialog must end within a few turns (what they
    // posted posts its own close): one still up then is a failure, closed so
    // that the test goes on.
    if (i < acts.size() + 4) return driver.Later([&h, &driver, &tree, &acts, i] { RunActs(h, driver, tree, acts, i + 1); });
    driver.Later([] {
      if (CFileDialogWnd* d = Dialog()) {
        ADD_FAILURE() << "the dialog is still open in " << d->Folder() << ", status \""
                      << apptest::TextOf(d, "Status") << "\"";
        apptest::ClickControl(d, "cancelbtn");
      }
    });
    return;
  }
  driver.Later([&h, &driver, &tree, &acts, i] {
    const Act& a = acts[i];
    auto again = [&] { RunActs(h, driver, tree, acts, i); };
    if (a.op == Op::kAnswerBox) {
      auto* box = dynamic_cast<halvo::CMessageBox*>(apptest::FocusedWindow());
      CControlUI* b = box ? apptest::Find(box, a.arg) : nullptr;
      if (!b || b->GetPos().IsEmpty()) return again();
      EXPECT_EQ(h.Text("FileDialog", "Replace"), apptest::TextOf(box, "message"));
      apptest::ClickControl(box, a.arg);
      return driver.Later([&h, &driver, &tree, &acts, i] { RunActs(h, driver, tree, acts, i + 1); });
    }
    CFileDialogWnd* d = Dialog();
    if (!d) return again();
    SCOPED_TRACE("act " + std::to_string(i) + " " + a.arg);
    switch (a.op) {
      case Op::kTypePath: TypeInto(d, "PathEdit", a.arg); break;
      case Op::kTypeName: TypeInto(d, "NameEdit", a.arg); break;
      case Op::kEnter: kit::HeadlessBackend::Key(d->GetHWND(), VK_RETURN); break;
      case Op::kEscape: kit::HeadlessBackend::Key(d->GetHWND(), VK_ESCAPE); break;
      case Op::kClickRow:
      case Op::kDoubleClickRow: {
        const std::vector<std::string> names = Names(*d);
        const auto at = std::find(names.begin(), names.end(), a.arg);
        auto* list = dynamic_cast<CListUI*>(apptest::Find(d, "EntryList"));
        ASSERT_NE(at, names.end());
        ASSERT_NE(list, nullptr);
        CControlUI* row = list->GetItemAt(static_cast<int>(at - names.begin()));
        if (!row || row->GetPos().IsEmpty()) return again();
        const RECT& r = row->GetPos();
        if (a.op == Op::kClickRow) kit::HeadlessBackend::Click(d->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
        else kit::HeadlessBackend::DoubleClick(d->GetHWND(), r.left + 40, (r.top + r.bottom) / 2);
        break;
      }
      case Op::kButton: apptest::ClickControl(d, a.arg); break;
      case Op::kExpectFolder: EXPECT_EQ(a.arg.empty() ? tree.dir.path() : tree / a.arg, d->Folder()); break;
      case Op::kExpectStatus:
        EXPECT_EQ(a.arg.empty() ? std::string() : h.Text("FileDialog", a.arg), apptest::TextOf(d, "Status"));
        break;
      case Op::kExpectName: EXPECT_EQ(a.arg, apptest::TextOf(d, "NameEdit")); break;
      case Op::kClickBox: apptest::ClickControl(d, a.arg); break;
      case Op::kCtrlKey: kit::HeadlessBackend::Key(d->GetHWND(), static_cast<WPARAM>(a.arg.at(0)), MK_CONTROL); break;
      case Op::kType: kit::HeadlessBackend::Type(d->GetHWND(), a.arg); break;
      case Op::kClipboard: h.backend.SetClipboardText(a.arg); break;
      case Op::kShot: EXPECT_TRUE(h.backend.DumpPng(d->GetHWND(), ShotPath(a.arg))); break;
      case Op::kAnswerBox: break;
    }
    // What the input posts in turn (a close, an entry's activation) comes first.
    driver.Later([&h, &driver, &tree, &acts, i] { RunActs(h, driver, tree, acts, i + 1); });
  });
}

TEST(FileDialog, ListsFoldersFirstThenTheFilesItsPatternsAdmit) {
  apptest::Harness h;
  Tree tree;
  OwnDialog own;
  const auto before = tree.Snapshot();
  struct Case {
    ShellDialogKind kind;
    std::vector<std::pair<std::string, std::string>> filters;
    std::vector<std::string> names;
    const char* shot;
  } cases[] = {
      {ShellDialogKind::kOpenFile, {{"Image Files (*.img)", "*.img"}}, {"..", "Cards", "zeta", "A.IMG", "b.img"},
       "file_dialog_open"},
      {ShellDialogKind::kOpenFile, {}, {"..", "Cards", "zeta", "A.IMG", "b.img", "notes.txt"}, nullptr},
      {ShellDialogKind::kSaveFile, {{"Image Files (*.img)", "*.img"}}, {"..", "Cards", "zeta", "A.IMG", "b.img"},
       "file_dialog_save"},
      {ShellDialogKind::kPickFolder, {}, {"..", "Cards", "zeta"}, "file_dialog_folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    apptest::Driver driver;
    std::vector<std::string> names;
    std::string title;
    bool shot = true;
    std::function<void()> look = [&] {
      CFileDialogWnd* d = Dialog();
      if (!d) return driver.Later(look);
      names = Names(*d);
      title = apptest::TextOf(d, "Title");
      if (c.shot) shot = h.backend.DumpPng(d->GetHWND(), ShotPath(c.shot));
      apptest::ClickControl(d, "cancelbtn");
    };
    driver.Later(look);
    halvo::ShellDialogRequest request;
    request.kind = c.kind;
    request.filters = c.filters;
    request.initialPath = c.kind == ShellDialogKind::kSaveFile ? tree / "Recovered card.img" : tree.dir.path();
    std::string chosen = "stale";
    EXPECT_FALSE(halvo::RunShellDialog(request, chosen));
    EXPECT_EQ("", chosen);
    EXPECT_EQ(c.names, names);
    EXPECT_TRUE(shot);
    const char* titleKey = c.kind == ShellDialogKind::kOpenFile   ? "TitleOpen"
                           : c.kind == ShellDialogKind::kSaveFile ? "TitleSave"
                                                                  : "TitleFolder";
    EXPECT_EQ(h.Text("FileDialog", titleKey), title);
  }
  // The root has no way up.
  std::vector<CFileDialogWnd::Entry> root;
  bool complete = false;
  ASSERT_TRUE(CFileDialogWnd::ListFolder("/", ShellDialogKind::kPickFolder, {}, root, complete));
  ASSERT_FALSE(root.empty());
  EXPECT_NE("..", root.front().name);
  EXPECT_FALSE(CFileDialogWnd::ListFolder(tree / "b.img", ShellDialogKind::kOpenFile, {}, root, complete));
  EXPECT_EQ(before, tree.Snapshot()) << "the dialog wrote into the tree";
}

TEST(FileDialog, ChoosesByTypingPickingAndEnteringFolders) {
  apptest::Harness h;
  Tree tree;
  OwnDialog own;
  const auto before = tree.Snapshot();
  const ShellDialogKind kOpen = ShellDialogKind::kOpenFile, kSave = ShellDialogKind::kSaveFile,
                        kFolder = ShellDialogKind::kPickFolder;
  struct Case {
    const char* what;
    ShellDialogKind kind;
    std::string initial;  // relative to the tree
    std::vector<Act> acts;
    bool ok;
    std::string chosen;  // relative to the tree
  } cases[] = {
      {"a typed path", kOpen, "", {{Op::kTypePath, tree / "b.img"}, {Op::kEnter, ""}}, true, "b.img"},
      {"a typed relative path", kOpen, "", {{Op::kTypePath, "Cards/inner.img"}, {Op::kEnter, ""}}, true,
       "Cards/inner.img"},
      {"into a folder and back, then a file and OK",
       kOpen,
       "",
       {{Op::kDoubleClickRow, "Cards"},
        {Op::kExpectFolder, "Cards"},
        {Op::kDoubleClickRow, ".."},
        {Op::kExpectFolder, ""},
        {Op::kClickRow, "b.img"},
        {Op::kButton, "okbtn"}},
       true,
       "b.img"},
      {"a file double-clicked in a folder", kOpen, "",
       {{Op::kDoubleClickRow, "Cards"}, {Op::kDoubleClickRow, "inner.img"}}, true, "Cards/inner.img"},
      {"a typed folder is entered", kOpen, "",
       {{Op::kTypePath, tree / "zeta"}, {Op::kEnter, ""}, {Op::kExpectFolder, "zeta"}, {Op::kButton, "cancelbtn"}},
       false, ""},
      {"Ctrl+A in the folder box, then a path typed over it", kOpen, "",
       {{Op::kClickBox, "PathEdit"},
        {Op::kCtrlKey, "A"},
        {Op::kShot, "file_dialog_selected"},
        {Op::kType, tree / "b.img"},
        {Op::kEnter, ""}},
       true, "b.img"},
      {"a path pasted over the folder box's text (its line break dropped)", kOpen, "",
       {{Op::kClipboard, tree / "Cards/inner.img\n"},
        {Op::kClickBox, "PathEdit"},
        {Op::kCtrlKey, "A"},
        {Op::kCtrlKey, "V"},
        {Op::kEnter, ""}},
       true, "Cards/inner.img"},
      {"a path that is not there", kOpen, "",
       {{Op::kTypePath, tree / "missing.img"},
        {Op::kButton, "okbtn"},
        {Op::kExpectStatus, "NotFound"},
        {Op::kExpectFolder, ""},
        {Op::kButton, "cancelbtn"}},
       false, ""},
      {"OK with nothing picked", kOpen, "",
       {{Op::kButton, "okbtn"}, {Op::kExpectStatus, "ChooseFile"}, {Op::kButton, "closebtn"}}, false, ""},
      {"Escape", kOpen, "", {{Op::kEscape, ""}}, false, ""},
      {"a suggested new name", kSave, "new.img", {{Op::kExpectName, "new.img"}, {Op::kButton, "okbtn"}}, true,
       "new.img"},
      {"a file picked fills the name box", kSave, "",
       {{Op::kClickRow, "A.IMG"}, {Op::kExpectName, "A.IMG"}, {Op::kButton, "cancelbtn"}}, false, ""},
      {"an existing file: refused, then replaced",
       kSave,
       "",
       {{Op::kTypeName, "b.img"},
        {Op::kEnter, ""},
        {Op::kAnswerBox, "cancelbtn"},
        {Op::kExpectFolder, ""},
        {Op::kButton, "okbtn"},
        {Op::kAnswerBox, "okbtn"}},
       true,
       "b.img"},
      {"a name with a slash", kSave, "",
       {{Op::kTypeName, "Cards/x.img"}, {Op::kEnter, ""}, {Op::kExpectStatus, "BadName"}, {Op::kEscape, ""}}, false,
       ""},
      {"a typed full path for a new file", kSave, "", {{Op::kTypePath, tree / "zeta/copy.img"}, {Op::kEnter, ""}},
       true, "zeta/copy.img"},
      {"a folder entered and chosen", kFolder, "", {{Op::kDoubleClickRow, "Cards"}, {Op::kButton, "okbtn"}}, true,
       "Cards"},
      {"a typed folder entered and chosen", kFolder, "",
       {{Op::kTypePath, tree / "zeta"}, {Op::kEnter, ""}, {Op::kButton, "okbtn"}}, true, "zeta"},
      {"a typed file is no folder", kFolder, "",
       {{Op::kTypePath, tree / "b.img"}, {Op::kEnter, ""}, {Op::kExpectStatus, "NotAFolder"}, {Op::kEscape, ""}},
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::Driver driver;
    RunActs(h, driver, tree, c.acts, 0);
    halvo::ShellDialogRequest request;
    request.kind = c.kind;
    request.filters = {{"Image Files (*.img)", "*.img"}};
    request.initialPath = tree / c.initial;
    std::string chosen;
    EXPECT_EQ(c.ok, halvo::RunShellDialog(request, chosen));
    EXPECT_EQ(c.ok ? tree / c.chosen : std::string(), chosen);
    PumpPendingMessages();
  }
  EXPECT_EQ(before, tree.Snapshot()) << "the dialog wrote into the tree";
}

// "Load Image" on the disk page goes through our own dialog over the main
// window, and the image chosen there becomes a row of the list.
TEST(FileDialog, LoadImageListsTheImageChosenInIt) {
  apptest::Harness h;
  Tree tree;
  OwnDialog own;
  halvo::test::ScopedEnv drives("HALVO_DRIVE_MAP", "0=" + tree / "A.IMG");
  halvo::test::ScopedEnv data("XDG_DATA_HOME", (h.dir / "data").string());
  auto* wnd = new halvo::CMainWnd;
  HWND hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 1000, 650);
  PumpPendingMessages();
  wnd->ShowScanPage();
  PumpPendingMessages();
  apptest::Driver driver;
  bool ownerDisabled = false;
  const std::vector<Act> acts = {{Op::kTypePath, tree / "Cards/inner.img"}, {Op::kEnter, ""}};
  driver.Later([&] { ownerDisabled = !::IsWindowEnabled(hwnd); });
  RunActs(h, driver, tree, acts, 0);
  const size_t before = wnd->m_mediumRows.size();
  wnd->OnLoadImage();
  EXPECT_TRUE(ownerDisabled);
  ASSERT_EQ(before + 1, wnd->m_mediumRows.size());
  auto* target = reinterpret_cast<halvo::ScanTarget*>(wnd->m_mediumRows.back()->GetTag());
  ASSERT_NE(nullptr, target);
  EXPECT_EQ(tree / "Cards/inner.img", target->ImagePath);
  ::DestroyWindow(hwnd);
  EXPECT_EQ(0, CPaintManagerUI::MessageLoop());
}

}  // namespace

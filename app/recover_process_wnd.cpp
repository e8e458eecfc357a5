/*
 * Copies the files selected in the main window into category folders below the destination and
 * shows the counts and one row per reported file. The worker walks the selection and hands each
 * record to its engine, whose reports come back through a callback that stores figures and
 * outcomes under the window's lock. The UI thread later moves them into the controls, so the
 * worker never touches a control itself. When the worker ends, the window stays open and turns
 * into a result page with Finish and Open buttons. A separate test tells whether a folder lies on
 * the disk being recovered from.
 */
#include "app/recover_process_wnd.h"

#include "app/shell_dialog.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/main_wnd.h"
#include "common/output_names.h"
#include "common/paths.h"
#include "common/text.h"
#include "controls/list_image_text_element_ui.h"
#include "kit/button_ui.h"
#include "kit/label_ui.h"
#include "kit/list_ui.h"
#include "kit/progress_ui.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "platform/win_errors.h"
#include "storage/write_reach.h"
#include "storage/volume_info.h"

namespace halvo {

namespace {

// The close code 2 is needed here: HandleMessage keeps the worker's close from the base class, so
// after a confirmed cancel only CancelHandshake's own Close ends the window.
const ProgressKind kRecoveryKind{"RecoverProcessWnd", "MSG1103", true, 2, 0};

// The client size the window goes back to when the detail list is folded away.
constexpr int kMinWidth = 500, kMinHeight = 240;
constexpr int kStyleEllipsis = 32804, kStyleEllipsisCentred = 32805;
constexpr kit::Color kFailedRowColor = 0xFFFF0000;

struct Category {
  const char* folder;
  const char* list;
};
// GetCategoryFolder takes the first list that contains the extension, so the order counts: rm
// stands in both audio and video and goes to audio. Entries must be lower case, because the
// extension is lowered before the search.
constexpr Category kCategories[] = {
    {"photo",
     "*.bmp|*.gif|*.jpg|*.jpeg|*.png|*.psd|*.tif|*.tiff|*.pcx|*.scr|*.ico|*.nef|*.nrw|*.crw|*.cr2|*.sr2|*.arw|"
     "*.srf|*.divu|*.pgm|*.k25|*.kdc|*.dcr|*.raf|*.iff|*.pbm|*.mef|*.jp2|*.mos|*.x3f|*.orf|*.erf|*.indd|*.pef|"
     "*.psp|*.mrw|*.dng|*.raw|*.pct|*.tga|*.thm|"},
    {"audio",
     "*.mp3|*.wav|*.ape|*.aiff|*.rps|*.mid|*.midi|*.m4a|*.m4p|*.au|*.ogg|*.wma|*.rm|*.ra|*.acd|*.amr|*.at3|"
     "*.caf|*.dss|*.m4r|*.nra|*.snd|"},
    {"video",
     "*.rmvb|*.rm|*.mpeg|*.mov|*.avi|*.wmv|*.asf|*.mp4|*.flv|*.fla|*.swf|*.m4v|*.3gp|*.dv|*.3g2|*.m4b|*.mkv|"
     "*.mts|*.divx|*.ogm|*.moi|*.vob|*.ajp|*.f4v|*.mqv|*.svi|*.vid|*.tod|*.hdmov|*.mod|*.mxf|*.lrv|*.m2t|"},
    {"document",
     "*.doc|*.xls|*.ppt|*.odt|*.ods|*.pdf|*.docx|*.xlsx|*.pptx|*.ole|*.txt|*.xml|*.chm|*.html|*.pst|*.dbx|*.wps|"
     "*.dps|*.et|*.one|*.mpp|*.mdb|*.accdb|"},
    {"archive", "*.zip|*.rar|*.gzip|*.tar|*.7z|*.cab|*.arj|*.lzh|*.ace|*.gz|*.uue|*.bz2|*.jar|*.iso|"},
};

// What a failed copy's row says: for the errors of a copy out of a damaged or cut
// medium, what happened to the file, else the system's text.
std::string ErrorStatus(int error) {
  switch (error) {
    case ERROR_SECTOR_NOT_FOUND: return "The disk or image ends before this file does.";
    case ERROR_HANDLE_EOF: return "The file's data on the disk ends before its full size.";
    case ERROR_FILE_CORRUPT: return "The file's record on the disk is damaged: its data cannot be found.";
    case ERROR_UNRECOGNIZED_VOLUME: return "The volume this file was on is not known: its data cannot be found.";
    default: break;
  }
  // A code without a system text still gives the row a reason, in the form "Error 9999".
  std::string text = WinErrorText(error);
  if (text.empty()) text = "Error " + std::to_string(error);
  return text;
}

// Adds a slash only where one is missing: "/" and "photo" give "/photo", "/out" and "photo" give
// "/out/photo". An empty folder gives the bare name, not a path from the root.
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The desktop's folder picker; nothing when cancelled.
std::string PickFolderWithShellDialog(HWND owner, const std::string& title) {
  ShellDialogRequest request;
  request.kind = ShellDialogKind::kPickFolder;
  request.owner = owner;
  request.title = title;
  std::string chosen;
  return RunShellDialog(request, chosen) ? chosen : std::string();
}

void OpenFolderInShell(const std::string& folder) {
  SpawnedProcess child;
  // WNOHANG keeps the click that led here from waiting until xdg-open has ended.
  if (SpawnProcess("xdg-open", {folder}, SpawnOptions{}, child) == 0) ::waitpid(child.pid, nullptr, WNOHANG);
}

// The length is bounded by the array, so a name that fills it without a terminating zero is still
// read correctly.
std::string NameOf(const FoundFileRecord& r) { return std::string(r.Name, ::strnlen(r.Name, sizeof r.Name)); }

}  // namespace

std::function<std::string(HWND, const std::string&)> g_pickRecoveryFolder = PickFolderWithShellDialog;

std::string GetCategoryFolder(const char* name) {
  char ext[kFoundNameSize] = {};
  // The test for an empty extension matters: strstr finds an empty text in any list, which would
  // put such a file into the first category.
  if (!name || GetFileExtA(name, ext, sizeof ext) != 0 || ext[0] == 0) return "others";
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Category& c : kCategories)
    if (std::strstr(c.list, lower.c_str())) return c.folder;
  return "others";
}

bool FolderOnTargetDisk(const std::string& folder, const ScanTarget& target) {
  if (!target.Volume) return WritesReachSource(folder, target.ImagePath);
  // A volume or region: its device node, else the drive it lies on (a device,
  // or an image file standing in for one).
  const std::string node = WideToAnsi(std::u16string(target.Volume->RootPath));
  struct stat st;
  // Only a root path that is itself a block device is compared directly; anything else goes on to
  // the drive given by the disk number.
  if (!node.empty() && ::stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return WritesReachSource(folder, node);
  DriveTarget drive;
  if (target.Volume->DiskNumber >= 0 && ResolvePhysicalDrive(target.Volume->DiskNumber, drive) == 0)
    return WritesReachSource(folder, drive.path);
  // Reached when neither a device node nor a drive could be found for the volume, so false also
  // covers an undetermined disk.
  return false;
}

CRecoverProcessWnd::CRecoverProcessWnd() : CProgressWnd(kRecoveryKind) { SetSkinXml("RecoverProcessWnd.xml"); }

// Does not wait for the worker itself. RunWork uses members of this class, so a window with a
// running worker must go through Destroy, which joins the thread before the delete.
CRecoverProcessWnd::~CRecoverProcessWnd() = default;

void CRecoverProcessWnd::Init() {
  CProgressWnd::Init();
  CPaintManagerUI& pm = m_PaintManager;
  // These casts check nothing at run time: each named control in the skin must be of the type
  // given here. A control may be absent, which is why the pointers are tested before use.
  m_current = static_cast<CLabelUI*>(pm.FindControl("current"));
  m_recovered = static_cast<CLabelUI*>(pm.FindControl("recovered"));
  m_percent = static_cast<CLabelUI*>(pm.FindControl("percent"));
  m_progress = static_cast<CProgressUI*>(pm.FindControl("progress"));
  m_openBtn = static_cast<CButtonUI*>(pm.FindControl("OpenBtn"));
  m_finishBtn = static_cast<CButtonUI*>(pm.FindControl("FinishBtn"));
  m_cancelBtn = static_cast<CButtonUI*>(pm.FindControl("CancelBtn"));
  m_detailBtn = static_cast<CButtonUI*>(pm.FindControl("DetailBtn"));
  m_detailList = static_cast<CListUI*>(pm.FindControl("DetailList"));
}

// For files that end without a row. It asks no redraw of the window, so the new counts appear with
// the next report or in ShowFinished.
void CRecoverProcessWnd::CountFailedWithoutRow() {
  ProgressLockGuard guard(*Sync());
  ++m_doneCount;
  ++m_failedCount;
}

UINT CRecoverProcessWnd::RunWork() {
  CMainWnd* main = m_mainWnd;
  if (!main) return 1;
  // A reference, not a copy: the main window's selection must not change while the worker runs.
  const auto& selection = main->m_selectedFiles;
  {
    ProgressLockGuard guard(*Sync());
    m_doneCount = 0;
    m_failedCount = 0;
    m_totalCount = static_cast<int32_t>(selection.size());
  }
  int baseCount = 0;
  CountPathSeparators(main->m_destination, baseCount);
  for (const auto& entry : selection) {
    const FoundFileRecord& record = entry.second;
    try {
      IFileRecoveryParse* engine = main->FindEngineByLetter(record.SourceKey);
      if (!engine) {
        CountFailedWithoutRow();
        continue;
      }
      // With the destination "/out", a file a.jpg whose name needs no cleaning is wanted at
      // "/out/photo/a.jpg".
      const std::string wanted = JoinPath(JoinPath(main->m_destination, GetCategoryFolder(record.Name)),
                                          CleanNameComponent(NameOf(record)));
      const std::string path = MakeUniquePath(wanted);
      int failure = 0;
      if (path.empty()) {
        failure = ERROR_FILE_EXISTS;  // every "(n)" name is taken
      } else {
        if (engine->SetCallbacks(nullptr, &CRecoverProcessWnd::OnRecoverProgress, this, 100) != 0) break;
        {
          ProgressLockGuard guard(*Sync());
          // Cleared before each Recover, or a file whose engine never reports 100% would take over
          // the path and error of the one before it.
          m_fileReported = false;
          m_fileError = 0;
          m_filePath.clear();
        }
        const int result = engine->Recover(&record, path, baseCount);
        if (result == RECOVERY_CANCELLED) return 2;
        bool reported;
        int error;
        std::string written;
        {
          ProgressLockGuard guard(*Sync());
          // Copied out in a scope of its own, so that the lock is released before ReportProgress
          // takes it again.
          reported = m_fileReported;
          error = m_fileError;
          written = m_filePath;
        }
        if (reported) {
          // The row shows how the copy ended: its final report's error, else what
          // Recover gave back (a close that failed after the last report).
          if (error == 0 && result > 0) error = result;
          if (ReportProgress([&] {
                ++m_doneCount;
                if (error != 0) ++m_failedCount;
                // Rows are queued as text because controls belong to the UI thread; ShowFigures
                // builds them. AddDetailRow recognises a good copy by this exact word.
                m_pendingRows.emplace_back(written, error != 0 ? ErrorStatus(error) : std::string("Success"));
              }) == RECOVERY_CANCELLED)
            return 2;
        } else {
          // An engine that gave up before its final report still owes the user a row.
          failure = result != 0 ? result : ERROR_GEN_FAILURE;
        }
      }
      if (failure) {
        const std::string shown = path.empty() ? wanted : path;
        if (ReportProgress([&] {
              ++m_doneCount;
              ++m_failedCount;
              m_pendingRows.emplace_back(shown, ErrorStatus(failure));
              m_currentText = shown;
            }) == RECOVERY_CANCELLED)
          return 2;
      }
    } catch (const std::exception&) {
      // An exception costs only this file, and the loop goes on with the next. Leaving the thread
      // function, it would end the program.
      CountFailedWithoutRow();
    }
  }
  return 1;
}

int CRecoverProcessWnd::OnRecoverProgress(void* context, int32_t percent, int32_t scale, int32_t error,
                                          const char* outputPath) {
  auto* self = static_cast<CRecoverProcessWnd*>(context);
  if (!self) return 0;
  // The percent is scaled down and truncated: 99 at a scale of 50 shows 49. The product is taken
  // in 64 bits so that it cannot overflow.
  const int shown = static_cast<int>(static_cast<int64_t>(percent) * scale / 100);
  const char* path = outputPath ? outputPath : "";
  return self->ReportChange([&] {
    // The first 100% report names the file's row; an error in any of them is its outcome.
    if (shown == 100) {
      // This comes before the test for an unchanged display: a second 100% report for the same
      // path returns early there, and its error would be lost.
      if (!self->m_fileReported) self->m_filePath = path;
      self->m_fileReported = true;
      if (self->m_fileError == 0) self->m_fileError = error;
    }
    // A copy reports every 64 KiB; what it shows changes a hundred times a file.
    if (!self->m_percentText.empty() && shown == self->m_shownPercent && self->m_currentText == path)
      return false;
    // Also reached by the very first report, whatever its percent: an empty percent text means
    // that nothing has been recorded yet.
    self->m_shownPercent = shown;
    self->m_currentText = path;
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %d%%", self->Message("MSG1101").c_str(), shown);
    self->m_percentText = buf;
    std::snprintf(buf, sizeof buf, self->Message("MSG1102").c_str(), self->m_doneCount, self->m_totalCount,
                  self->m_doneCount - self->m_failedCount, self->m_failedCount);
    self->m_recoveredText = buf;
    return true;
  });
}

// Runs with the lock held, by the base class's show message or by ShowFinished, so the worker
// cannot add rows between the loop and the clear.
void CRecoverProcessWnd::ShowFigures() {
  if (m_progress) m_progress->SetValue(m_shownPercent);
  if (m_current) m_current->SetText(m_currentText);
  if (m_percent && !m_percentText.empty()) m_percent->SetText(m_percentText);
  char buf[256];
  // Built afresh because counts can change after the last report. The language text must take four
  // integers in this order: with 10 of 12 files done and 2 failed, they are 10, 12, 8 and 2.
  std::snprintf(buf, sizeof buf, Message("MSG1102").c_str(), m_doneCount, m_totalCount,
                m_doneCount - m_failedCount, m_failedCount);
  if (m_recovered) m_recovered->SetText(buf);
  for (const auto& row : m_pendingRows) AddDetailRow(row.first, row.second);
  m_pendingRows.clear();
}

// Failures go to the top, the latest first, and successes to the end: A good, B failed, C failed,
// D good reads C, B, A, D.
void CRecoverProcessWnd::AddDetailRow(const std::string& path, const std::string& status) {
  if (!m_detailList) return;
  auto* row = new CListImageTextElementUI;
  const bool ok = status == "Success";
  if (ok) {
    m_detailList->Add(row);
  } else {
    m_detailList->AddAt(row, 0);
    row->SetRowTextColor(kFailedRowColor);
  }
  row->SetFixedHeight(22);
  row->SetColumnText(0, path.c_str(), kStyleEllipsis);
  row->SetColumnText(1, status.c_str(), kStyleEllipsisCentred);
  // Both columns cut long texts (a failure's reason mostly is): the whole row
  // reads in its tooltip.
  row->SetToolTip(path + "\n" + status);
}

void CRecoverProcessWnd::ShowFinished() {
  {
    // The worker's close does not come through the show message, so the lock is taken here. This
    // last pass picks up whatever was recorded since the previous one.
    ProgressLockGuard guard(*Sync());
    ShowFigures();
  }
  // A visible Finish button is also the mark by which OnClick knows that the work is over.
  if (m_finishBtn) m_finishBtn->SetVisible(true);
  if (m_cancelBtn) m_cancelBtn->SetVisible(false);
  if (m_openBtn) m_openBtn->SetVisible(true);
}

LRESULT CRecoverProcessWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The worker's end leaves the window open with its outcome until Finish.
  if (msg == WM_CLOSE && lParam == kWorkerCloseMark) {
    ShowFinished();
    return 0;
  }
  return CProgressWnd::HandleMessage(msg, wParam, lParam);
}

void CRecoverProcessWnd::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::string& name = msg.pSender->GetName();
  if (name == "OpenBtn") {
    if (m_mainWnd) OpenFolderInShell(m_mainWnd->m_destination);
  } else if (name == "FinishBtn") {
    Close(1);
  } else if (name == "DetailBtn") {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (m_detailShown) {
      // Folding returns to the minimum size, not to the size before unfolding: 600 by 300 unfolds
      // to 750 by 600 and folds to 500 by 240.
      ResizeClient(kMinWidth, kMinHeight);
      if (m_detailList) m_detailList->SetVisible(false);
    } else {
      ResizeClient(client.right - client.left + 150, client.bottom - client.top + 300);
      if (m_detailList) m_detailList->SetVisible(true);
    }
    m_detailShown = !m_detailShown;
    CenterWindow();
  } else if (name == "closebtn" || name == "CancelBtn") {
    // After the end there is nothing left to cancel, so the window closes at once with Finish's
    // code; before it, the user is asked first.
    if (m_finishBtn && m_finishBtn->IsVisible()) Close(1);
    else CancelHandshake();
  }
}

LRESULT CRecoverProcessWnd::OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  if (!::IsZoomed(m_hWnd)) {
    POINT pt{GetXParam(lParam), GetYParam(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    // Makes the skin's size box act as a resizing border, except on a maximised window. With a box
    // of 4 on each side and a client area of 500 by 240, the point (2, 1) is the top left corner,
    // (2, 100) the left edge and (250, 238) the bottom edge.
    const RECT client = m_PaintManager.GetClientRect();
    const RECT box = m_PaintManager.GetSizeBox();
    const bool left = pt.x < client.left + box.left, right = pt.x >= client.right - box.right;
    const bool top = pt.y < client.top + box.top, bottom = pt.y >= client.bottom - box.bottom;
    if (top || bottom || left || right) {
      handled = true;
      if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
      if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
      return left ? HTLEFT : HTRIGHT;
    }
  }
  return CPopUpWnd::OnNcHitTest(msg, wParam, lParam, handled);
}

}  // namespace halvo

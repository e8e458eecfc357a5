// Copying a disk or a disk entry into an image file, in a progress window.
#include "app/create_image_wnd.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "common/text.h"
#include "app/shell_dialog.h"
#include "kit/progress_ui.h"
#include "platform/win_errors.h"
#include "storage/disk_image_writer.h"
#include "system/system_helpers.h"

namespace halvo {

namespace {

const ProgressKind kImageKind{"CreateImageWnd", "MSG0306", true, 0, 0};

}  // namespace

// Both dialogs live in one static object returned by reference, so a caller can replace save or
// open for the rest of the process. The helper is static too, which lets the two lambdas use it
// without capturing it.
ImageFileDialogs& ImageDialogs() {
  static const auto ask = [](HWND owner, ShellDialogKind kind, const std::string& suggested) {
    ShellDialogRequest request;
    request.kind = kind;  // a save dialog takes a new file name and asks before replacing one
    request.owner = owner;
    request.filters = {{"Image Files (*.img)", "*.img"}};
    request.initialPath = suggested;
    std::string chosen;
    // The chosen text is dropped when the dialog reports failure, so callers need to test just for
    // an empty string.
    return RunShellDialog(request, chosen) ? chosen : std::string();
  };
  static ImageFileDialogs dialogs{
      [](HWND owner, const std::string& suggested) { return ask(owner, ShellDialogKind::kSaveFile, suggested); },
      [](HWND owner) { return ask(owner, ShellDialogKind::kOpenFile, std::string()); }};
  return dialogs;
}

std::string ImageFileSystemRefusal(const std::string& fsName, uint64_t imageBytes) {
  // Lower case lets "FAT32" and "fat32" match alike. exFAT has to be ruled out first, as its name
  // contains "fat" too.
  const std::string name = ToLowerAscii(fsName);
  // exFAT holds files of any size.
  if (name.find("exfat") != std::string::npos) return std::string();
  if (name.find("fat32") != std::string::npos && imageBytes > 4294967296ull) return "MSG0220";
  // FAT32 gets here as well: a 3 GiB image (3221225472 bytes) passes the test above and is refused
  // here.
  if (name.find("fat") != std::string::npos && imageBytes > 2147483648ull) return "MSG0219";
  return std::string();
}

CCreateImageProcessWnd::CCreateImageProcessWnd() : CProgressWnd(kImageKind) { SetSkinXml("CreateImageProcessWnd.xml"); }

void CCreateImageProcessWnd::SetFirstTexts() {
  if (CControlUI* c = m_PaintManager.FindControl("stage")) c->SetText(Message("MSG0302") + " " + m_imagePath);
}

void CCreateImageProcessWnd::ShowFigures() {
  char text[512];
  std::snprintf(text, sizeof(text), "%s %d%%", Message("MSG0301").c_str(), m_percent);
  if (CControlUI* c = m_PaintManager.FindControl("percent")) c->SetText(text);
  if (auto* bar = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl("progress"))) bar->SetValue(m_percent);
  // A value of -1 is not formatted as a duration; it selects MSG0304 instead.
  const std::string time = m_secondsLeft == -1 ? Message("MSG0304")
                                               : Message("MSG0305") + " " + FormatDuration(m_secondsLeft);
  if (CControlUI* c = m_PaintManager.FindControl("time")) c->SetText(time);
  std::snprintf(text, sizeof(text), "%s %" PRIu64 " / %" PRIu64, Message("MSG0303").c_str(), m_done, m_total);
  if (CControlUI* c = m_PaintManager.FindControl("sectors")) c->SetText(text);
}

int CCreateImageProcessWnd::OnCreateImageProgress(void* context, int32_t percent, uint64_t done, uint64_t total,
                                                  int32_t secondsLeft) {
  // The context is the this pointer that RunWork gave the writer. The four figures are stored
  // together inside ReportProgress, whose result goes back to the writer.
  auto* self = static_cast<CCreateImageProcessWnd*>(context);
  return self->ReportProgress([&] {
    self->m_percent = percent;
    self->m_done = done;
    self->m_total = total;
    self->m_secondsLeft = secondsLeft;
  });
}

// Ends with 1 for success, 2 for a cancel and 3 for a failure. A first source without a Volume
// does not fall back to the whole disk: result keeps ERROR_INVALID_PARAMETER and the answer is 3.
UINT CCreateImageProcessWnd::RunWork() {
  CDiskImageWriter writer;
  int result = ERROR_INVALID_PARAMETER;
  if (!m_sources.empty() && m_sources.front() && m_sources.front()->Volume) {
    const VolumeInfo& v = *m_sources.front()->Volume;
    result = writer.CreateImage(v.DiskNumber, v.StartSector, v.SectorCount, m_imagePath, &OnCreateImageProgress, this);
  } else if (m_sources.empty() && m_diskNumber >= 0) {
    result = writer.CreateImage(m_diskNumber, 0, 0, m_imagePath, &OnCreateImageProgress, this);
  }
  if (result == RECOVERY_CANCELLED) return 2;
  return result == 0 ? 1 : 3;
}

}  // namespace halvo

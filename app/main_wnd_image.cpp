// The image buttons: copying a disk or an entry into an image file, and adding
// an image file to the disk list.
#include <cstdio>
#include <filesystem>

#include "app/create_image_wnd.h"
#include "app/main_wnd.h"
#include "app/message_box.h"
#include "common/text.h"
#include "kit/option_ui.h"
#include "kit/win_api.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
#include "storage/device_queries.h"
#include "storage/disk_image_writer.h"

namespace halvo {

namespace {

// Turns the chosen disk-list row into a source to copy, asks for a path until it passes the checks
// or the user cancels, and runs the image window on it modally. A whole disk leaves target null
// and an entry leaves diskNumber at -1, so the later steps tell them apart by testing target.
// After a finished copy the user may have the new image added to the disk list, which is also how
// an existing image file is loaded.
struct ImageSource {
  int32_t diskNumber = -1;      // a whole disk
  ScanTarget* target = nullptr;  // or one of its entries
  uint64_t bytes = 0;
  std::string suggested;
};

// The text of a UTF-16 field, never read past its end.
template <size_t N>
std::string FieldText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return WideToAnsi(std::u16string_view(field, n));
}

constexpr const char* kImageExtension = ".img";  // what Load Image's filter lists

// The folder the save dialog starts in: the last one used, else the home folder.
std::string FolderToOffer(const std::string& lastUsed) {
  std::error_code ec;
  if (!lastUsed.empty() && std::filesystem::is_directory(lastUsed, ec)) return lastUsed;
  const std::string home = UserHomeFolder();
  return !home.empty() && std::filesystem::is_directory(home, ec) ? home : std::string();
}

// Some bytes of the image reached its file: a partial copy of a failing card
// is still worth scanning.
bool ImageWritten(const std::string& path) {
  uint64_t size = 0;
  return GetFileSize(path, size) == 0 && size > 0;
}

}  // namespace

void CMainWnd::OnCreateImage() {
  const int row = m_diskList ? m_diskList->GetCurSel() : -1;
  CControlUI* item = row >= 0 ? m_diskList->GetItemAt(row) : nullptr;
  auto* nodeRow = dynamic_cast<CListItemNodeUI*>(item);
  CListExUI::Node* node = nodeRow ? nodeRow->GetNode() : nullptr;
  auto refuse = [&](const char* key, int width) { CMessageBox::Show(m_hWnd, MB_TYPE_INFORMATION, nullptr, Msg(key), width, 160); };
  if (!m_sourceChosen || !item || !node) return refuse("MSG0216", 400);

  ImageSource source;
  auto* target = reinterpret_cast<ScanTarget*>(item->GetTag());
  if (node->HasChildren() && item->GetUserData() != "ImageFile") {
    source.diskNumber = static_cast<int32_t>(item->GetTag());
    if (GetDiskLength(source.diskNumber, source.bytes) != 0) source.bytes = 0;
    char name[64];
    std::snprintf(name, sizeof(name), "Physical Disk %d", source.diskNumber + 1);
    source.suggested = name;
  } else if (item->GetUserData() != "ImageFile" && target && target->Volume) {
    source.target = target;
    const VolumeInfo& v = *target->Volume;
    source.bytes = v.TotalBytes;
    char name[256];
    std::snprintf(name, sizeof(name), "%d (%s, %s)", v.DriveLetter, FieldText(v.FileSystemName).c_str(),
                  FormatSize(static_cast<int64_t>(v.TotalBytes)).c_str());
    source.suggested = name;
  } else {
    // An image file, or the group of image files, has no disk to copy.
    return refuse("MSG0216", 400);
  }

  const std::string folder = FolderToOffer(m_imageFolder);
  std::string path = folder.empty() ? source.suggested : JoinPath(folder, source.suggested);
  while (true) {
    path = ImageDialogs().save ? ImageDialogs().save(m_hWnd, path) : std::string();
    if (path.empty()) return;
    // Dots inside a name ("1.00 GB") are no extension.
    if (!path.ends_with(kImageExtension)) path += kImageExtension;
    const char* refusal = nullptr;
    CDiskImageWriter check;
    const int where = source.target ? check.CheckImagePath(source.target->Volume->DiskNumber,
                                                           source.target->Volume->StartSector,
                                                           source.target->Volume->SectorCount, path)
                                    : check.CheckImagePath(source.diskNumber, 0, 0, path);
    std::string fsRefusal;
    char16_t fsName[32] = {};
    if (where == ERROR_ACCESS_DENIED) {
      refusal = "MSG0218";
    } else if (GetVolumeFsName(path, fsName, 32) == 0 &&
               !(fsRefusal = ImageFileSystemRefusal(FieldText(fsName), source.bytes)).empty()) {
      refusal = fsRefusal.c_str();
    } else {
      uint64_t freeBytes = 0;
      const std::string folder = std::filesystem::path(path).parent_path().string();
      if (GetAvailableBytesAt(folder.empty() ? "." : folder, freeBytes) == 0 && freeBytes <= source.bytes)
        refusal = "MSG0221";
    }
    if (!refusal) break;
    CMessageBox::Show(m_hWnd, MB_TYPE_INFORMATION, nullptr, Msg(refusal), 300, 160);
  }

  m_imageFolder = ParentPath(path);
  auto* wnd = new CCreateImageProcessWnd;
  wnd->SetMainWnd(this);
  if (source.target) wnd->AddSource(source.target);
  else wnd->SetDiskNumber(source.diskNumber);
  wnd->SetImagePath(path);
  UINT code = 0;
  if (wnd->CreateCentered(m_hWnd, 450, 270)) code = ShowModalHoldingTargets(wnd);
  wnd->Destroy();
  if (ClosingAfterWork()) return;
  if (code == 3) {
    WaitServingSentMessages(100);
    CMessageBox::Show(m_hWnd, MB_TYPE_INFORMATION, nullptr, Msg("MSG0217"), 300, 160);
  }
  if (!ImageWritten(path)) return;
  if (CMessageBox::Show(m_hWnd, MB_TYPE_QUESTION, nullptr, Msg("MSG0214"), 400, 160) != 1) return;
  if (CControlUI* recover = m_PaintManager.FindControl("BtnRecoverMode")) m_PaintManager.SendNotify(recover, "click");
  AddImageFileRow(path);
  if (m_diskList && m_diskList->GetCount() > 0) m_diskList->SelectItem(m_diskList->GetCount() - 1, false);
  if (m_tabFileType) m_tabFileType->Selected(true);
}

void CMainWnd::OnLoadImage() {
  const std::string path = ImageDialogs().open ? ImageDialogs().open(m_hWnd) : std::string();
  if (path.empty()) return;
  m_imageFolder = ParentPath(path);
  AddImageFileRow(path);
}

}  // namespace halvo

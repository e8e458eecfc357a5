// The disk list panel of the scan page: one group row per removable disk with
// its volumes, the loaded image files, and the information beside them.
#include <algorithm>

#include "app/device_monitor.h"
#include <filesystem>

#include "app/main_wnd.h"
#include "app/progress_wnd.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "common/paths.h"
#include "common/text.h"
#include "kit/button_ui.h"
#include "kit/label_ui.h"
#include "kit/messages.h"
#include "kit/option_ui.h"
#include "kit/progress_ui.h"
#include "kit/text.h"
#include "kit/vertical_layout_ui.h"
#include "storage/device_queries.h"
#include "storage/disk_manager.h"

namespace halvo {

namespace {

// The ids keep arrival and removal apart, so both can be pending at once; OnDiskListTimer turns
// them into refresh kinds 1 and 2.
constexpr UINT kArrivalTimer = 0;
constexpr UINT kRemovalTimer = 1;
constexpr UINT kRefreshDelayMs = 5000;

constexpr const char* kGroupCaptionStyle =
    "font=\"5\" textpadding=\"80,0,0,0\" endellipsis=\"true\" "
    "bkimage=\"file='Controls.png' source='50,54,96,77' dest='20,2,66,25'\"";
constexpr const char* kImageGroupCaptionStyle =
    "font=\"5\" textpadding=\"80,0,0,0\" endellipsis=\"true\" "
    "bkimage=\"file='Controls.png' source='148,54,194,77' dest='20,2,66,25'\"";
// The caption of the loaded images' group, in its row and in the info panel.
constexpr const char* kImageGroupCaption = "Image File";
constexpr const char* kCentredTextStyle = "font=\"5\" align=\"center\" endellipsis=\"true\"";
constexpr const char* kUsedBarStyle =
    "height=\"7\" max=\"100\" min=\"0\" "
    "bkimage=\"file='Controls.png' source='228,113,287,120' corner='1,1,1,1'\" "
    "foreimage=\"file='Controls.png' source='288,113,347,120' corner='2,2,2,2'\"";
constexpr const char* kSizeTextStyle = "font=\"3\" align=\"center\"";
constexpr int kSizeTextFont = 3;
// The size cell: the used-space bar over the size, kept off the column's sides.
constexpr int kUsedBarSide = 10;
constexpr int kUsedBarGap = 1;  // the text line brings its own space above

// The source rectangle picks the icon out of the shared picture. The icon is drawn from x 50 to
// 96, and the text padding of 110 keeps the name clear of it.
std::string MediumNameStyle(const char* source) {
  return std::string("font=\"5\" textpadding=\"110,0,0,0\" endellipsis=\"true\" bkimage=\"file='Controls.png' source='") +
         source + "' dest='50,2,96,25'\"";
}

CLabelUI* StyledLabel(const std::string& text, const std::string& style) {
  auto* label = new CLabelUI;
  label->ApplyAttributeList(style);
  label->SetText(text);
  return label;
}

// A key outside both letter ranges is shown as a decimal number: 69 gives "E", while 200 gives
// "200".
bool IsLetterKey(uint16_t key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }

// The disk cannot be read for lack of rights: its rows say so instead of
// looking empty.
bool DiskNeedsRights(int32_t diskNumber) {
  DriveTarget drive;
  if (ResolvePhysicalDrive(diskNumber, drive) != 0) return false;
  PlatformFile f;
  // Only a refused open counts as missing rights. A disk that fails to open for another reason
  // keeps its ordinary file system text.
  return f.OpenReadOnly(drive.path) == ERROR_ACCESS_DENIED && !std::filesystem::is_directory(drive.path);
}

// A file whose size cannot be read is listed with size 0 instead of failing.
uint64_t FileSizeOrZero(const std::string& path) {
  uint64_t size = 0;
  return GetFileSize64(path, size) == 0 ? size : 0;
}

}  // namespace

// The image path decides first, and a target without a volume also falls back to its image key, so
// Volume is never dereferenced when null. Image keys start at 1001, well above the letter codes.
uint16_t SourceKeyOf(const ScanTarget& target) {
  if (!target.ImagePath.empty() || !target.Volume) return target.ImageKey;
  return target.Volume->DriveLetter;
}

// Disks coming and going reach the window from the udev monitor's thread.
void CMainWnd::RegisterDeviceNotifications() {
  StartDeviceMonitor(m_hWnd);
}

std::string CMainWnd::DiskCaption(int diskNumber, bool removable) const {
  return Msg(removable ? "MSG0202" : "MSG0201") + " " + std::to_string(diskNumber + 1);
}

// Disk group rows carry their disk number in the tag. The image group is not in m_diskGroups, so
// it can never be taken for a disk. Null means the disk has no group yet.
CListExUI::Node* CMainWnd::FindDiskRow(int diskNumber) {
  for (CListExUI::Node* node : m_diskGroups) {
    CControlUI* row = node ? node->Row() : nullptr;
    if (row && static_cast<int>(row->GetTag()) == diskNumber) return node;
  }
  return nullptr;
}

void CMainWnd::AddDiskEntry(const VolumeInfo& entry, bool selectAdded) {
  if (!m_diskList) return;
  auto* target = new ScanTarget;
  target->Volume = new VolumeInfo(entry);
  m_scanTargets.push_back(target);

  const bool removable = IsRemovableDisk(entry.DiskNumber) != 0;
  CListExUI::Node* group = FindDiskRow(entry.DiskNumber);
  if (!group) {
    group = m_diskList->AddNode(nullptr);
    if (!group) return;
    m_diskGroups.push_back(group);
    const std::string caption = DiskCaption(entry.DiskNumber, removable);
    int groupIndex = m_diskList->GetItemIndex(group->Row());
    m_diskList->SetItemControl(groupIndex, 0, StyledLabel(caption, kGroupCaptionStyle));
    group->Row()->SetTag(static_cast<UINT_PTR>(entry.DiskNumber));
  }

  CListExUI::Node* node = m_diskList->AddNode(group);
  if (!node) return;
  CControlUI* row = node->Row();
  const int index = m_diskList->GetItemIndex(row);
  const uint16_t key = entry.DriveLetter;
  const std::string label = WideFieldToString(entry.VolumeLabel, kVolumeLabelChars);
  const std::string name = (IsLetterKey(key) ? std::string(1, static_cast<char>(key)) : std::to_string(key)) +
                           ":\\ " + label;
  m_diskList->SetItemControl(index, 0, StyledLabel(name, MediumNameStyle(removable ? "99,54,145,77" : "1,54,47,77")));
  const std::string type = DiskNeedsRights(entry.DiskNumber) ? Msg("MSG0222")
                                                             : WideFieldToString(entry.FileSystemName, kFsNameChars);
  CLabelUI* typeLabel = StyledLabel(type, kCentredTextStyle);
  typeLabel->SetToolTip(type);
  m_diskList->SetItemControl(index, 1, typeLabel);
  auto* cell = new CVerticalLayoutUI;
  auto* bar = new CProgressUI;
  bar->ApplyAttributeList(kUsedBarStyle);
  // Bar and size text centred in the row as a pair, like the other rows' texts.
  CLabelUI* sizeText = StyledLabel(FormatSize(static_cast<int64_t>(entry.TotalBytes)), kSizeTextStyle);
  const int textHeight = kit::MeasureText(sizeText->GetText(), PaintManager().GetFont(kSizeTextFont), kit::DT_SINGLELINE).cy;
  sizeText->SetFixedHeight(textHeight);
  sizeText->SetPadding(RECT{0, kUsedBarGap, 0, 0});
  const int pair = bar->GetFixedHeight() + kUsedBarGap + textHeight;
  bar->SetPadding(RECT{kUsedBarSide, std::max(0, (row->GetFixedHeight() - pair) / 2), kUsedBarSide, 0});
  bar->SetValue(entry.TotalBytes == 0
                    ? 0
                    : static_cast<int>(static_cast<double>(entry.UsedBytes) / static_cast<double>(entry.TotalBytes) *
                                       100.0));
  cell->Add(bar);
  cell->Add(sizeText);
  m_diskList->SetItemControl(index, 2, cell);
  row->SetTag(reinterpret_cast<UINT_PTR>(target));
  m_mediumRows.push_back(row);
  if (selectAdded) m_diskList->SelectItem(m_diskList->GetItemIndex(row), false);
}

// Kind 0 rebuilds everything, 1 adds newly arrived disks and any other value drops those that have
// gone. The last two leave the other rows, their targets and the loaded images in place.
void CMainWnd::RefreshDiskList(int kind) {
  if (!m_diskList) return;
  // The scan targets are in use while a progress window is open; its close
  // runs the refresh that fell due meanwhile.
  if (m_scanWindowOpen) {
    // Slot 1 stands for removal and slot 0 for the other kinds. Several events during one progress
    // window fold into a single refresh per slot.
    m_pendingRefresh[kind == 2 ? 1 : 0] = true;
    return;
  }
  CDiskManager manager;
  if (kind == 0) {
    m_diskGroups.clear();
    m_mediumRows.clear();
    // Rows go before their targets, since their tags point at them. The image rows go too, so the
    // image group pointer must be reset or the next image would be added under a removed node.
    m_diskList->RemoveAll();
    m_imageGroupNode = nullptr;
    FreeScanTargets();
    manager.EnumerateVolumes();
    m_lastVolumes.clear();
    manager.GetAllVolumes(m_lastVolumes);
    for (const VolumeInfo& v : m_lastVolumes)
      if (IsRemovableDisk(v.DiskNumber)) AddDiskEntry(v, false);
    return;
  }
  if (kind == 1) {
    // The listed disks are noted before anything is added. AddDiskEntry makes a group with the
    // first volume, so checking the live groups instead would skip the second volume of a new disk
    // with two.
    std::vector<int> listedBefore;
    for (CListExUI::Node* g : m_diskGroups) listedBefore.push_back(static_cast<int>(g->Row()->GetTag()));
    manager.EnumerateVolumes();
    m_lastVolumes.clear();
    manager.GetAllVolumes(m_lastVolumes);
    for (const VolumeInfo& v : m_lastVolumes) {
      if (std::find(listedBefore.begin(), listedBefore.end(), v.DiskNumber) != listedBefore.end()) continue;
      if (IsRemovableDisk(v.DiskNumber)) AddDiskEntry(v, true);
    }
    return;
  }
  std::vector<VolumeInfo> gone;
  manager.RefreshVolumes(m_lastVolumes, gone);
  // The whole group is removed at the first missing volume of a disk. Further volumes of the same
  // disk then find no group and are skipped.
  for (const VolumeInfo& v : gone) {
    CListExUI::Node* group = FindDiskRow(v.DiskNumber);
    if (!group) continue;
    while (group->HasChildren()) {
      CListExUI::Node* child = group->GetChild(group->GetChildCount() - 1);
      CControlUI* row = child->Row();
      if (row) {
        // The target is reached through the row's tag, so it has to be freed before RemoveNode
        // takes the row away. The row also leaves m_mediumRows first, so no stale pointer stays
        // there.
        FreeScanTarget(reinterpret_cast<ScanTarget*>(row->GetTag()));
        m_mediumRows.erase(std::remove(m_mediumRows.begin(), m_mediumRows.end(), row), m_mediumRows.end());
      }
      m_diskList->RemoveNode(child, true);
    }
    m_diskGroups.erase(std::remove(m_diskGroups.begin(), m_diskGroups.end(), group), m_diskGroups.end());
    m_diskList->RemoveNode(group, true);
  }
  // The complete list as it stands now, without a second full enumeration.
  manager.EnumerateVolumes();
  // This list is the baseline that the next removal is compared with.
  m_lastVolumes.clear();
  manager.GetAllVolumes(m_lastVolumes);
}

void CMainWnd::RunPendingDiskRefresh() {
  for (int i = 0; i < 2; ++i) {
    if (!m_pendingRefresh[i]) continue;
    // Cleared before the refresh, so that a refresh put off again can set the flag anew without
    // losing it. Arrivals run before removals.
    m_pendingRefresh[i] = false;
    RefreshDiskList(i == 0 ? 1 : 2);
  }
}

UINT CMainWnd::ShowModalHoldingTargets(CProgressWnd* wnd) {
  const bool outer = !m_scanWindowOpen;
  m_scanWindowOpen = true;
  m_openWork.push_back(wnd);
  const UINT code = wnd->ShowModal();
  m_openWork.pop_back();
  // Ended by a close, the window may go before its worker: nothing the worker
  // uses may go before it has stopped.
  if (m_closeAfterWork) wnd->StopAndWaitForWorker();
  if (outer) {
    m_scanWindowOpen = false;
    if (m_closeAfterWork) ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    else RunPendingDiskRefresh();
  }
  return m_closeAfterWork ? 0 : code;
}

void CMainWnd::ShowDiskInfo() {
  if (!m_diskList) return;
  CControlUI* row = m_diskList->GetItemAt(m_diskList->GetCurSel());
  if (!row) return;
  auto* nodeRow = static_cast<CListContainerNodeUI*>(row->GetInterface("ListContainerNodeUI"));
  if (nodeRow && nodeRow->GetNode() && nodeRow->GetNode()->HasChildren()) {
    ShowDiskGroupInfo(nodeRow->GetNode());
    return;
  }
  auto* target = reinterpret_cast<ScanTarget*>(row->GetTag());
  if (!target || std::find(m_scanTargets.begin(), m_scanTargets.end(), target) == m_scanTargets.end()) return;
  m_sourceChosen = true;
  if (m_btnAdvanceScan) m_btnAdvanceScan->SetEnabled(true);
  if (m_tabFileType) m_tabFileType->SetEnabled(true);
  std::string texts[6];
  if (target->Volume && target->ImagePath.empty()) {
    const VolumeInfo& v = *target->Volume;
    const uint16_t key = v.DriveLetter;
    texts[0] = Msg("MSG0203") + " " + (IsLetterKey(key) ? std::string(1, static_cast<char>(key)) : std::to_string(key));
    const std::string label = WideFieldToString(v.VolumeLabel, kVolumeLabelChars);
    texts[1] = label.empty() ? Msg("MSG0204") : Msg("MSG0204") + " " + label;
    texts[2] = Msg("MSG0205") + " " + WideFieldToString(v.FileSystemName, kFsNameChars);
    texts[3] = Msg("MSG0206") + " " + FormatSize(static_cast<int64_t>(v.TotalBytes));
    texts[4] = Msg("MSG0207") + " " + FormatSize(static_cast<int64_t>(v.UsedBytes));
    texts[5] = Msg("MSG0208") + " " + FormatSize(static_cast<int64_t>(v.FreeBytes));
    if (DiskNeedsRights(v.DiskNumber)) texts[2] = Msg("MSG0205") + " " + Msg("MSG0222");
  } else {
    texts[0] = Msg("MSG0209") + " " + target->ImagePath;
    texts[1] = Msg("MSG0210") + " " + FormatSize(static_cast<int64_t>(FileSizeOrZero(target->ImagePath)));
  }
  SetInfoPanel(texts);
}

void CMainWnd::SetInfoPanel(const std::string (&texts)[6]) {
  for (int i = 0; i < 6; ++i) {
    CControlUI* label = PaintManager().FindControl("Label" + std::to_string(i + 1));
    if (!label) continue;
    label->SetText(texts[i]);
    label->SetToolTip(texts[i]);
  }
}

// A whole disk (or the group of loaded images) scans all its rows: the panel
// speaks of it, not of the row chosen before.
void CMainWnd::ShowDiskGroupInfo(CListExUI::Node* group) {
  std::string texts[6];
  if (group == m_imageGroupNode) {
    texts[0] = kImageGroupCaption;
    uint64_t total = 0;
    for (CListExUI::Node* child : group->children) {
      auto* t = child->Row() ? reinterpret_cast<ScanTarget*>(child->Row()->GetTag()) : nullptr;
      if (t && std::find(m_scanTargets.begin(), m_scanTargets.end(), t) != m_scanTargets.end())
        total += FileSizeOrZero(t->ImagePath);
    }
    texts[1] = Msg("MSG0210") + " " + FormatSize(static_cast<int64_t>(total));
  } else if (std::find(m_diskGroups.begin(), m_diskGroups.end(), group) != m_diskGroups.end()) {
    const int disk = static_cast<int>(group->Row()->GetTag());
    texts[0] = DiskCaption(disk, IsRemovableDisk(disk) != 0);
    uint64_t length = 0;
    if (GetDiskLength(disk, length) == 0) texts[1] = Msg("MSG0206") + " " + FormatSize(static_cast<int64_t>(length));
    if (DiskNeedsRights(disk)) texts[2] = Msg("MSG0205") + " " + Msg("MSG0222");
  } else {
    return;
  }
  SetInfoPanel(texts);
}

// Activating a group opens or closes it. Activating a medium in mode 0 sends the scan button's
// click, so it takes the same path as pressing the button; in other modes nothing happens.
void CMainWnd::OnItemActivate(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender || !m_diskList || std::string(sender->GetClass()) != "ListContainerNodeUI") return;
  if (m_diskList->GetItemIndex(sender) < 0) return;
  auto* nodeRow = static_cast<CListContainerNodeUI*>(sender->GetInterface("ListContainerNodeUI"));
  CListExUI::Node* node = nodeRow ? nodeRow->GetNode() : nullptr;
  if (node && node->HasChildren()) {
    m_diskList->SetChildVisible(node, !node->expanded);
    return;
  }
  if (m_mode == 0 && m_btnScan) PaintManager().SendNotify(m_btnScan, DUI_MSGTYPE_CLICK);
}

// Only starts a timer; the list is read when it fires, after kRefreshDelayMs. Without the bar that
// carries the timers, the event is ignored.
LRESULT CMainWnd::OnDeviceChange(WPARAM event, LPARAM) {
  if (m_partitionListBar) {
    if (event == DBT_DEVICEARRIVAL) PaintManager().SetTimer(m_partitionListBar, kArrivalTimer, kRefreshDelayMs);
    if (event == DBT_DEVICEREMOVECOMPLETE) PaintManager().SetTimer(m_partitionListBar, kRemovalTimer, kRefreshDelayMs);
  }
  return 1;
}

bool CMainWnd::OnDiskListTimer(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_TIMER) return false;
  const UINT id = static_cast<UINT>(msg.wParam);
  if (id != kArrivalTimer && id != kRemovalTimer) return false;
  // The timer would otherwise keep firing; killing it first makes each refresh run once.
  PaintManager().KillTimer(m_partitionListBar, id);
  RefreshDiskList(id == kArrivalTimer ? 1 : 2);
  return true;
}

void CMainWnd::ApplyModeToDiskList() {
  if (!m_diskList) return;
  const bool showImages = m_mode == 0;
  int firstMedium = -1;
  for (int i = 0; i < m_diskList->GetCount(); ++i) {
    CControlUI* row = m_diskList->GetItemAt(i);
    auto* nodeRow = static_cast<CListContainerNodeUI*>(row->GetInterface("ListContainerNodeUI"));
    CListExUI::Node* node = nodeRow ? nodeRow->GetNode() : nullptr;
    bool underImages = false;
    // The walk starts at the node itself, so the image group's own row counts as well as the rows
    // below it. With no image group nothing matches.
    for (CListExUI::Node* up = node; up; up = up->parent)
      if (up == m_imageGroupNode) underImages = true;
    if (underImages) {
      // Hidden rows of a collapsed group stay hidden when the images come back.
      const bool parentShows = !node || node == m_imageGroupNode || m_imageGroupNode->expanded;
      row->SetVisible(showImages && parentShows);
      continue;
    }
    // Only the first match is kept, and the loop still runs on because later image rows need their
    // visibility set.
    if (firstMedium >= 0 || (node && node->HasChildren())) continue;
    auto* target = reinterpret_cast<ScanTarget*>(row->GetTag());
    if (target && target->Volume && IsRemovableDisk(target->Volume->DiskNumber)) firstMedium = i;
  }
  // When no removable volume is found, row 1 is selected, just below the top row, provided the
  // list has more than one row.
  if (firstMedium > 0)
    m_diskList->SelectItem(firstMedium, false);
  else if (firstMedium < 0 && m_diskList->GetCount() > 1)
    m_diskList->SelectItem(1, false);
}

void CMainWnd::AddImageFileRow(const std::string& imagePath) {
  if (!m_diskList) return;
  if (!m_imageGroupNode) {
    m_imageGroupNode = m_diskList->AddNode(nullptr);
    if (!m_imageGroupNode) return;
    const int groupIndex = m_diskList->GetItemIndex(m_imageGroupNode->Row());
    m_diskList->SetItemControl(groupIndex, 0, StyledLabel(kImageGroupCaption, kImageGroupCaptionStyle));
    m_imageGroupNode->Row()->SetUserData("ImageFile");
  }
  CListExUI::Node* node = m_diskList->AddNode(m_imageGroupNode);
  if (!node) return;
  CControlUI* row = node->Row();
  const int index = m_diskList->GetItemIndex(row);
  m_diskList->SetItemControl(index, 0, StyledLabel(GetPathFileName(imagePath), MediumNameStyle("148,80,194,103")));
  m_diskList->SetItemControl(
      index, 2, StyledLabel(FormatSize(static_cast<int64_t>(FileSizeOrZero(imagePath))), kCentredTextStyle));
  auto* target = new ScanTarget;
  target->ImagePath = imagePath;
  target->ImageKey = ++m_nextImageKey;
  m_scanTargets.push_back(target);
  row->SetTag(reinterpret_cast<UINT_PTR>(target));
  m_mediumRows.push_back(row);
}

// Deletes a target only if it is still listed; an unknown pointer is left untouched. Its row is
// not removed here, so the caller has to do that.
void CMainWnd::FreeScanTarget(ScanTarget* target) {
  for (auto it = m_scanTargets.begin(); it != m_scanTargets.end(); ++it) {
    if (*it != target) continue;
    // Erasing makes the iterator invalid, which is why the function returns from inside the loop.
    m_scanTargets.erase(it);
    // The next scan must not reach back to a target this refresh dropped.
    if (m_lastScanTarget == target) m_lastScanTarget = nullptr;
    // The target owns its volume copy and its engine. Either may be null, as for an image, and
    // deleting null does nothing.
    delete target->Volume;
    delete target->Engine;
    delete target;
    return;
  }
}

void CMainWnd::FreeScanTargets() {
  while (!m_scanTargets.empty()) FreeScanTarget(m_scanTargets.front());
}

// Takes volume keys and image keys alike, and the first match wins. Null means either that no
// target has the key or that the matching one has no engine.
IFileRecoveryParse* CMainWnd::FindEngineByLetter(uint16_t sourceKey) {
  for (ScanTarget* t : m_scanTargets)
    if (SourceKeyOf(*t) == sourceKey) return t->Engine;
  return nullptr;
}

}  // namespace halvo

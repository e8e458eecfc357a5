#pragma once
// The program's only top-level window: the four-page wizard (mode, disk, file
// types, results) and the owner of the scan targets, the found files and the
// selection.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/scan_target.h"
#include "controls/list_ex_ui.h"
#include "engines/core/found_file.h"
#include "kit/window_impl_base.h"
#include "texts/language_manager.h"

class CButtonUI;
class CCheckBoxUI;
class CContainerUI;
class CHorizontalLayoutUI;
class CLabelUI;
class CListUI;
class COptionUI;
class CRichEditUI;
class CTabLayoutUI;
class CTextUI;
class CTreeNodeUI;
class CVerticalLayoutUI;
class CFileTreeUI;

namespace halvo {

struct VolumeInfo;
struct ScanTarget;
class CScanProcessWnd;
class CProgressWnd;
// The source key of a target: its image key for an image, else its volume's key.
uint16_t SourceKeyOf(const ScanTarget& target);

// Window messages of the main window.
inline constexpr UINT kMsgScanFinished = WM_USER + 1;
inline constexpr UINT kMsgSearchFinished = WM_USER + 2;
inline constexpr UINT kMsgLanguageChanged = WM_USER + 6;
// A second start asks the running one to show its window.
inline constexpr UINT kMsgShowInstance = WM_USER + 40;
// The video player's thread: the player never began to play.
inline constexpr UINT kMsgPlayerFailed = WM_USER + 41;
// The player of run wParam ended by itself (the clip is over).
inline constexpr UINT kMsgPlayerEnded = WM_USER + 42;

inline constexpr const char* kMainWndTitle = "Free Halvo Video Recovery";

// Extensions of the ticked file-type options, each mapped to the option that
// chose it; ordered by plain comparison.
extern std::map<std::string, CControlUI*> g_typeFilterExtensions;
// Each "|"-separated extension of userData is mapped to option (the last wins).
void AddFilterExtensions(const std::string& userData, CControlUI* option);
void RemoveFilterExtensions(const std::string& userData);
// "*.a|*.b|..." in key order; empty when nothing is ticked.
std::string BuildFilterString();

class CMainWnd : public WindowImplBase {
 public:
  enum Page { kHomePage = 0, kScanPage = 1, kFileTypePage = 2, kRecoverPage = 3 };

  CMainWnd();
  ~CMainWnd() override;

  // Window base.
  const char* GetWindowClassName() const override { return "FileRecoveryWnd"; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;
  std::string GetSkinFolder() override { return "Skins/"; }
  std::string GetSkinFile() override { return "xml/skin.xml"; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  int GetResourceID() const override { return 101; }
  LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  LRESULT OnSysCommand(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  CControlUI* CreateControl(const std::string& className) override;

  // Found controls, hooks attached, shadow made (the layout is built).
  virtual void Init();

  // Wizard.
  void ShowHomePage();
  void ShowScanPage();
  void ShowFileTypePage();
  void ShowRecoverPage();
  // The page bar's scan tab, named for the mode (recover or create image).
  void SetScanTabText();
  void SetScanPageTexts();
  void SetFileTypePageTexts();
  void SetRecoverPageTexts();
  int CurrentPage() const;
  void ApplyLanguage();
  void OnLanguageChanged();
  void OnWindowInit(TNotifyUI& msg);
  void OnTabSelectChanged(TNotifyUI& msg);
  void OnItemSelect(TNotifyUI& msg);
  void OnHot(TNotifyUI& msg);
  void OnPrev();
  void OnRecoverMode();
  void OnCreateImageMode();
  void OnAdvanceScan();
  bool OnAssistClick(TNotifyUI& msg);
  // Restores and raises the window (a second start asked for it).
  void ShowFromOtherInstance();

  // File-type page and type filter.
  void InitFileTypePage();
  void OnFileTypeOptionChanged(TNotifyUI& msg);
  bool OnPhotoTypesClick(TNotifyUI& msg);
  bool OnAudioTypesClick(TNotifyUI& msg);
  bool OnVideoTypesClick(TNotifyUI& msg);

  // Disk list panel (main_wnd_disk_list.cpp).
  void RegisterDeviceNotifications();
  void RefreshDiskList(int kind);
  CListExUI::Node* FindDiskRow(int diskNumber);
  // "Disk 1", "Removable Disk 2": a whole disk's name in its row and in the info panel.
  std::string DiskCaption(int diskNumber, bool removable) const;
  void ShowDiskGroupInfo(CListExUI::Node* group);
  void SetInfoPanel(const std::string (&texts)[6]);
  void ShowDiskInfo();
  void OnItemActivate(TNotifyUI& msg);
  LRESULT OnDeviceChange(WPARAM event, LPARAM data);
  bool OnDiskListTimer(TNotifyUI& msg);
  void ApplyModeToDiskList();
  void AddImageFileRow(const std::string& imagePath);
  void FreeScanTarget(ScanTarget* target);
  void FreeScanTargets();
  IFileRecoveryParse* FindEngineByLetter(uint16_t sourceKey);
  // One disk entry as a medium row under its disk's group (made when missing).
  void AddDiskEntry(const VolumeInfo& entry, bool selectAdded);
  // The refreshes that fell due while a progress window was open.
  void RunPendingDiskRefresh();
  // Runs a progress window modally while the scan targets are in use: a disk
  // refresh that falls due meanwhile waits until the outermost one has closed.
  // A close that comes meanwhile stops the work, ends its window, waits for
  // the worker and is made once the outermost has returned (the code is 0 then).
  UINT ShowModalHoldingTargets(CProgressWnd* wnd);
  // A close came while work ran: nothing more is asked or started.
  bool ClosingAfterWork() const { return m_closeAfterWork; }

  // Scan and search (main_wnd_scan.cpp).
  void OnScan();
  LRESULT OnScanFinished();
  void StartSearch();
  // Drops the finds with everything on show that points into them: the file
  // list, the type tree, the selection; the results tab until a search fills it.
  void ClearFinds();

  // Results page, recovery, preview, image creation, help menu
  // (main_wnd_results.cpp): named hooks the later pages fill.
  void OnSearchFinished(WPARAM wParam, LPARAM lParam);
  void OnTypeTreeCheckChanged(TNotifyUI& msg);
  void FillFileList(TNotifyUI& msg);
  void OnUpdatePage(TNotifyUI& msg);
  void OnHeaderClick(TNotifyUI& msg);
  void OnListCheckClick(TNotifyUI& msg);
  bool OnSelectAllChanged(TNotifyUI& msg);
  void UpdateSelectionInfo();
  void PreviewSelectedFile(TNotifyUI& msg);
  void PreviewSelectedFileOnce();
  void OnRecover();
  void OnLoadImage();
  void OnCreateImage();
  void OpenAssistMenu(CControlUI* button, POINT screenPoint);
  // The type tree's captions in the current language, counts kept.
  void RetitleTypeTree();
  void BuildTypeTree();
  void CheckTypeNode(CTreeNodeUI* node, bool checked);
  void SetFileSelected(const FoundFileRecord& record, bool selected);
  // 0 none, 1 some (half look), 2 all rows ticked; never notifies.
  void SetSelectAllState(int state);
  void OnFileCheckChanged(CControlUI* row);
  const std::map<uint64_t, FoundFileRecord>& GetSelectedFiles() const { return m_selectedFiles; }
  std::vector<FoundFileRecord>& GetFoundFiles() { return m_foundFiles; }

  // Preview display (main_wnd_preview.cpp), disk images (main_wnd_image.cpp).
  // Starts the player on the file (a video inside the preview pane) and the
  // thread that watches it.
  int StartPlayerThread(const std::string& mediaPath, bool audio);
  void OnPlayerFailed();
  // A player ended by itself: a finished video's window leaves the pane.
  void OnPlayerEnded(WPARAM run);
  // Ends the players and takes the video out of the pane.
  void StopPlayback();
  void RemoveVideoSurface();
  // Stops playback and empties the pane: it is to show something else.
  void ClearPreview();
  // Keeps the video's window on the pane, in the shape it was made in (the
  // player's picture is fitted and padded to that shape).
  void FollowPreviewPane();
  // The record and engine behind the current row of FileList (null when none).
  const FoundFileRecord* SelectedFileRecord() const;

  const TextTable& Messages() const { return m_messages; }
  std::string Msg(const std::string& key) const;

  // Owned state.
  std::vector<ScanTarget*> m_scanTargets;
  std::string m_destination;
  std::map<uint64_t, FoundFileRecord> m_selectedFiles;  // by MakeFileKey
  std::vector<FoundFileRecord> m_foundFiles;
  std::vector<CListExUI::Node*> m_diskGroups;
  std::vector<CControlUI*> m_mediumRows;
  std::vector<VolumeInfo> m_lastVolumes;
  CListExUI::Node* m_imageGroupNode = nullptr;
  uint16_t m_nextImageKey = 1000;
  int32_t m_deepScan = 1;
  std::string m_previewPicturePath;
  int32_t m_mode = 0;
  std::map<std::string, std::vector<size_t>> m_filesByExtension;  // indexes into m_foundFiles
  bool m_sourceChosen = false;
  bool m_scanFromTypePage = false;
  TextTable m_messages;
  std::string m_playerFile;
  std::string m_imageFolder;  // where the last image was saved or loaded from
  std::uintptr_t m_videoSurface = 0;  // the video's child window, 0 when none
  RECT m_videoRect{};                  // where it is, in client coordinates
  int m_videoWidth = 0, m_videoHeight = 0;  // the picture's size the player was given
  WPARAM m_playerRun = 0;          // counts the players started, to tell their ends apart
  bool m_previewRunning = false;  // a preview request is under way
  bool m_previewAgain = false;    // and another was asked for meanwhile
  ScanTarget* m_lastScanTarget = nullptr;
  bool m_scanWindowOpen = false;
  int32_t m_checkedRowCount = 0;  // ticked rows of the file list
  CScanProcessWnd* m_scanWnd = nullptr;  // while its modal loop runs
  bool m_pendingRefresh[2] = {false, false};  // arrival, removal
  std::vector<CProgressWnd*> m_openWork;  // progress windows running modally, outermost first
  bool m_closeAfterWork = false;
  bool m_scanStopped = false;  // the last scan was stopped before its end
  // The sources of the scan just finished, as far as it reached; the search covers them.
  std::vector<ScanTarget*> m_scannedSources;

  // Controls of the layout (not owned).
  CButtonUI* m_btnAssist = nullptr;
  CButtonUI* m_btnScan = nullptr;
  CButtonUI* m_btnAdvanceScan = nullptr;
  CButtonUI* m_btnLoadImage = nullptr;
  CButtonUI* m_btnRecover = nullptr;
  CButtonUI* m_btnPrev = nullptr;
  CButtonUI* m_btnCreateImage = nullptr;
  CTextUI* m_txt1 = nullptr;
  CTextUI* m_txt2 = nullptr;
  CCheckBoxUI* m_chkSelAll = nullptr;
  CFileTreeUI* m_typeTree = nullptr;
  CDiskListUI* m_diskList = nullptr;
  CListUI* m_fileList = nullptr;
  CVerticalLayoutUI* m_partitionListBar = nullptr;
  CLabelUI* m_selectedFileInfo = nullptr;
  CControlUI* m_toolBar2Logo = nullptr;
  CRichEditUI* m_previewEdit = nullptr;
  CTabLayoutUI* m_tabPage = nullptr;
  COptionUI* m_tabScan = nullptr;
  COptionUI* m_tabFileType = nullptr;
  COptionUI* m_tabRecover = nullptr;
  CControlUI* m_toolBar1 = nullptr;
  CControlUI* m_toolBar2 = nullptr;
  CControlUI* m_toolBar3 = nullptr;
  CControlUI* m_toolBtn = nullptr;
  CTreeNodeUI* m_nodePhoto = nullptr;
  CTreeNodeUI* m_nodeAudio = nullptr;
  CTreeNodeUI* m_nodeVideo = nullptr;
  CLabelUI* m_lblProductName = nullptr;

 protected:
  void InitWindow() override { Init(); }
};

}  // namespace halvo

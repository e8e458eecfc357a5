#pragma once
// The recovery window: its worker copies every selected file out through the
// engine that found it into a category folder of the destination, and the
// window lists each outcome until the user presses Finish.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/progress_wnd.h"

class CButtonUI;
class CLabelUI;
class CListUI;
class CProgressUI;

namespace halvo {

class IFileRecoveryParse;
struct ScanTarget;

// "photo", "audio", "video", "document", "archive" or "others" for a found name:
// the first list whose text holds the lower-cased extension.
std::string GetCategoryFolder(const char* name);

// True when `folder` lies on the disk that holds the target's source: the same
// device, or a partition of the same whole disk (an image file: the disk the
// file is stored on).
bool FolderOnTargetDisk(const std::string& folder, const ScanTarget& target);

// The destination picker; replaceable so that tests answer it. Empty: cancelled.
extern std::function<std::string(HWND owner, const std::string& title)> g_pickRecoveryFolder;

class CRecoverProcessWnd : public CProgressWnd {
 public:
  CRecoverProcessWnd();
  ~CRecoverProcessWnd() override;
  const char* GetWindowClassName() const override { return "UIRecoverProcessWnd"; }
  void Init() override;
  void OnClick(TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

  void AddDetailRow(const std::string& path, const std::string& status);
  // Worker side: one engine report.
  static int OnRecoverProgress(void* context, int32_t percent, int32_t scale, int32_t error, const char* outputPath);

  int32_t DoneCount() const { return m_doneCount; }
  int32_t FailedCount() const { return m_failedCount; }
  int32_t TotalCount() const { return m_totalCount; }
  bool DetailShown() const { return m_detailShown; }

 protected:
  UINT RunWork() override;
  void ShowFigures() override;

 private:
  void CountFailedWithoutRow();
  void ShowFinished();

  CLabelUI* m_current = nullptr;
  CLabelUI* m_recovered = nullptr;
  CLabelUI* m_percent = nullptr;
  CProgressUI* m_progress = nullptr;
  CButtonUI* m_openBtn = nullptr;
  CButtonUI* m_finishBtn = nullptr;
  CButtonUI* m_cancelBtn = nullptr;
  CButtonUI* m_detailBtn = nullptr;
  CListUI* m_detailList = nullptr;

  int32_t m_doneCount = 0;
  int32_t m_failedCount = 0;
  int32_t m_totalCount = 0;
  bool m_detailShown = false;
  // Whether the engine sent its 100% report for the file in hand.
  bool m_fileReported = false;
  int m_fileError = 0;       // the first error of its 100% reports
  std::string m_filePath;    // the path of its first 100% report

  // Recorded by the worker under the lock, shown by the UI thread.
  int m_shownPercent = 0;
  std::string m_currentText, m_percentText, m_recoveredText;
  std::vector<std::pair<std::string, std::string>> m_pendingRows;
};

}  // namespace halvo

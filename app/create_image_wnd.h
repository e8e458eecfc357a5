#pragma once
// The progress window of copying a disk or one of its entries into an image file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/progress_wnd.h"
#include "app/scan_target.h"

namespace halvo {

class CCreateImageProcessWnd : public CProgressWnd {
 public:
  CCreateImageProcessWnd();
  const char* GetWindowClassName() const override { return "UIScanProcessWnd"; }
  void SetImagePath(const std::string& path) { m_imagePath = path; }
  std::string GetImagePath() const { return m_imagePath; }
  void SetDiskNumber(int32_t disk) { m_diskNumber = disk; }
  void AddSource(ScanTarget* target) { m_sources.push_back(target); }

  static int OnCreateImageProgress(void* context, int32_t percent, uint64_t done, uint64_t total,
                                   int32_t secondsLeft);

 protected:
  UINT RunWork() override;
  void SetFirstTexts() override;
  void ShowFigures() override;

 private:
  std::string m_imagePath;
  int32_t m_diskNumber = -1;
  std::vector<ScanTarget*> m_sources;
  // The last report, under the lock.
  int32_t m_percent = 0;
  uint64_t m_done = 0, m_total = 0;
  int32_t m_secondsLeft = -1;
};

// The refusal of an image destination by its file system: "MSG0220" for FAT32
// above 4 GiB, "MSG0219" for FAT (FAT32 included, exFAT not) above 2 GiB, else "".
std::string ImageFileSystemRefusal(const std::string& fsName, uint64_t imageBytes);

// The file dialogs of the image buttons (zenity; tests give their answers).
// An empty answer is a cancel.
struct ImageFileDialogs {
  std::function<std::string(HWND owner, const std::string& suggested)> save;
  std::function<std::string(HWND owner)> open;
};
ImageFileDialogs& ImageDialogs();

}  // namespace halvo

#pragma once
// The scan window and its worker: one engine per source, made, offered for
// resuming and run in turn; the main window searches what they found.
#include <string>
#include <vector>

#include "app/progress_wnd.h"
#include "app/scan_target.h"

class CLabelUI;
class CProgressUI;

namespace halvo {

class CScanProcessWnd : public CProgressWnd {
 public:
  CScanProcessWnd();
  const char* GetWindowClassName() const override { return "UIScanProcessWnd"; }
  std::string GetSkinFile() override { return "xml/ScanProcessWnd.xml"; }
  void Init() override;

  void SetDeepScan(int32_t deep) { m_deepScan = deep; }
  std::vector<ScanTarget*>& Sources() { return m_sources; }
  // The sources whose scan was started, in order (the last one may have been cancelled).
  const std::vector<ScanTarget*>& Reached() const { return m_reached; }

  static int OnScanProgress(void* context, int32_t percent, int32_t weight, int32_t remaining, uint64_t done,
                            uint64_t total, uint64_t files, int32_t reserved);

 protected:
  UINT RunWork() override;
  void ShowFigures() override;

 private:
  std::string StageText(const ScanTarget& source) const;

  CLabelUI* m_stage = nullptr;
  CLabelUI* m_percent = nullptr;
  CLabelUI* m_time = nullptr;
  CLabelUI* m_sectors = nullptr;
  CLabelUI* m_totalfile = nullptr;
  CProgressUI* m_progress = nullptr;
  int32_t m_deepScan = 1;
  std::vector<ScanTarget*> m_sources;
  std::vector<ScanTarget*> m_reached;

  // Recorded by the worker under the lock, shown by the UI thread.
  struct Figures {
    std::string stage, percent, time, sectors, totalfile;
    int value = 0;
    bool countsShown = false;
  } m_figures;
};

// The search window: the files of the chosen types from each source's engine,
// appended to the main window's found-file list.
class CSearchProcessWnd : public CProgressWnd {
 public:
  CSearchProcessWnd();
  const char* GetWindowClassName() const override { return "UISearchProcessWnd"; }
  std::string GetSkinFile() override { return "xml/SearchProcessWnd.xml"; }
  void Init() override;

  std::vector<ScanTarget*>& Sources() { return m_sources; }
  void SetPattern(const std::string& pattern);
  const std::string& GetPattern() const { return m_pattern; }

  static int OnSearchProgress(void* context, int32_t percent, int32_t reserved);

 protected:
  UINT RunWork() override;
  void ShowFigures() override;

 private:
  std::vector<ScanTarget*> m_sources;
  std::string m_pattern;
  CLabelUI* m_stage = nullptr;
  CLabelUI* m_percent = nullptr;
  CProgressUI* m_progress = nullptr;
  CControlUI* m_cancelbtn = nullptr;
  struct Figures {
    std::string stage, percent;
    int value = 0;
  } m_figures;
};

// The stage text of a source: `imageKey`'s text with the image's file name, or
// the letter or number text with the volume's key.
std::string SourceStageText(const TextTable& messages, const ScanTarget& source, const char* letterKey,
                            const char* numberKey, const char* imageKey);

}  // namespace halvo

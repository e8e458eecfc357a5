#pragma once
// One preview: the extraction window that copies a found file out of its source
// and the result it hands to the display (a file for the players or the pane).
#include <cstdint>
#include <memory>
#include <string>

#include "app/progress_wnd.h"
#include "engines/core/found_file.h"

namespace halvo {

// The media test of a found file's name: substring searches of the two lists,
// as the engines choose between "tmp.avi" and "tmp.jpg".
struct MediaKind {
  bool isMedia = false;
  bool isAudio = false;
};
MediaKind ClassifyPreviewName(const char* name, size_t size);

// The result of one preview request; deletes a picture's temporary file with it.
class CPreviewWnd {
 public:
  static constexpr int32_t Capacity = 0x1400000;
  CPreviewWnd();
  ~CPreviewWnd();
  CPreviewWnd(const CPreviewWnd&) = delete;
  CPreviewWnd& operator=(const CPreviewWnd&) = delete;

  std::string TempPath;
  std::unique_ptr<uint8_t[]> Buffer;
  int32_t Length = 0;
  FoundFileRecord Record{};
  int32_t IsMedia = 0;
  int32_t IsAudio = 0;
};

class CMainWnd;
class IFileRecoveryParse;

class CPreviewProcessWnd : public CProgressWnd {
 public:
  CPreviewProcessWnd();
  const char* GetWindowClassName() const override { return "UIPreviewProcessWnd"; }
  void SetRecord(const FoundFileRecord* record) { m_record = record; }
  void SetResult(CPreviewWnd* result) { m_result = result; }
  // Where the worker finds the engine (the main window's targets, read only
  // while this window is open).
  void SetEngine(IFileRecoveryParse* engine) { m_engine = engine; }

  // The engine's progress callback.
  static int OnPreviewProgress(void* context, int32_t percent, int32_t error);

 protected:
  UINT RunWork() override;
  void SetFirstTexts() override;
  void ShowFigures() override;

 private:
  const FoundFileRecord* m_record = nullptr;
  CPreviewWnd* m_result = nullptr;
  IFileRecoveryParse* m_engine = nullptr;
  int m_percent = 0;  // under the lock
};

}  // namespace halvo

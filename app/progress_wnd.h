#pragma once
// What every progress window shares: its own lock and flags shared with its
// own worker thread, the start of the worker, progress reports posted to the
// window, the cancel question, questions from the worker and the worker's end.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/pop_up_wnd.h"
#include "system/system_helpers.h"

namespace kit {
class ThreadQueue;
}

namespace halvo {

// One per progress window, made by its Init and held by the window and its
// worker: a later window's set-up never touches a state an earlier worker uses.
struct ProgressSync {
  ProgressSync();
  ~ProgressSync();
  ProgressSync(const ProgressSync&) = delete;
  ProgressSync& operator=(const ProgressSync&) = delete;

  SystemLock* lock;
  int cancelRequested = 0;          // under lock
  std::atomic<int> workerFinished{0};
  // A show request is on its way: reports coming faster than the window can
  // draw them ask once, not once each.
  std::atomic<bool> showPosted{false};
  // Where the worker posts; set before it starts.
  HWND window = 0;
  // The UI thread's queue, woken when the worker has finished.
  std::shared_ptr<kit::ThreadQueue> uiQueue;
};

class ProgressLockGuard {
 public:
  explicit ProgressLockGuard(ProgressSync& sync) : lock_(sync.lock) { EnterLock(lock_); }
  ~ProgressLockGuard() { LeaveLock(lock_); }
  ProgressLockGuard(const ProgressLockGuard&) = delete;
  ProgressLockGuard& operator=(const ProgressLockGuard&) = delete;

 private:
  SystemLock* lock_;
};

// Private messages of the progress windows.
inline constexpr UINT WM_PROGRESS_SHOW = WM_USER + 100;  // copy the recorded figures to the controls
inline constexpr UINT WM_PROGRESS_ASK = WM_USER + 101;   // lParam: a ProgressQuestion*
// lParam of the worker's own close, told apart from the user's.
inline constexpr LPARAM kWorkerCloseMark = 0x574F524B;

struct ProgressKind {
  const char* languageSection;  // "ScanWnd", ...
  const char* cancelQuestionKey;  // "MSG0709", ...
  bool escapeAsksCancel;  // false: Escape does nothing
  // The code the window closes with once a confirmed cancel has been waited
  // out; 0 when the worker ends the window itself.
  UINT closeAfterCancel;
  // Posted to the owner when the worker ends; 0 for none.
  UINT completionMessage;
};

class CProgressWnd : public CPopUpWnd {
 public:
  explicit CProgressWnd(const ProgressKind& kind);
  ~CProgressWnd() override;
  // Tells a worker still running to stop, waits for it (serving what it asks
  // meanwhile), then deletes the window: a derived window's members outlive it.
  void Destroy() override;
  // The same without the delete; a derived window that is not deleted through
  // Destroy calls it in its own destructor.
  void StopAndWaitForWorker();
  // Tells a worker still running to stop at its next report, without waiting.
  void RequestStop();

  // The opener deletes the window (Destroy).
  void OnFinalMessage(HWND hwnd) override {}
  void Init() override;
  void OnWindowInit(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM key) override;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Worker side. Runs `record` under the lock and asks the window to show the
  // figures; RECOVERY_CANCELLED once the user confirmed the cancel, else 0.
  int ReportProgress(const std::function<void()>& record);
  // The same, where `record` tells whether it changed anything to show: a
  // report that changes nothing asks nothing of the window.
  int ReportChange(const std::function<bool()>& record);
  // Shows a message box on the UI thread with this window hidden; its close code.
  UINT AskUser(int type, const std::string& text, int width, int height);

  bool WorkerRunning() const;
  const std::shared_ptr<ProgressSync>& Sync() const { return m_sync; }

 protected:
  // The work, on the worker thread; the window's close code.
  virtual UINT RunWork() = 0;
  // First texts of the window before the worker starts (UI thread).
  virtual void SetFirstTexts() {}
  // Copies the recorded figures into the controls (UI thread, lock held).
  virtual void ShowFigures() {}
  // A text of the "Messages" section taken at window-init.
  std::string Message(const std::string& key) const;
  // The cancel question and what follows its answer.
  void CancelHandshake();

  ProgressKind m_kind;
  TextTable m_messages;

 private:
  static void WorkerMain(CProgressWnd* self, std::shared_ptr<ProgressSync> sync, HWND window, HWND owner);

  std::shared_ptr<ProgressSync> m_sync;
  std::thread m_worker;
  bool m_asking = false;
  bool m_workerClosePending = false;
  UINT m_workerCloseCode = 0;
};

}  // namespace halvo

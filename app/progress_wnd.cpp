#include "app/progress_wnd.h"

#include "app/app_language.h"
#include "app/message_box.h"
#include "kit/control_ui.h"
#include "kit/thread_queue.h"
#include "platform/win_errors.h"

namespace halvo {

struct ProgressQuestion {
  int type;
  std::string text;
  int width;
  int height;
};

ProgressSync::ProgressSync() : lock(CreateLock()) {}
ProgressSync::~ProgressSync() { DestroyLock(lock); }

CProgressWnd::CProgressWnd(const ProgressKind& kind) : m_kind(kind) {}

CProgressWnd::~CProgressWnd() { StopAndWaitForWorker(); }

void CProgressWnd::Destroy() {
  StopAndWaitForWorker();
  delete this;
}

void CProgressWnd::RequestStop() {
  if (!m_sync) return;
  ProgressLockGuard guard(*m_sync);
  m_sync->cancelRequested = 1;
}

void CProgressWnd::StopAndWaitForWorker() {
  if (m_sync && m_worker.joinable()) {
    // Nobody watches this work any more: it stops at its next report.
    RequestStop();
    // The worker may still be between its close request and its last step,
    // or waiting on a question; nothing of the window may go before it ends.
    while (!m_sync->workerFinished.load(std::memory_order_acquire)) WaitServingSentMessages(50);
  }
  if (m_worker.joinable()) m_worker.join();
}

void CProgressWnd::Init() {
  m_sync = std::make_shared<ProgressSync>();
  m_sync->uiQueue = kit::ThreadQueue::Current();
}

std::string CProgressWnd::Message(const std::string& key) const {
  auto it = m_messages.find(key);
  return it == m_messages.end() ? std::string() : it->second;
}

void CProgressWnd::OnWindowInit(TNotifyUI&) {
  if (!m_sync || m_worker.joinable()) return;
  m_messages = AppLanguage().GetSection("Messages");
  ApplyLanguage(m_kind.languageSection);
  SetFirstTexts();
  m_sync->window = m_hWnd;
  m_worker = std::thread(WorkerMain, this, m_sync, m_hWnd, m_ownerWnd);
}

void CProgressWnd::WorkerMain(CProgressWnd* self, std::shared_ptr<ProgressSync> sync, HWND window, HWND owner) {
  UINT code = self->RunWork();
  if (self->m_kind.completionMessage && owner) ::PostMessage(owner, self->m_kind.completionMessage, 0, 0);
  ::PostMessage(window, WM_CLOSE, code, kWorkerCloseMark);
  // The last use of the window; the sync lives on through this thread's copy.
  sync->workerFinished.store(1, std::memory_order_release);
  if (sync->uiQueue) sync->uiQueue->Wake();
}

bool CProgressWnd::WorkerRunning() const {
  return m_worker.joinable() && m_sync && !m_sync->workerFinished.load(std::memory_order_acquire);
}

int CProgressWnd::ReportProgress(const std::function<void()>& record) {
  return ReportChange([&] {
    if (record) record();
    return true;
  });
}

int CProgressWnd::ReportChange(const std::function<bool()>& record) {
  ProgressLockGuard guard(*m_sync);
  if (m_sync->cancelRequested) return RECOVERY_CANCELLED;
  if (record && !record()) return 0;
  if (!m_sync->showPosted.exchange(true)) ::PostMessage(m_sync->window, WM_PROGRESS_SHOW, 0, 0);
  return 0;
}

UINT CProgressWnd::AskUser(int type, const std::string& text, int width, int height) {
  ProgressQuestion q{type, text, width, height};
  return static_cast<UINT>(::SendMessage(m_sync->window, WM_PROGRESS_ASK, 0, reinterpret_cast<LPARAM>(&q)));
}

void CProgressWnd::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::string& name = msg.pSender->GetName();
  if (name == "closebtn" || name == "cancelbtn") {
    if (WorkerRunning()) CancelHandshake();
    else Close(IDCANCEL);
  }
}

LRESULT CProgressWnd::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return 0;
  if (m_kind.escapeAsksCancel) {
    if (WorkerRunning()) CancelHandshake();
    else Close(IDCANCEL);
  }
  return 1;  // Escape never ends the window by itself
}

LRESULT CProgressWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: {
      const bool fromWorker = lParam == kWorkerCloseMark;
      if (m_asking) {
        // The work ended while the cancel question is open: it closes the
        // window once the question has been answered.
        if (fromWorker) {
          m_workerClosePending = true;
          m_workerCloseCode = static_cast<UINT>(wParam);
        }
        return 0;
      }
      // The close button, Alt+F4 and the system menu ask first while work runs.
      if (!fromWorker && WorkerRunning()) {
        CancelHandshake();
        return 0;
      }
      break;
    }
    case WM_PROGRESS_SHOW:
      if (m_sync) {
        m_sync->showPosted = false;
        ProgressLockGuard guard(*m_sync);
        ShowFigures();
      }
      return 0;
    case WM_PROGRESS_ASK: {
      auto* q = reinterpret_cast<ProgressQuestion*>(lParam);
      if (!q) return 0;
      const bool wasVisible = ::IsWindowVisible(m_hWnd);
      ShowWindow(false, false);
      UINT answer = CMessageBox::Show(m_hWnd, q->type, nullptr, q->text, q->width, q->height);
      if (wasVisible && ::IsWindow(m_hWnd)) ShowWindow(true, true);
      return answer;
    }
    default:
      break;
  }
  return CPopUpWnd::HandleMessage(msg, wParam, lParam);
}

void CProgressWnd::CancelHandshake() {
  if (m_asking || !m_sync) return;
  HWND self = m_hWnd;
  m_asking = true;
  EnterLock(m_sync->lock);
  ShowWindow(false, false);
  UINT answer = CMessageBox::Show(self, MB_TYPE_QUESTION, nullptr, Message(m_kind.cancelQuestionKey), 350, 160);
  if (answer == IDOK) {
    m_sync->cancelRequested = 1;
    LeaveLock(m_sync->lock);
    // Hidden until the worker has stopped at its next report; what it asks
    // of the window meanwhile is still answered.
    while (!m_sync->workerFinished.load(std::memory_order_acquire)) WaitServingSentMessages(50);
    m_asking = false;
    if (!m_workerClosePending && m_kind.closeAfterCancel) Close(m_kind.closeAfterCancel);
  } else {
    if (!m_workerClosePending && ::IsWindow(self)) ShowWindow(true, true);
    LeaveLock(m_sync->lock);
    m_asking = false;
  }
  if (m_workerClosePending) {
    m_workerClosePending = false;
    ::PostMessage(self, WM_CLOSE, m_workerCloseCode, kWorkerCloseMark);
  }
}

}  // namespace halvo

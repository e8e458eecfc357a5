// Previewing the found file of the selected list row.
#include <thread>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/preview_display.h"
#include "app/preview_wnd.h"
#include "kit/backend.h"
#include "kit/list_ui.h"
#include "kit/rich_edit_ui.h"
#include "kit/win_api.h"

namespace halvo {

// Previews the found file behind the current list row, whose tag holds a pointer to its record. A
// modal window fills a result object, and the temporary file named there goes to the audio player,
// to a player thread, or into the preview edit as picture or text. A player that fails reports
// back through a window message, which ends in OnPlayerFailed.
const FoundFileRecord* CMainWnd::SelectedFileRecord() const {
  if (!m_fileList) return nullptr;
  const int row = m_fileList->GetCurSel();
  CControlUI* item = row >= 0 ? m_fileList->GetItemAt(row) : nullptr;
  return item ? reinterpret_cast<const FoundFileRecord*>(item->GetTag()) : nullptr;
}

void CMainWnd::PreviewSelectedFile(TNotifyUI&) {
  // Requests never overlap: one made while another runs (from inside its
  // extraction box or its player's first second) runs once that one has ended,
  // for the row selected then.
  if (m_previewRunning) {
    m_previewAgain = true;
    return;
  }
  m_previewRunning = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{m_previewRunning};
  do {
    m_previewAgain = false;
    PreviewSelectedFileOnce();
  } while (m_previewAgain && !ClosingAfterWork() && ::IsWindow(m_hWnd));
}

void CMainWnd::PreviewSelectedFileOnce() {
  const FoundFileRecord* record = SelectedFileRecord();
  if (!record) return;
  // Ending a player waits until it has gone, so the file it held can be
  // replaced at once.
  ClearPreview();
  if (record->IsFolder != 0) {
    AppendTextLine(m_previewEdit, Msg("MSG0904"), 1005, 3);
    return;
  }
  auto result = std::make_unique<CPreviewWnd>();
  auto* wnd = new CPreviewProcessWnd;
  wnd->SetMainWnd(this);
  wnd->SetRecord(record);
  wnd->SetResult(result.get());
  wnd->SetEngine(FindEngineByLetter(record->SourceKey));
  UINT code = 0;
  if (wnd->CreateCentered(m_hWnd, 370, 220)) code = ShowModalHoldingTargets(wnd);
  wnd->Destroy();
  if (code != 1) return;
  if (result->IsMedia && !result->TempPath.empty()) {
    StartPlayerThread(result->TempPath, result->IsAudio != 0);
    return;
  }
  m_previewPicturePath = result->TempPath;
  if (!m_previewPicturePath.empty())
    ShowPictureOrText(m_previewEdit, m_previewPicturePath, -1, -1, Msg("MSG0905"));
}

void CMainWnd::ClearPreview() {
  StopPlayback();
  if (m_previewEdit) m_previewEdit->Clear();
}

void CMainWnd::StopPlayback() {
  EndPlayers();
  RemoveVideoSurface();
}

void CMainWnd::RemoveVideoSurface() {
  if (m_videoSurface) kit::CurrentBackend().DestroyChildSurface(m_hWnd, m_videoSurface);
  m_videoSurface = 0;
  m_videoWidth = m_videoHeight = 0;
}

int CMainWnd::StartPlayerThread(const std::string& mediaPath, bool audio) {
  StopPlayback();
  // What the extraction box covered, just closed, is drawn again first.
  m_PaintManager.Invalidate();
  WaitServingSentAndPaints(0);
  m_playerFile = mediaPath;
  std::vector<std::string> args;
  if (audio) {
    args = AudioPlayerArguments(mediaPath);
  } else {
    const RECT pane = m_previewEdit ? m_previewEdit->GetPos() : RECT{};
    VideoPlace place;
    place.width = m_videoWidth = pane.Width();
    place.height = m_videoHeight = pane.Height();
    m_videoSurface = pane.IsEmpty() ? 0 : kit::CurrentBackend().CreateChildSurface(m_hWnd, pane);
    m_videoRect = pane;
    place.window = m_videoSurface;
    if (!place.window) {
      // No child window on this display: the player's own window on the pane.
      POINT corner{pane.left, pane.top};
      ::ClientToScreen(m_hWnd, &corner);
      place.left = corner.x;
      place.top = corner.y;
    }
    args = VideoPlayerArguments(mediaPath, place);
  }
  ChildProcess child;
  if (!StartPlayer(args, child)) {
    StopPlayback();
    ::PostMessage(m_hWnd, kMsgPlayerFailed, 0, 0);
    return 0;
  }
  const HWND main = m_hWnd;
  const WPARAM run = ++m_playerRun;
  std::thread([child, main, run] { WatchPlayer(child, main, kMsgPlayerFailed, kMsgPlayerEnded, run); }).detach();
  // The player gets its first second before another preview may end it; the
  // window keeps painting, while clicks wait for the second's end.
  WaitServingSentAndPaints(1000);
  return 0;
}

void CMainWnd::FollowPreviewPane() {
  if (!m_videoSurface || !m_previewEdit) return;
  const RECT place = FitInto(m_previewEdit->GetPos(), m_videoWidth, m_videoHeight);
  if (place == m_videoRect) return;
  m_videoRect = place;
  kit::CurrentBackend().MoveChildSurface(m_hWnd, m_videoSurface, place);
}

void CMainWnd::OnPlayerEnded(WPARAM run) {
  // Only the player now on the pane: an earlier one's end may arrive late.
  if (run != m_playerRun || !m_videoSurface) return;
  RemoveVideoSurface();
  if (m_previewEdit) m_previewEdit->Invalidate();
}

void CMainWnd::OnPlayerFailed() {
  CMessageBox::Show(m_hWnd, MB_TYPE_INFORMATION, nullptr, Msg("MSG1207"), 330, 150);
}

}  // namespace halvo

// Previewing the found file of the selected list row.
#include <thread>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/preview_display.h"
#include "app/preview_wnd.h"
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
  const FoundFileRecord* record = SelectedFileRecord();
  if (!record) return;
  if (m_previewEdit) m_previewEdit->Clear();
  if (record->IsFolder != 0) {
    AppendTextLine(m_previewEdit, Msg("MSG0904"), 1005, 3);
    return;
  }
  // Owned here and lent to the window as a raw pointer, so it has to outlive the modal loop.
  auto result = std::make_unique<CPreviewWnd>();
  auto* wnd = new CPreviewProcessWnd;
  wnd->SetMainWnd(this);
  wnd->SetRecord(record);
  wnd->SetResult(result.get());
  wnd->SetEngine(FindEngineByLetter(record->SourceKey));
  UINT code = 0;
  if (wnd->CreateCentered(m_hWnd, 370, 220)) code = ShowModalHoldingTargets(wnd);
  wnd->Destroy();
  // The pane was cleared above, so a preview ending with another code leaves it empty.
  if (code != 1) return;
  if (result->IsMedia && !result->TempPath.empty()) {
    if (result->IsAudio) StartAudioPlayer(result->TempPath);
    else StartPlayerThread(result->TempPath);
    return;
  }
  m_previewPicturePath = result->TempPath;
  if (!m_previewPicturePath.empty())
    ShowPictureOrText(m_previewEdit, m_previewPicturePath, -1, -1, Msg("MSG0905"));
}

int CMainWnd::StartPlayerThread(const std::string& mediaPath) {
  m_playerFile = mediaPath;
  const HWND main = m_hWnd;
  // The detached thread gets its own copy of the path and the window handle. It captures no
  // reference to this object, so it may outlast the call.
  std::thread([path = mediaPath, main] { WatchPlayer(path, main, kMsgPlayerFailed); }).detach();
  // The player gets its first second before another preview may end it.
  WaitServingSentMessages(1000);
  return 0;
}

void CMainWnd::OnPlayerFailed() { CMessageBox::Show(m_hWnd, MB_TYPE_INFORMATION, "", Msg("MSG1207"), 330, 150); }

}  // namespace halvo

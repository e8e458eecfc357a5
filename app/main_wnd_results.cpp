// The results page, recovery, preview, image creation and the help menu.
#include "app/main_wnd.h"

namespace halvo {

void CMainWnd::OnSearchFinished(WPARAM, LPARAM) {}
void CMainWnd::OnTypeTreeCheckChanged(TNotifyUI&) {}
void CMainWnd::FillFileList(TNotifyUI&) {}
void CMainWnd::OnUpdatePage(TNotifyUI&) {}
void CMainWnd::OnHeaderClick(TNotifyUI&) {}
void CMainWnd::OnListCheckClick(TNotifyUI&) {}
bool CMainWnd::OnSelectAllChanged(TNotifyUI&) { return false; }
void CMainWnd::UpdateSelectionInfo() {}
void CMainWnd::PreviewSelectedFile(TNotifyUI&) {}
void CMainWnd::OnRecover() {}
void CMainWnd::OnLoadImage() {}
void CMainWnd::OnCreateImage() {}
void CMainWnd::OpenAssistMenu(CControlUI*, POINT) {}

}  // namespace halvo

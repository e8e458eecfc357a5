// Starting a scan and searching what it found.
#include "app/main_wnd.h"

namespace halvo {

void CMainWnd::OnScan() {}
void CMainWnd::OnScanFinished() { StartSearch(); }
void CMainWnd::StartSearch() {}

}  // namespace halvo

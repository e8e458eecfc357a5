#include "app/main_wnd.h"
namespace halvo {
void CMainWnd::OnLoadImage() {}
void CMainWnd::OnCreateImage() {}
}

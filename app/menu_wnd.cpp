#include "app/main_wnd.h"
namespace halvo {
void CMainWnd::OpenAssistMenu(CControlUI*, POINT) {}
}

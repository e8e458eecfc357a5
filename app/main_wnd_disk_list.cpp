// The disk list panel of the scan page. Until it is built the list stays empty.
#include "app/main_wnd.h"

namespace halvo {

void CMainWnd::RegisterDeviceNotifications() {}
void CMainWnd::RefreshDiskList(int) {}
CListExUI::Node* CMainWnd::FindDiskRow(int) { return nullptr; }
void CMainWnd::ShowDiskInfo() {}
void CMainWnd::OnItemActivate(TNotifyUI&) {}
LRESULT CMainWnd::OnDeviceChange(WPARAM, LPARAM) { return 1; }
bool CMainWnd::OnDiskListTimer(TNotifyUI&) { return false; }
void CMainWnd::ApplyModeToDiskList() {}
void CMainWnd::AddImageFileRow(const std::string&) {}

void CMainWnd::FreeScanTarget(ScanTarget* target) {
  for (auto it = m_scanTargets.begin(); it != m_scanTargets.end(); ++it) {
    if (*it != target) continue;
    m_scanTargets.erase(it);
    if (m_lastScanTarget == target) m_lastScanTarget = nullptr;
    delete target->Volume;
    delete target->Engine;
    delete target;
    return;
  }
}

void CMainWnd::FreeScanTargets() {
  while (!m_scanTargets.empty()) FreeScanTarget(m_scanTargets.back());
}

IFileRecoveryParse* CMainWnd::FindEngineByLetter(uint16_t) { return nullptr; }

}  // namespace halvo

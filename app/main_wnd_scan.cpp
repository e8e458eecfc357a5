// Starting a scan and searching what it found.
#include <algorithm>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/scan_process_wnd.h"
#include "kit/tab_layout_ui.h"

namespace halvo {

void CMainWnd::OnScan() {
  if (!m_diskList) return;
  CControlUI* row = m_diskList->GetItemAt(m_diskList->GetCurSel());
  if (!m_sourceChosen || !row) {
    CMessageBox::Show(m_hWnd, MB_TYPE_INFORMATION, nullptr, Msg("MSG0505"), 400, 160);
    return;
  }
  m_scanFromTypePage = CurrentPage() == kFileTypePage;
  if (m_lastScanTarget) {
    delete m_lastScanTarget->Engine;
    m_lastScanTarget->Engine = nullptr;
  }
  // Whatever an earlier scan found goes before the new one starts, so a
  // failed or cancelled scan never leaves old results on show.
  ClearFinds();

  auto* wnd = new CScanProcessWnd;
  std::vector<ScanTarget*>& sources = wnd->Sources();
  auto* nodeRow = static_cast<CListContainerNodeUI*>(row->GetInterface("ListContainerNodeUI"));
  CListExUI::Node* node = nodeRow ? nodeRow->GetNode() : nullptr;
  auto known = [&](ScanTarget* t) {
    return t && std::find(m_scanTargets.begin(), m_scanTargets.end(), t) != m_scanTargets.end();
  };
  if (node && node->HasChildren()) {
    for (CListExUI::Node* child : node->children) {
      auto* t = child->Row() ? reinterpret_cast<ScanTarget*>(child->Row()->GetTag()) : nullptr;
      if (known(t)) sources.push_back(t);
    }
  } else if (auto* t = reinterpret_cast<ScanTarget*>(row->GetTag()); known(t)) {
    sources.push_back(t);
  }
  if (!sources.empty()) m_lastScanTarget = sources.back();
  wnd->SetDeepScan(m_deepScan);
  wnd->SetMainWnd(this);
  wnd->CreateCentered(m_hWnd, 350, 250);
  m_scanWnd = wnd;
  const UINT code = ShowModalHoldingTargets(wnd);
  m_scanWnd = nullptr;
  wnd->Destroy();
  if (code == 3) CMessageBox::Show(m_hWnd, MB_TYPE_WARNING, nullptr, Msg("MSG0504"), 300, 160);
}

LRESULT CMainWnd::OnScanFinished() {
  StartSearch();
  return 1;
}

void CMainWnd::StartSearch() {
  std::vector<ScanTarget*> reached = m_scanWnd ? m_scanWnd->Reached() : std::vector<ScanTarget*>{};
  if (reached.empty() || ClosingAfterWork()) return;
  m_scanStopped = false;
  if (m_scanWnd) {
    ProgressLockGuard guard(*m_scanWnd->Sync());
    m_scanStopped = m_scanWnd->Sync()->cancelRequested != 0;
  }
  ClearFinds();
  m_scannedSources = std::move(reached);
  auto* wnd = new CSearchProcessWnd;
  wnd->Sources() = m_scannedSources;
  wnd->SetMainWnd(this);
  wnd->SetPattern(BuildFilterString());
  wnd->CreateCentered(m_hWnd, 370, 220);
  ShowModalHoldingTargets(wnd);
  wnd->Destroy();
}

}  // namespace halvo

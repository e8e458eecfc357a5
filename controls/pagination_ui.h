#pragma once
// A page bar: Prev and Next around numbered page buttons, with "..." gaps
// when there are more pages than buttons.
#include <vector>

#include "kit/button_ui.h"
#include "kit/horizontal_layout_ui.h"
#include "kit/label_ui.h"
#include "kit/option_ui.h"

class CPaginationUI : public CHorizontalLayoutUI {
 public:
  CPaginationUI();
  const char* GetClass() const override { return "PaginationUI"; }
  void* GetInterface(const std::string& name) override;

  int GetCurrentPage() const { return CurrentPage; }
  void SetCurrentPage(int page) { CurrentPage = page; }
  int GetPageCount() const { return PageCount; }
  void SetPageCount(int count) { PageCount = count; }

  // A click on Prev, Next or a page button: moves, sends "updatepage", refreshes.
  bool OnPageClick(TNotifyUI& msg);
  // False when the current page lies past the page count.
  bool Refresh();

  CButtonUI* GetPrevButton() const { return m_pPrev; }
  CButtonUI* GetNextButton() const { return m_pNext; }
  CLabelUI* GetFirstGap() const { return m_pGap1; }
  CLabelUI* GetSecondGap() const { return m_pGap2; }
  // The eleven page buttons in bar order.
  const std::vector<COptionUI*>& GetPageButtons() const { return m_pages; }

  int PageCount = 0;
  int CurrentPage = 0;
  int MaxButtons = 11;
  int HeadButtons = 2;
  int TailButtons = 2;
  int MiddleButtons = 7;

 private:
  COptionUI* MakePage();
  void ShowPage(COptionUI* option, int page);

  CButtonUI* m_pPrev;
  CButtonUI* m_pNext;
  CLabelUI* m_pGap1;
  CLabelUI* m_pGap2;
  std::vector<COptionUI*> m_pages;
  const std::vector<CControlUI*>* m_pGroup = nullptr;
};

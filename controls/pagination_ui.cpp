/*
 * Builds a bar of page buttons once and relabels them as the current page moves. A click changes
 * CurrentPage, notifies the manager and ends in Refresh, which writes page numbers into the
 * buttons' text and tags; the next click reads its page back from the tag. SetCurrentPage and
 * SetPageCount just store values, so a caller must run Refresh to show them.
 */
#include "controls/pagination_ui.h"

#include <algorithm>
#include <string>

#include "kit/paint_manager_ui.h"
#include "kit/text.h"

namespace {
constexpr const char* kGroup = "PAGINATION";

void StyleButton(CButtonUI* b) {
  b->SetTextColor(0xFF505050);
  b->SetBkColor(0xFFF3F3F3);
  b->SetBorderSize(1);
  b->SetBorderColor(0xFFDDDDDD);
}
}  // namespace

CPaginationUI::CPaginationUI() : m_pPrev(new CButtonUI), m_pNext(new CButtonUI), m_pGap1(new CLabelUI),
                                 m_pGap2(new CLabelUI) {
  Add(new CControlUI);
  m_pPrev->SetFixedWidth(30);
  m_pPrev->SetText("Prev");
  StyleButton(m_pPrev);
  Add(m_pPrev);
  // Creation order is bar order, and MakePage records it in m_pages: slots 0 and 1 are the head, 2
  // to 8 the middle, 9 and 10 the tail. Refresh relies on these positions, and changing the counts
  // after construction adds no buttons.
  for (int i = 0; i < HeadButtons; ++i) Add(MakePage());
  m_pGap1->SetFixedWidth(16);
  m_pGap1->SetText("...");
  m_pGap1->SetBorderSize(1);
  m_pGap1->SetBorderColor(0xFFFFFFFF);
  m_pGap1->SetVisible(false);
  Add(m_pGap1);
  for (int i = 0; i < MiddleButtons; ++i) Add(MakePage());
  m_pGap2->SetText("...");
  m_pGap2->SetFixedWidth(16);
  m_pGap2->SetVisible(false);
  Add(m_pGap2);
  for (int i = 0; i < TailButtons; ++i) Add(MakePage());
  m_pNext->SetFixedWidth(30);
  m_pNext->SetText("Next");
  StyleButton(m_pNext);
  Add(m_pNext);
  Add(new CControlUI);
  for (CLabelUI* gap : {m_pGap1, m_pGap2}) gap->SetTextStyle(kit::DT_CENTER | kit::DT_VCENTER | kit::DT_SINGLELINE);

  // Only clicks turn pages: focus and selection notifications of the same
  // buttons would otherwise move the bar once more (Prev two pages back).
  auto onClick = [this](TNotifyUI& msg) {
    if (msg.sType != DUI_MSGTYPE_CLICK) return false;
    OnPageClick(msg);
    return true;
  };
  m_pPrev->OnNotify.push_back(onClick);
  m_pNext->OnNotify.push_back(onClick);
  for (COptionUI* o : m_pages) o->OnNotify.push_back(onClick);
}

void* CPaginationUI::GetInterface(const std::string& name) {
  if (name == "Pagination") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

COptionUI* CPaginationUI::MakePage() {
  auto* o = new COptionUI;
  o->SetFixedWidth(32);
  StyleButton(o);
  o->SetGroup(kGroup);
  m_pages.push_back(o);
  return o;
}

// CurrentPage changes before "updatepage" is sent, so a handler asking for the current page gets
// the new one.
bool CPaginationUI::OnPageClick(TNotifyUI& msg) {
  if (msg.pSender == m_pPrev) {
    if (CurrentPage != 1) --CurrentPage;
  } else if (msg.pSender == m_pNext) {
    if (CurrentPage != PageCount) ++CurrentPage;
  } else if (msg.pSender) {
    CurrentPage = static_cast<int>(msg.pSender->GetTag());
  }
  if (m_pManager) m_pManager->SendNotify(this, "updatepage");
  Refresh();
  return true;
}

void CPaginationUI::ShowPage(COptionUI* o, int page) {
  o->SetText(std::to_string(page));
  // The tag is what OnPageClick takes as the target page; the text is for display.
  o->SetTag(static_cast<UINT_PTR>(page));
  o->SetVisible(true);
}

bool CPaginationUI::Refresh() {
  if (!m_pGroup && m_pManager) m_pGroup = m_pManager->GetOptionGroup(kGroup);
  // Returns before any button is touched, so the bar keeps showing its former pages.
  if (PageCount < CurrentPage) return false;
  m_pPrev->SetEnabled(CurrentPage > 1);
  m_pNext->SetEnabled(CurrentPage < PageCount);
  // The group's order when the manager has it, else the bar's own.
  std::vector<COptionUI*> order;
  if (m_pGroup && m_pGroup->size() == m_pages.size()) {
    for (CControlUI* c : *m_pGroup) order.push_back(static_cast<COptionUI*>(c->GetInterface("Option")));
  }
  // A group of another size, or a member that is no option, makes the bar fall back to its own
  // list.
  if (order.size() != m_pages.size() || std::find(order.begin(), order.end(), nullptr) != order.end()) order = m_pages;
  const std::size_t all = order.size();
  auto ShowPage = [&](std::size_t slot, int page) { CPaginationUI::ShowPage(order[slot], page); };
  if (PageCount <= MaxButtons) {
    for (COptionUI* o : order) o->SetVisible(false);
    for (int p = 1; p <= PageCount && static_cast<std::size_t>(p) <= all; ++p) ShowPage(static_cast<std::size_t>(p - 1), p);
    m_pGap1->SetVisible(false);
    m_pGap2->SetVisible(false);
  } else {
    // With 11 buttons half is 5. For 20 pages, pages 1 to 6 take the first branch, 7 to 14 the
    // second and 15 to 20 the last.
    const int half = (MaxButtons - 1) / 2;
    if (CurrentPage <= half + 1) {
      // Nine is head plus middle, the slots on either side of the first gap, which is therefore
      // hidden.
      for (int i = 0; i < 9; ++i) ShowPage(static_cast<std::size_t>(i), i + 1);
      m_pGap1->SetVisible(false);
      m_pGap2->SetVisible(true);
      ShowPage(all - 2, PageCount - 1);
      ShowPage(all - 1, PageCount);
    } else if (CurrentPage < PageCount - half) {
      ShowPage(0, 1);
      ShowPage(1, 2);
      m_pGap1->SetVisible(true);
      m_pGap2->SetVisible(true);
      ShowPage(all - 2, PageCount - 1);
      ShowPage(all - 1, PageCount);
      // The current page sits in the centre of the seven: page 10 of 20 shows 1 2 ... 7 to 13 ...
      // 19 20.
      for (int i = 0; i < MiddleButtons; ++i) ShowPage(static_cast<std::size_t>(HeadButtons + i), CurrentPage - 3 + i);
    } else {
      ShowPage(0, 1);
      ShowPage(1, 2);
      m_pGap1->SetVisible(true);
      m_pGap2->SetVisible(false);
      // Fills slots 2 to 10 with the last nine pages, 12 to 20 when there are 20.
      for (int i = 0; i < 9; ++i) ShowPage(all - 9 + static_cast<std::size_t>(i), PageCount - 8 + i);
    }
  }
  return true;
}

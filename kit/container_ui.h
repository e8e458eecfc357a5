#pragma once
// A control holding others, stacked by its subclass; owns its items. Scrolls
// vertically (and horizontally) when asked to and the items do not fit.
#include <vector>

#include "kit/box_layout.h"
#include "kit/control_ui.h"

class CContainerUI : public CControlUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  const char* GetClass() const override { return "ContainerUI"; }
  void* GetInterface(const std::string& name) override;

  virtual CControlUI* GetItemAt(int index) const;
  virtual int GetItemIndex(CControlUI* control) const;
  virtual bool SetItemIndex(CControlUI* control, int index);
  virtual int GetCount() const { return static_cast<int>(m_items.size()); }
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  // Removes and deletes (unless auto-destroy is off).
  virtual bool Remove(CControlUI* control);
  virtual bool RemoveAt(int index);
  virtual void RemoveAll();
  void SetAutoDestroy(bool on) { m_bAutoDestroy = on; }

  RECT GetInset() const { return m_rcInset; }
  void SetInset(const RECT& rc);
  int GetChildPadding() const { return m_iChildPadding; }
  void SetChildPadding(int padding);
  bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
  void SetMouseChildEnabled(bool enable) { m_bMouseChildEnabled = enable; }

  void EnableScrollBar(bool vertical = true, bool horizontal = false);
  bool HasVerticalScroll() const { return m_bVScrollEnabled; }
  bool IsHScrollEnabled() const { return m_bHScrollEnabled; }
  SIZE GetScrollPos() const { return SIZE{m_scrollX, m_scrollY}; }
  SIZE GetScrollRange() const { return SIZE{m_rangeX, m_rangeY}; }
  virtual void SetScrollPos(SIZE pos);
  void LineUp();
  void LineDown();
  void LineLeft();
  void LineRight();
  void PageUp();
  void PageDown();
  void HomeUp();
  void EndDown();
  int GetScrollLineSize() const { return m_lineSize; }
  // Scrolls the least that shows the item whole.
  virtual void EnsureVisible(CControlUI* item);

  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  CControlUI* FindControl(const FindPredicate& pred, unsigned flags) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(kit::Canvas& canvas, const RECT& rcPaint) override;

  // The inside: rectangle less inset and scroll bars.
  RECT GetClientArea() const;
  // The vertical scroll bar's track and thumb (empty when there is none).
  RECT GetVScrollTrack() const;
  RECT GetVScrollThumb() const;
  // The same along the bottom for the horizontal one.
  RECT GetHScrollTrack() const;
  RECT GetHScrollThumb() const;

  static constexpr int kScrollBarWidth = 8;

 protected:
  void Layout() override;
  // Stacks the visible items (the subclass says which way).
  virtual bool IsVerticalStack() const { return true; }
  // The least width the items of a vertical stack need side by side (beyond
  // it a horizontal scroll bar appears when enabled).
  virtual int ContentWidth() const { return 0; }
  void ArrangeStack(bool vertical);
  // The items' boxes at scroll 0 inside `area` (set here: the inside less the
  // scroll bar it decides on); sets the scroll ranges and keeps the position in them.
  kit::BoxResult MeasureStack(bool vertical, RECT& area);
  RECT Scrolled(const RECT& unscrolled, bool vertical) const;
  // Item `index` at its box, or out of the way when hidden.
  void PlaceStacked(std::size_t index, const RECT& unscrolled, bool vertical, const RECT& area);
  // The items painting and hit testing need look at, [first, last): all of
  // them unless a subclass knows which can lie in view.
  virtual void ItemSpanInView(std::size_t& first, std::size_t& last) const {
    first = 0;
    last = m_items.size();
  }
  void PlaceFloat(CControlUI* item, const RECT& area);
  void PlaceItem(CControlUI* item, const RECT& rc, const RECT& view);
  // Scrolls the least that shows rc (in present coordinates) whole.
  void ScrollToShow(const RECT& rc);

  std::vector<CControlUI*> m_items;
  RECT m_rcInset;
  int m_iChildPadding = 0;
  bool m_bAutoDestroy = true;
  bool m_bMouseChildEnabled = true;
  bool m_bVScrollEnabled = false;
  bool m_bHScrollEnabled = false;
  bool m_bVScrollShown = false;
  bool m_bHScrollShown = false;
  int m_scrollX = 0;
  int m_scrollY = 0;
  int m_rangeX = 0;
  int m_rangeY = 0;
  int m_lineSize = 24;
  int m_dragStartY = -1;
  int m_dragStartX = -1;
  int m_dragStartPos = 0;
  Color m_scrollThumbColor = 0xFFC3CAD3;
  Color m_scrollTrackColor = 0x00000000;
};

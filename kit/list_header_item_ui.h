#pragma once
// A column title: "headerclick" on click; a draggable one is resized by its
// right edge, never below its minimum width. It may hold controls.
#include "kit/horizontal_layout_ui.h"

class CListHeaderItemUI : public CHorizontalLayoutUI {
 public:
  CListHeaderItemUI();
  const char* GetClass() const override { return "ListHeaderItemUI"; }
  void* GetInterface(const std::string& name) override;

  bool IsDragable() const { return m_bDragable; }
  void SetDragable(bool d) { m_bDragable = d; }
  int GetSepWidth() const { return m_iSepWidth; }
  void SetTextStyle(unsigned style) { m_uTextStyle = style; Invalidate(); }
  void SetTextColor(Color c) { m_dwTextColor = c; Invalidate(); }
  void SetFont(int font) { m_iFont = font; Invalidate(); }
  void SetNormalImage(const std::string& s) { m_sNormalImage = s; Invalidate(); }
  // The alignment the layout gave ("align"), which the column's row texts
  // follow too; -1 when it gave none.
  int GetColumnAlign() const { return m_iColumnAlign; }
  const RECT& GetTextPadding() const { return m_rcTextPadding; }
  // Room kept clear at the caption's right for a mark the background draws there
  // (a sort arrow); the column's row texts keep the padding alone.
  void SetCaptionInsetRight(int px) { m_captionInsetRight = px; Invalidate(); }
  // The strip at the right edge that resizes the column.
  RECT GetThumbRect() const;

  SIZE EstimateSize(SIZE available) override;
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(kit::Canvas& canvas) override;
  void PaintText(kit::Canvas& canvas) override;

 private:
  bool m_bDragable = true;
  int m_iSepWidth = 4;
  unsigned m_uTextStyle;
  Color m_dwTextColor = 0xFF000000;
  Color m_dwSepColor = 0xFFD5DBE3;
  int m_iFont = -1;
  bool m_bShowHtml = false;
  int m_iColumnAlign = -1;
  RECT m_rcTextPadding;
  int m_captionInsetRight = 0;
  unsigned m_uButtonState = 0;
  int m_dragStartX = -1;
  int m_dragStartWidth = 0;
  std::string m_sNormalImage;
  std::string m_sHotImage;
  std::string m_sPushedImage;
  std::string m_sFocusedImage;
  std::string m_sSepImage;
};

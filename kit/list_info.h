#pragma once
// How a list draws its rows: columns from the header, fonts, colours, images.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kit/color.h"
#include "kit/geometry.h"
#include "kit/text.h"

struct TListInfoUI {
  std::vector<kit::Rect> rcColumn;  // the header items' rectangles, left to right
  int nFont = -1;
  unsigned uTextStyle = kit::DT_VCENTER | kit::DT_SINGLELINE;
  kit::Rect rcTextPadding;
  kit::Color dwTextColor = 0xFF000000;
  kit::Color dwBkColor = 0;
  std::string sBkImage;
  bool bAlternateBk = false;
  kit::Color dwAltBkColor = 0;
  kit::Color dwSelectedTextColor = 0xFF000000;
  kit::Color dwSelectedBkColor = 0xFFC1E3FF;
  std::string sSelectedImage;
  kit::Color dwHotTextColor = 0xFF000000;
  kit::Color dwHotBkColor = 0xFFE9F5FF;
  std::string sHotImage;
  kit::Color dwDisabledTextColor = 0xFFCCCCCC;
  kit::Color dwLineColor = 0;
  bool bShowHtml = false;
  bool bShowVLine = false;
  bool bShowHLine = false;
  kit::Size szCheckImg;  // "itemcheckimgsize": check boxes drawn in rows
  kit::Size szIconImg;   // "itemiconimgsize": icons drawn in rows
  // When set, gives a row's text for a column instead of the row's own.
  std::function<std::string(int row, int column)> textProvider;
  // Per column, as rcColumn: the alignment its header item gives the column's
  // texts (kit::DT_LEFT, DT_CENTER or DT_RIGHT; -1 keeps the item style's), and
  // how far right-aligned texts keep from the column's right edge (so they line
  // up with the header's text and do not run into the next column).
  struct ColumnText {
    int align = -1;
    int rightInset = 0;
  };
  std::vector<ColumnText> columnText;
  int nColumns() const { return static_cast<int>(rcColumn.size()); }

  // The style of a text in `column` that has no style of its own.
  unsigned ColumnStyle(int column, unsigned style) const {
    if (column < 0 || column >= static_cast<int>(columnText.size())) return style;
    int align = columnText[static_cast<std::size_t>(column)].align;
    if (align < 0) return style;
    return (style & ~(kit::DT_CENTER | kit::DT_RIGHT)) | static_cast<unsigned>(align);
  }
  // Where a text drawn with `style` goes in `rc` of `column`.
  kit::Rect ColumnTextRect(int column, kit::Rect rc, unsigned style) const {
    if (!(style & kit::DT_RIGHT) || column < 0 || column >= static_cast<int>(columnText.size())) return rc;
    rc.right = std::max(rc.left, rc.right - columnText[static_cast<std::size_t>(column)].rightInset);
    return rc;
  }
};

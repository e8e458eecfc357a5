#pragma once
// How a list draws its rows: columns from the header, fonts, colours, images.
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
  int nColumns() const { return static_cast<int>(rcColumn.size()); }
};

#pragma once
// Box arithmetic of the stacking containers, apart from any control so that
// it can be checked on its own: fixed sizes first, the rest shared out.
#include <climits>
#include <vector>

#include "kit/geometry.h"

namespace kit {

struct BoxItem {
  bool visible = true;
  int fixedMain = 0;  // 0: share the free space
  int fixedCross = 0; // 0: fill the cross direction
  int minMain = 0;
  int maxMain = INT_MAX;
  int minCross = 0;
  int maxCross = INT_MAX;
  Rect padding;       // space kept around the item
};

struct BoxResult {
  std::vector<Rect> rects;  // one per item; hidden items get an empty rect
  int contentMain = 0;      // extent the items need along the main axis
};

// Places items one after another in `area` (already inside the inset), a gap
// of childPadding between neighbours, moved back by scroll along the main axis.
BoxResult ArrangeBox(const Rect& area, bool vertical, int childPadding, const std::vector<BoxItem>& items,
                     int scroll = 0);

// Scroll position kept inside 0..content-view (0 when everything fits).
int ClampScroll(int pos, int content, int view);

}  // namespace kit

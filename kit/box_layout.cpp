/*
 * Stacks boxes along one axis and returns a rectangle for each. A first pass adds up the padding,
 * gaps and fixed sizes, the next shares the remaining length among the flexible items, and the
 * last walks the items in order and turns sizes into positions. The `vertical` flag only decides
 * which sides count as main and cross. Nothing is kept between calls.
 */
#include "kit/box_layout.h"

#include <algorithm>

namespace kit {

namespace {
// When lo exceeds hi, lo wins, because the outer max is applied last.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

BoxResult ArrangeBox(const Rect& area, bool vertical, int childPadding, const std::vector<BoxItem>& items,
                     int scroll) {
  BoxResult out;
  out.rects.resize(items.size());
  const int avail = vertical ? area.Height() : area.Width();
  const int cross = vertical ? area.Width() : area.Height();

  // Sizes along the main axis: fixed ones as given, the others share what is
  // left; one that would fall below its minimum (or above its maximum) takes
  // that bound and leaves the sharing, until the shares settle.
  std::vector<int> size(items.size(), 0);
  std::vector<bool> flexible(items.size(), false);
  int used = 0, visible = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BoxItem& it = items[i];
    if (!it.visible) continue;
    ++visible;
    used += vertical ? it.padding.top + it.padding.bottom : it.padding.left + it.padding.right;
    if (it.fixedMain > 0) {
      size[i] = Clamp(it.fixedMain, it.minMain, it.maxMain);
      used += size[i];
    } else {
      flexible[i] = true;
    }
  }
  if (visible > 1) used += childPadding * (visible - 1);
  for (bool settled = false; !settled;) {
    settled = true;
    int count = static_cast<int>(std::count(flexible.begin(), flexible.end(), true));
    if (count == 0) break;
    // Fixed sizes and padding can overrun the area. The share is then 0, flexible items fall back
    // to their minimum, and the content runs past the area's end.
    int free = std::max(0, avail - used);
    int share = free / count;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!flexible[i]) continue;
      int bounded = Clamp(share, items[i].minMain, items[i].maxMain);
      // With 100 free for three items, one having a minimum of 50, the share is 33. That item
      // takes 50 and the next pass gives the others 25 each. Every unsettled pass removes at least
      // one item, so the loop ends.
      if (bounded != share) {
        size[i] = bounded;
        used += bounded;
        flexible[i] = false;
        settled = false;
      }
    }
    if (settled) {
      // The last flexible item takes the rounding remainder.
      int rest = free - share * count;
      // For 100 over three unbounded items each gets 33, and the last then gets 34, so no gap
      // remains at the end.
      for (std::size_t i = 0; i < items.size(); ++i)
        if (flexible[i]) size[i] = share;
      for (std::size_t i = items.size(); i-- > 0;)
        if (flexible[i]) {
          size[i] += rest;
          break;
        }
      used += free;
    }
  }

  int pos = (vertical ? area.top : area.left) - scroll;
  int first = true;
  int content = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BoxItem& it = items[i];
    if (!it.visible) continue;
    if (!first) {
      pos += childPadding;
      content += childPadding;
    }
    first = false;
    int lead = vertical ? it.padding.top : it.padding.left;
    int trail = vertical ? it.padding.bottom : it.padding.right;
    int crossLead = vertical ? it.padding.left : it.padding.top;
    int crossTrail = vertical ? it.padding.right : it.padding.bottom;
    int c = it.fixedCross > 0 ? it.fixedCross : cross - crossLead - crossTrail;
    // A fixed cross size is bounded too, and a minimum may push the item beyond the area's cross
    // extent.
    c = Clamp(c, it.minCross, it.maxCross);
    c = std::max(0, c);
    int start = pos + lead;
    int crossStart = (vertical ? area.left : area.top) + crossLead;
    if (vertical)
      out.rects[i] = Rect{crossStart, start, crossStart + c, start + size[i]};
    else
      out.rects[i] = Rect{start, crossStart, start + size[i], crossStart + c};
    pos = start + size[i] + trail;
    content += lead + size[i] + trail;
  }
  out.contentMain = content;
  return out;
}

// Content shorter than the view gives 0: with content 80 and view 100 the upper limit is -20,
// which the outer max lifts.
int ClampScroll(int pos, int content, int view) { return std::max(0, std::min(pos, content - view)); }

}  // namespace kit

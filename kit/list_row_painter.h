#pragma once
// The background and line of a row, the same for every row class.
#include "kit/geometry.h"

namespace kit {
class Canvas;
}
class CControlUI;
struct TListInfoUI;

namespace kit {

// Fills the row's background for its state (selected, hot, alternate) and
// draws its separator lines.
void PaintListRowBackground(Canvas& canvas, CControlUI& row, const TListInfoUI* info, int index, bool selected,
                            bool hot);
void PaintListRowLines(Canvas& canvas, const Rect& row, const TListInfoUI* info);

}  // namespace kit

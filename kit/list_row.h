#pragma once
// What every row class of a list does alike: its background and lines, and
// how it answers input.
#include <functional>

#include "kit/geometry.h"
#include "kit/ui_event.h"

namespace kit {
class Canvas;
}
class CControlUI;
struct TListInfoUI;
class IListOwnerUI;

namespace kit {

// Fills the row's background for its state (selected, hot, alternate) and
// draws its separator lines.
void PaintListRowBackground(Canvas& canvas, CControlUI& row, const TListInfoUI* info, int index, bool selected,
                            bool hot);
void PaintListRowLines(Canvas& canvas, const Rect& row, const TListInfoUI* info);

// A press selects the row, a double click or Enter activates it, the pointer
// entering or leaving makes it hot or not, the wheel and other keys go to the
// list. True when the event was one of these.
bool HandleListRowEvent(TEventUI& event, CControlUI& row, IListOwnerUI* owner, int index, bool& hot,
                        const std::function<bool()>& activate);

}  // namespace kit

#pragma once
// Plain text drawing with the DrawText flags the layouts and rows use; the
// values are the Windows ones, since rows store them as numbers (32804).
#include <string_view>

#include "kit/color.h"
#include "kit/font.h"
#include "kit/geometry.h"

namespace kit {

class Canvas;

inline constexpr unsigned DT_TOP = 0x0;
inline constexpr unsigned DT_LEFT = 0x0;
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_VCENTER = 0x4;
inline constexpr unsigned DT_BOTTOM = 0x8;
inline constexpr unsigned DT_WORDBREAK = 0x10;
inline constexpr unsigned DT_SINGLELINE = 0x20;
inline constexpr unsigned DT_CALCRECT = 0x400;
inline constexpr unsigned DT_NOPREFIX = 0x800;
inline constexpr unsigned DT_END_ELLIPSIS = 0x8000;

// Draws UTF-8 text into r (current coordinates), clipped to r.
// Single line: line breaks are shown as spaces. Without DT_WORDBREAK lines are
// not wrapped; with DT_END_ELLIPSIS a line too wide ends in "...".
// DT_VCENTER / DT_BOTTOM place the laid-out block within r's height.
// '&' is drawn as it stands (no mnemonic prefixes).
void DrawText(Canvas& canvas, const Rect& r, std::string_view text, Color color,
              const FontSpec& font, unsigned flags);

// The size the text takes under the same flags; maxWidth > 0 wraps (with
// DT_WORDBREAK) or cuts (with DT_END_ELLIPSIS) at that width.
Size MeasureText(std::string_view text, const FontSpec& font, unsigned flags, int maxWidth = 0);

// Height of one line of the font (ascent + descent, rounded up).
int LineHeight(const FontSpec& font);

}  // namespace kit

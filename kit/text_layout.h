#pragma once
// Shared Pango state of the text drawing (one context for measuring and drawing,
// so both agree to the pixel). Internal to kit/.
#include <pango/pangocairo.h>

#include <mutex>
#include <string_view>

#include "kit/font.h"

namespace kit::detail {

// Held while a layout from TextLayout is in use.
std::unique_lock<std::recursive_mutex> LockText();
// A layout of the shared context, reset to `text` in `font`, no width, no wrap.
PangoLayout* TextLayout(std::string_view text, const FontSpec& font);
// Logical size of a layout in whole pixels.
void LayoutSize(PangoLayout* layout, int& width, int& height);
void ShowLayout(cairo_t* cr, PangoLayout* layout, double x, double y);

}  // namespace kit::detail

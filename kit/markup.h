#pragma once
// The small text markup of labels and list rows ("showhtml"):
//   {f n}...{/f}           font number n of the window
//   {c #AARRGGBB}...{/c}   colour (#RRGGBB is opaque)
//   <x n>                  n pixels of space
//   <a>...</a>             a link: its rectangles are reported to the caller
//   <i file frames index>  frame `index` of a picture cut into `frames` equal
//                          columns, e.g. <i expand_flag.png 2 1>
// Either bracket form opens either tag. Anything that is not one of these tags
// (or whose numbers are out of bounds: gaps over 4096, over 256 frames) is text
// as it stands. A doubled bracket ("{{", "<<") is one bracket of text: that is
// how EscapeMarkup keeps names read from disks from being taken for tags.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/color.h"
#include "kit/font.h"
#include "kit/geometry.h"

namespace kit {

class Canvas;
class ImageCache;

struct MarkupItem {
  enum class Kind { Text, Gap, Image };
  Kind kind = Kind::Text;
  std::string text;  // Text: the characters; Image: the file
  int font = -1;     // font number in force, -1 = the caller's font
  bool has_color = false;
  Color color = 0;
  int link = -1;     // number of the <a> it lies in, -1 = none
  int gap = 0;       // Gap: pixels
  int frames = 1;    // Image
  int frame = 0;
  bool operator==(const MarkupItem&) const = default;
};

std::vector<MarkupItem> ParseMarkup(std::string_view text);

struct MarkupStyle {
  FontSpec font;                                    // outside any {f}
  std::function<const FontSpec*(int number)> fonts;  // {f n}; null or unknown = font
  Color color = 0xFF000000;                          // outside any {c}
  ImageCache* images = nullptr;                      // for <i>; none = no pictures
};

// Draws on one line (DT_CENTER/DT_RIGHT/DT_VCENTER place it; DT_END_ELLIPSIS cuts
// the text run that crosses the right edge). links, when given, receives one
// rectangle per link, in link order (empty ones for links cut away).
void DrawMarkup(Canvas& canvas, const Rect& r, std::string_view text, const MarkupStyle& style,
                unsigned flags, std::vector<Rect>* links = nullptr);
Size MeasureMarkup(std::string_view text, const MarkupStyle& style);

// Text that draws as it stands when embedded in markup: every opening bracket
// doubled.
std::string EscapeMarkup(std::string_view text);

// The text without its tags (for tooltips and sorting).
std::string MarkupPlainText(std::string_view text);

}  // namespace kit

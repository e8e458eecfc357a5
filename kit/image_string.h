#pragma once
// Image strings of the layouts: either a bare file name ("x.png") or key='value'
// pairs: file, source, dest, corner (each 'l,t,r,b') and fade (0-255).
//   file='Controls.png' source='0,106,15,121' dest='0,1,15,16'
//   file='list_header_asc.png' corner='0,1,13,1'
#include <optional>
#include <string>
#include <string_view>

#include "kit/geometry.h"

namespace kit {

class Canvas;
class Image;
class ImageCache;

struct ImageSpec {
  std::string file;
  Rect source;        // in the picture; null = the whole picture
  Rect dest;          // relative to the control's rectangle; null = all of it
  Rect corner;        // widths of the unscaled edges: left, top, right, bottom
  int fade = 255;     // opacity
  bool operator==(const ImageSpec&) const = default;
};

// nullopt for an empty string, a missing file or a malformed value.
std::optional<ImageSpec> ParseImageString(std::string_view text);

// Draws `source` of the image stretched into `dest` (current coordinates),
// keeping the corner widths unscaled (9-slice) and the edges stretched one way.
void DrawImage(Canvas& canvas, const Image& image, const Rect& dest, const Rect& source,
               const Rect& corner, int fade = 255);

// Draws an image string into a control's rectangle: dest (when given) is offset
// by the rectangle's top-left and cut to it. False when the string is malformed
// or the picture cannot be loaded.
bool DrawImageString(Canvas& canvas, ImageCache& images, const Rect& item,
                     std::string_view imageString);
bool DrawImageSpec(Canvas& canvas, ImageCache& images, const Rect& item, const ImageSpec& spec);

}  // namespace kit

/*
 * Parses image strings and draws the pictures they describe as nine slices. DrawImageString parses
 * into an ImageSpec; DrawImageSpec fetches the picture from the cache and places the destination
 * inside the control. DrawImage then cuts source and destination into a three by three grid, and
 * DrawPiece scales each cell. Malformed strings stop at the parser, so the drawing code receives
 * corners that are not negative and a fade within 0-255 from it.
 */
#include "kit/image_string.h"

#include <cairo.h>

#include <charconv>

#include "kit/canvas.h"
#include "kit/image.h"

namespace kit {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be a number, so "12px" fails; out may have been written even then,
// so use it only on true.
bool ParseInt(std::string_view s, int& out) {
  s = Trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool ParseRect(std::string_view s, Rect& out) {
  int v[4];
  for (int i = 0; i < 4; ++i) {
    size_t comma = s.find(',');
    // Requires a comma after each of the first three numbers and none after the fourth, so three
    // or five numbers are refused. With no comma left, substr takes the rest.
    if ((i < 3) != (comma != std::string_view::npos)) return false;
    if (!ParseInt(s.substr(0, comma), v[i])) return false;
    if (i < 3) s.remove_prefix(comma + 1);
  }
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace

std::optional<ImageSpec> ParseImageString(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  ImageSpec spec;
  // Without any '=' the whole text is a file name, so a name containing '=' must be written in the
  // file='...' form.
  if (text.find('=') == std::string_view::npos) {
    spec.file = std::string(text);
    return spec;
  }
  size_t i = 0;
  while (true) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size()) break;
    size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = Trim(text.substr(i, eq - i));
    i = eq + 1;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) return std::nullopt;
    char quote = text[i++];
    // The value runs to the next quote of the same kind, so it may contain the other kind, commas
    // or '='. A repeated key overrides the earlier value.
    size_t end = text.find(quote, i);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view value = text.substr(i, end - i);
    i = end + 1;
    if (key == "file") {
      spec.file = std::string(Trim(value));
    } else if (key == "source") {
      if (!ParseRect(value, spec.source)) return std::nullopt;
    } else if (key == "dest") {
      if (!ParseRect(value, spec.dest)) return std::nullopt;
    } else if (key == "corner") {
      if (!ParseRect(value, spec.corner)) return std::nullopt;
      // Negative widths would put the slice lines outside the rectangle being cut.
      if (spec.corner.left < 0 || spec.corner.top < 0 || spec.corner.right < 0 ||
          spec.corner.bottom < 0)
        return std::nullopt;
    } else if (key == "fade") {
      if (!ParseInt(value, spec.fade) || spec.fade < 0 || spec.fade > 255) return std::nullopt;
    }
    // Other keys of the form are not used by our layouts and are passed over.
  }
  if (spec.file.empty()) return std::nullopt;
  return spec;
}

namespace {

void DrawPiece(cairo_t* cr, cairo_surface_t* img, const Rect& s, double dx, double dy, double dw,
               double dh, double alpha) {
  if (s.IsEmpty() || dw <= 0 || dh <= 0) return;
  cairo_surface_t* sub = cairo_surface_create_for_rectangle(img, s.left, s.top, s.Width(), s.Height());
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(sub);
  // The pattern matrix maps canvas to picture, hence source over destination. A 15 pixel slice
  // drawn 30 wide at dx = 10 has sx = 0.5, so canvas x = 40 samples (40 - 10) * 0.5 = 15, the
  // slice's right edge.
  double sx = s.Width() / dw, sy = s.Height() / dh;
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, sx, sy);
  cairo_matrix_translate(&m, -dx, -dy);
  cairo_pattern_set_matrix(pat, &m);
  bool same = s.Width() == dw && s.Height() == dh;
  // At equal size nearest sampling copies pixels without blurring them.
  cairo_pattern_set_filter(pat, same ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // Padding stops a stretched slice from sampling its neighbours.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pat);
  cairo_new_path(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  if (alpha >= 1.0) {
    cairo_fill(cr);
  } else {
    // cairo_fill takes no opacity, so the rectangle becomes a clip and is painted with alpha; the
    // restore removes that clip before the next piece.
    cairo_save(cr);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  }
  // The context and the pattern hold their own references, so these only give up ours.
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(sub);
}

// Fits two unscaled edge widths into `avail`, shrinking both in proportion.
void FitEdges(int& a, int& b, int avail) {
  if (a + b <= avail) return;
  if (avail <= 0) {
    a = b = 0;
    return;
  }
  // Widths 10 and 30 in 20 pixels become 5 and 15. The second takes the remainder, so rounding
  // never leaves a gap or overlap.
  int na = int(int64_t(a) * avail / (a + b));
  b = avail - na;
  a = na;
}

}  // namespace

void DrawImage(Canvas& canvas, const Image& image, const Rect& dest, const Rect& source,
               const Rect& corner, int fade) {
  if (dest.IsEmpty() || fade <= 0) return;
  // A null source means the whole picture; any other is cut to the picture's bounds.
  Rect s = source.IsNull() ? Rect{0, 0, image.Width(), image.Height()}
                           : source.Intersect({0, 0, image.Width(), image.Height()});
  if (s.IsEmpty()) return;
  cairo_t* cr = canvas.Cairo();
  cairo_surface_t* img = image.Surface();
  double alpha = std::min(fade, 255) / 255.0;
  // Source edges (in the picture) and destination edges (on the canvas).
  int sl = corner.left, sr = corner.right, st = corner.top, sb = corner.bottom;
  FitEdges(sl, sr, s.Width());
  FitEdges(st, sb, s.Height());
  // Destination edges start from the fitted source widths, so corners stay unscaled unless the
  // destination is too small for them.
  int dl = sl, dr = sr, dt = st, db = sb;
  FitEdges(dl, dr, dest.Width());
  FitEdges(dt, db, dest.Height());
  // Four cut lines per axis bound three slices. A 20 pixel source from 0 with corners 0 and 13
  // gives 0, 0, 7, 20; in a destination 100 wide, the lines are 0, 0, 87, 100. The first column is
  // empty and DrawPiece skips it; with no corners at all only the middle cell is drawn.
  int sx[4] = {s.left, s.left + sl, s.right - sr, s.right};
  int sy[4] = {s.top, s.top + st, s.bottom - sb, s.bottom};
  int dx[4] = {dest.left, dest.left + dl, dest.right - dr, dest.right};
  int dy[4] = {dest.top, dest.top + dt, dest.bottom - db, dest.bottom};
  // DrawPiece changes the source pattern of the context; this pair gives the caller's back.
  cairo_save(cr);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      DrawPiece(cr, img, Rect{sx[col], sy[row], sx[col + 1], sy[row + 1]}, dx[col], dy[row],
                dx[col + 1] - dx[col], dy[row + 1] - dy[row], alpha);
  cairo_restore(cr);
}

bool DrawImageSpec(Canvas& canvas, ImageCache& images, const Rect& item, const ImageSpec& spec) {
  std::shared_ptr<Image> img = images.Get(spec.file);
  if (!img) return false;
  Rect dest = item;
  if (!spec.dest.IsNull()) {
    // For an item at 100,50,120,70, dest 0,1,15,16 becomes 100,51,115,66. Bringing in the right or
    // bottom edge shrinks the rectangle, so the picture is squeezed rather than cropped.
    dest = spec.dest.Offset(item.left, item.top);
    dest.right = std::min(dest.right, item.right);
    dest.bottom = std::min(dest.bottom, item.bottom);
  }
  DrawImage(canvas, *img, dest, spec.source, spec.corner, spec.fade);
  // True means the picture was found, even if the rectangle was empty and nothing was drawn.
  return true;
}

bool DrawImageString(Canvas& canvas, ImageCache& images, const Rect& item,
                     std::string_view imageString) {
  // The string is parsed on each call; a caller that draws it often can keep the ImageSpec and use
  // DrawImageSpec.
  std::optional<ImageSpec> spec = ParseImageString(imageString);
  if (!spec) return false;
  return DrawImageSpec(canvas, images, item, *spec);
}

}  // namespace kit

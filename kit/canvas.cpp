/*
 * Draws rectangles, rounded shapes and lines with Cairo into an ARGB image in memory, whose pixels
 * can then be read or written out as PNG. Surface and context are created and released as a pair.
 * Push and Pop bracket changes to clip and translation, and origin_ is kept in step with Cairo's
 * own matrix. The shape calls follow the current translation and clip, while Clear,
 * CutRoundCorners and PixelAt address the raw surface.
 */
#include "kit/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {

namespace {

// Cairo takes the colour unpremultiplied and does the premultiplying itself.
void SetColor(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0,
                        AlphaOf(c) / 255.0);
}

// Cairo delivers the PNG in pieces, so each call appends to the vector passed as closure.
cairo_status_t WriteToVector(void* closure, const unsigned char* data, unsigned int length) {
  auto* v = static_cast<std::vector<uint8_t>*>(closure);
  v->insert(v->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace detail {
// Only adds to the path; the caller fills or strokes it. Radii are capped at half the sides, and a
// radius of zero or less gives a plain rectangle.
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Without this, a line would join any current point to the first arc.
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    // Undoes the scaling but keeps the path, so a later stroke has an even width.
    cairo_restore(cr);
  };
  corner(x + w - rx, y + ry, -M_PI / 2);
  corner(x + w - rx, y + h - ry, 0);
  corner(x + rx, y + h - ry, M_PI / 2);
  corner(x + rx, y + ry, M_PI);
  cairo_close_path(cr);
}
}  // namespace detail

Canvas::Canvas(int width, int height) { Create(width, height); }

Canvas::~Canvas() { Destroy(); }

// Overwrites the handles without releasing them, so Destroy must come first on a canvas already in
// use. The new surface starts fully transparent.
void Canvas::Create(int width, int height) {
  // Cairo's limit on a side; a window can never need more.
  width_ = std::clamp(width, 1, 32767);
  height_ = std::clamp(height, 1, 32767);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  cr_ = cairo_create(surface_);
  depth_ = 0;
  origin_ = {};
  origins_.clear();
}

void Canvas::Destroy() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
}

// Contents, clip, translation and pending pushes are all lost, and pointers obtained from Data no
// longer hold.
void Canvas::Resize(int width, int height) {
  Destroy();
  Create(width, height);
}

const uint8_t* Canvas::Data() const {
  // Finishes pending drawing so that the bytes read are current.
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

int Canvas::Stride() const { return cairo_image_surface_get_stride(surface_); }

void Canvas::Push() {
  cairo_save(cr_);
  origins_.push_back(origin_);
  ++depth_;
}

void Canvas::PushClip(const Rect& r) {
  Push();
  cairo_new_path(cr_);
  // A negative extent becomes 0, giving an empty clip; Cairo would otherwise accept the mirrored
  // rectangle and let drawing through.
  cairo_rectangle(cr_, r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
  cairo_clip(cr_);
}

void Canvas::Pop() {
  // An unmatched Pop is ignored, since cairo_restore without a save would put the context into a
  // lasting error state.
  if (depth_ == 0) return;
  cairo_restore(cr_);
  origin_ = origins_.back();
  origins_.pop_back();
  --depth_;
}

void Canvas::Translate(int dx, int dy) {
  cairo_translate(cr_, dx, dy);
  origin_.x += dx;
  origin_.y += dy;
}

Rect Canvas::ClipBox() const {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  // Rounds outwards so that partly covered pixels count. The box is in translated coordinates,
  // like the arguments of the shape calls.
  Rect r{int(std::floor(x1)), int(std::floor(y1)), int(std::ceil(x2)), int(std::ceil(y2))};
  if (r.IsEmpty()) return {};
  return r;
}

void Canvas::Clear(Color c) {
  cairo_save(cr_);
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
  // SOURCE replaces pixels, alpha included, so a transparent colour really erases instead of
  // leaving the old picture.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  SetColor(cr_, c);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Canvas::FillRect(const Rect& r, Color c) {
  if (r.IsEmpty() || AlphaOf(c) == 0) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  SetColor(cr_, c);
  cairo_fill(cr_);
}

void Canvas::FillRoundRect(const Rect& r, int rx, int ry, Color c) {
  if (r.IsEmpty() || AlphaOf(c) == 0) return;
  cairo_new_path(cr_);
  detail::RoundRectPath(cr_, r.left, r.top, r.Width(), r.Height(), rx, ry);
  SetColor(cr_, c);
  cairo_fill(cr_);
}

void Canvas::DrawBorder(const Rect& r, int size, Color c) {
  if (r.IsEmpty() || size <= 0 || AlphaOf(c) == 0) return;
  size = std::min({size, (r.Width() + 1) / 2, (r.Height() + 1) / 2});
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_rectangle(cr_, r.left + size, r.top + size, r.Width() - 2 * size, r.Height() - 2 * size);
  // Under even-odd the inner rectangle is a hole: a 10 by 10 box with size 2 keeps a 6 by 6
  // opening. The rule is set back below because no save surrounds it.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  SetColor(cr_, c);
  cairo_fill(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void Canvas::DrawRoundBorder(const Rect& r, int size, int rx, int ry, Color c) {
  if (r.IsEmpty() || size <= 0 || AlphaOf(c) == 0) return;
  cairo_new_path(cr_);
  // A stroke is centred on its path, so the path moves in by half the width. With size 2 it lies 1
  // inside and the stroke covers 0 to 2; the radii shrink alike to keep the outer curve at rx by
  // ry.
  double h = size / 2.0;
  detail::RoundRectPath(cr_, r.left + h, r.top + h, r.Width() - size, r.Height() - size, rx - h, ry - h);
  cairo_set_line_width(cr_, size);
  SetColor(cr_, c);
  cairo_stroke(cr_);
}

void Canvas::CutRoundCorners(int rx, int ry) {
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr_);
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
  // DEST_IN keeps existing pixels in proportion to the shape's coverage and erases what lies
  // outside it, as far as the clip reaches. Hence each corner gets its own clip below.
  cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
  cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  // Only the four corner squares hold pixels the rounded outline leaves out;
  // the rest lies wholly inside it and would be kept as it is.
  const int cw = static_cast<int>(std::ceil(std::min<double>(rx, width_ / 2.0)));
  const int ch = static_cast<int>(std::ceil(std::min<double>(ry, height_ / 2.0)));
  // Squares never overlap: a pixel cut twice would lose its edge twice over.
  const int xEdges[2][2] = {{0, cw}, {std::max(cw, width_ - cw), width_}};
  // For height 5 and ry 4, ch is 3, so the rows split into 0 to 3 and 3 to 5. At height 1 the
  // second range is empty and is skipped.
  const int yEdges[2][2] = {{0, ch}, {std::max(ch, height_ - ch), height_}};
  for (const auto& ye : yEdges)
    for (const auto& xe : xEdges) {
      const int x0 = xe[0], x1 = xe[1], y0 = ye[0], y1 = ye[1];
      if (x1 <= x0 || y1 <= y0) continue;
      cairo_save(cr_);
      cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
      cairo_clip(cr_);
      cairo_new_path(cr_);
      // The outline is that of the whole canvas; the clip picks out the one corner.
      detail::RoundRectPath(cr_, 0, 0, width_, height_, rx, ry);
      cairo_fill(cr_);
      cairo_restore(cr_);
    }
  cairo_restore(cr_);
}

void Canvas::DrawLine(Point a, Point b, int width, Color c) {
  if (width <= 0 || AlphaOf(c) == 0) return;
  cairo_new_path(cr_);
  if (a.x == b.x || a.y == b.y) {
    // Axis-aligned: fill whole pixels so a 1-pixel line is crisp.
    int x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    int y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    // Width 3 gives 1, covering one row on either side of the line; width 2 gives 0, so the extra
    // row falls below or to the right. Both end points are included.
    int off = (width - 1) / 2;
    if (a.y == b.y) cairo_rectangle(cr_, x0, y0 - off, x1 - x0 + 1, width);
    else cairo_rectangle(cr_, x0 - off, y0, width, y1 - y0 + 1);
    SetColor(cr_, c);
    cairo_fill(cr_);
    return;
  }
  // The half-pixel shift runs the line through pixel centres.
  cairo_move_to(cr_, a.x + 0.5, a.y + 0.5);
  cairo_line_to(cr_, b.x + 0.5, b.y + 0.5);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
  SetColor(cr_, c);
  cairo_stroke(cr_);
}

// Takes surface coordinates, untouched by Translate, and returns 0 outside the canvas.
Color Canvas::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = Data() + size_t(y) * size_t(Stride());
  uint32_t p;
  std::memcpy(&p, row + size_t(x) * 4, 4);
  uint32_t a = p >> 24;
  if (a == 0) return 0;
  // Undoes the premultiplication with rounding: alpha 128 and stored 64 give (16320 + 64) / 128 =
  // 128.
  auto un = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
  return MakeColor(uint8_t(a), uint8_t(un((p >> 16) & 0xFF)), uint8_t(un((p >> 8) & 0xFF)),
                   uint8_t(un(p & 0xFF)));
}

bool Canvas::WritePng(const std::string& path) const {
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// On failure the partial output is dropped, so an empty vector signals the error.
std::vector<uint8_t> Canvas::EncodePng() const {
  std::vector<uint8_t> out;
  cairo_surface_flush(surface_);
  if (cairo_surface_write_to_png_stream(surface_, WriteToVector, &out) != CAIRO_STATUS_SUCCESS)
    out.clear();
  return out;
}

}  // namespace kit

#pragma once
// A drawing surface over a Cairo ARGB32 image. Coordinates are pixels relative to
// the current origin; clips and origins are pushed and popped together.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/color.h"
#include "kit/geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

namespace detail {
// The rounded outline the canvas fills and cuts with, radii cut to half the size.
void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry);
}  // namespace detail

class Canvas {
 public:
  Canvas(int width, int height);  // cleared to transparent
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // New size, contents cleared, clip and origin stack emptied.
  void Resize(int width, int height);

  cairo_t* Cairo() const { return cr_; }
  cairo_surface_t* Surface() const { return surface_; }
  // Premultiplied native-endian ARGB32 rows (what SDL's ARGB8888 texture takes).
  const uint8_t* Data() const;
  int Stride() const;

  // Saves the state, then narrows the clip to `r` (current coordinates).
  void PushClip(const Rect& r);
  // Saves the state without narrowing the clip (for a Translate of its own).
  void Push();
  void Pop();
  int Depth() const { return depth_; }
  // Moves the origin by dx, dy until the matching Pop.
  void Translate(int dx, int dy);
  Point Origin() const { return origin_; }
  // The clip in current coordinates (empty when nothing can be drawn).
  Rect ClipBox() const;

  void Clear(Color c = 0);  // whole surface, ignoring the clip
  void FillRect(const Rect& r, Color c);
  // rx, ry: corner ellipse radii (a layout's roundcorner is their doubles, as sizes).
  void FillRoundRect(const Rect& r, int rx, int ry, Color c);
  // A frame `size` pixels wide inside r.
  void DrawBorder(const Rect& r, int size, Color c);
  void DrawRoundBorder(const Rect& r, int size, int rx, int ry, Color c);
  // Makes everything outside a rounded rectangle over the whole surface
  // transparent: the shape of a window with round corners (rx, ry radii).
  void CutRoundCorners(int rx, int ry);
  // From a to b inclusive, `width` pixels wide (a 1-pixel line hits whole pixels).
  void DrawLine(Point a, Point b, int width, Color c);

  // The pixel at absolute x, y, not premultiplied; 0 outside.
  Color PixelAt(int x, int y) const;
  bool WritePng(const std::string& path) const;
  std::vector<uint8_t> EncodePng() const;

 private:
  void Create(int width, int height);
  void Destroy();
  int width_ = 0;
  int height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  int depth_ = 0;
  Point origin_;
  std::vector<Point> origins_;
};

// Push on construction, Pop at scope end.
class ClipScope {
 public:
  ClipScope(Canvas& c, const Rect& r) : c_(c) { c_.PushClip(r); }
  ~ClipScope() { c_.Pop(); }
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  Canvas& c_;
};

}  // namespace kit

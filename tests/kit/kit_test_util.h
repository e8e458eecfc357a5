#pragma once
// Small pixel helpers for the drawing tests.
#include <cstdlib>

#include "kit/canvas.h"
#include "kit/color.h"

namespace kit::test {

// Colours equal within `tol` on every channel.
inline bool Near(Color a, Color b, int tol = 3) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tol) return false;
  return true;
}

// Columns/rows that hold any pixel darker than `level` (text ink on white).
struct InkBox {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 = no ink
  bool Empty() const { return left < 0; }
};

inline InkBox FindInk(const Canvas& c, int level = 160) {
  InkBox b;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      Color p = c.PixelAt(x, y);
      if (AlphaOf(p) > 128 && GreenOf(p) < level) {
        if (b.left < 0 || x < b.left) b.left = x;
        if (b.right < 0 || x > b.right) b.right = x;
        if (b.top < 0) b.top = y;
        b.bottom = y;
      }
    }
  return b;
}

}  // namespace kit::test

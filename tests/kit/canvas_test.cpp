/*
 * Draws on small canvases and reads pixels back to check colour parsing, blending, the clip and
 * origin stack, lines, corner cutting and the way through PNG and back. Each test builds its own
 * canvases, so none depends on another. Rectangles are left, top, right, bottom, with the last two
 * outside. The last test compares corner cutting byte for byte with a reference painted directly
 * with cairo.
 */
#include "kit/canvas.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/image.h"
#include "kit/image_string.h"
#include "kit_test_util.h"

namespace kit {
namespace {

using test::Near;

constexpr Color kWhite = 0xFFFFFFFF;
constexpr Color kRed = 0xFFFF0000;
constexpr Color kBlue = 0xFF0000FF;

TEST(ColorTest, ParsesLayoutColours) {
  struct Case {
    const char* text;
    bool ok;
    Color value;
  } cases[] = {
      {"#FF0089BE", true, 0xFF0089BE}, {"#ffe47100", true, 0xFFE47100},
      {"#316D1E", true, 0xFF316D1E},   {"80FFFFFF", true, 0x80FFFFFF},
      {"#00000000", true, 0},          {"", false, 0},
      {"#", false, 0},                 {"#FFF", false, 0},
      {"#FF0089BZ", false, 0},         {"#FF0089BE00", false, 0},
  };
  for (const Case& c : cases) {
    // The preset value shows that a failed parse leaves the output alone: the second check expects
    // it back unchanged.
    Color v = 0x12345678;
    EXPECT_EQ(ParseColor(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 0x12345678u) << c.text;
  }
}

TEST(CanvasTest, FillsAndBlendsWithAlpha) {
  Canvas c(20, 10);
  EXPECT_EQ(c.PixelAt(5, 5), 0u);  // starts transparent
  c.FillRect({0, 0, 20, 10}, kWhite);
  c.FillRect({2, 2, 6, 6}, kRed);
  EXPECT_EQ(c.PixelAt(2, 2), kRed);
  EXPECT_EQ(c.PixelAt(5, 5), kRed);
  EXPECT_EQ(c.PixelAt(6, 6), kWhite);  // right and bottom edges are outside
  // Alpha 0x80 is 128 of 255, so white's red and green fall to about 127 (0x7F) while blue stays
  // 255.
  c.FillRect({10, 0, 20, 10}, 0x800000FF);  // half blue over white
  EXPECT_TRUE(Near(c.PixelAt(15, 5), 0xFF7F7FFF, 2)) << std::hex << c.PixelAt(15, 5);
  EXPECT_EQ(c.PixelAt(-1, 0), 0u);
  EXPECT_EQ(c.PixelAt(20, 0), 0u);
}

TEST(CanvasTest, ClipAndOriginArePoppedTogether) {
  Canvas c(40, 40);
  c.PushClip({10, 10, 20, 20});
  c.Translate(5, 5);
  EXPECT_EQ(c.Origin(), (Point{5, 5}));
  EXPECT_EQ(c.ClipBox(), (Rect{5, 5, 15, 15}));  // in the moved coordinates
  // Moved by the origin this covers 5 to 45 on the surface, and the clip keeps 10 to 20 of it.
  c.FillRect({0, 0, 40, 40}, kRed);
  // With the origin at 5 this is 17 to 35 on the surface; cut to 10 to 20 it leaves 17 to 20, or
  // 12 to 15 in local coordinates.
  c.PushClip({12, 12, 30, 30});  // narrows, never widens
  EXPECT_EQ(c.ClipBox(), (Rect{12, 12, 15, 15}));
  c.Pop();
  // Translate adds no level of its own: this second pop ends the outer clip together with the move
  // made under it.
  c.Pop();
  EXPECT_EQ(c.Depth(), 0);
  EXPECT_EQ(c.Origin(), (Point{0, 0}));
  EXPECT_EQ(c.PixelAt(9, 9), 0u);
  EXPECT_EQ(c.PixelAt(10, 10), kRed);
  EXPECT_EQ(c.PixelAt(19, 19), kRed);
  EXPECT_EQ(c.PixelAt(20, 20), 0u);
  c.Pop();  // an extra pop is harmless
  c.FillRect({30, 30, 31, 31}, kBlue);  // the clip is gone
  EXPECT_EQ(c.PixelAt(30, 30), kBlue);
}

TEST(CanvasTest, BordersLinesAndRoundCorners) {
  Canvas c(30, 30);
  c.FillRect({0, 0, 30, 30}, kWhite);
  c.DrawBorder({0, 0, 30, 30}, 2, kBlue);
  EXPECT_EQ(c.PixelAt(0, 15), kBlue);
  EXPECT_EQ(c.PixelAt(1, 15), kBlue);
  EXPECT_EQ(c.PixelAt(2, 15), kWhite);  // inside the frame
  EXPECT_EQ(c.PixelAt(29, 29), kBlue);
  c.DrawLine({5, 10}, {20, 10}, 1, kRed);  // ends inclusive, whole pixels
  EXPECT_EQ(c.PixelAt(5, 10), kRed);
  EXPECT_EQ(c.PixelAt(20, 10), kRed);
  EXPECT_EQ(c.PixelAt(21, 10), kWhite);
  EXPECT_EQ(c.PixelAt(12, 9), kWhite);
  EXPECT_EQ(c.PixelAt(12, 11), kWhite);

  Canvas r(20, 20);
  r.FillRoundRect({0, 0, 20, 20}, 6, 6, kRed);
  EXPECT_EQ(r.PixelAt(0, 0), 0u);  // cut corner
  EXPECT_EQ(r.PixelAt(10, 0), kRed);
  EXPECT_EQ(r.PixelAt(10, 10), kRed);
  EXPECT_EQ(r.PixelAt(19, 19), 0u);
}

TEST(CanvasTest, RoundCornersCutTheWholeSurface) {
  Canvas c(40, 30);
  c.PushClip({10, 10, 20, 20});
  c.Translate(3, 3);  // neither the clip nor the origin narrows the cut
  // The white expected at (0, 15), outside the clip, shows that Clear ignores the clip too.
  c.Clear(kWhite);
  c.CutRoundCorners(5, 5);
  EXPECT_EQ(c.PixelAt(0, 0), 0u);
  EXPECT_EQ(c.PixelAt(39, 0), 0u);
  EXPECT_EQ(c.PixelAt(0, 29), 0u);
  EXPECT_EQ(c.PixelAt(39, 29), 0u);
  EXPECT_EQ(c.PixelAt(20, 0), kWhite);
  EXPECT_EQ(c.PixelAt(0, 15), kWhite);
  EXPECT_EQ(c.PixelAt(5, 5), kWhite);
  c.Pop();
}

TEST(CanvasTest, PngRoundTrip) {
  Canvas c(7, 5);
  c.FillRect({0, 0, 7, 5}, 0xFF102030);
  // Half red over an opaque ground stays opaque, which is why HasAlpha is expected to be false.
  c.FillRect({3, 0, 4, 5}, 0x80FF0000);
  std::vector<uint8_t> png = c.EncodePng();
  ASSERT_FALSE(png.empty());
  auto img = Image::Decode(png);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width(), 7);
  EXPECT_EQ(img->Height(), 5);
  EXPECT_FALSE(img->HasAlpha());
  Canvas back(7, 5);
  DrawImage(back, *img, {0, 0, 7, 5}, {}, {});
  EXPECT_EQ(back.PixelAt(0, 0), 0xFF102030u);
  EXPECT_TRUE(Near(back.PixelAt(3, 2), c.PixelAt(3, 2), 1));
  EXPECT_FALSE(Image::Decode(std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(Image::Decode(nullptr, 0));
}

}  // namespace
}  // namespace kit

// The cut limited to the corners leaves every pixel as a pass over the whole
// surface would, for even, odd and too-small sizes and radii.
TEST(CanvasTest, RoundCornersMatchAFullSurfacePass) {
  struct Case {
    int w, h, rx, ry;
  };
  // In the last three cases a radius is more than half a side, such as 5 against 9 / 2, so
  // opposite corners meet.
  const Case cases[] = {{40, 30, 5, 5}, {41, 31, 6, 4}, {7, 5, 9, 9}, {9, 9, 4, 5}, {3, 50, 2, 20}};
  for (const Case& k : cases) {
    kit::Canvas cut(k.w, k.h);
    // Neighbouring pixels get different colours, so a cut that is one pixel off changes the bytes;
    // pixel (1, 0) is 0xFF002505.
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x)
        cut.FillRect({x, y, x + 1, y + 1}, 0xFF000000u | static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 8 |
                                               static_cast<uint32_t>((x * 5 + y * 29) & 0xFF));
    std::vector<uint8_t> full(cut.Data(), cut.Data() + static_cast<size_t>(cut.Stride()) * k.h);
    cairo_surface_t* s = cairo_image_surface_create_for_data(full.data(), CAIRO_FORMAT_ARGB32, k.w, k.h, cut.Stride());
    cairo_t* cr = cairo_create(s);
    cairo_new_path(cr);
    kit::detail::RoundRectPath(cr, 0, 0, k.w, k.h, k.rx, k.ry);
    // DEST_IN multiplies what is there by the coverage of the path and also clears everything
    // outside it, so one fill cuts all four corners.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The surface draws into the memory of `full`, so pending drawing must be finished before
    // those bytes are compared.
    cairo_surface_flush(s);
    cairo_surface_destroy(s);

    cut.CutRoundCorners(k.rx, k.ry);
    const size_t bytes = static_cast<size_t>(cut.Stride()) * k.h;
    EXPECT_EQ(0, std::memcmp(full.data(), cut.Data(), bytes)) << k.w << "x" << k.h << " r " << k.rx << "," << k.ry;
  }
}

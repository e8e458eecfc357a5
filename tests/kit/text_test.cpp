#include "kit/text.h"

#include <gtest/gtest.h>

#include "kit/canvas.h"
#include "kit_test_util.h"

namespace kit {
namespace {

using test::FindInk;

const FontSpec kFont{"Tahoma", 12};

test::InkBox Draw(const char* text, unsigned flags, int w = 200, int h = 30) {
  Canvas c(w, h);
  c.FillRect({0, 0, w, h}, 0xFFFFFFFF);
  DrawText(c, {0, 0, w, h}, text, 0xFF000000, kFont, flags);
  return FindInk(c);
}

TEST(TextTest, AlignsLeftCentreAndRight) {
  const char* text = "Recover";
  Size size = MeasureText(text, kFont, DT_SINGLELINE);
  ASSERT_GT(size.cx, 20);
  auto left = Draw(text, DT_SINGLELINE | DT_VCENTER);
  auto centre = Draw(text, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  auto right = Draw(text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  ASSERT_FALSE(left.Empty());
  EXPECT_LE(left.left, 2);
  EXPECT_NEAR((centre.left + centre.right) / 2.0, 100, 3);
  // With the ellipsis flag (a box width is then set) the placement is the same.
  auto centreCut = Draw(text, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
  auto rightCut = Draw(text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_END_ELLIPSIS);
  EXPECT_EQ(centreCut.left, centre.left);
  EXPECT_EQ(rightCut.right, right.right);
  EXPECT_GE(right.right, 196);
  EXPECT_LE(right.right, 199);
  // The same glyphs, moved: ink widths agree.
  EXPECT_NEAR(centre.right - centre.left, left.right - left.left, 1);
  EXPECT_NEAR(right.right - right.left, left.right - left.left, 1);
}

TEST(TextTest, PlacesVertically) {
  auto top = Draw("Hxy", DT_SINGLELINE, 100, 60);
  auto middle = Draw("Hxy", DT_SINGLELINE | DT_VCENTER, 100, 60);
  auto bottom = Draw("Hxy", DT_SINGLELINE | DT_BOTTOM, 100, 60);
  EXPECT_LE(top.top, 5);
  EXPECT_NEAR((middle.top + middle.bottom) / 2.0, 30, 3);
  EXPECT_GE(bottom.bottom, 52);
}

TEST(TextTest, EndEllipsisKeepsTheTextInsideItsBox) {
  const char* name = "a very long file name of a recovered photo IMG_20240101_123456.jpg";
  int full = MeasureText(name, kFont, DT_SINGLELINE).cx;
  ASSERT_GT(full, 200);
  Size cut = MeasureText(name, kFont, DT_SINGLELINE | DT_END_ELLIPSIS, 120);
  EXPECT_LE(cut.cx, 120);
  EXPECT_GT(cut.cx, 80);  // cut near the edge, not emptied
  // Drawn into a 120-pixel box: ink reaches near the right edge and not past it.
  Canvas c(200, 20);
  c.FillRect({0, 0, 200, 20}, 0xFFFFFFFF);
  DrawText(c, {0, 0, 120, 20}, name, 0xFF000000, kFont, DT_SINGLELINE | DT_VCENTER | 0x8000);
  auto ink = FindInk(c);
  EXPECT_LT(ink.right, 120);
  EXPECT_GT(ink.right, 100);
  // Without the flag the text is cut by its box, never drawn past it.
  Canvas clipped(200, 40);
  clipped.FillRect({0, 0, 200, 40}, 0xFFFFFFFF);
  DrawText(clipped, {10, 10, 120, 30}, name, 0xFF000000, kFont, DT_SINGLELINE | DT_VCENTER);
  auto all = FindInk(clipped);
  EXPECT_GE(all.right, 115);
  EXPECT_LT(all.right, 120);
  EXPECT_GE(all.left, 10);
  EXPECT_GE(all.top, 10);
  EXPECT_LT(all.bottom, 30);
  // A short name is not touched.
  EXPECT_EQ(MeasureText("a.jpg", kFont, DT_SINGLELINE | DT_END_ELLIPSIS, 120).cx,
            MeasureText("a.jpg", kFont, DT_SINGLELINE).cx);
}

TEST(TextTest, LinesBreakOnlyWhenAsked) {
  int line = LineHeight(kFont);
  ASSERT_GT(line, 10);
  const char* para = "If you only want to recover jpg files, make sure you select jpg only.";
  Size wrapped = MeasureText(para, kFont, DT_WORDBREAK, 150);
  EXPECT_LE(wrapped.cx, 150);
  EXPECT_GE(wrapped.cy, 3 * line);
  Size single = MeasureText(para, kFont, DT_SINGLELINE, 150);
  EXPECT_EQ(single.cy, line);
  EXPECT_GT(single.cx, 150);
  // A single line shows a line break as a space; otherwise it starts a line.
  EXPECT_EQ(MeasureText("one\ntwo", kFont, DT_SINGLELINE).cy, line);
  EXPECT_EQ(MeasureText("one\r\ntwo", kFont, 0).cy, 2 * line);
  EXPECT_EQ(MeasureText("one\ntwo", kFont, DT_SINGLELINE).cx,
            MeasureText("one two", kFont, DT_SINGLELINE).cx);
}

TEST(TextTest, BoldAndSizeChangeTheMeasure) {
  Size normal = MeasureText("Scan", kFont, DT_SINGLELINE);
  Size bold = MeasureText("Scan", {"Tahoma", 12, true}, DT_SINGLELINE);
  Size big = MeasureText("Scan", {"Tahoma", 20}, DT_SINGLELINE);
  EXPECT_GT(bold.cx, normal.cx);
  EXPECT_GT(big.cy, normal.cy);
  EXPECT_EQ(FontFamilyFor("Tahoma"), "DejaVu Sans");
  EXPECT_EQ(FontFamilyFor("TAHOMA"), "DejaVu Sans");
  EXPECT_EQ(FontFamilyFor("Courier New"), "DejaVu Sans Mono");
}

TEST(TextTest, ColourAndAmpersandAsTheyStand) {
  Canvas c(100, 20);
  c.FillRect({0, 0, 100, 20}, 0xFFFFFFFF);
  DrawText(c, {0, 0, 100, 20}, "&&&", 0xFFFF0000, {"Tahoma", 14, true}, DT_SINGLELINE);
  bool red = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 100; ++x) {
      Color p = c.PixelAt(x, y);
      if (RedOf(p) > 200 && GreenOf(p) < 60) red = true;
    }
  EXPECT_TRUE(red);
  EXPECT_GT(MeasureText("&&&", kFont, DT_SINGLELINE).cx, MeasureText("&", kFont, DT_SINGLELINE).cx);
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

TEST(TextTest, BytesThatAreNotUtf8AreShownAsReplacements) {
  const FontSpec font{"Tahoma", 12};
  // A name as it may come off a damaged disk: a lone continuation byte and a cut sequence.
  std::string bad = "IMG\x80_01\xE4.jpg";
  std::string shown = "IMG\xEF\xBF\xBD_01\xEF\xBF\xBD.jpg";
  EXPECT_EQ(MeasureText(bad, font, DT_SINGLELINE), MeasureText(shown, font, DT_SINGLELINE));
  Canvas c(200, 20);
  c.FillRect({0, 0, 200, 20}, 0xFFFFFFFF);
  DrawText(c, {0, 0, 200, 20}, bad, 0xFF000000, font, DT_SINGLELINE | DT_VCENTER);
  EXPECT_FALSE(test::FindInk(c).Empty());
}

}  // namespace
}  // namespace kit

/*
 * Checks the small markup language used in labels in two stages: ParseMarkup turning text into a
 * flat list of items, and DrawMarkup and MeasureMarkup laying such text out. The parser tests
 * compare whole item lists built by the helpers below. The drawing tests share a fixture with one
 * two-frame picture and one extra font, paint on a white canvas and look for colours or ink.
 * EscapeMarkup is tested at both stages, since escaped names must neither parse nor draw as tags.
 */
#include "kit/markup.h"

#include <gtest/gtest.h>

#include "kit/canvas.h"
#include "kit/image.h"
#include "kit/text.h"
#include "kit_test_util.h"

namespace kit {
namespace {

using Kind = MarkupItem::Kind;

// The value -1 stands for no font or no link, as on an item outside any tag; the other fields keep
// their defaults.
MarkupItem Text(std::string t, int font = -1, int link = -1) {
  MarkupItem m;
  m.text = std::move(t);
  m.font = font;
  m.link = link;
  return m;
}
// The flag is set apart from the colour, so an item without a colour differs from one whose colour
// value is 0.
MarkupItem Coloured(std::string t, Color c, int font = -1) {
  MarkupItem m = Text(std::move(t), font);
  m.has_color = true;
  m.color = c;
  return m;
}
MarkupItem Gap(int n, int link = -1) {
  MarkupItem m;
  m.kind = Kind::Gap;
  m.gap = n;
  m.link = link;
  return m;
}
// The file name travels in the text field, and frames count from 0, so frame 1 of 2 is the second.
MarkupItem Pic(std::string file, int frames, int frame, int link = -1) {
  MarkupItem m;
  m.kind = Kind::Image;
  m.text = std::move(file);
  m.frames = frames;
  m.frame = frame;
  m.link = link;
  return m;
}

TEST(MarkupTest, ParsesTheTagsInUse) {
  // Links are numbered by their opening tags: in the third case the picture has 0, B has 1 and A,
  // between them, has none. Colours nest, so closing green returns to red. A tag with a bad or
  // out-of-range number stays as text, but a frame past the end is held to the last one, 7 of 3
  // becoming 2. Closing tags with nothing open vanish.
  struct Case {
    const char* text;
    std::vector<MarkupItem> items;
  } cases[] = {
      {"Found {f 7}{c #316D1E}42{/c}{/f} files",
       {Text("Found "), Coloured("42", 0xFF316D1E, 7), Text(" files")}},
      {"<x 6><x 18><a><i expand_flag.png 2 1></a>Disk 1",
       {Gap(6), Gap(18), Pic("expand_flag.png", 2, 1, 0), Text("Disk 1")}},
      {"<a><i expand_flag.png 2 0></a>A<a>B</a>",
       {Pic("expand_flag.png", 2, 0, 0), Text("A"), Text("B", -1, 1)}},
      {"{c #FFFF0000}red{c #FF00FF00}green{/c}red{/c}plain",
       {Coloured("red", 0xFFFF0000), Coloured("green", 0xFF00FF00), Coloured("red", 0xFFFF0000),
        Text("plain")}},
      {"<i a.png>", {Pic("a.png", 1, 0)}},
      {"<i a.png 3 7>", {Pic("a.png", 3, 2)}},  // frame held inside the picture
      // Not tags of ours: shown as they stand.
      {"a<b>c", {Text("a<b>c")}},
      {"{c red}x", {Text("{c red}x")}},
      {"<i>photo</i>", {Text("<i>photo</i>")}},
      {"{f x}1 < 2 {", {Text("{f x}1 < 2 {")}},
      {"<x -3>", {Text("<x -3>")}},
      {"<x 4096>", {Gap(4096)}},
      {"<x 4097>", {Text("<x 4097>")}},  // bounded: labels read from disks reach rows
      {"<x 99999999999>", {Text("<x 99999999999>")}},
      {"<i a.png 0 0>", {Text("<i a.png 0 0>")}},
      {"<i a.png 257 1>", {Text("<i a.png 257 1>")}},
      {"{/f}{/c}</a>end", {Text("end")}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMarkup(c.text), c.items) << c.text;
  EXPECT_EQ(MarkupPlainText("Found {f 7}{c #316D1E}42{/c}{/f} files"), "Found 42 files");
}

// Names read from disks are put into markup escaped: whatever they hold, they
// come back as the same plain text, and escaped brackets in the parser's
// doubled form are single brackets.
TEST(MarkupTest, EscapedNamesStayPlainText) {
  // The fifth name already holds doubled brackets, which must come back doubled and not be folded
  // into single ones.
  const char* names[] = {
      "{c #FFFF0000}RED{/c}", "<i expand_flag.png 2 1>", "<x 4000>wide", "{f 7}big{/f}",
      "{{already doubled<<", "a<b>c{", "<a>link</a>", "plain", "", "{", "<",
  };
  for (const char* name : names) {
    std::vector<MarkupItem> items = ParseMarkup(EscapeMarkup(name));
    // An empty name yields no item at all, so the checks for one item cannot apply to it.
    if (*name == 0) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << name;
    EXPECT_EQ(items[0], Text(name)) << name;
    // Inside real markup it keeps its place and takes the style around it.
    std::string marked = "<x 6>{c #FF00FF00}" + EscapeMarkup(name) + "{/c}";
    std::vector<MarkupItem> around = ParseMarkup(marked);
    // Two items are the gap and the name: brackets inside the name must not split it into several
    // runs.
    ASSERT_EQ(around.size(), 2u) << name;
    EXPECT_EQ(around[1], Coloured(name, 0xFF00FF00)) << name;
  }
  // Only the opening bracket is doubled; once it is taken as text, the closing one has no tag to
  // end and stays as it is.
  EXPECT_EQ(ParseMarkup("{{c #FFFF0000}x"), std::vector<MarkupItem>{Text("{c #FFFF0000}x")});
  EXPECT_EQ(ParseMarkup("1 << 2"), std::vector<MarkupItem>{Text("1 < 2")});
}

// The style points into the fixture's own members, which live as long as the test using them.
class MarkupDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two 10 x 10 frames: red, then green.
    Canvas strip(20, 10);
    strip.FillRect({0, 0, 10, 10}, 0xFFFF0000);
    strip.FillRect({10, 0, 20, 10}, 0xFF00FF00);
    images.Put("expand_flag.png", Image::FromSurface(strip.Surface()));
    style.images = &images;
    style.font = {"Tahoma", 12};
    // Only font 7 is known; any other number gives null, which the width test relies on for the
    // fallback to the default font.
    style.fonts = [this](int n) -> const FontSpec* { return n == 7 ? &big : nullptr; };
  }
  ImageCache images;
  MarkupStyle style;
  FontSpec big{"Tahoma", 20, true};
};

TEST_F(MarkupDrawTest, DrawsFramesGapsAndReportsLinks) {
  Canvas c(200, 30);
  c.FillRect({0, 0, 200, 30}, 0xFFFFFFFF);
  std::vector<Rect> links;
  // The gaps add up to 6 + 18 = 24, and a frame is 20 / 2 = 10 wide, so the link covers 24 to 34.
  DrawMarkup(c, {0, 0, 200, 30}, "<x 6><x 18><a><i expand_flag.png 2 1></a>Disk", style,
             DT_VCENTER, &links);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].left, 24);
  EXPECT_EQ(links[0].right, 34);
  EXPECT_TRUE(links[0].Contains({29, 15}));
  EXPECT_EQ(c.PixelAt(29, 15), 0xFF00FF00u);  // frame 1 of 2
  EXPECT_EQ(c.PixelAt(23, 15), 0xFFFFFFFFu);  // the gaps stay empty
  // The text follows the picture.
  Canvas t(200, 30);
  t.FillRect({0, 0, 200, 30}, 0xFFFFFFFF);
  // The list of links may be left out; only the frame number differs from the first drawing, so
  // the same spot turns red.
  DrawMarkup(t, {0, 0, 200, 30}, "<x 6><x 18><a><i expand_flag.png 2 0></a>Disk", style,
             DT_VCENTER);
  EXPECT_EQ(t.PixelAt(29, 15), 0xFFFF0000u);
  Canvas only(200, 30);
  only.FillRect({0, 0, 200, 30}, 0xFFFFFFFF);
  DrawMarkup(only, {0, 0, 200, 30}, "Disk", style, DT_VCENTER);
  // Without gaps the text starts at the left edge, so the offset of 24 comes from the markup and
  // not from a margin.
  auto ink = test::FindInk(only);
  EXPECT_LE(ink.left, 2);
}

TEST_F(MarkupDrawTest, FontsColoursAndWidth) {
  Size plain = MeasureMarkup("Found 42 files", style);
  Size marked = MeasureMarkup("Found {f 7}{c #316D1E}42{/c}{/f} files", style);
  EXPECT_GT(marked.cx, plain.cx);  // font 7 is bigger
  EXPECT_GT(marked.cy, plain.cy);
  EXPECT_EQ(MeasureMarkup("Found {f 3}42{/f} files", style), plain);  // unknown font: default

  Canvas c(300, 40);
  c.FillRect({0, 0, 300, 40}, 0xFFFFFFFF);
  DrawMarkup(c, {0, 0, 300, 40}, "{c #316D1E}{f 7}42{/f}{/c}", style, DT_VCENTER);
  bool green = false;
  // Where the strokes fall depends on the font, so the whole canvas is searched, with a tolerance
  // for softened edges.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x)
      if (test::Near(c.PixelAt(x, y), 0xFF316D1E, 20)) green = true;
  EXPECT_TRUE(green);
}

TEST_F(MarkupDrawTest, CentresAndCutsWithEllipsis) {
  Canvas c(200, 30);
  c.FillRect({0, 0, 200, 30}, 0xFFFFFFFF);
  DrawMarkup(c, {0, 0, 200, 30}, "Selected {c #FF0089BE}12{/c} files", style,
             DT_CENTER | DT_VCENTER);
  // The middle of the ink should be near 200 / 2 = 100; a few pixels are allowed for the side
  // bearings of the letters.
  auto ink = test::FindInk(c, 200);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 4);

  // The canvas is wider than the box of 100, so text running past the box would leave ink to be
  // found. The lower bound of 80 shows that the cut text still uses most of the width.
  Canvas e(300, 30);
  e.FillRect({0, 0, 300, 30}, 0xFFFFFFFF);
  DrawMarkup(e, {0, 0, 100, 30},
             "<x 6>a long volume label that never fits {c #FF0089BE}in the row{/c}", style,
             DT_VCENTER | DT_END_ELLIPSIS);
  auto cut = test::FindInk(e, 200);
  EXPECT_LT(cut.right, 100);
  EXPECT_GT(cut.right, 80);
}

TEST_F(MarkupDrawTest, EscapedLabelDrawsNoColourOrPicture) {
  // A volume label that would paint a red run and a picture if taken as markup.
  const std::string label = "{c #FFFF0000}WWWW{/c}<i expand_flag.png 2 0>";
  Canvas c(400, 30);
  c.FillRect({0, 0, 400, 30}, 0xFFFFFFFF);
  DrawMarkup(c, {0, 0, 400, 30}, "<x 6>" + EscapeMarkup(label), style, DT_VCENTER);
  int red = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 400; ++x) {
      Color p = c.PixelAt(x, y);
      // White fails on green and dark text on red. Frame 0 is red as well, so one count catches
      // both the colour run and the picture.
      if (RedOf(p) > 200 && GreenOf(p) < 80 && BlueOf(p) < 80) ++red;
    }
  EXPECT_EQ(red, 0);
  // The whole label is drawn as text: wider than its letters alone.
  auto ink = test::FindInk(c, 200);
  Canvas w(400, 30);
  w.FillRect({0, 0, 400, 30}, 0xFFFFFFFF);
  DrawMarkup(w, {0, 0, 400, 30}, "<x 6>WWWW", style, DT_VCENTER);
  EXPECT_GT(ink.right, test::FindInk(w, 200).right + 100);
}

}  // namespace
}  // namespace kit

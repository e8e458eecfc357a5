// The pictures drawn by the build: present, of the sizes the layouts cut them
// by, and Controls.png filled exactly in its fixed cells.
#include <gtest/gtest.h>

#include "kit/canvas.h"
#include "kit/image.h"
#include "kit/image_string.h"
#include "kit/skin.h"

namespace kit {
namespace {

// Opens the embedded skin afresh for each test and loads pictures through the cache by name, so a
// test sees what a layout would get.
class SkinArtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on with a skin that
    // did not open.
    ASSERT_TRUE(skin.OpenEmbedded());
    images.SetLoader(skin.ImageLoader());
  }
  // The picture drawn alone on a transparent canvas of its size.
  std::unique_ptr<Canvas> Paint(const std::shared_ptr<Image>& img) {
    // The canvas starts transparent and the picture is drawn at its own size, so each pixel read
    // back carries the picture's own alpha, neither scaled nor blended with a ground.
    auto c = std::make_unique<Canvas>(img->Width(), img->Height());
    DrawImage(*c, *img, {0, 0, img->Width(), img->Height()}, {}, {});
    return c;
  }
  // Declared before the cache, so it is destroyed after it; the cache holds a loader obtained from
  // this skin.
  Skin skin;
  ImageCache images;
};

TEST_F(SkinArtTest, ControlsSpriteCellsHoldTheirPictures) {
  auto img = images.Get("Controls.png");
  ASSERT_TRUE(img);
  auto c = Paint(img);
  // Right and bottom edges are outside the cell: 0,106,15,121 is 15 x 15, and the next cell starts
  // at column 15.
  const Rect cells[] = {
      {1, 159, 33, 191}, {1, 54, 47, 77},    {50, 54, 96, 77},   {99, 54, 145, 77},
      {148, 54, 194, 77}, {148, 80, 194, 103}, {228, 113, 287, 120}, {288, 113, 347, 120},
      {0, 106, 15, 121}, {15, 106, 30, 121},  {30, 106, 45, 121},
  };
  // Some cells touch, so a pixel just outside one may rightly be inked as part of its neighbour:
  // column 15 is past the first small box but inside the second. Such pixels are left out of the
  // spill check.
  auto inCell = [&](int x, int y) {
    for (const Rect& r : cells)
      if (r.Contains({x, y})) return true;
    return false;
  };
  for (const Rect& r : cells) {
    // These checks come first because a read outside the canvas gives 0, which would look like an
    // empty pixel and not like a picture that is too small.
    ASSERT_LE(r.right, img->Width());
    ASSERT_LE(r.bottom, img->Height());
    int inked = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (AlphaOf(c->PixelAt(x, y)) > 0) ++inked;
    // At least a fifth of the cell must be inked; a 15 x 15 cell has 225 pixels and so needs 45.
    EXPECT_GE(inked * 5, r.Width() * r.Height()) << r.left << "," << r.top;
    // Nothing spills past a cell: a rectangle one pixel off would show it.
    for (int x = r.left - 1; x <= r.right; ++x)
      for (int y : {r.top - 1, r.bottom})
        if (!inCell(x, y)) {
          EXPECT_EQ(AlphaOf(c->PixelAt(x, y)), 0) << x << "," << y;
        }
    // The loop above takes the rows over and under the cell with their corners; this one takes the
    // columns at both sides. For a cell at the left edge, column -1 lies off the canvas and reads
    // as 0.
    for (int y = r.top; y < r.bottom; ++y)
      for (int x : {r.left - 1, r.right})
        if (!inCell(x, y)) {
          EXPECT_EQ(AlphaOf(c->PixelAt(x, y)), 0) << x << "," << y;
        }
  }
  // The bars fill their cells whole, so any width stretches cleanly.
  EXPECT_EQ(AlphaOf(c->PixelAt(257, 116)), 255);
  // This is the middle of the cell from 288 to 347, as 257 is of the one from 228 to 287.
  EXPECT_EQ(AlphaOf(c->PixelAt(317, 116)), 255);
  // The checked box differs from the unchecked one at its centre.
  EXPECT_NE(c->PixelAt(37, 113), c->PixelAt(7, 113));
}

TEST_F(SkinArtTest, PicturesHaveTheSizesTheLayoutsCut) {
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {
      {"caption_close.png", 120, 24}, {"caption_min_light.png", 120, 24},
      {"caption_max.png", 120, 24},   {"caption_restore.png", 120, 24},
      {"caption_menu.png", 120, 24},  {"button.png", 80, 112},
      {"btn_blue.png", 80, 112},      {"checkbox.png", 120, 15},
      {"option.png", 90, 15},         {"progress_bg.png", 20, 12},
      {"progress_fore.png", 20, 12},  {"scrollbar_v.png", 32, 40},
      {"scrollbar_h.png", 40, 32},    {"list_header_bg.png", 10, 25},
      {"list_header_asc.png", 30, 25}, {"list_header_desc.png", 30, 25},
      {"itembg2.png", 30, 60},        {"expand_flag.png", 32, 16},
      {"tab_step.png", 160, 126},     {"menu_bg.png", 20, 20},
      {"menu_hot.png", 20, 24},       {"menu_sep.png", 20, 5},
      {"right_arrow.png", 16, 16},    {"point.png", 16, 16},
      {"Controls.png", 350, 195},     {"banner_bg.png", 40, 70},
      {"banner_bg1.png", 40, 70},     {"banner_bg2.png", 40, 70},
      {"scan_files.png", 50, 50},     {"advance_scan.png", 50, 50},
      {"recover_file.png", 50, 50},   {"btn_create_image.png", 28, 32},
      {"photo.png", 60, 60},          {"audio.png", 60, 60},
      {"video.png", 60, 60},          {"btn_hot.png", 60, 80},
      {"btn_push.png", 60, 80},       {"MessageBox/error.png", 48, 48},
      {"MessageBox/confirmation.png", 48, 48}, {"MessageBox/information.png", 48, 48},
      {"MessageBox/warning.png", 48, 48},      {"MessageBox/question.png", 48, 48},
      {"mode_card.png", 120, 360},    {"mode_recover.png", 96, 96},
      {"mode_image.png", 96, 96},     {"app_icon_16.png", 16, 16},
      {"app_icon_32.png", 32, 32},    {"app_icon_48.png", 48, 48},
  };
  for (const Case& c : cases) {
    auto img = images.Get(c.name);
    // A missing picture ends the test, since the size checks use the pointer; a wrong size is only
    // noted and the loop goes on.
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(img->Width(), c.w) << c.name;
    EXPECT_EQ(img->Height(), c.h) << c.name;
  }
  const char* icons[] = {
      "acid", "aiff", "asf", "at3", "au", "audio_default", "avi", "bmp", "canon", "divx",
      "dss", "dv", "epson", "fuji", "gif", "ico", "indd", "jpg", "kodak", "mamiya",
      "mid", "minolta", "mov", "mp3", "mp4", "mpeg", "nikon", "ogg", "olympus", "pentax",
      "photo_default", "png", "psd", "psp", "real", "rmvb", "rps", "sigma", "sony", "thm",
      "tif", "tod", "video_default", "vob", "wma", "wmv"};
  // The count guards the list itself: an icon name dropped by mistake would otherwise just go
  // unchecked.
  ASSERT_EQ(std::size(icons), 46u);
  for (const char* name : icons) {
    auto img = images.Get(std::string("FileIcon/") + name + ".png");
    ASSERT_TRUE(img) << name;
    EXPECT_EQ(img->Width(), 18) << name;
    EXPECT_EQ(img->Height(), 18) << name;
  }
}

TEST_F(SkinArtTest, SortArrowsPointTheirWayInsideTheUnscaledEdge) {
  // Stretched to a wide header item, the arrow keeps to the right 13 pixels.
  for (bool asc : {true, false}) {
    // The height equals the picture's 25 rows, so only the width is stretched. The right corner of
    // 13 keeps its size and starts at 200 - 13 = 187, the limit tested below.
    Canvas c(200, 25);
    ASSERT_TRUE(DrawImageString(c, images, {0, 0, 200, 25},
                                asc ? "file='list_header_asc.png' corner='0,1,13,1'"
                                    : "file='list_header_desc.png' corner='0,1,13,1'"));
    // An unpainted pixel reads as 0 and so counts as dark; a header picture that left part of the
    // item bare would fail the edge check too.
    auto dark = [&](int x, int y) { return GreenOf(c.PixelAt(x, y)) < 160; };
    int top = -1, topWidth = 0, bottomWidth = 0;
    for (int y = 0; y < 25; ++y) {
      int w = 0;
      for (int x = 0; x < 200; ++x)
        if (dark(x, y)) {
          EXPECT_GE(x, 187) << "arrow outside the right edge";
          ++w;
        }
      // The first row with ink fixes the top width, while the bottom width is overwritten by each
      // inked row and ends up as that of the last.
      if (w) {
        if (top < 0) top = y, topWidth = w;
        bottomWidth = w;
      }
    }
    // Without any dark row both widths would be 0 and say nothing about a direction.
    ASSERT_GE(top, 0);
    if (asc) {
      // Ascending points up, narrow at the top and wide at the bottom; descending is the reverse.
      EXPECT_LT(topWidth, bottomWidth);
    } else {
      EXPECT_GT(topWidth, bottomWidth);
    }
  }
}

TEST_F(SkinArtTest, DemonstrationLayoutIsInTheSkin) {
  std::string xml;
  ASSERT_TRUE(skin.ReadText("xml/kit_demo.xml", xml));
  // Finding the window tag shows that real layout text came back, not just a successful read of an
  // empty entry.
  EXPECT_NE(xml.find("<Window"), std::string::npos);
}

}  // namespace
}  // namespace kit

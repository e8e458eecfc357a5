#include "kit/image.h"

#include <gtest/gtest.h>

#include "kit/canvas.h"
#include "kit/image_string.h"
#include "kit_test_util.h"

namespace kit {
namespace {

using test::Near;

TEST(ImageStringTest, ParsesTheLayoutForms) {
  struct Case {
    const char* text;
    bool ok;
    ImageSpec spec;
  } cases[] = {
      {"expand_flag.png", true, {"expand_flag.png", {}, {}, {}, 255}},
      {"  photo.png ", true, {"photo.png", {}, {}, {}, 255}},
      {"file='Controls.png' source='0,106,15,121' dest='0,1,15,16'", true,
       {"Controls.png", {0, 106, 15, 121}, {0, 1, 15, 16}, {}, 255}},
      {"file='list_header_asc.png' corner='0,1,13,1'", true,
       {"list_header_asc.png", {}, {}, {0, 1, 13, 1}, 255}},
      {"file=\"a b.png\"  fade='200'", true, {"a b.png", {}, {}, {}, 200}},
      {"file='FileIcon/bmp.png' xtiled='true' dest='20,3,38,21'", true,
       {"FileIcon/bmp.png", {}, {20, 3, 38, 21}, {}, 255}},
      {"", false, ImageSpec{}},
      {"source='0,0,1,1'", false, ImageSpec{}},               // no file
      {"file='a.png' source='0,0,1'", false, ImageSpec{}},    // three numbers
      {"file='a.png' source='0,0,1,1,5'", false, ImageSpec{}},
      {"file='a.png' dest='x,0,1,1'", false, ImageSpec{}},
      {"file='a.png' corner='-1,0,0,0'", false, ImageSpec{}},
      {"file='a.png' fade='300'", false, ImageSpec{}},
      {"file='a.png", false, ImageSpec{}},                    // unclosed quote
      {"file=a.png", false, ImageSpec{}},                     // unquoted value
  };
  for (const Case& c : cases) {
    auto got = ParseImageString(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*got, c.spec) << c.text;
    }
  }
}

// A 9 x 9 picture: 3-pixel corners in four colours, edges grey, centre green.
std::shared_ptr<Image> NineSlice() {
  Canvas c(9, 9);
  c.FillRect({0, 0, 9, 9}, 0xFF808080);
  c.FillRect({3, 3, 6, 6}, 0xFF00FF00);
  c.FillRect({0, 0, 3, 3}, 0xFFFF0000);
  c.FillRect({6, 0, 9, 3}, 0xFF0000FF);
  c.FillRect({0, 6, 3, 9}, 0xFFFFFF00);
  c.FillRect({6, 6, 9, 9}, 0xFF00FFFF);
  c.FillRect({1, 1, 2, 2}, 0xFF000000);  // a dot that must stay one pixel
  return Image::FromSurface(c.Surface());
}

TEST(ImageDrawTest, NineSliceKeepsCornersUnscaled) {
  auto img = NineSlice();
  ASSERT_TRUE(img);
  Canvas c(60, 40);
  DrawImage(c, *img, {0, 0, 60, 40}, {}, {3, 3, 3, 3});
  EXPECT_EQ(c.PixelAt(1, 1), 0xFF000000u);
  EXPECT_EQ(c.PixelAt(2, 2), 0xFFFF0000u);  // dot not stretched
  EXPECT_EQ(c.PixelAt(0, 2), 0xFFFF0000u);
  EXPECT_EQ(c.PixelAt(3, 3), 0xFF00FF00u);  // centre starts right after the corner
  EXPECT_EQ(c.PixelAt(59, 0), 0xFF0000FFu);
  EXPECT_EQ(c.PixelAt(57, 2), 0xFF0000FFu);
  EXPECT_EQ(c.PixelAt(0, 39), 0xFFFFFF00u);
  EXPECT_EQ(c.PixelAt(59, 39), 0xFF00FFFFu);
  EXPECT_EQ(c.PixelAt(30, 1), 0xFF808080u);  // top edge stretched sideways
  EXPECT_EQ(c.PixelAt(30, 20), 0xFF00FF00u);
  EXPECT_EQ(c.PixelAt(56, 20), 0xFF00FF00u);  // no bleeding from the edge
  EXPECT_EQ(c.PixelAt(57, 20), 0xFF808080u);

  // Without corners the whole picture stretches: the red corner grows.
  Canvas s(90, 90);
  DrawImage(s, *img, {0, 0, 90, 90}, {}, {});
  EXPECT_TRUE(Near(s.PixelAt(25, 25), 0xFFFF0000, 20));
  EXPECT_TRUE(Near(s.PixelAt(15, 15), 0xFF000000, 40));  // the dot grew
  EXPECT_TRUE(Near(s.PixelAt(45, 45), 0xFF00FF00));
}

TEST(ImageDrawTest, CornersShrinkWhenTheDestinationIsSmaller) {
  auto img = NineSlice();
  Canvas c(4, 4);
  DrawImage(c, *img, {0, 0, 4, 4}, {}, {3, 3, 3, 3});
  EXPECT_TRUE(Near(c.PixelAt(0, 0), 0xFFFF0000, 60) || c.PixelAt(0, 0) == 0xFF000000u);
  EXPECT_TRUE(Near(c.PixelAt(3, 3), 0xFF00FFFF, 60));
}

TEST(ImageDrawTest, SourceDestFadeAndItemOffset) {
  // Two frames: red | blue.
  Canvas strip(20, 10);
  strip.FillRect({0, 0, 10, 10}, 0xFFFF0000);
  strip.FillRect({10, 0, 20, 10}, 0xFF0000FF);
  ImageCache cache;
  cache.Put("Strip.png", Image::FromSurface(strip.Surface()));
  Canvas c(100, 100);
  c.FillRect({0, 0, 100, 100}, 0xFFFFFFFF);
  // dest is relative to the item and cut to it.
  ASSERT_TRUE(DrawImageString(c, cache, {50, 50, 70, 70},
                              "file='strip.PNG' source='10,0,20,10' dest='5,5,40,40'"));
  EXPECT_EQ(c.PixelAt(54, 54), 0xFFFFFFFFu);
  EXPECT_EQ(c.PixelAt(55, 55), 0xFF0000FFu);
  EXPECT_EQ(c.PixelAt(69, 69), 0xFF0000FFu);
  EXPECT_EQ(c.PixelAt(70, 70), 0xFFFFFFFFu);
  // A source past the picture is cut to it.
  ASSERT_TRUE(DrawImageString(c, cache, {0, 0, 10, 10}, "file='strip.png' source='0,0,10,99'"));
  EXPECT_EQ(c.PixelAt(5, 5), 0xFFFF0000u);
  ASSERT_TRUE(DrawImageString(c, cache, {0, 20, 10, 30}, "file='strip.png' source='0,0,10,10' fade='128'"));
  EXPECT_TRUE(Near(c.PixelAt(5, 25), 0xFFFF7F7F, 2));
  EXPECT_FALSE(DrawImageString(c, cache, {0, 0, 10, 10}, "missing.png"));
  EXPECT_FALSE(DrawImageString(c, cache, {0, 0, 10, 10}, "file='strip.png' dest='1,2'"));
}

TEST(ImageCacheTest, LoadsOnceAndRemembersMisses) {
  Canvas pic(3, 2);
  pic.FillRect({0, 0, 3, 2}, 0xFF00FF00);
  std::vector<uint8_t> png = pic.EncodePng();
  int loads = 0;
  ImageCache cache([&](const std::string& name, std::vector<uint8_t>& out) {
    ++loads;
    if (ImageCache::Key(name) != "fileicon/bmp.png") return false;
    out = png;
    return true;
  });
  auto a = cache.Get("FileIcon\\BMP.png");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Width(), 3);
  EXPECT_EQ(cache.Get("fileicon/bmp.png"), a);
  EXPECT_FALSE(cache.Get("none.png"));
  EXPECT_FALSE(cache.Get("NONE.png"));
  EXPECT_EQ(loads, 2);
  cache.Remove("none.png");
  EXPECT_FALSE(cache.Get("none.png"));
  EXPECT_EQ(loads, 3);
  EXPECT_FALSE(cache.Get(""));
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

// A PNG that is only a signature and a header claiming w x h.
std::vector<uint8_t> PngHeader(uint32_t w, uint32_t h) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
  for (uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);  // 8-bit RGBA
  for (int i = 0; i < 4; ++i) b.push_back(0);        // CRC, not checked before the size
  return b;
}

TEST(ImageDecodeTest, RefusesPicturesTooLargeBeforeDecoding) {
  EXPECT_FALSE(Image::Decode(PngHeader(20000, 10)));      // a side past the limit
  EXPECT_FALSE(Image::Decode(PngHeader(16000, 16000)));   // too many pixels in all
  EXPECT_FALSE(Image::Decode(PngHeader(100, 100)));       // fits, but has no pixel data
  // Truncated real pictures fail cleanly.
  Canvas c(64, 64);
  c.FillRect({0, 0, 64, 64}, 0xFF336699);
  std::vector<uint8_t> png = c.EncodePng();
  for (size_t cut : {size_t(8), size_t(33), png.size() / 2, png.size() - 13}) {
    std::vector<uint8_t> part(png.begin(), png.begin() + long(cut));
    EXPECT_FALSE(Image::Decode(part)) << cut;
  }
  auto whole = Image::Decode(png);
  ASSERT_TRUE(whole);
  Canvas back(64, 64);
  DrawImage(back, *whole, {0, 0, 64, 64}, {}, {});
  EXPECT_EQ(back.PixelAt(63, 63), 0xFF336699u);
}

}  // namespace
}  // namespace kit

#include <stb_image_write.h>

namespace kit {
namespace {

void Append(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<uint8_t>*>(ctx);
  v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Previews decode pictures recovered from damaged disks: every damaged copy of a
// small JPEG, PNG and BMP either decodes to its own size or is refused.
TEST(ImageDecodeTest, DamagedPicturesDecodeOrFailCleanly) {
  std::vector<uint8_t> pixels(24 * 16 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
  std::vector<std::vector<uint8_t>> files(3);
  stbi_write_jpg_to_func(Append, &files[0], 24, 16, 3, pixels.data(), 80);
  stbi_write_png_to_func(Append, &files[1], 24, 16, 3, pixels.data(), 24 * 3);
  stbi_write_bmp_to_func(Append, &files[2], 24, 16, 3, pixels.data());
  for (const auto& file : files) {
    ASSERT_GT(file.size(), 100u);
    auto good = Image::Decode(file);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Width(), 24);
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bad = file;
      for (int k = 0; k < 1 + round % 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        size_t at = (seed >> 8) % bad.size();
        bad[at] = uint8_t(bad[at] ^ (1u << (seed % 8)) ^ (round % 3 == 0 ? 0xFF : 0));
      }
      if (round % 5 == 0) bad.resize((seed >> 4) % bad.size());
      auto img = Image::Decode(bad);
      if (img) {
        EXPECT_GT(img->Width(), 0);
        EXPECT_LE(int64_t(img->Width()) * img->Height(), Image::kMaxPixels);
      }
    }
  }
}

}  // namespace
}  // namespace kit

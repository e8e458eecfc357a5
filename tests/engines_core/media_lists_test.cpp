#include <gtest/gtest.h>

#include "engines/core/media_lists.h"

namespace halvo {
namespace {

TEST(MediaLists, PreviewTargetByExtension) {
  const struct {
    const char* name;
    PreviewTarget target;
  } cases[] = {
      {"clip.MP4", PreviewTarget::MediaFile},   {"song.mp3", PreviewTarget::MediaFile},
      {"a.rm", PreviewTarget::MediaFile},       {"IMG_1.JPG", PreviewTarget::PictureFile},
      {"raw.cr2", PreviewTarget::PictureFile},  {"notes.txt", PreviewTarget::Buffer},
      {"noext", PreviewTarget::Buffer},         {"dot.", PreviewTarget::Buffer},
      {"x.p", PreviewTarget::MediaFile},  // a substring of the lists counts, as the rule says
  };
  for (const auto& c : cases) EXPECT_EQ(ChoosePreviewTarget(c.name), c.target) << c.name;
  EXPECT_EQ(ChoosePreviewTarget(nullptr), PreviewTarget::Buffer);
  EXPECT_TRUE(IsPictureName("a.tga"));
  EXPECT_FALSE(IsPictureName("a.mov"));
}

}  // namespace
}  // namespace halvo

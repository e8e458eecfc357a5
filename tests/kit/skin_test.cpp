/*
 * Builds small zips and folders in temporary directories, opens them through Skin and compares
 * what Read, ReadText, Exists and List give back. MakeZip turns pairs of name and content into zip
 * bytes, so those tests open from memory, while the folder tests write plain files and open the
 * directory. Both sources are held to the same lookup rules: letter case and the direction of
 * slashes do not matter, and names that climb with ".." or start at the root are refused.
 */
#include "kit/skin.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include "kit/image.h"
#include "tests/support/temp_dir.h"

namespace kit {
namespace {

using halvo::test::TempDir;

// A zip in a temporary file, read back as bytes.
std::vector<uint8_t> MakeZip(const TempDir& dir,
                             const std::vector<std::pair<std::string, std::string>>& files) {
  std::string path = dir / "t.zip";
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_TRUE(zf);
  for (auto& [name, data] : files) {
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, 6),
              ZIP_OK);
    zipWriteInFileInZip(zf, data.data(), unsigned(data.size()));
    zipCloseFileInZip(zf);
  }
  // zipClose writes the zip's central directory, so the file has to be closed before it is read
  // back.
  zipClose(zf, nullptr);
  std::string bytes = halvo::test::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

TEST(SkinTest, ReadsAZipFromMemory) {
  TempDir dir;
  std::string layout(5000, 'x');
  auto zip = MakeZip(dir, {{"xml/skin.xml", layout}, {"Controls.png", "png"}, {"empty.txt", ""}});
  Skin skin;
  ASSERT_TRUE(skin.OpenZip(zip));
  struct Case {
    const char* name;
    bool found;
    std::string data;
  } cases[] = {
      {"xml/skin.xml", true, layout},   {"xml\\skin.xml", true, layout},
      {"XML/Skin.XML", true, layout},   {"./Controls.png", true, "png"},
      {"empty.txt", true, ""},          {"xml/none.xml", false, ""},
      {"../xml/skin.xml", false, ""},   {"xml/../Controls.png", false, ""},
      {"/Controls.png", false, ""},     {"", false, ""},
      {"xml", false, ""},
  };
  for (const Case& c : cases) {
    // Starts with a stale byte, so a Read that appends instead of replacing is noticed:
    // "empty.txt" must leave out empty, not {9}.
    std::vector<uint8_t> out{9};
    EXPECT_EQ(skin.Read(c.name, out), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.data) << c.name;
    }
    EXPECT_EQ(skin.Exists(c.name), c.found) << c.name;
  }
  // The names come back sorted, not in the order they were added, and keep the letter case they
  // were stored with.
  EXPECT_EQ(skin.List(), (std::vector<std::string>{"Controls.png", "empty.txt", "xml/skin.xml"}));
}

TEST(SkinTest, RefusesDamagedZips) {
  TempDir dir;
  std::string text(4000, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + (i * 7) % 26);
  auto zip = MakeZip(dir, {{"a.txt", text}});
  Skin skin;
  EXPECT_FALSE(skin.OpenZip({}));
  EXPECT_FALSE(skin.OpenZip({'P', 'K', 3, 4, 0, 0}));
  EXPECT_FALSE(skin.IsOpen());
  // A flipped byte in the packed data: the read fails rather than giving wrong bytes.
  auto bad = zip;
  // Index 30 + 5 + 40 = 75 lies 40 bytes into the packed data of "a.txt". The directory stays
  // whole, so OpenZip succeeds and the damage shows only in Read.
  bad[30 + 5 + 40] ^= 0x55;  // past the local header (30 bytes + name)
  ASSERT_TRUE(skin.OpenZip(bad));
  std::vector<uint8_t> out;
  EXPECT_FALSE(skin.Read("a.txt", out));
  // Reopening the same Skin replaces the damaged zip, and the failed read leaves nothing behind.
  ASSERT_TRUE(skin.OpenZip(zip));
  ASSERT_TRUE(skin.Read("a.txt", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(SkinTest, AFolderStandsInForTheZip) {
  TempDir dir;
  std::filesystem::create_directories(dir / "FileIcon");
  halvo::test::WriteFile(dir / "FileIcon/bmp.png", "icon");
  halvo::test::WriteFile(dir / "secret.txt", "no");
  TempDir skinDir;
  std::filesystem::create_directories(skinDir / "xml");
  halvo::test::WriteFile(skinDir / "xml/skin.xml", "<Window/>");
  Skin skin;
  ASSERT_TRUE(skin.OpenFolder(skinDir.path()));
  std::string text;
  EXPECT_TRUE(skin.ReadText("XML\\SKIN.xml", text));
  EXPECT_EQ(text, "<Window/>");
  EXPECT_FALSE(skin.ReadText("../" + std::filesystem::path(dir.path()).filename().string() +
                                 "/secret.txt",
                             text));
  EXPECT_FALSE(skin.ReadText(dir / "secret.txt", text));
  EXPECT_EQ(skin.List(), std::vector<std::string>{"xml/skin.xml"});
  EXPECT_FALSE(skin.OpenFolder(dir / "none"));
}

TEST(SkinTest, EnvironmentFolderWinsOverTheBuiltInSkin) {
  TempDir dir;
  halvo::test::WriteFile(dir / "only_here.txt", "1");
  Skin skin;
  setenv("HALVO_SKIN_DIR", dir.path().c_str(), 1);
  ASSERT_TRUE(skin.OpenDefault());
  EXPECT_TRUE(skin.Exists("only_here.txt"));
  unsetenv("HALVO_SKIN_DIR");
  // OpenDefault reads the variable at each call, so the same Skin changes its source once the
  // variable is gone.
  ASSERT_TRUE(skin.OpenDefault());
  EXPECT_FALSE(skin.Exists("only_here.txt"));
  EXPECT_TRUE(skin.Exists("Controls.png"));
  // Pictures of the skin load through the image cache.
  ImageCache cache(skin.ImageLoader());
  // The lower-case name finds Controls.png, so the loader follows the skin's own lookup rules.
  auto img = cache.Get("controls.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width(), 350);
}

}  // namespace
}  // namespace kit

#include <gtest/gtest.h>

#include "common/output_names.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

TEST(OutputNames, CleanNameComponentKeepsOutputInsideTheFolder) {
  const struct {
    std::string raw;
    std::string clean;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\\b", "a_b"},
      {"..", "__"},
      {".", "_"},
      {"", "_"},
      {std::string("ok\0/hidden", 10), "ok"},
      {"tab\there\x7F", "tab_here_"},
      {"Ürlaub.jpg", "Ürlaub.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanNameComponent(c.raw), c.clean) << c.raw;
}

TEST(OutputNames, LongNamesAreShortenedKeepingTheExtension) {
  const std::string base(300, 'a');
  const std::string cut = CleanNameComponent(base + ".jpeg");
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 5), ".jpeg");
  // Multi-byte characters are never cut in half.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";  // é
  const std::string w = ShortenNameKeepingExtension(wide + ".png");
  EXPECT_LE(w.size(), 255u);
  EXPECT_EQ(w.substr(w.size() - 4), ".png");
  EXPECT_EQ((w.size() - 4) % 2, 0u);
}

TEST(OutputNames, MakeUniquePathCountsBeforeTheExtension) {
  test::TempDir dir;
  EXPECT_EQ(MakeUniquePath(dir / "a.jpg"), dir / "a.jpg");
  test::WriteFile(dir / "a.jpg", "1");
  EXPECT_EQ(MakeUniquePath(dir / "a.jpg"), dir / "a(1).jpg");
  test::WriteFile(dir / "a(1).jpg", "2");
  EXPECT_EQ(MakeUniquePath(dir / "a.jpg"), dir / "a(2).jpg");
  test::WriteFile(dir / "noext", "3");
  EXPECT_EQ(MakeUniquePath(dir / "noext"), dir / "noext(1)");
  test::WriteFile(dir / ".hidden", "4");
  EXPECT_EQ(MakeUniquePath(dir / ".hidden"), dir / ".hidden(1)");
}

TEST(OutputNames, MakeUniquePathStaysWithinNameLimit) {
  test::TempDir dir;
  const std::string name = std::string(251, 'x') + ".jpg";  // exactly 255 bytes
  test::WriteFile(dir / name, "1");
  const std::string next = MakeUniquePath(dir / name);
  ASSERT_FALSE(next.empty());
  const std::string leaf = next.substr(dir.path().size() + 1);
  EXPECT_EQ(leaf.size(), 255u);
  EXPECT_EQ(leaf.substr(leaf.size() - 7), "(1).jpg");
  test::WriteFile(next, "2");  // the shortened candidate is a real, writable name
  EXPECT_NE(MakeUniquePath(dir / name), next);
}

}  // namespace
}  // namespace halvo

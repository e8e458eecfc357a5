#include "common/output_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file.h"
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

// Many files of one name: each call answers the next free "(n)" without probing
// every taken one, and a name that cannot get a free "(n)" ends with no answer.
TEST(OutputNames, MakeUniquePathFindsTheNextFreeNameAndIsBounded) {
  test::TempDir dir;
  test::WriteFile(dir / "p.jpg", "");
  for (int n = 1; n <= 40; ++n) test::WriteFile(dir / ("p(" + std::to_string(n) + ").jpg"), "");
  EXPECT_EQ(MakeUniquePath(dir / "p.jpg"), dir / "p(41).jpg");
  // Each answer taken in turn, as a folder recovery does.
  for (int n = 41; n <= 60; ++n) {
    const std::string next = MakeUniquePath(dir / "p.jpg");
    ASSERT_EQ(next, dir / ("p(" + std::to_string(n) + ").jpg"));
    test::WriteFile(next, "");
  }
  // A name found in another folder of the same name is not taken for this one.
  test::TempDir other;
  test::WriteFile(other / "p.jpg", "");
  EXPECT_EQ(MakeUniquePath(other / "p.jpg"), other / "p(1).jpg");

  struct Case {
    unsigned max_repeats;
    int taken;  // "(1)" to "(taken)" exist
    const char* answer;
  } cases[] = {{3, 3, ""}, {3, 2, "q(3).txt"}, {1, 0, "q(1).txt"}, {0, 0, ""}};
  for (const Case& c : cases) {
    test::TempDir d;
    test::WriteFile(d / "q.txt", "");
    for (int n = 1; n <= c.taken; ++n) test::WriteFile(d / ("q(" + std::to_string(n) + ").txt"), "");
    const std::string got = MakeUniquePath(d / "q.txt", c.max_repeats);
    EXPECT_EQ(got, *c.answer ? d / c.answer : std::string()) << c.max_repeats << " " << c.taken;
  }
  // An extension that leaves no room for "(n)" in 255 bytes: no answer, at once.
  const std::string ext_only = "x." + std::string(252, 'e');
  test::WriteFile(dir / ext_only, "");
  EXPECT_EQ(MakeUniquePath(dir / ext_only), "");
}

// A new output file never opens what is there, not even through a link.
TEST(OutputNames, CreateNewOutputFileTakesTheNextFreeName) {
  test::TempDir dir;
  const std::string target = dir / "target.txt";
  test::WriteFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "a.txt").c_str()), 0);
  PlatformFile file;
  std::string used;
  ASSERT_EQ(CreateNewOutputFile(dir / "a.txt", file, used), 0);
  EXPECT_EQ(used, dir / "a(1).txt");
  ASSERT_EQ(file.Append("new", 3), 0);
  file.Close();
  EXPECT_EQ(test::ReadFile(target), "keep");
  EXPECT_EQ(test::ReadFile(dir / "a(1).txt"), "new");
  // A link as the file to open with CreateNew is refused, not followed.
  EXPECT_NE(file.OpenForWrite(dir / "a.txt", WriteMode::CreateNew), 0);
  EXPECT_EQ(test::ReadFile(target), "keep");
}

}  // namespace
}  // namespace halvo

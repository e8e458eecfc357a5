#include "common/output_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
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

TEST(OutputNames, ChosenFolderIsThePartBeforeTheCountedSeparators) {
  const struct {
    std::string path;
    int32_t count;
    std::string chosen;
  } cases[] = {
      {"/tmp/out/photo/a.jpg", 2, "/tmp/out"},
      {"/tmp/out/photo/a.jpg", 3, "/tmp/out/photo"},
      {"/tmp/out/a.jpg", 2, "/tmp/out"},
      {"/a.jpg", 0, "/"},
      {"/tmp/out/photo/a.jpg", 0, "/tmp/out/photo"},  // no count: the file's own folder
      {"/tmp/out/a.jpg", 7, "/tmp/out"},              // a count past the path: the same
      {"/tmp/out/photo/Top/", 2, "/tmp/out"},         // a trailing separator is not counted
  };
  for (const auto& c : cases) EXPECT_EQ(ChosenFolderOf(c.path, c.count), c.chosen) << c.path << " " << c.count;
}

// What stands where an output's folder goes, below the chosen folder: a folder is
// used, anything else (a link to a folder, a link to nothing, a file) is passed by
// for "name(1)"; nothing lands outside the chosen folder.
TEST(OutputNames, OutputFoldersBelowTheChosenOneAreNeverLinks) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    const char* planted;  // at "photo": "dir", "file", "link", "dangling", or "" for nothing
    const char* written;  // the folder the file lands in, below the chosen one
  } cases[] = {
      {"nothing there", "", "photo"},
      {"a folder there", "dir", "photo"},
      {"a link to a folder outside", "link", "photo(1)"},
      {"a link to nothing", "dangling", "photo(1)"},
      {"a file there", "file", "photo(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir chosen, outside;
    const std::string planted = c.planted;
    if (planted == "dir") fs::create_directory(chosen / "photo");
    if (planted == "file") test::WriteFile(chosen / "photo", "not a folder");
    std::string link_target;
    if (planted == "link") link_target = outside.path();
    if (planted == "dangling") link_target = outside / "gone";
    if (!link_target.empty()) {
      ASSERT_EQ(::symlink(link_target.c_str(), (chosen / "photo").c_str()), 0);
    }

    PlatformFile file;
    std::string used;
    ASSERT_EQ(CreateNewOutputFile(chosen / "photo/a.jpg", file, used, chosen.path()), 0);
    EXPECT_EQ(used, chosen / (std::string(c.written) + "/a.jpg"));
    ASSERT_EQ(file.Append("new", 3), 0);
    file.Close();
    EXPECT_EQ(test::ReadFile(used), "new");
    std::string folder;
    ASSERT_EQ(MakeOutputFolder(chosen / "photo/Album/2020", folder, chosen.path()), 0);
    EXPECT_EQ(folder, chosen / (std::string(c.written) + "/Album/2020"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::is_empty(outside.path()));
  }

  // A link deeper down, at a folder a recovered folder's subfolder goes to.
  test::TempDir chosen, outside;
  fs::create_directories(chosen / "video/Trip");
  ASSERT_EQ(::symlink(outside.path().c_str(), (chosen / "video/Trip/Day1").c_str()), 0);
  PlatformFile file;
  std::string used;
  ASSERT_EQ(CreateNewOutputFile(chosen / "video/Trip/Day1/clip.mp4", file, used, chosen.path()), 0);
  EXPECT_EQ(used, chosen / "video/Trip/Day1(1)/clip.mp4");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // The chosen folder itself may be reached through a link: the person picked it.
  ASSERT_EQ(::symlink(chosen.path().c_str(), (outside / "picked").c_str()), 0);
  ASSERT_EQ(CreateNewOutputFile(outside / "picked/photo/b.jpg", file, used, outside / "picked"), 0);
  EXPECT_EQ(used, outside / "picked/photo/b.jpg");
  EXPECT_TRUE(fs::exists(chosen / "photo/b.jpg"));
}

// A failed copy that kept nothing leaves nothing; one that kept a part keeps it;
// a close that fails is the copy's failure. Only the file written is removed:
// another that took its place (its folder swapped meanwhile) stays.
TEST(OutputNames, CloseOutputFileEndsTheCopy) {
  test::TempDir dir;
  const struct {
    const char* what;
    int rc;
    const char* data;
    int close_error;
    int result;
    bool left;
    bool replaced = false;  // another file is at the path by the end of the copy
  } cases[] = {
      {"a whole copy", 0, "abc", 0, 0, true},
      {"a whole empty file", 0, "", 0, 0, true},
      {"a failure before any byte", ERROR_READ_FAULT, "", 0, ERROR_READ_FAULT, false},
      {"a failure after some bytes", ERROR_READ_FAULT, "ab", 0, ERROR_READ_FAULT, true},
      {"a stop before any byte", RECOVERY_CANCELLED, "", 0, RECOVERY_CANCELLED, false},
      {"a failed close", 0, "abc", ERROR_WRITE_FAULT, ERROR_WRITE_FAULT, true},
      {"a failure with another file at the path", ERROR_READ_FAULT, "", 0, ERROR_READ_FAULT, true, true},
  };
  static int close_error = 0;
  SetCloseFailureHookForTest([](int) { return close_error; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "f.bin";
    PlatformFile file;
    ASSERT_EQ(file.OpenForWrite(path, WriteMode::CreateNew), 0);
    ASSERT_EQ(file.Append(c.data, std::strlen(c.data)), 0);
    if (c.replaced) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
      PlatformFile other;
      ASSERT_EQ(other.OpenForWrite(path, WriteMode::CreateNew), 0);
    }
    close_error = c.close_error;
    EXPECT_EQ(CloseOutputFile(file, path, c.rc), c.result);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(PathExists(path), c.left);
    ::unlink(path.c_str());
  }
  SetCloseFailureHookForTest(nullptr);
}

}  // namespace
}  // namespace halvo

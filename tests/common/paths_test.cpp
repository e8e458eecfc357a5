/*
 * Checks how path strings are split into folder, file name and extension, and that the program's
 * own folder is absolute and stable.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

namespace halvo {
namespace {

struct PathCase {
  const char* path;
  const char* dir;
  const char* file;
  const char* ext;
};

TEST(PathFunctions, SplitPathsWithEitherSeparator) {
  const PathCase cases[] = {
      {"C:\\Images\\card.img", "C:/Images/", "card.img", "img"},
      {"card.img", "card.img", "card.img", "img"},
      {"/media/u/card.img", "/media/u/", "card.img", "img"},
      {"photo.tar.gz", "photo.tar.gz", "photo.tar.gz", "gz"},
      {"README", "README", "README", ""},
      // The last dot may lie in a folder name.
      {"C:\\old.photos\\README", "C:/old.photos/", "README", "photos\\README"},
      {"", "", "", ""},
      {"dir/", "dir/", "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    // A bare name such as card.img comes back whole as its folder. The folder has its backslashes
    // turned into slashes, while the extension is cut from the text as given and keeps them.
    EXPECT_EQ(GetPathDir(c.path), c.dir);
    EXPECT_EQ(GetPathFileName(c.path), c.file);
    EXPECT_EQ(GetPathExtension(c.path), c.ext);
  }
}

TEST(PathFunctions, ProgramDirIsTheExecutablesFolderWithATrailingSlash) {
  std::string dir = GetProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir, GetProgramDir());  // worked out once
}

}  // namespace
}  // namespace halvo

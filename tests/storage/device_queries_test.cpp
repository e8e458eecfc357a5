#include "storage/device_queries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
#include "storage/volume_info.h"
#include "tests/storage/fake_system.h"

namespace halvo {
namespace {

TEST(GetFileSize64, SizesFilesEvenReadOnlyOnes) {
  test::TempDir dir;
  const std::string file = dir / "card.img";
  test::WriteFile(file, std::string(5000, 'x'));
  // A loaded image may be read-only. Root may write to a file whatever its mode,
  // so it is made immutable too where the file system allows it.
  ASSERT_EQ(0, ::chmod(file.c_str(), 0444));
  struct Immutable {
    std::string path;
    bool on = false;
    ~Immutable() {
      if (on) test::RunCommand("chattr -i '" + path + "' > /dev/null 2>&1");
    }
  } immutable{file};
  if (::geteuid() == 0 && test::HaveTool("chattr"))
    immutable.on = test::RunCommand("chattr +i '" + file + "' > /dev/null 2>&1") == 0;
  PlatformFile writable;
  if (writable.OpenForWrite(file, WriteMode::OpenExisting) == 0) GTEST_SKIP() << "no read-only file possible here";
  uint64_t size = 0;
  EXPECT_EQ(0, GetFileSize64(file, size));
  EXPECT_EQ(5000u, size);

  size = 7;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetFileSize64(dir / "missing.img", size));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetFileSize64(dir.path(), size));
  EXPECT_EQ(7u, size);  // untouched on failure
}

TEST(IsUsbOrSdBus, FilesAndClosedHandlesAreNoBus) {
  test::TempDir dir;
  test::WriteFile(dir / "f", "x");
  PlatformFile f;
  EXPECT_EQ(0, IsUsbOrSdBus(f));
  ASSERT_EQ(0, f.OpenReadOnly(dir / "f"));
  EXPECT_EQ(0, IsUsbOrSdBus(f));
}

std::string FsNameOf(const std::string& path, int capacity = 32) {
  char16_t name[64] = {};
  const int rc = GetVolumeFsName(path, name, capacity);
  if (rc != 0) return "error " + std::to_string(rc);
  return WideFieldToString(name, 64);
}

TEST(GetVolumeFsName, NamesTheFileSystemHoldingAPath) {
  if (!test::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat missing";
  test::FakeSystem fake;
  // Mount sources are images here, so that their boot sectors can be read.
  const std::string fat32 = fake.Path("fat32.img"), fat16 = fake.Path("fat16.img");
  for (const auto& img : {fat32, fat16}) {
    test::WriteFile(img, "");
    ASSERT_EQ(0, ::truncate(img.c_str(), 40960 * 512));
  }
  ASSERT_TRUE(test::MakeFat(fat32, 0, 40960, 32, "BIG"));
  ASSERT_TRUE(test::MakeFat(fat16, 0, 40960, 16, "SMALL"));
  struct Case {
    const char* folder;
    const char* type;
    std::string source;
    const char* want;
  } cases[] = {
      {"a", "vfat", fat32, "FAT32"},
      {"b", "vfat", fat16, "FAT"},
      {"c", "vfat", "/nonexistent/dev", "FAT"},  // source unreadable: the stricter name
      {"d", "ntfs3", "/dev/sdz1", "NTFS"},
      {"e", "fuseblk", fake.Path("no-such"), "fuseblk"},
      {"f", "exfat", "/dev/sdz2", "exFAT"},
      {"g", "ext4", "/dev/sdz3", "ext4"},
      {"my card\\copy", "vfat", fat16, "FAT"},  // escaped in the table
  };
  uint32_t minor = 1;
  for (const auto& c : cases) {
    ASSERT_EQ(0, CreateDirectories(fake.Path(c.folder)));
    fake.AddMount(8, minor++, fake.Path(c.folder), c.type, c.source);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(c.want, FsNameOf(fake.Path(c.folder)));
  }
  // A file that does not exist yet, deep inside a mount, belongs to that mount.
  EXPECT_EQ("FAT32", FsNameOf(fake.Path("a/DCIM/new/card.img")));
  EXPECT_EQ("error " + std::to_string(ERROR_PATH_NOT_FOUND), FsNameOf("/proc"));  // no mount holds it here
  EXPECT_EQ("error " + std::to_string(ERROR_INSUFFICIENT_BUFFER), FsNameOf(fake.Path("a"), 5));
  EXPECT_EQ("FAT32", FsNameOf(fake.Path("a"), 6));
}

}  // namespace
}  // namespace halvo

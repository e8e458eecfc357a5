// Whether a recovery folder can change what was scanned: real images mounted
// through ntfs-3g, straight from the file and through a loop device.
#include "storage/write_reach.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/fs.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

// An ntfs-3g mount of `from` (an image file or a device) at `at`, taken down again.
class NtfsMount {
 public:
  NtfsMount(const std::string& from, const std::string& at) : at_(at) {
    mounted_ = CreateDirectories(at) == 0 &&
               test::RunCommand("ntfs-3g '" + from + "' '" + at + "' > /dev/null 2>&1") == 0;
  }
  ~NtfsMount() {
    if (mounted_) test::RunCommand("umount '" + at_ + "' > /dev/null 2>&1");
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

bool MakeNtfs(const std::string& image) {
  return test::RunCommand("truncate -s 16M '" + image + "' && mkntfs -F -q -Q '" + image + "' > /dev/null 2>&1") == 0;
}

TEST(WritesReachSource, FoldersOnAMountOfTheScannedImageOrDevice) {
  if (::geteuid() != 0 || !test::HaveTool("ntfs-3g") || !test::HaveTool("mkntfs"))
    GTEST_SKIP() << "mounting needs root, ntfs-3g and mkntfs";
  test::TempDir dir;
  const std::string scanned = dir / "scanned.img", other = dir / "other.img";
  ASSERT_TRUE(MakeNtfs(scanned));
  ASSERT_TRUE(MakeNtfs(other));
  NtfsMount direct(scanned, dir / "direct");
  NtfsMount elsewhere(other, dir / "elsewhere");
  if (!direct.mounted() || !elsewhere.mounted()) GTEST_SKIP() << "FUSE mounts refused";
  ASSERT_EQ(CreateDirectories(dir / "direct/photos"), 0);

  struct Case {
    const char* what;
    std::string folder;
    bool reaches;
  } cases[] = {
      {"beside the image, on the disk it lies on", dir / "out", false},
      {"inside a mount of the image", dir / "direct/photos", true},
      {"a folder not made yet inside that mount", dir / "direct/new/deeper", true},
      {"the mount point itself", dir / "direct", true},
      {"inside a mount of another image", dir / "elsewhere", false},
  };
  ASSERT_EQ(CreateDirectories(dir / "out"), 0);
  for (const Case& c : cases) EXPECT_EQ(WritesReachSource(c.folder, scanned), c.reaches) << c.what;
  EXPECT_FALSE(WritesReachSource(dir / "direct", dir / "missing.img"));

  // Through a loop device: for the image it reads, and for the device itself.
  test::LoopDevice loop(other);
  if (!loop.attached()) GTEST_SKIP() << loop.why_not();
  NtfsMount looped(loop.device(), dir / "looped");
  if (!looped.mounted()) GTEST_SKIP() << "ntfs-3g refused the loop device";
  EXPECT_TRUE(WritesReachSource(dir / "looped", loop.device()));
  EXPECT_FALSE(WritesReachSource(dir / "direct", loop.device()));
  test::LoopDevice loop2(scanned);
  if (!loop2.attached()) GTEST_SKIP() << loop2.why_not();
  NtfsMount looped2(loop2.device(), dir / "looped2");
  if (!looped2.mounted()) GTEST_SKIP() << "ntfs-3g refused the loop device";
  EXPECT_TRUE(WritesReachSource(dir / "looped2/x", scanned));
  EXPECT_FALSE(WritesReachSource(dir / "looped2/x", other));
}

}  // namespace
}  // namespace halvo

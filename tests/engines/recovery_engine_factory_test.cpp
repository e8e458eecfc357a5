// The engine factory: the first 16 KiB of a range choose the engine.
#include "engines/recovery_engine_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engines/fast_ext_recovery.h"
#include "engines/fast_fat_recovery.h"
#include "engines/fast_ntfs_recovery.h"
#include "engines/professional_recovery.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::Fixture;
using test::FixtureKind;
using test::TempDir;

// The engine type a case expects from a fast request; None stands for no fast engine at all.
enum class Want { None, Ntfs, Fat, Ext };

// Probes the dynamic type one class at a time. A null pointer gives None, and so does an engine of
// any other class, such as CProfessionalRecovery.
Want KindOf(const IFileRecoveryParse* e) {
  if (!e) return Want::None;
  if (dynamic_cast<const CFastNtfsRecovery*>(e)) return Want::Ntfs;
  if (dynamic_cast<const CFastFatRecovery*>(e)) return Want::Fat;
  if (dynamic_cast<const CFastExtRecovery*>(e)) return Want::Ext;
  return Want::None;
}

// Turns the value into a word so that a failed comparison prints "ntfs" rather than a number.
// Callers wrap one side in std::string, which makes EXPECT_EQ compare the text and not two
// pointers.
const char* Name(Want w) {
  switch (w) {
    case Want::None: return "none";
    case Want::Ntfs: return "ntfs";
    case Want::Fat: return "fat";
    case Want::Ext: return "ext";
  }
  return "?";
}

class EngineFactory : public ::testing::Test {
 protected:
  // Returns the path of the built image, or an empty string when the build did not succeed. A
  // missing tool is only noted in missing_, so a test must check that after its builds and before
  // it uses a path; any other failure fails the test here but lets it run on.
  std::string Build(FixtureKind kind) {
    Fixture fx;
    const std::string dir = dir_ / test::FixtureKindName(kind);
    const test::FixtureStatus st = test::BuildFixture(kind, dir, fx);
    if (st.code == test::FixtureStatus::kMissingTool) missing_ = st.message;
    EXPECT_TRUE(st.ok() || st.code == test::FixtureStatus::kMissingTool) << st.message;
    return st.ok() ? fx.image : "";
  }
  TempDir dir_;
  test::PrivateStore store_;
  // Empty while no build has lacked a tool; otherwise the message of the latest one that did, used
  // as the skip reason.
  std::string missing_;
};

TEST_F(EngineFactory, ImagesGetTheEngineOfTheirFileSystem) {
  struct Case {
    const char* what;
    std::string image;
    Want fast;
  };
  // The order matters: cases[2] is used below as the FAT32 source and cases[3] as the NTFS image,
  // so new entries belong at the end.
  std::vector<Case> cases = {
      {"FAT12", Build(FixtureKind::kFat12), Want::Fat},
      {"FAT16", Build(FixtureKind::kFat16), Want::Fat},
      {"FAT32", Build(FixtureKind::kFat32), Want::Fat},
      {"NTFS", Build(FixtureKind::kNtfs), Want::Ntfs},
      {"NTFS on 4096-byte sectors", Build(FixtureKind::kNtfsSector4K), Want::Ntfs},
      {"ext4", Build(FixtureKind::kExt4), Want::Ext},
  };
  if (!missing_.empty()) GTEST_SKIP() << "fixture needs a missing tool: " << missing_;
  // A FAT32 volume under BitLocker keeps a FAT32 boot sector with the OEM name "-FVE-FS-".
  const std::string locked = dir_ / "bitlocker.img";
  // Works on a copy, because the untouched FAT32 image is still tested as cases[2] and is cut
  // short further down.
  ASSERT_EQ(test::RunCommand("cp " + test::ShellQuote(cases[2].image) + " " + test::ShellQuote(locked)), 0);
  // The OEM name fills bytes 3 to 10 of the boot sector, so exactly eight bytes change and the
  // rest still reads as FAT32.
  test::PatchFile(locked, 3, "-FVE-FS-", 8);
  cases.push_back({"BitLocker-style FAT32", locked, Want::None});
  test::WriteFile(dir_ / "zeros.img", std::string(1 << 20, '\0'));
  cases.push_back({"all zeros", dir_ / "zeros.img", Want::None});
  // The first 8 KiB of the FAT32 volume only: its first 16 KiB cannot be read whole.
  test::WriteFile(dir_ / "short.img", test::ReadFile(cases[2].image).substr(0, 8192));
  cases.push_back({"shorter than 16 KiB", dir_ / "short.img", Want::None});
  cases.push_back({"no such file", dir_ / "missing.img", Want::None});

  for (const Case& c : cases) {
    // The last argument picks the mode: 0 asks for a fast engine, 1 for the deep one.
    auto fast = CRecoveryEngineFactory::Instance().CreateForImage(c.image, 1001, 0);
    EXPECT_EQ(Name(KindOf(fast.get())), std::string(Name(c.fast))) << c.what;
    // A deep request gives the deep engine whenever the image can be read at all,
    // whatever it holds (a region shorter than 16 KiB is still carved).
    auto deep = CRecoveryEngineFactory::Instance().CreateForImage(c.image, 1001, 1);
    EXPECT_EQ(dynamic_cast<CProfessionalRecovery*>(deep.get()) != nullptr,
              std::string(c.what) != "no such file")
        << c.what;
  }
  // The engine comes back opened on its range.
  auto ntfs = CRecoveryEngineFactory::Instance().CreateForImage(cases[3].image, 1001, 0);
  // The raw pointer only borrows the engine, so the owning ntfs must outlive it.
  auto* engine = dynamic_cast<CFastNtfsRecovery*>(ntfs.get());
  ASSERT_NE(engine, nullptr);
  EXPECT_FALSE(engine->MftRuns().empty());
}

TEST_F(EngineFactory, RangesOfADiskGetTheEngineOfTheirPartition) {
  const std::string disk = Build(FixtureKind::kMbrDisk);
  const std::string ntfs4k = Build(FixtureKind::kNtfsSector4K);
  if (!missing_.empty()) GTEST_SKIP() << "fixture needs a missing tool: " << missing_;
  // Entries are split by semicolons and map a drive number to an image; "@4096" gives drive 41 its
  // sector size.
  test::ScopedEnv map("HALVO_DRIVE_MAP", "40=" + disk + ";41=" + ntfs4k + "@4096");
  // Start and count are in sectors of the drive. On drive 40 the first partition ends at 2048 +
  // 81920 = 83968, where the second begins. Sixteen sectors of 512 bytes are 8 KiB, half of what
  // the choice needs, and the range starting at 131056 runs 16 sectors past the end.
  struct Case {
    const char* what;
    int drive;
    uint64_t start, count;
    Want fast;
  } cases[] = {
      {"the first partition", 40, 2048, 81920, Want::Fat},
      {"the second partition", 40, 83968, 40960, Want::Fat},
      {"the partition table itself", 40, 0, 131072, Want::None},
      {"a range of 16 sectors: shorter than 16 KiB", 40, 2048, 16, Want::None},
      {"a range that runs past the end of the disk", 40, 131072 - 16, 32, Want::None},
      {"a drive that does not exist", 49, 0, 100, Want::None},
      {"NTFS on a drive of 4096-byte sectors", 41, 0, 6144, Want::Ntfs},
  };
  for (const Case& c : cases) {
    auto fast = CRecoveryEngineFactory::Instance().CreateForDisk(c.drive, c.start, c.count, 7, 0);
    EXPECT_EQ(Name(KindOf(fast.get())), std::string(Name(c.fast))) << c.what;
    auto deep = CRecoveryEngineFactory::Instance().CreateForDisk(c.drive, c.start, c.count, 7, 1);
    // Only the unmapped drive 49 yields no deep engine; the short range and the one passing the
    // disk's end still do.
    EXPECT_EQ(dynamic_cast<CProfessionalRecovery*>(deep.get()) != nullptr, c.drive != 49) << c.what;
  }
  auto e = CRecoveryEngineFactory::Instance().CreateForDisk(41, 0, 6144, 7, 0);
  auto* ntfs = dynamic_cast<CFastNtfsRecovery*>(e.get());
  ASSERT_NE(ntfs, nullptr);
  // Checks the sector size twice, as the volume and as the medium report it, since both must be
  // 4096 on drive 41.
  EXPECT_EQ(ntfs->BytesPerSector(), 4096u);
  EXPECT_EQ(ntfs->MediumSectorSize(), 4096u);
  EXPECT_FALSE(ntfs->MftRuns().empty());
}

TEST_F(EngineFactory, FlushesTheMountedFileSystemOfARangeWhenThereIsOne) {
  // A source key whose volume is mounted here: its file system is synced.
  SetKeyMountPoint(77, dir_.path());
  // Drive 99 is not mapped by this test, so success has to come from the mount point registered
  // for key 77.
  EXPECT_TRUE(FlushMountedVolume(99, 0, 77));
  // Key 77 is used again below, where its mount point must no longer count.
  ClearKeyMountPoint(77);
  // An image standing in for a drive has no mounted file system: nothing to do, no failure.
  test::WriteFile(dir_ / "plain.img", std::string(1 << 16, '\0'));
  test::ScopedEnv map("HALVO_DRIVE_MAP", "42=" + (dir_ / "plain.img"));
  EXPECT_FALSE(FlushMountedVolume(42, 0, 77));
  // 128 sectors of 512 bytes cover the whole 64 KiB file, so the null result comes from the zeros
  // and not from a short range.
  EXPECT_EQ(CRecoveryEngineFactory::Instance().CreateForDisk(42, 0, 128, 77, 0), nullptr);
}

TEST_F(EngineFactory, FlushesAVolumeMountedFromTheDriveItself) {
  const std::string ext4 = Build(FixtureKind::kExt4);
  if (!missing_.empty()) GTEST_SKIP() << "fixture needs a missing tool: " << missing_;
  test::LoopDevice loop(ext4);
  // Attaching a loop device or mounting it may not be possible on the host, so either one skips
  // the test instead of failing it.
  if (!loop.attached()) GTEST_SKIP() << loop.why_not();
  const std::string mnt = dir_ / "mnt";
  ASSERT_EQ(CreateDirectories(mnt), 0);
  if (test::RunCommand("mount -o ro " + test::ShellQuote(loop.device()) + " " + test::ShellQuote(mnt) +
                       " 2> /dev/null") != 0)
    GTEST_SKIP() << "the loop device cannot be mounted here";
  // The drive maps to the loop device itself, not to the image file, so the mount made above
  // belongs to this drive.
  test::ScopedEnv map("HALVO_DRIVE_MAP", "43=" + loop.device());
  // No mount point was registered for key 0 here, so the volume must be found through the drive
  // and its start sector.
  EXPECT_TRUE(FlushMountedVolume(43, 0, 0));
  EXPECT_FALSE(FlushMountedVolume(43, 8, 0)) << "no partition of it starts at sector 8";
  auto e = CRecoveryEngineFactory::Instance().CreateForDisk(43, 0, 32768, 0, 0);
  EXPECT_NE(dynamic_cast<CFastExtRecovery*>(e.get()), nullptr);
  // Destroys the engine before the volume it reads is unmounted. The checks above use EXPECT, so
  // even when one fails the unmount is still reached.
  e.reset();
  EXPECT_EQ(test::RunCommand("umount " + test::ShellQuote(mnt)), 0);
}

}  // namespace
}  // namespace halvo

#pragma once
// Real disk images for tests, made at test time by the scripts in
// tests/fixtures with the real tools (mkfs.fat, mtools, mkntfs, ...), with the
// manifest of what was written into them and deleted from them.
//
//   TEST(Fat, FindsDeletedPhotos) {
//     TempDir dir;
//     Fixture fx;
//     HALVO_BUILD_FIXTURE(FixtureKind::kFat32, dir.path(), fx);  // skips when a tool is missing
//     ... open fx.image, compare finds with fx.DeletedFiles() and ReadFile(f.original) ...
//   }
//
// Nothing is cached: each call builds afresh (about a second).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvo::test {

enum class FixtureKind {
  kFat12,           // 1440 KiB floppy, 224 root entries, 512-byte clusters
  kFat16,           // 20 MiB, 2 KiB clusters
  kFat32,           // 40 MiB, 512-byte sectors and clusters
  kFat32Sector4K,   // about 264 MiB (sparse), 4096-byte sectors and clusters
  kNtfs,            // 24 MiB, 512-byte sectors, 4 KiB clusters, 1 KiB file records
  kNtfsSector4K,    // 24 MiB, 4096-byte sectors, 8 KiB clusters, 4 KiB file records
  kNtfsCluster64K,  // 32 MiB, 512-byte sectors, 64 KiB clusters
  kNtfsRecord4K,    // 24 MiB, 512-byte sectors, 4 KiB clusters, 4 KiB file records
  kNtfsDisk,        // 42 MiB dos-labelled disk: NTFS at 2048 (4 KiB clusters), NTFS after it (64 KiB)
  kExt4,            // 16 MiB, 4 KiB blocks, with a journal
  kMbrDisk,         // 64 MiB dos-labelled disk: FAT32 at sector 2048, FAT16 after it
  kMixedDisk,       // 67 MiB dos-labelled disk: FAT32 at 2048, NTFS after it, a 2 MiB gap at the end
  kFat32Reformat,   // 36 MiB FAT32 card, 512-byte clusters, quick-formatted over its folders
};

// The name the build script knows the kind by ("fat32", "ntfs_4k", ...).
const char* FixtureKindName(FixtureKind kind);
// Every kind, for tables of cases. Not kFat32Reformat: a formatted card shows no
// file to a file-system tool, only to the deep scan.
const std::vector<FixtureKind>& AllFixtureKinds();
// So that gtest names the kind in its messages.
void PrintTo(FixtureKind kind, std::ostream* os);

// A file system inside the image: the whole image (number 0) or a partition (1, 2).
struct FixtureVolume {
  int number = 0;
  uint64_t offset = 0;  // bytes from the start of the image
  uint64_t length = 0;  // bytes
  std::string fs;       // "fat12", "fat16", "fat32", "ntfs", "ext4"
  uint32_t sector_size = 0;
  uint32_t cluster_size = 0;  // bytes (the block size on ext4)
};

struct FixtureFolder {
  std::string image_path;  // "/DCIM/100CANON", inside its volume
  bool deleted = false;
  int volume = 0;
};

struct FixtureFile {
  std::string image_path;  // "/DCIM/100CANON/IMG_0001.JPG", inside its volume
  bool deleted = false;
  std::string original;  // absolute path of the copy of what was written
  uint64_t size = 0;
  int volume = 0;
  // "8.3" (FAT: a plain short name, no long name: a deleted one loses its first
  // character), "large", "resident" and "fragmented" (NTFS).
  std::vector<std::string> tags;

  bool HasTag(const std::string& tag) const;
};

struct Fixture {
  std::string kind;    // as FixtureKindName
  std::string folder;  // the folder it was built in
  std::string image;   // absolute path of the image
  std::vector<FixtureVolume> volumes;
  std::vector<FixtureFolder> folders;
  std::vector<FixtureFile> files;

  // nullptr when absent; volume -1 matches any volume.
  const FixtureFile* Find(const std::string& image_path, int volume = -1) const;
  std::vector<const FixtureFile*> DeletedFiles() const;
  std::vector<const FixtureFile*> LiveFiles() const;
  const FixtureVolume* Volume(int number) const;
};

struct FixtureStatus {
  enum Code { kOk, kMissingTool, kFailed };
  Code code = kFailed;
  std::string message;  // the tool that is missing, or what failed (with the build log's end)
  bool ok() const { return code == kOk; }
};

// Builds a fixture of `kind` into out_dir (made when missing; what a previous
// build left there is replaced) and reads its manifest into `out`.
FixtureStatus BuildFixture(FixtureKind kind, const std::string& out_dir, Fixture& out);

// Reads a manifest.txt; file paths in it are made absolute from its folder.
// false with a reason on a malformed line.
bool ParseFixtureManifest(const std::string& manifest_path, Fixture& out, std::string& error);

// The ntfs_tool helper the NTFS kinds need ("" when it was not built).
std::string NtfsToolPath();

}  // namespace halvo::test

// In a test body (or a void helper): builds the fixture, skips the test when a
// tool is missing, fails it when the build fails.
#define HALVO_BUILD_FIXTURE(kind, out_dir, fixture)                                      \
  do {                                                                                   \
    const ::halvo::test::FixtureStatus halvo_fixture_status_ =                           \
        ::halvo::test::BuildFixture((kind), (out_dir), (fixture));                       \
    if (halvo_fixture_status_.code == ::halvo::test::FixtureStatus::kMissingTool)        \
      GTEST_SKIP() << "fixture needs a missing tool: " << halvo_fixture_status_.message; \
    ASSERT_TRUE(halvo_fixture_status_.ok()) << halvo_fixture_status_.message;            \
  } while (0)

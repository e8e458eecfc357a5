// The test images themselves: each kind builds, its manifest tells the truth,
// and The Sleuth Kit (where installed) sees the same live and deleted files.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/support/command.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {
namespace {

// Compares the files in steps of 1 MiB, so large images never have to be in memory whole. A file
// that cannot be opened counts as different, and two empty files count as equal.
bool SameFileBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (true) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    // Different counts mean different lengths. With files of 1.5 MiB and 1 MiB the second round
    // reads 524288 bytes against 0.
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
    // A partial last chunk is compared first; the next read then yields nothing from either file,
    // which is the only way to a true result.
    if (fa.gcount() == 0) return true;
  }
}

// ---- manifest reading ----

TEST(FixtureManifest, ReadsEveryKindOfLine) {
  TempDir dir;
  // Fields are separated by tabs, so names with spaces need no quoting. A file line holds path,
  // deleted, original, size, volume and tags, with "-" for no tags.
  WriteFile(dir / "manifest.txt",
            "# comment\n"
            "kind\tmbr_disk\n"
            "image\timage.img\n"
            "volume\t1\t1048576\t41943040\tfat32\t512\t512\n"
            "dir\t/Old Videos\tyes\t1\n"
            "file\t/Old Videos/a b.avi\tyes\toriginals/p1/Old Videos/a b.avi\t17854\t1\t8.3,large\n"
            "file\t/x.txt\tno\toriginals/p1/x.txt\t3\t1\t-\n");
  Fixture fx;
  std::string error;
  ASSERT_TRUE(ParseFixtureManifest(dir / "manifest.txt", fx, error)) << error;
  EXPECT_EQ("mbr_disk", fx.kind);
  // The manifest names the image and the originals relative to its own folder; the parser turns
  // them into full paths.
  EXPECT_EQ(dir / "image.img", fx.image);
  ASSERT_EQ(1u, fx.volumes.size());
  EXPECT_EQ(1, fx.volumes[0].number);
  EXPECT_EQ(1048576u, fx.volumes[0].offset);
  EXPECT_EQ(41943040u, fx.volumes[0].length);
  EXPECT_EQ("fat32", fx.volumes[0].fs);
  ASSERT_EQ(1u, fx.folders.size());
  EXPECT_TRUE(fx.folders[0].deleted);
  ASSERT_EQ(2u, fx.files.size());
  const FixtureFile* avi = fx.Find("/Old Videos/a b.avi", 1);
  ASSERT_NE(nullptr, avi);
  EXPECT_TRUE(avi->deleted);
  EXPECT_EQ(dir / "originals/p1/Old Videos/a b.avi", avi->original);
  EXPECT_EQ(17854u, avi->size);
  EXPECT_TRUE(avi->HasTag("8.3"));
  EXPECT_TRUE(avi->HasTag("large"));
  // Tags match as a whole: "8" is only the beginning of "8.3" and must not be found.
  EXPECT_FALSE(avi->HasTag("8"));
  EXPECT_TRUE(fx.files[1].tags.empty());
  // The volume is part of the lookup, as the same path may exist on several volumes. This file is
  // on volume 1.
  EXPECT_EQ(nullptr, fx.Find("/x.txt", 0));
  EXPECT_EQ(1u, fx.DeletedFiles().size());
  EXPECT_EQ(1u, fx.LiveFiles().size());
}

TEST(FixtureManifest, RejectsMalformedLines) {
  const char* head = "kind\tfat32\nimage\timage.img\nvolume\t0\t0\t1024\tfat32\t512\t512\n";
  const char* bad[] = {
      "file\t/a\tmaybe\toriginals/a\t1\t0\t-\n",  // deleted neither yes nor no
      "file\t/a\tno\toriginals/a\t-1\t0\t-\n",    // size not a number
      "file\t/a\tno\toriginals/a\t1\t0\n",        // a field short
      "dir\t/a\tno\n",
      "volume\t0\t0\tbig\tfat32\t512\t512\n",
      "partition\t1\n",
  };
  TempDir dir;
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    WriteFile(dir / "manifest.txt", std::string(head) + line);
    Fixture fx;
    std::string error;
    EXPECT_FALSE(ParseFixtureManifest(dir / "manifest.txt", fx, error));
    EXPECT_NE(std::string::npos, error.find(":4:")) << error;
  }
  // Each line here is well formed, but a manifest with neither an image nor a volume is still
  // refused.
  WriteFile(dir / "manifest.txt", "kind\tfat32\n");
  Fixture fx;
  std::string error;
  EXPECT_FALSE(ParseFixtureManifest(dir / "manifest.txt", fx, error));
}

// ---- each kind ----

// One entry of `fls -r -p` output.
struct FlsEntry {
  // Given a leading slash, which fls leaves out, so that it compares directly with image_path.
  std::string path;
  bool deleted = false;
  std::string inode;  // the address as istat and icat take it ("91", not "91-128-2")
};

// Lists one volume by running fls and reading its text. The offset is in sectors and is left out
// when it is 0. A failing command marks the test as failed but does not stop it; whatever was
// printed is still parsed.
std::vector<FlsEntry> ListWithFls(const std::string& image, uint64_t sector_offset, bool deleted_only) {
  std::string out;
  std::string cmd = "fls -r -p";
  if (deleted_only) cmd += " -d";
  if (sector_offset) cmd += " -o " + std::to_string(sector_offset);
  cmd += " " + ShellQuote(image) + " 2>/dev/null";
  EXPECT_EQ(0, CaptureCommand(cmd, out)) << cmd;
  std::vector<FlsEntry> entries;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    // The last line may lack its newline; it then runs to the end of the output.
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    // A line such as "r/r * 91-128-2:\tdocs/a.txt" splits here into its details and its path.
    // Lines without this separator are no entries and are skipped.
    const size_t sep = line.find(":\t");
    if (sep == std::string::npos) continue;
    FlsEntry e;
    const std::string meta = line.substr(0, sep);
    e.path = "/" + line.substr(sep + 2);
    e.deleted = meta.find(" * ") != std::string::npos;
    // The address follows the last space and ends at the first dash after it, if there is one. In
    // "r/r * 91-128-2" the space is at 5 and the dash at 8, which leaves the two characters "91".
    // A FAT address has no dash and is taken to the end.
    const size_t sp = meta.rfind(' ');
    e.inode = meta.substr(sp + 1, meta.find('-', sp) == std::string::npos
                                      ? std::string::npos
                                      : meta.find('-', sp) - sp - 1);
    entries.push_back(e);
  }
  return entries;
}

// FAT keeps a plain short name in the entry alone; deleting it overwrites the
// name's first character.
bool SameName(const FixtureFile& f, const std::string& listed, bool lost_first_char) {
  if (listed == f.image_path) return true;
  // Only one character is replaced in place, so the length must still agree.
  if (!lost_first_char || listed.size() != f.image_path.size()) return false;
  // The folder part and everything after the name's first character must match exactly.
  // "/docs/_EPORT.TXT" therefore stands for "/docs/REPORT.TXT", but "/docs/_EPORT.DOC" does not.
  const size_t last = f.image_path.rfind('/') + 1;
  return listed.compare(0, last, f.image_path, 0, last) == 0 &&
         listed.compare(last + 1, std::string::npos, f.image_path, last + 1, std::string::npos) == 0;
}

// The looser name match is allowed only for a deleted file on FAT that is tagged "8.3"; elsewhere
// the full name must agree. The result points into the list and is valid only as long as the list
// is; null means not found.
const FlsEntry* FindListed(const std::vector<FlsEntry>& list, const FixtureFile& f, bool fat) {
  for (const auto& e : list)
    // NTFS leaves stale index entries of deleted names that point at record 0.
    if (e.inode != "0" && e.deleted == f.deleted && SameName(f, e.path, fat && f.deleted && f.HasTag("8.3")))
      return &e;
  return nullptr;
}

// The runs of the unnamed data stream, from istat's cluster list; -1 when resident.
int DataRuns(const std::string& image, uint64_t sector_offset, const std::string& inode) {
  std::string out;
  const std::string offset = sector_offset ? " -o " + std::to_string(sector_offset) : "";
  EXPECT_EQ(0, CaptureCommand("istat" + offset + " " + ShellQuote(image) + " " + inode + " 2>/dev/null", out));
  // 128 is the NTFS type number of the data attribute. An entry without one gives 0 runs, which is
  // neither resident nor fragmented.
  const size_t at = out.find("Type: $DATA (128-");
  if (at == std::string::npos) return 0;
  const size_t eol = out.find('\n', at);
  // Only the attribute's own line is searched, since other attributes in the listing may be
  // non-resident too.
  if (out.substr(at, eol - at).find("Non-Resident") == std::string::npos) return -1;
  int runs = 0;
  // With -2 even a first cluster of 0 starts a run; -1 would make it look like the continuation of
  // one.
  long long prev = -2;
  size_t pos = eol + 1;
  // The cluster numbers end where the next attribute's "Type:" line begins, or at the end of the
  // output.
  while (pos < out.size() && out.compare(pos, 5, "Type:") != 0) {
    size_t end = pos;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    if (end > pos) {
      const long long lcn = std::stoll(out.substr(pos, end - pos));
      // A run starts wherever a cluster does not directly follow the one before: 100 101 102 200
      // 201 gives two runs.
      if (lcn != prev + 1) ++runs;
      prev = lcn;
      pos = end;
    } else {
      ++pos;
    }
  }
  return runs;
}

class FixtureKindTest : public ::testing::TestWithParam<FixtureKind> {};

TEST_P(FixtureKindTest, ManifestMatchesTheImageAndOriginals) {
  TempDir dir;
  Fixture fx;
  HALVO_BUILD_FIXTURE(GetParam(), dir.path(), fx);
  EXPECT_EQ(FixtureKindName(GetParam()), fx.kind);
  uint64_t image_size = 0;
  ASSERT_EQ(0, GetFileSize(fx.image, image_size)) << fx.image;
  ASSERT_FALSE(fx.volumes.empty());
  for (const FixtureVolume& v : fx.volumes) {
    SCOPED_TRACE("volume " + std::to_string(v.number));
    EXPECT_LE(v.offset + v.length, image_size);
    // The Sleuth Kit test divides the offset by 512 to get sectors, so a remainder would point its
    // tools at the wrong place.
    EXPECT_EQ(0u, v.offset % 512);
    EXPECT_TRUE(v.sector_size == 512 || v.sector_size == 4096);
    // Each volume starts with its own file system's signature.
    if (v.fs == "ntfs") {
      EXPECT_EQ("NTFS    ", test::ReadFileRange(fx.image, v.offset + 3, 8));
    } else if (v.fs == "ext4") {
      // The ext4 superblock starts 1024 bytes into the volume and has its magic number 0xEF53 at
      // byte 56, stored low byte first.
      EXPECT_EQ(std::string("\x53\xEF", 2), test::ReadFileRange(fx.image, v.offset + 1024 + 56, 2));
    } else {
      EXPECT_EQ(std::string("\x55\xAA", 2), test::ReadFileRange(fx.image, v.offset + 510, 2));
      // The type text sits further back in a FAT32 boot sector, because FAT32 has more fields
      // before it than FAT12 and FAT16.
      const uint64_t type_at = v.fs == "fat32" ? 82 : 54;
      std::string type = v.fs;
      for (auto& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(type, test::ReadFileRange(fx.image, v.offset + type_at, 5));
      // Bytes 11 and 12 hold the sector size, low byte first: 512 is stored as 00 02. The casts
      // keep a byte above 127 from turning negative where char is signed.
      EXPECT_EQ(v.sector_size, static_cast<uint8_t>(test::ReadFileRange(fx.image, v.offset + 11, 1)[0]) |
                                   static_cast<uint8_t>(test::ReadFileRange(fx.image, v.offset + 12, 1)[0]) << 8);
    }
  }
  ASSERT_FALSE(fx.DeletedFiles().empty());
  ASSERT_FALSE(fx.LiveFiles().empty());
  // Keyed by volume and path together, so a folder on one volume cannot vouch for a file on
  // another.
  std::set<std::pair<int, std::string>> folders;
  for (const auto& d : fx.folders) folders.insert({d.volume, d.image_path});
  uint64_t total = 0;
  for (const FixtureFile& f : fx.files) {
    SCOPED_TRACE(f.image_path);
    EXPECT_NE(nullptr, fx.Volume(f.volume));
    uint64_t size = 0;
    ASSERT_EQ(0, GetFileSize(f.original, size));
    EXPECT_EQ(f.size, size);
    EXPECT_GT(f.size, 0u);
    total += f.size;
    // For a file in the root, such as "/x.txt", the parent comes out empty, and no folder line is
    // expected.
    const std::string parent = f.image_path.substr(0, f.image_path.rfind('/'));
    if (!parent.empty()) {
      EXPECT_TRUE(folders.count({f.volume, parent})) << "folder not listed";
    }
    for (const auto& d : fx.folders) {
      // The added slash keeps "/Old" from claiming files in "/Old Videos". Searching backwards
      // from position 0 makes rfind a plain prefix test.
      if (d.deleted && d.volume == f.volume && f.image_path.rfind(d.image_path + "/", 0) == 0) {
        EXPECT_TRUE(f.deleted) << "a file in a deleted folder is deleted";
      }
    }
  }
  EXPECT_LT(total, image_size);
}

TEST_P(FixtureKindTest, SleuthKitSeesLiveAndDeletedFiles) {
  if (!HaveTool("fls") || !HaveTool("icat") || !HaveTool("istat"))
    GTEST_SKIP() << "needs sleuthkit (fls, icat, istat)";
  TempDir dir;
  Fixture fx;
  HALVO_BUILD_FIXTURE(GetParam(), dir.path(), fx);
  for (const FixtureVolume& v : fx.volumes) {
    SCOPED_TRACE("volume " + std::to_string(v.number));
    const uint64_t sector_offset = v.offset / 512;
    const bool fat = v.fs.rfind("fat", 0) == 0;
    // Live files are looked up in the full listing, deleted ones in the listing that fls limits to
    // deleted entries. Both lists stay alive for the whole loop because FindListed returns
    // pointers into them.
    const std::vector<FlsEntry> all = ListWithFls(fx.image, sector_offset, false);
    const std::vector<FlsEntry> deleted = ListWithFls(fx.image, sector_offset, true);
    for (const FixtureFile& f : fx.files) {
      if (f.volume != v.number) continue;
      SCOPED_TRACE(f.image_path);
      const FlsEntry* e = FindListed(f.deleted ? deleted : all, f, fat);
      ASSERT_NE(nullptr, e) << (f.deleted ? "deleted file not listed by fls -d" : "not listed");
      // Nothing was written after the deletes: a deleted file's data is intact
      // (ext4 forgets where it was, so only FAT and NTFS are read back).
      if (v.fs != "ext4") {
        const std::string out = dir / "icat.out";
        // Deleting on FAT frees the file's cluster chain, so icat needs its recovery mode, -r, to
        // get the contents back.
        std::string cmd = "icat -r";
        if (sector_offset) cmd += " -o " + std::to_string(sector_offset);
        cmd += " " + ShellQuote(fx.image) + " " + e->inode + " > " + ShellQuote(out);
        // The shell empties the output file on each run, so one name serves all files without
        // leftovers from a longer one.
        ASSERT_EQ(0, RunCommand(cmd)) << cmd;
        EXPECT_TRUE(SameFileBytes(out, f.original)) << "contents differ from the original";
      }
      if (v.fs == "ntfs") {
        const int runs = DataRuns(fx.image, sector_offset, e->inode);
        // Each tag is checked both ways: a tagged file must have the property, and an untagged one
        // must not. A file in exactly one run carries neither tag.
        EXPECT_EQ(f.HasTag("resident"), runs == -1) << runs;
        EXPECT_EQ(f.HasTag("fragmented"), runs > 1) << runs;
      }
    }
  }
}

TEST_P(FixtureKindTest, RebuildsByteForByte) {
  const FixtureKind kind = GetParam();
  const std::string name = FixtureKindName(kind);
  if ((name.rfind("ntfs", 0) == 0 || name == "ext4") && !HaveTool("faketime"))
    GTEST_SKIP() << "ntfs-3g and e2fsprogs read the clock: needs faketime";
  // Building in two different folders also shows whether a build path has found its way into the
  // image.
  TempDir a, b;
  Fixture fa, fb;
  HALVO_BUILD_FIXTURE(kind, a.path(), fa);
  HALVO_BUILD_FIXTURE(kind, b.path(), fb);
  EXPECT_TRUE(SameFileBytes(fa.image, fb.image));
  // The manifests can agree although the folders differ, because the paths in them are relative.
  EXPECT_EQ(ReadFile(a / "manifest.txt"), ReadFile(b / "manifest.txt"));
}

// Each kind runs every test above under its own name. GoogleTest accepts only letters, digits and
// underscores there, so FixtureKindName must keep to those.
INSTANTIATE_TEST_SUITE_P(Kinds, FixtureKindTest, ::testing::ValuesIn(AllFixtureKinds()),
                         [](const ::testing::TestParamInfo<FixtureKind>& info) {
                           return std::string(FixtureKindName(info.param));
                         });

}  // namespace
}  // namespace halvo::test

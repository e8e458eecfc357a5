// The free space of volumes that are not mounted, against what mtools and
// ntfs-3g's own tools read from the same images.
#include "storage/free_space.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tests/support/command.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::ShellQuote;

// The first number of the line holding `key`, its digits run together (mdir
// writes "20 768 768 bytes free").
uint64_t NumberOnLine(const std::string& text, const std::string& key, bool before) {
  size_t at = text.find(key);
  // 0 stands for a key or number not found; the tests assert that what they derive from it is
  // above zero.
  if (at == std::string::npos) return 0;
  size_t line = text.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  std::string part = before ? text.substr(line, at - line) : text.substr(at + key.size());
  if (!before) part = part.substr(0, part.find('\n'));
  else part = part.substr(0, part.find_last_of("0123456789") + 1);
  std::string digits;
  // Spaces inside the number are skipped, so 20 768 768 gives 20768768. Other characters are
  // passed over before the first digit and end the number after it.
  for (char c : part) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    else if (!digits.empty() && c != ' ') break;
  }
  return digits.empty() ? 0 : std::stoull(digits);
}

// Treats everything from offset to the end of the file as the volume. The offset must not exceed
// the file size, or the unsigned difference wraps. free_bytes keeps its value when the open fails.
bool Measure(const std::string& path, uint64_t offset, uint64_t& free_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const uint64_t size = static_cast<uint64_t>(::lseek(fd, 0, SEEK_END));
  bool ok = MeasureFreeBytes(fd, offset, size - offset, free_bytes);
  ::close(fd);
  return ok;
}

TEST(FreeSpace, FatVolumesCountTheirFreeClusters) {
  for (const char* tool : {"mkfs.fat", "mcopy", "mdir"})
    if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  test::TempDir dir;
  const std::string file = dir / "photo.jpg";
  // Takes up clusters, 586 of 512 bytes or 147 of 2048, so the answer for an empty volume would
  // not match.
  test::WriteFile(file, std::string(300000, 'p'));
  // The sizes suit the type asked for: 20480 KiB in 2 KiB clusters is about 10,000, within FAT16's
  // range, and 40960 KiB in 512-byte clusters is about 80,000, above the 65,525 where FAT32
  // begins.
  struct Case {
    const char* what;
    const char* format;  // mkfs.fat options and size in KiB
    bool forget_info;    // FAT32: the information sector says "unknown"
  } cases[] = {
      {"FAT12", "-F 12 -C IMG 1440", false},
      {"FAT16", "-F 16 -s 4 -C IMG 20480", false},
      {"FAT32 with its information sector", "-F 32 -s 1 -C IMG 40960", false},
      {"FAT32 counted from the table", "-F 32 -s 1 -C IMG 40960", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string img = dir / "v.img";
    std::string format = c.format;
    format.replace(format.find("IMG"), 3, ShellQuote(img));
    // The cases share one path and mkfs.fat -C refuses an existing file, hence the rm.
    ASSERT_EQ(0, test::RunCommand("rm -f " + ShellQuote(img) + " && mkfs.fat " + format + " >/dev/null"));
    ASSERT_EQ(0, test::RunCommand("mcopy -i " + ShellQuote(img) + " " + ShellQuote(file) + " ::/a.jpg"));
    // Comes after mcopy, the last write to the volume, so nothing puts a count back. Sector 1
    // starts at 512, and 512 + 488 = 1000; notrunc keeps the rest of the image.
    if (c.forget_info)  // free count at byte 488 of sector 1
      ASSERT_EQ(0, test::RunCommand("printf '\\377\\377\\377\\377' | dd of=" + ShellQuote(img) +
                                    " bs=1 seek=1000 conv=notrunc status=none"));
    std::string listing;
    ASSERT_EQ(0, test::CaptureCommand("mdir -i " + ShellQuote(img) + " ::/", listing));
    const uint64_t want = NumberOnLine(listing, "bytes free", true);
    ASSERT_GT(want, 0u) << listing;
    uint64_t got = 0;
    ASSERT_TRUE(Measure(img, 0, got));
    EXPECT_EQ(got, want);
  }
}

TEST(FreeSpace, NtfsVolumeCountsItsClusterBitmap) {
  for (const char* tool : {"mkntfs", "ntfscp", "ntfsinfo"})
    if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  test::TempDir dir;
  const std::string img = dir / "n.img", file = dir / "a.jpg";
  test::WriteFile(file, std::string(500000, 'a'));
  ASSERT_EQ(0, test::RunCommand("truncate -s 16M " + ShellQuote(img) + " && mkntfs -F -q -Q " + ShellQuote(img) +
                                " >/dev/null 2>&1 && ntfscp -q " + ShellQuote(img) + " " + ShellQuote(file) +
                                " a.jpg"));
  std::string info;
  ASSERT_EQ(0, test::CaptureCommand("ntfsinfo -m " + ShellQuote(img) + " 2>/dev/null", info));
  // Free clusters and cluster size are reported apart, and their product is the byte count wanted:
  // 1000 clusters of 4096 bytes are 4,096,000.
  const uint64_t clusters = NumberOnLine(info, "Free Clusters:", false);
  const uint64_t cluster = NumberOnLine(info, "Cluster Size:", false);
  // Either label not being found makes the product 0, which stops the test here instead of
  // comparing against a false figure.
  ASSERT_GT(clusters * cluster, 0u) << info;
  uint64_t got = 0;
  ASSERT_TRUE(Measure(img, 0, got));
  EXPECT_EQ(got, clusters * cluster);
}

// Free space is only claimed where the volume's own records tell it.
TEST(FreeSpace, UnknownWhereTheRecordsAreMissingOrDoNotAddUp) {
  test::TempDir dir;
  const std::string blank = dir / "blank.img";
  test::WriteFile(blank, std::string(1 << 20, '\0'));
  // A nonzero start value shows that a failed measurement leaves the output alone.
  uint64_t got = 7;
  EXPECT_FALSE(Measure(blank, 0, got));
  EXPECT_EQ(got, 7u);
  // The blank image needs no tool, so it has been checked before a missing mkntfs skips the rest.
  if (!test::HaveTool("mkntfs")) GTEST_SKIP() << "mkntfs missing";
  const std::string img = dir / "n.img";
  ASSERT_EQ(0, test::RunCommand("truncate -s 16M " + ShellQuote(img) + " && mkntfs -F -q -Q " + ShellQuote(img) +
                                " >/dev/null 2>&1"));
  // A boot sector claiming more sectors than the image holds.
  ASSERT_EQ(0, test::RunCommand("printf '\\377\\377\\377\\000' | dd of=" + ShellQuote(img) +
                                " bs=1 seek=40 conv=notrunc status=none"));
  // The bytes FF FF FF 00 at 40, low byte first, claim 16,777,215 sectors, while 16 MiB holds
  // 32,768 of 512 bytes.
  EXPECT_FALSE(Measure(img, 0, got));
  EXPECT_FALSE(MeasureFreeBytes(-1, 0, 1 << 20, got));
}

}  // namespace
}  // namespace halvo

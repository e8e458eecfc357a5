/*
 * Turns raw FAT bytes into numbers, names and times, and judges whether bytes look like directory
 * data at all. A boot sector becomes a geometry, the geometry plus a start sector becomes a
 * volume, and one cluster rule then maps clusters to sectors for volumes and for found records
 * alike. Directory bytes are copied into an entry before names and dates are taken from it, while
 * the plausibility tests mostly read the bytes in place and convert dates late. The long-name
 * collector is the only part that keeps state: it is reset, fed pieces in disk order, asked
 * whether the run is whole, and only then read. A date that cannot be converted becomes 0, and the
 * tests rely on that value.
 */
#include "engines/core/fat_structures.h"

#include <cstring>
#include <limits>

#include "common/text.h"
#include "engines/core/boot_sector.h"
#include "engines/core/le_bytes.h"
#include "platform/filetime.h"

namespace halvo {

// ---- Volume geometry ----------------------------------------------------------

bool ReadFatGeometry(const uint8_t* b, size_t length, FatGeometry& out) {
  // Values go into a local first, so out stays untouched on every false return.
  if (!b || length < kBootSectorBytes) return false;
  FatGeometry g{};
  g.BytesPerSector = LoadLe16(b + 11);
  g.SectorsPerCluster = b[13];
  g.ReservedSectors = LoadLe16(b + 14);
  g.NumberOfFats = b[16];
  g.RootEntries = LoadLe16(b + 17);
  g.TotalSectors = LoadLe16(b + 19) != 0 ? LoadLe16(b + 19) : LoadLe32(b + 32);
  // This text alone selects the FAT32 layout; the table size, the root region and the root folder
  // below all follow from it.
  g.IsFat32 = BytesEqual(b + 82, "FAT32   ", 8);
  g.SectorsPerFat = g.IsFat32 ? LoadLe32(b + 36) : LoadLe16(b + 22);
  if (!IsSupportedSectorSize(g.BytesPerSector) || !IsValidSectorsPerCluster(g.SectorsPerCluster))
    return false;
  g.FatStart = g.ReservedSectors;
  // The fixed root region is as long as its entries need: 32 sectors for FAT16's
  // usual 512 entries, 14 for a floppy's 224; none on FAT32.
  g.RootSectors =
      g.IsFat32 ? 0 : (g.RootEntries * 32u + g.BytesPerSector - 1) / g.BytesPerSector;
  // Summed in 64 bits because up to 255 tables times a 32-bit table size can exceed 32 bits. A
  // floppy with 1 reserved sector, 2 tables of 9 and 14 root sectors gives 1 + 18 + 14 = 33.
  const uint64_t data_start = static_cast<uint64_t>(g.ReservedSectors) +
                              static_cast<uint64_t>(g.NumberOfFats) * g.SectorsPerFat +
                              g.RootSectors;
  // Refusing a start past the end also keeps the subtraction for the cluster count from wrapping.
  // A start equal to the total passes and gives 0 clusters.
  if (data_start > std::numeric_limits<uint32_t>::max() || data_start > g.TotalSectors)
    return false;
  g.DataStart = static_cast<uint32_t>(data_start);
  g.RootFolderId = g.IsFat32 ? LoadLe32(b + 44) : 0;
  g.ClusterBytes = g.SectorsPerCluster * g.BytesPerSector;
  // A partial cluster at the end is dropped. The floppy above, with 2880 sectors of one per
  // cluster, has 2880 - 33 = 2847 clusters.
  const uint64_t clusters = (g.TotalSectors - data_start) / g.SectorsPerCluster;
  g.ClusterCount = clusters > std::numeric_limits<uint32_t>::max()
                       ? std::numeric_limits<uint32_t>::max()
                       : static_cast<uint32_t>(clusters);
  out = g;
  return true;
}

// DataStart stays relative to the volume; FatClusterToSector adds volume_start later, so both must
// count sectors of the same size.
FatVolumeInfo MakeFatVolumeInfo(const FatGeometry& g, uint64_t volume_start) {
  FatVolumeInfo v{};
  v.SectorsPerCluster = g.SectorsPerCluster;
  v.DataStart = g.DataStart;
  v.VolumeStart = volume_start;
  v.RootSectors = g.IsFat32 ? 0 : g.RootSectors;
  return v;
}

// With VolumeStart 63, DataStart 33, one sector per cluster and 14 root sectors, data begins at
// 96: cluster 5 gives 96 + 3 = 99 and cluster 0 gives 96 - 14 = 82. The sector is written only on
// success.
bool FatClusterToSector(const FatVolumeInfo& v, uint32_t cluster, uint64_t& sector) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  if (v.VolumeStart > max - v.DataStart) return false;
  const uint64_t data = v.VolumeStart + v.DataStart;
  // Handled before the cluster size is looked at, so the root region can be found even when
  // SectorsPerCluster is 0.
  if (cluster == 0) {
    if (data < v.RootSectors) return false;
    sector = data - v.RootSectors;
    return true;
  }
  // Cluster 1 must go here, since cluster - 2 below would wrap to a huge unsigned number.
  if (cluster == 1 || v.SectorsPerCluster == 0) return false;
  // Two 32-bit factors cannot overflow 64 bits, so only the addition after this needs a check.
  const uint64_t offset = static_cast<uint64_t>(cluster - 2) * v.SectorsPerCluster;
  if (data > max - offset) return false;
  sector = data + offset;
  return true;
}

bool ConvertSectors(uint64_t sectors, uint32_t from_size, uint32_t to_size, uint64_t& out) {
  if (from_size == 0 || to_size == 0) return false;
  // The byte count can pass 64 bits even when the result fits, hence the 128-bit product. For
  // example, 100 sectors of 512 bytes are 51200 bytes, or 12 whole sectors of 4096.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(sectors) * from_size;
  const unsigned __int128 result = bytes / to_size;
  if (result > std::numeric_limits<uint64_t>::max()) return false;
  out = static_cast<uint64_t>(result);
  return true;
}

bool FatRecordClusterSector(const FoundFileRecord& r, uint32_t medium_sector_size,
                            uint32_t read_sector_size, uint32_t root_sectors, uint32_t cluster,
                            uint64_t& sector) {
  // The sign is tested before the casts, as a negative ClusterSize would turn into a large
  // unsigned one. A cluster must also be a whole number of read sectors, or the division below
  // would lose part of it.
  if (medium_sector_size == 0 || read_sector_size == 0 || r.ClusterSize <= 0 ||
      static_cast<uint32_t>(r.ClusterSize) % read_sector_size != 0)
    return false;
  uint64_t base = 0;
  if (__builtin_add_overflow(r.VolumeStartSector, r.DataAreaSector, &base)) return false;
  const unsigned __int128 bytes = static_cast<unsigned __int128>(base) * medium_sector_size;
  // ConvertSectors rounds down, so an uneven start has to be refused first. From 512 to 4096
  // bytes, base 96 becomes 12, but base 100 leaves 2048 bytes over and fails.
  if (bytes % read_sector_size != 0) return false;
  uint64_t data = 0;
  if (!ConvertSectors(base, medium_sector_size, read_sector_size, data)) return false;
  FatVolumeInfo v{};
  v.SectorsPerCluster = static_cast<uint32_t>(r.ClusterSize) / read_sector_size;
  // The converted base already includes the volume start, so VolumeStart is set to 0 to avoid
  // counting it twice. root_sectors is used unconverted and must already be in read sectors.
  v.DataStart = data;
  v.VolumeStart = 0;
  v.RootSectors = root_sectors;
  return FatClusterToSector(v, cluster, sector);
}

bool FatSectorToCluster(const FatVolumeInfo& v, uint64_t sector, uint32_t& cluster) {
  if (v.SectorsPerCluster == 0) return false;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  if (v.VolumeStart > max - v.DataStart) return false;
  const uint64_t data = v.VolumeStart + v.DataStart;
  if (sector < data) return false;
  // The inverse of FatClusterToSector for clusters from 2 up; sectors inside a cluster round down
  // to it. With data at 96 and 4 sectors per cluster, sector 103 gives 7 / 4 + 2 = 3. The volume
  // carries no end, so a sector past it still gets a number.
  const uint64_t c = (sector - data) / v.SectorsPerCluster + 2;
  if (c > std::numeric_limits<uint32_t>::max()) return false;
  cluster = static_cast<uint32_t>(c);
  return true;
}

// ---- Directory entries --------------------------------------------------------

FatDirEntry LoadFatDirEntry(const uint8_t* bytes) {
  FatDirEntry e;
  // No bytes are swapped, so the 16-bit and 32-bit fields read correctly on a little-endian
  // machine.
  std::memcpy(&e, bytes, sizeof e);
  return e;
}

void TrimTrailingBlanks(char* buffer, int32_t length) {
  if (!buffer) return;
  // Stops at the first byte that is not a blank, a zero byte included. A buffer without trailing
  // blanks gets no terminator, and a length of 0 or less changes nothing.
  for (int32_t i = length - 1; i >= 0 && buffer[i] == ' '; --i) buffer[i] = '\0';
}

void LowerAscii(char* text) {
  if (!text) return;
  // Runs to the terminating zero, so the text must have one.
  for (; *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

char32_t Cp437ToUnicode(uint8_t byte) {
  static const char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  // Each table value is one 16-bit unit, which lets AppendCp437 narrow the result without loss.
  return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

namespace {

void AppendCp437(std::u16string& out, uint8_t byte) {
  char32_t c = Cp437ToUnicode(byte);
  // Only A-Z change; letters from the upper half of the code page keep their case.
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  out.push_back(static_cast<char16_t>(c));
}

// Length of a blank-padded field, cut at an embedded NUL as a C string would be.
size_t TrimmedLength(const uint8_t* field, size_t size) {
  // The cut at NUL comes first, then the blanks before it go: "AB", a blank, a NUL and "CD" give
  // 2.
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return n;
}

}  // namespace

// "README  " with "TXT" gives "readme.txt", and the same entry deleted gives "!eadme.txt". A
// folder's extension bytes are ignored.
std::string FatShortName(const FatDirEntry& e, bool is_folder) {
  std::u16string name;
  const size_t n = TrimmedLength(e.Name, 8);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = e.Name[i];
    // Tested before the 0x05 substitution, so a live name that really starts with 0xE5 does not
    // turn into "!".
    if (i == 0 && b == kFatEntryDeleted) {
      name.push_back(u'!');
      continue;
    }
    if (i == 0 && b == kFatEntryKanjiE5) b = 0xE5;
    AppendCp437(name, b);
  }
  if (!is_folder && e.Extension[0] != ' ') {
    const size_t x = TrimmedLength(e.Extension, 3);
    // An extension that starts with a NUL has length 0 and adds no dot.
    if (x > 0) {
      name.push_back(u'.');
      for (size_t i = 0; i < x; ++i) AppendCp437(name, e.Extension[i]);
    }
  }
  return WideToAnsi(name);
}

void FatLongName::Reset() {
  // Clears the extra unit behind the capacity as well, so the buffer always ends in a zero.
  std::memset(units_, 0, sizeof units_);
  position_ = kCapacity;
  whole_ = true;
  next_ordinal_ = -1;
  checksum_ = 0;
}

bool FatLongName::AddPiece(const uint8_t* piece) {
  static_assert(kFatMaxLongNamePieces * kUnitsPerPiece <= kCapacity);
  // Twenty pieces of 13 units fill the 260 exactly, so a twenty-first is refused before it could
  // write in front of the buffer.
  if (!piece || position_ - kUnitsPerPiece < kCapacity - kFatMaxLongNamePieces * kUnitsPerPiece)
    return false;
  // Must be read before position_ moves, since a full position is what marks the start of a run.
  const bool first = position_ == kCapacity;
  if (first) checksum_ = piece[13];
  // A break in the run only clears whole_; the piece is still stored and the call still succeeds.
  // HasName refuses the name afterwards.
  if (piece[13] != checksum_) whole_ = false;
  if (piece[0] != kFatEntryDeleted) {
    const bool marked_last = (piece[0] & 0x40) != 0;
    const int ordinal = piece[0] & 0x1F;
    // The first piece must carry the 0x40 mark and later ones must not. For first bytes 0x42 and
    // 0x01, the ordinals are 2 then 1, and next_ordinal_ ends at 0, which HasName accepts.
    if (marked_last != first || (next_ordinal_ >= 0 && ordinal != next_ordinal_)) whole_ = false;
    next_ordinal_ = ordinal - 1;
  } else if (next_ordinal_ > 0) {
    --next_ordinal_;  // taken to be the piece expected here
  }
  position_ -= kUnitsPerPiece;
  char16_t* out = units_ + position_;
  // The units sit in three groups; the gaps skip the attribute, type and checksum bytes (11 to 13)
  // and the cluster word (26 and 27).
  static const int kOffsets[kUnitsPerPiece] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (int i = 0; i < kUnitsPerPiece; ++i) out[i] = LoadLe16(piece + kOffsets[i]);
  return true;
}

// A next_ordinal_ above 0 means that the pieces holding the start of the name never came.
bool FatLongName::HasName() const {
  // A deleted first piece leaves the ordinals unknown (-1) unless a live one followed.
  return position_ < kCapacity && units_[position_] != 0 && whole_ && next_ordinal_ <= 0;
}

std::string FatLongName::ToUtf8() const {
  // The capacity bound matters for a name of exactly 13 units, whose single piece has no room for
  // a zero unit. whole_ is not looked at here, so HasName has to be asked first.
  size_t n = 0;
  while (position_ + static_cast<int>(n) < kCapacity && units_[position_ + n] != 0) ++n;
  return WideToAnsi(std::u16string_view(units_ + position_, n));
}

// ---- FAT dates ---------------------------------------------------------------

namespace {

// Date 0x5A21 splits into 45, 1 and 1, which is 2025-01-01; time 0x6C2F splits into 13, 33 and 15,
// which is 13:33:30.
bool FatFieldsToFileTime(uint16_t date, uint16_t time, int extra_seconds, int milliseconds,
                         FileTime& out) {
  CalendarTime c;
  c.year = 1980 + (date >> 9);
  c.month = (date >> 5) & 0x0F;
  c.day = date & 0x1F;
  c.hour = time >> 11;
  c.minute = (time >> 5) & 0x3F;
  c.second = 2 * (time & 0x1F) + extra_seconds;
  c.millisecond = milliseconds;
  uint64_t ft = 0;
  if (!CalendarToFileTime(c, ft)) {
    // Callers that ignore the result, such as EntryTimes, depend on this 0.
    out = 0;
    return false;
  }
  out = ft;
  return true;
}

}  // namespace

bool FatCreateTimeToFileTime(const FatDirEntry& e, FileTime& out) {
  // The count covers up to two seconds, filling in what the 2-second time field cannot hold: 137
  // becomes 1 second and 370 milliseconds.
  const int v = e.CreateTimeTenth;
  return FatFieldsToFileTime(e.CreateDate, e.CreateTime, v / 100, (v % 100) * 10, out);
}

bool FatAccessDateToFileTime(const FatDirEntry& e, FileTime& out) {
  return FatFieldsToFileTime(e.AccessDate, 0, 0, 0, out);
}

bool FatWriteTimeToFileTime(const FatDirEntry& e, FileTime& out) {
  return FatFieldsToFileTime(e.WriteDate, e.WriteTime, 0, 0, out);
}

// ---- Plausibility tests -------------------------------------------------------

int IsInvalidShortName(const uint8_t* name11) {
  // The answer is inverted, 1 meaning unusable, and a null pointer counts as unusable.
  if (!name11) return 1;
  for (int i = 0; i < 11; ++i) {
    const uint8_t c = name11[i];
    // Blanks and bytes from 0x80 up pass, so neither padding nor the deleted mark fails a name.
    if (c < 0x20 || (c >= 'a' && c <= 'z')) return 1;
    if (std::strchr("\\/:*?\"<>|.", c)) return 1;  // c is not 0 here
  }
  return 0;
}

uint8_t LfnChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  if (!name11) return 0;
  // Rotates the 8-bit sum right by one, then adds the next byte modulo 256. After "A" the sum is
  // 0x41; for "B" it rotates to 0xA0 and becomes 0xE2.
  for (int i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + name11[i]);
  return sum;
}

bool DeletedEntryChecksum(const uint8_t* name11, char16_t first_character, uint8_t& checksum) {
  if (!name11 || first_character <= 0x20 || first_character >= 0x7F) return false;
  uint8_t name[11];
  // Works on a copy, so the caller's entry keeps its deleted mark.
  std::memcpy(name, name11, sizeof name);
  name[0] = static_cast<uint8_t>(first_character >= 'a' && first_character <= 'z'
                                     ? first_character - 'a' + 'A'
                                     : first_character);
  // Catches a first character such as "*" as well as damage in the other ten bytes. checksum is
  // written only after this.
  if (IsInvalidShortName(name)) return false;
  checksum = LfnChecksum(name);
  return true;
}

namespace {

// A failed conversion gives 0, which lies below the window and is refused with no test of its own.
bool InEntryWindow(FileTime t) { return t >= kFatEntryTimeMin && t <= kFatEntryTimeMax; }

void EntryTimes(const FatDirEntry& e, FileTime (&t)[3]) {
  FatCreateTimeToFileTime(e, t[0]);
  FatAccessDateToFileTime(e, t[1]);
  FatWriteTimeToFileTime(e, t[2]);
}

}  // namespace

int IsDotDotPair(const uint8_t* p, size_t length) {
  if (!p || length < 2 * kFatDirEntrySize) return 0;
  // The bytes first: nearly every sector of a sweep fails at its first byte.
  if (p[0] != '.' || !(p[11] & kFatAttrDirectory) || LoadLe32(p + 28) != 0) return 0;
  // The same fields one entry later: 43 is 32 + 11, the attributes, and 60 is 32 + 28, the size.
  if (p[32] != '.' || p[33] != '.' || !(p[43] & kFatAttrDirectory) || LoadLe32(p + 60) != 0)
    return 0;
  const FatDirEntry a = LoadFatDirEntry(p), b = LoadFatDirEntry(p + kFatDirEntrySize);
  FileTime dot[3], dotdot[3];
  EntryTimes(a, dot);
  EntryTimes(b, dotdot);
  // Dates that could not be converted are 0 on both sides and count as equal, so a pair with unset
  // dates can pass.
  return dot[0] == dotdot[0] && dot[1] == dotdot[1] && dot[2] == dotdot[2];
}

namespace {

// Whether a FAT date's year can lie in the entry time window (1990 to 2050): the
// test that spares most entries of random data the calendar conversions.
bool YearMayBeInWindow(uint16_t date) {
  const int year = 1980 + (date >> 9);
  // Coarser than the real window: all of 2050 passes here, while InEntryWindow accepts only its
  // first instant.
  return year >= 1990 && year <= 2050;
}

}  // namespace

// The rules are checked cheapest first (the attribute byte, then sizes and cluster
// words, the name, the times last): every rule must hold, so the order changes
// no verdict, only how soon data that is no entry is refused.
int IsValidFatDirEntry(const uint8_t* entry, bool next_available) {
  if (!entry) return 0;
  const uint8_t first = entry[0];
  // Must come before the name test, which refuses dots and would fail every "." entry.
  if (first == '.' && next_available && IsDotDotPair(entry, 2 * kFatDirEntrySize)) return 1;
  const uint8_t attr = entry[11];
  if (attr & 0xC0) return 0;
  const bool long_piece = attr == kFatAttrLongName;
  const bool label = attr == kFatAttrVolumeLabel;
  const bool folder = (attr & kFatAttrDirectory) != 0;
  // The label bit is accepted only as exactly 0x08 or within exactly 0x0F; 0x28, for example, is
  // refused.
  if (!label && !long_piece && (attr & kFatAttrVolumeLabel)) return 0;
  if (folder && (attr & kFatAttrReadOnly)) return 0;
  // A file whose archive bit was cleared (by a backup, attrib -a or mattrib -a, or a
  // camera that never sets it) is still a file: only read-only, hidden and system remain.
  if (!label && !long_piece && !(attr & (kFatAttrDirectory | kFatAttrArchive)) &&
      (attr & ~(kFatAttrReadOnly | kFatAttrHidden | kFatAttrSystem)) != 0)
    return 0;
  const bool deleted = first == kFatEntryDeleted;
  const uint32_t size = LoadLe32(entry + 28);
  const uint16_t hi = LoadLe16(entry + 20), lo = LoadLe16(entry + 26);
  // An empty file owns no cluster. In a long-name piece these offsets hold name units; a
  // terminator in the second-last unit is followed by 0xFFFF padding, so size reads 0xFFFF0000 and
  // the rule does not strike.
  if (size == 0 && !folder && (hi != 0 || lo != 0)) return 0;
  if (label && (size != 0 || hi != 0 || lo != 0)) return 0;
  if (folder && !deleted && size != 0) return 0;
  if (long_piece) {
    if (lo != 0) return 0;
    // Without the 0x40 mark the first byte is the ordinal: 0x43 gives 3 and passes, 0x55 gives 21
    // and fails. A deleted piece has lost its ordinal and is exempt.
    return deleted || (first & ~0x40) <= kFatMaxLongNamePieces ? 1 : 0;
  }
  if (!label && IsInvalidShortName(entry)) return 0;
  // Deleted entries and folders skip the time window. Live files and labels need all three dates,
  // and a zero date reads as 1980 and fails.
  if (!deleted && !folder) {
    if (!YearMayBeInWindow(LoadLe16(entry + 16)) || !YearMayBeInWindow(LoadLe16(entry + 18)) ||
        !YearMayBeInWindow(LoadLe16(entry + 24)))
      return 0;
    FileTime t[3];
    EntryTimes(LoadFatDirEntry(entry), t);
    for (FileTime v : t)
      if (!InEntryWindow(v)) return 0;
  }
  return 1;
}

namespace {

// Blanks may only pad the end of a field.
bool BlanksOnlyTrailing(const uint8_t* field, int size) {
  // "AB  " passes and "A B " fails; a field of blanks alone passes.
  bool blank = false;
  for (int i = 0; i < size; ++i) {
    if (field[i] == ' ')
      blank = true;
    else if (blank)
      return false;
  }
  return true;
}

}  // namespace

int IsFatDirectoryCluster(const uint8_t* buffer, uint32_t length) {
  if (!buffer) return 0;
  const uint32_t count = length / kFatDirEntrySize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = buffer + static_cast<size_t>(i) * kFatDirEntrySize;
    if (e[0] == kFatEntryEnd) {
      // A block that begins with the end mark is refused, so zero-filled space is not taken for a
      // directory.
      if (i == 0) return 0;
      // Checks up to the full length, including a tail shorter than one entry that the loop itself
      // never visits.
      for (const uint8_t* p = e; p < buffer + length; ++p)
        if (*p != 0) return 0;
      return 1;
    }
    if (!IsValidFatDirEntry(e, i + 1 < count)) return 0;
    // Bytes 1 to 14 equal to bytes 17 to 30 show a pattern repeating every 16 bytes, which is
    // filler rather than an entry.
    if (std::memcmp(e + 1, e + 17, 14) == 0) return 0;
    if (e[11] == kFatAttrLongName) {
      const uint8_t checksum = e[13];
      // The pieces after it and the short entry they belong to.
      for (uint32_t j = i + 1; j < count && j <= i + kFatMaxLongNamePieces; ++j) {
        const uint8_t* f = buffer + static_cast<size_t>(j) * kFatDirEntrySize;
        if (!IsValidFatDirEntry(f, j + 1 < count)) return 0;
        if (f[11] == kFatAttrLongName) {
          if (f[13] != checksum) return 0;
          continue;
        }
        // A deleted short entry has lost its first byte, so its checksum can no longer match and
        // is not compared. A run that reaches the end of the buffer needs no short entry, as its
        // name may go on in the next block.
        if (f[0] != kFatEntryDeleted && LfnChecksum(f) != checksum) return 0;
        break;
      }
      // The outer loop still visits the entries looked at ahead, so the short entry gets its own
      // checks below.
      continue;
    }
    const FatDirEntry entry = LoadFatDirEntry(e);
    if (entry.Attributes != kFatAttrVolumeLabel) {
      FileTime created = 0;
      FatCreateTimeToFileTime(entry, created);
      // This also reaches deleted entries and folders, whose times IsValidFatDirEntry does not
      // test; the date only has to convert, not lie in the window.
      if (created == 0) return 0;
    }
    // Needed for volume labels above all, since IsValidFatDirEntry does not test their names.
    for (int k = 0; k < 11; ++k)
      if (e[k] < 0x20 || e[k] == '.') return 0;
    if (!BlanksOnlyTrailing(e, 8) || !BlanksOnlyTrailing(e + 8, 3)) return 0;
    // Bytes of 0x80 and above stand alone in the single-byte OEM code pages that
    // Western writers use (mtools writes "CAF\x90" for cafe with an accent), so they
    // are not required to come in double-byte pairs.
  }
  // Reached when no end mark was met: a block filled with entries to its end is accepted.
  return 1;
}

}  // namespace halvo

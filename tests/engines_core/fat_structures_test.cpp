// FAT geometry, names, dates and entry tests, against volumes made by mkfs.fat
// and mtools and against small hand-made entries for the rules' edges.
#include "engines/core/fat_structures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "engines/core/boot_sector.h"
#include "engines/core/le_bytes.h"
#include "platform/filetime.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::MakeMedia;
using test::ReadFileAt;
using test::ReadFileHead;
using test::RunCommand;
using test::TempDir;

using Entry = std::array<uint8_t, 32>;

// Packs the year since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into bits 0
// to 4. FatDate(2010, 6, 15) is 15360 + 192 + 15 = 0x3CCF. Nothing is range-checked, so tests can
// also build days that do not exist, such as February 30.
uint16_t FatDate(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are stored in steps of two, so an odd second is rounded down. FatTime(12, 31, 58) stores
// 29 in the low five bits.
uint16_t FatTime(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

// Writes the low byte first whatever the host's byte order, as FAT fields are little-endian on
// disk. The caller must leave two bytes of room at p.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A short entry with plausible times (2010-06-15 12:30:00) unless changed after.
Entry MakeEntry(const char* name11, uint8_t attr, uint32_t size = 100, uint16_t lo = 5,
                uint16_t hi = 0) {
  Entry e{};
  // Copies exactly 11 bytes and no terminator, so name11 must be blank-padded to the full 8 + 3
  // field.
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  Put16(&e[14], FatTime(12, 30, 0));
  Put16(&e[16], FatDate(2010, 6, 15));
  Put16(&e[18], FatDate(2010, 6, 15));
  // The first cluster is split: its high word is here at 20 and its low word at 26, with the write
  // time and date between them.
  Put16(&e[20], hi);
  Put16(&e[22], FatTime(12, 30, 0));
  Put16(&e[24], FatDate(2010, 6, 15));
  Put16(&e[26], lo);
  Put32(&e[28], size);
  return e;
}

// The access stamp has a date but no time, so three dates and only two times are written. Byte 13,
// the 10-ms creation count, keeps what the entry had.
void SetAllTimes(Entry& e, uint16_t date, uint16_t time) {
  Put16(&e[14], time);
  Put16(&e[16], date);
  Put16(&e[18], date);
  Put16(&e[22], time);
  Put16(&e[24], date);
}

// A long-name piece holding up to 13 characters of text.
Entry MakePiece(uint8_t sequence, const std::u16string& text, uint8_t checksum) {
  Entry e{};
  e[0] = sequence;
  e[11] = kFatAttrLongName;
  e[13] = checksum;
  // The 13 characters lie in three groups around the fixed fields: five from byte 1, six from 14
  // and two from 28. The gap at 26 and 27 leaves the low cluster word 0, which the entry rules
  // demand of a long-name piece.
  static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (int i = 0; i < 13; ++i) {
    // A text shorter than 13 units gets one 0 as its end and then 0xFFFF as fill; "x" becomes 'x',
    // 0 and eleven times 0xFFFF. A text of exactly 13 units fills the piece and has no terminator.
    const uint16_t u = i < static_cast<int>(text.size()) ? text[i]
                       : i == static_cast<int>(text.size()) ? 0 : 0xFFFF;
    Put16(&e[kOffsets[i]], u);
  }
  return e;
}

FileTime Calendar(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  CalendarTime c;
  c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s, c.millisecond = ms;
  uint64_t t = 0;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one. A bad date marks the test as failed, and the test runs on.
  EXPECT_TRUE(CalendarToFileTime(c, t));
  return t;
}

TEST(FatDatesTest, FieldsConvertWithoutTimeZone) {
  Entry e = MakeEntry("FOO     JPG", kFatAttrArchive);
  // The write stamp is made different from the creation and access stamps, so a conversion that
  // read the wrong fields would give a wrong result here.
  Put16(&e[22], FatTime(12, 31, 58));
  Put16(&e[24], FatDate(2021, 3, 4));
  FileTime t = 1;
  ASSERT_TRUE(FatWriteTimeToFileTime(LoadFatDirEntry(e.data()), t));
  EXPECT_EQ(t, Calendar(2021, 3, 4, 12, 31, 58));

  struct Tenth {
    uint8_t count;
    int extra_s, ms;
  };
  // Byte 13 counts 10-ms units on top of the two-second time field, so it can add a whole second:
  // 150 is 1500 ms, that is 1 s and 500 ms, and 199 is 1 s and 990 ms.
  for (const Tenth c : {Tenth{150, 1, 500}, Tenth{100, 1, 0}, Tenth{0, 0, 0}, Tenth{199, 1, 990}}) {
    e[13] = c.count;
    ASSERT_TRUE(FatCreateTimeToFileTime(LoadFatDirEntry(e.data()), t));
    EXPECT_EQ(t, Calendar(2010, 6, 15, 12, 30, c.extra_s, c.ms)) << int(c.count);
  }
  ASSERT_TRUE(FatAccessDateToFileTime(LoadFatDirEntry(e.data()), t));
  EXPECT_EQ(t, Calendar(2010, 6, 15, 0, 0, 0));

  // Fields that are no calendar time give false and 0.
  struct Bad {
    const char* what;
    uint16_t date, time;
  };
  // Month 13 and day 0 are packed by hand, with 30 as the year 2010. A time of 31 has only the
  // seconds field set, and 31 * 2 gives the 62 seconds.
  const Bad bad[] = {{"date 0", 0, 0},
                     {"month 13", static_cast<uint16_t>((30 << 9) | (13 << 5) | 1), 0},
                     {"day 0", static_cast<uint16_t>((30 << 9) | (1 << 5)), 0},
                     {"February 30", FatDate(2001, 2, 30), 0},
                     {"24 hours", FatDate(2001, 2, 3), static_cast<uint16_t>(24 << 11)},
                     {"60 minutes", FatDate(2001, 2, 3), static_cast<uint16_t>(60 << 5)},
                     {"62 seconds", FatDate(2001, 2, 3), 31}};
  for (const Bad& b : bad) {
    Entry x = e;
    SetAllTimes(x, b.date, b.time);
    // Starts at a value other than 0, so the check for 0 proves that a failed conversion writes
    // its output instead of leaving it alone.
    FileTime out = 7;
    EXPECT_FALSE(FatWriteTimeToFileTime(LoadFatDirEntry(x.data()), out)) << b.what;
    EXPECT_EQ(out, 0u) << b.what;
  }
  // 58 seconds plus a 10-ms count of 200 or more leaves the minute: no time.
  e[13] = 255;
  // 58 s plus 255 * 10 ms is 60.55 s. The conversion must refuse this and not carry it into the
  // next minute.
  Put16(&e[14], FatTime(1, 2, 58));
  EXPECT_FALSE(FatCreateTimeToFileTime(LoadFatDirEntry(e.data()), t));
}

// The entry rules compare converted stamps with these two constants, and both bounds themselves
// are accepted. EntryRules below counts on that for 1990-01-01 and 2050-01-01 at midnight.
TEST(FatDatesTest, EntryWindowBoundsAreTheCalendarDates) {
  EXPECT_EQ(kFatEntryTimeMin, Calendar(1990, 1, 1, 0, 0, 0));
  EXPECT_EQ(kFatEntryTimeMax, Calendar(2050, 1, 1, 0, 0, 0));
}

TEST(FatNamesTest, ShortNameRules) {
  struct Case {
    const char* name11;
    bool folder;
    const char* want;
  };
  // A folder's extension is dropped, a first byte of 0xE5 (deleted) shows as '!', and only
  // trailing blanks go, so "A B" keeps its inner one. The literal after \x05 is split because B
  // and C are hex digits and would be read as part of the escape.
  const Case cases[] = {
      {"FOO     JPG", false, "foo.jpg"},
      {"\xE5OO     JPG", false, "!oo.jpg"},
      {"\xE5OO     JPG", true, "!oo"},
      {"README     ", false, "readme"},
      {"PHOTOS  OLD", true, "photos"},
      {"A B     C  ", false, "a b.c"},
      {"\x05" "BC     TXT", false, "\xCF\x83" "bc.txt"},  // 0x05 stands for 0xE5, sigma in 437
      {"CAF\x90    JPG", false, "caf\xC3\x89.jpg"},     // E acute stays upper case
  };
  for (const Case& c : cases) {
    Entry e = MakeEntry(c.name11, c.folder ? kFatAttrDirectory : kFatAttrArchive);
    EXPECT_EQ(FatShortName(LoadFatDirEntry(e.data()), c.folder), c.want) << c.name11;
  }
  char buf[12] = "AB  CD     ";
  // The length counts the 11 characters without the terminator. The two blanks inside the name
  // must survive.
  TrimTrailingBlanks(buf, 11);
  EXPECT_STREQ(buf, "AB  CD");
  char mixed[] = "MiXeD\xC9.TXT";
  LowerAscii(mixed);
  EXPECT_STREQ(mixed, "mixed\xC9.txt");
}

TEST(FatNamesTest, Cp437MatchesIconv) {
  TempDir dir;
  std::string bytes;
  // Control codes and 0x7F are left out, so 223 byte values are compared.
  for (int b = 0x20; b <= 0xFF; ++b)
    if (b != 0x7F) bytes.push_back(static_cast<char>(b));
  test::WriteFile(dir / "cp437.bin", bytes);
  ASSERT_EQ(RunCommand("iconv -f CP437 -t UTF-8 '" + (dir / "cp437.bin") + "' > '" +
                       (dir / "utf8.txt") + "'"),
            0);
  std::u16string ours;
  // The loop variable is unsigned char so that bytes from 0x80 up reach the table as 128 to 255; a
  // signed char would give negative indexes.
  for (unsigned char b : bytes) ours.push_back(static_cast<char16_t>(Cp437ToUnicode(b)));
  EXPECT_EQ(WideToAnsi(ours), test::ReadFile(dir / "utf8.txt"));
}


TEST(FatNamesTest, LongNameIsBuiltFromItsEndAndBounded) {
  FatLongName name;
  EXPECT_FALSE(name.HasName());
  // "A very long file name.jpg": the piece with the last characters comes first.
  const Entry last = MakePiece(0x42, u"ile name.jpg", 0x2C);
  const Entry first = MakePiece(0x01, u"A very long f", 0x2C);
  ASSERT_TRUE(name.AddPiece(last.data()));
  ASSERT_TRUE(name.AddPiece(first.data()));
  EXPECT_TRUE(name.HasName());
  EXPECT_EQ(name.ToUtf8(), "A very long file name.jpg");
  name.Reset();
  EXPECT_FALSE(name.HasName());
  // The write position moves down from kCapacity as pieces are added, so a position equal to
  // kCapacity means that the name is empty.
  EXPECT_EQ(name.Position(), FatLongName::kCapacity);

  // Non-ASCII and an unpaired surrogate.
  const Entry accents = MakePiece(0x41, u"M\u00fcller\xD800x", 0);
  ASSERT_TRUE(name.AddPiece(accents.data()));
  // The lone surrogate comes out as U+FFFD (EF BF BD) and the x after it is kept, so one bad unit
  // does not cost the rest of the name.
  EXPECT_EQ(name.ToUtf8(), "M\xC3\xBCller\xEF\xBF\xBDx");

  // Twenty pieces fit (a name of 248 to 255 units takes them all); a 21st is no name.
  name.Reset();
  const Entry piece = MakePiece(0x01, u"abcdefghijklm", 0);
  // The same piece with ordinal 1 is added again and again: AddPiece refuses for lack of room, not
  // for a wrong order. Whether the pieces make a proper run is answered by HasName.
  for (int i = 0; i < kFatMaxLongNamePieces; ++i) ASSERT_TRUE(name.AddPiece(piece.data())) << i;
  EXPECT_FALSE(name.AddPiece(piece.data()));
  // The refused piece must leave the text untouched: 20 pieces of 13 characters are 260, not 273.
  EXPECT_EQ(name.ToUtf8().size(), 20u * 13u);
  EXPECT_FALSE(name.AddPiece(nullptr));
}

TEST(FatNamesTest, OnlyAWholeRunIsALongName) {
  // "doorbell_chime_2.wav" in two pieces; "Rain on the window at night.wav" in three.
  const Entry d2 = MakePiece(0x42, u"e_2.wav", 0x51), d1 = MakePiece(0x01, u"doorbell_chim", 0x51);
  const Entry r3 = MakePiece(0x43, u"t.wav", 0x17), r2 = MakePiece(0x02, u"ow at nigh", 0x17);
  const Entry r1 = MakePiece(0x01, u"Rain on the w", 0x17);
  // Deleting overwrites byte 0, and with it both the ordinal and the last-piece mark. The checksum
  // in byte 13 is then all that ties the pieces together, which is why a deleted run counts as
  // whole as long as its checksums agree. The entry is taken by value, so the live originals stay
  // as they are.
  auto deleted = [](Entry e) {
    e[0] = kFatEntryDeleted;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<Entry> run;
    bool whole;
  } cases[] = {
      {"two pieces", {d2, d1}, true},
      {"three pieces", {r3, r2, r1}, true},
      {"one piece marked last", {MakePiece(0x41, u"tone.wav", 0x33)}, true},
      {"the piece next to the short entry alone", {d1}, false},
      {"a run without its first piece", {r2, r1}, false},
      {"a piece missing in the middle", {r3, r1}, false},
      {"a run that stops before ordinal 1", {r3, r2}, false},
      {"two pieces marked last", {d2, MakePiece(0x41, u"doorbell_chim", 0x51)}, false},
      {"a piece of another name's checksum", {r3, r2, MakePiece(0x01, u"Rain on the w", 0x18)}, false},
      {"deleted pieces", {deleted(r3), deleted(r2), deleted(r1)}, true},
      {"deleted pieces of two checksums", {deleted(d2), deleted(r1)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FatLongName name;
    // Pieces of a broken run are accepted too, so a caller must ask HasName before it uses the
    // text.
    for (const Entry& e : c.run) ASSERT_TRUE(name.AddPiece(e.data()));
    EXPECT_EQ(name.HasName(), c.whole);
    // Reset must also clear the state of a failed run; otherwise one damaged name would spoil the
    // good names that follow it.
    name.Reset();
    ASSERT_TRUE(name.AddPiece(d2.data()));
    ASSERT_TRUE(name.AddPiece(d1.data()));
    EXPECT_TRUE(name.HasName()) << "Reset starts a new run";
  }
}

// ---- The entry test's rules in their written order, as a reference ----------------

int ReferenceDotDotPair(const uint8_t* p) {
  // Reads 64 bytes, so the caller must know that a second entry follows.
  const FatDirEntry a = LoadFatDirEntry(p), b = LoadFatDirEntry(p + 32);
  if (a.Name[0] != '.' || !(a.Attributes & kFatAttrDirectory) || a.FileSize != 0) return 0;
  if (b.Name[0] != '.' || b.Name[1] != '.' || !(b.Attributes & kFatAttrDirectory) || b.FileSize != 0)
    return 0;
  FileTime x[3], y[3];
  // The return values are ignored on purpose of the rule: a stamp that does not convert becomes 0,
  // so two entries with the same unusable date still compare equal.
  FatCreateTimeToFileTime(a, x[0]), FatAccessDateToFileTime(a, x[1]), FatWriteTimeToFileTime(a, x[2]);
  FatCreateTimeToFileTime(b, y[0]), FatAccessDateToFileTime(b, y[1]), FatWriteTimeToFileTime(b, y[2]);
  // The cluster numbers are not compared, since "." names the folder itself and ".." its parent.
  // The pair with clusters 7 and 0 in DotDotPair below passes.
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

int ReferenceEntryVerdict(const uint8_t* entry, bool next_available) {
  // Must come first: a "." entry fails the short-name rule further down, so it can be accepted
  // only through its pair. With next_available false the bytes after the entry are not read.
  if (next_available && ReferenceDotDotPair(entry)) return 1;
  const FatDirEntry e = LoadFatDirEntry(entry);
  const uint8_t attr = e.Attributes;
  const bool deleted = e.Name[0] == kFatEntryDeleted;
  const bool folder = (attr & kFatAttrDirectory) != 0;
  const bool long_piece = attr == kFatAttrLongName;
  const uint32_t size = e.FileSize;
  const uint16_t hi = e.ClusterHigh, lo = e.ClusterLow;
  // Long-name pieces meet this rule too, as 0x0F has no folder bit. Their bytes 28 to 31 hold the
  // last two characters, which are not both 0 in a well-formed piece: a text of 11 units ends with
  // 0 and then 0xFFFF, so the "size" is not 0.
  if (size == 0 && !folder && (hi != 0 || lo != 0)) return 0;
  // A label must have exactly this attribute. The bit together with others, such as 0x28, is
  // refused, except in 0x0F, where it is part of the long-name mark.
  if (attr == kFatAttrVolumeLabel) {
    if (size != 0 || hi != 0 || lo != 0) return 0;
  } else if (!long_piece && (attr & kFatAttrVolumeLabel)) {
    return 0;
  }
  if (folder && (attr & kFatAttrReadOnly)) return 0;
  if (attr & 0xC0) return 0;
  if (long_piece) {
    // Masking out 0x40 leaves the ordinal: 0x54 gives 20 and passes, 0x55 gives 21 and fails. A
    // deleted piece is exempt because its byte 0 is 0xE5, which would read as 165.
    if (!deleted && (e.Name[0] & ~0x40) > kFatMaxLongNamePieces) return 0;
  } else {
    // Only live files are held to the time window; folders and deleted files may carry any stamps.
    if (!deleted && !folder) {
      FileTime t[3];
      FatCreateTimeToFileTime(e, t[0]), FatAccessDateToFileTime(e, t[1]), FatWriteTimeToFileTime(e, t[2]);
      // A stamp that did not convert is 0 and so falls below the minimum. This is how a creation
      // date of 0 rejects a live file.
      for (FileTime v : t)
        if (v < kFatEntryTimeMin || v > kFatEntryTimeMax) return 0;
    }
    if (attr != kFatAttrVolumeLabel && IsInvalidShortName(entry)) return 0;
  }
  // A deleted folder may keep a size, a live one may not.
  if (folder && !deleted && size != 0) return 0;
  if (long_piece && lo != 0) return 0;
  if (attr == kFatAttrVolumeLabel || long_piece) return 1;
  if (attr & (kFatAttrDirectory | kFatAttrArchive)) return 1;
  // The label, folder, archive and top two bits were all dealt with above, so what arrives here is
  // made of the read-only, hidden and system bits, or is 0x00, and counts as a file without its
  // archive bit.
  return (attr & ~(kFatAttrReadOnly | kFatAttrHidden | kFatAttrSystem)) == 0;
}

TEST(FatEntryTest, CheapestFirstKeepsEveryVerdict) {
  // Entries of every kind, then each with a few bytes changed at random (so that
  // every rule is met both ways), and plain random bytes; each alone and as the
  // first of a pair.
  Entry dot = MakeEntry(".          ", kFatAttrDirectory, 0, 7);
  Entry dotdot = MakeEntry("..         ", kFatAttrDirectory, 0, 2);
  Entry label = MakeEntry("CARD       ", kFatAttrVolumeLabel, 0, 0);
  const std::vector<Entry> kinds = {
      MakeEntry("PHOTO   JPG", kFatAttrArchive),
      MakeEntry("\xE5HOTO   JPG", kFatAttrArchive),
      MakeEntry("NOARC   TXT", kFatAttrReadOnly | kFatAttrHidden),
      MakeEntry("DCIM       ", kFatAttrDirectory, 0, 9),
      MakeEntry("\xE5LD        ", kFatAttrDirectory, 4096, 9),
      label,
      MakePiece(0x42, u"ile name.jpg", 0x2C),
      MakePiece(0xE5, u"A very long f", 0x2C),
      dot,
      dotdot,
      MakeEntry("EMPTY   TXT", kFatAttrArchive, 0, 0),
  };
  // A fixed seed gives the same entries on each run, so a mismatch can be reproduced.
  std::mt19937 rng(26);
  const uint8_t interesting[] = {0x00, 0x01, 0x08, 0x0F, 0x10, 0x11, 0x20, 0x2E, 0x40, 0x41,
                                 0x53, 0x61, 0x7F, 0x80, 0xC0, 0xE5, 0xFF};
  std::array<uint8_t, 64> pair{};
  size_t compared = 0, accepted = 0;
  // An ASSERT in this lambda leaves only the lambda. The calls below are wrapped in
  // ASSERT_NO_FATAL_FAILURE so that the first mismatch also ends the test.
  auto compare = [&](const Entry& e, const Entry& next) {
    std::memcpy(pair.data(), e.data(), 32);
    std::memcpy(pair.data() + 32, next.data(), 32);
    for (bool with_next : {false, true}) {
      const int want = ReferenceEntryVerdict(pair.data(), with_next);
      ASSERT_EQ(IsValidFatDirEntry(pair.data(), with_next), want)
          << "entry bytes differ at " << compared << ", with next " << with_next;
      accepted += want;
      ++compared;
    }
    EXPECT_EQ(IsDotDotPair(pair.data(), 64), ReferenceDotDotPair(pair.data()));
  };
  for (int round = 0; round < 40000; ++round) {
    Entry e = kinds[rng() % kinds.size()];
    // At least half of the entries are followed by "..", because a valid pair would otherwise come
    // up too seldom to try the pair rule.
    const Entry& next = rng() % 2 ? dotdot : kinds[rng() % kinds.size()];
    // Zero to three bytes change. Few changes keep the entry near the border between valid and
    // invalid, where a wrong order of the rules would show.
    const int changes = static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k)
      e[rng() % 32] = rng() % 2 ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng());
    ASSERT_NO_FATAL_FAILURE(compare(e, next));
    Entry noise{}, noise2{};
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : noise2) b = static_cast<uint8_t>(rng());
    ASSERT_NO_FATAL_FAILURE(compare(noise, noise2));
  }
  // Both answers were met often.
  EXPECT_GT(accepted, compared / 10);
  EXPECT_LT(accepted, compared * 9 / 10);
}

TEST(FatEntryTest, ShortNameCharacters) {
  // The result has the opposite sense to the other entry checks: 1 means invalid. The deleted mark
  // 0xE5 and high code-page bytes are allowed.
  EXPECT_EQ(IsInvalidShortName(reinterpret_cast<const uint8_t*>("FOO     JPG")), 0);
  EXPECT_EQ(IsInvalidShortName(reinterpret_cast<const uint8_t*>("\xE5OO     JPG")), 0);
  EXPECT_EQ(IsInvalidShortName(reinterpret_cast<const uint8_t*>("CAF\x90    JPG")), 0);
  // The dot between name and extension is not stored, so a '.' inside the 11 bytes is invalid.
  // That is also why a "." folder entry fails this check.
  for (const char* bad : {"FO/     JPG", "FoO     JPG", "FOO     J.G", "FO\x01     JPG",
                          "FO*     JPG", "FO|     JPG", "FO\"     JPG", ".          "})
    EXPECT_EQ(IsInvalidShortName(reinterpret_cast<const uint8_t*>(bad)), 1) << bad;
}

TEST(FatEntryTest, EntryRules) {
  struct Case {
    const char* what;
    Entry entry;
    int want;
  };
  // Takes the entry by value and returns the changed copy, so the base entries stay intact from
  // case to case.
  auto with = [](Entry e, auto change) {
    change(e);
    return e;
  };
  const Entry file = MakeEntry("FOO     JPG", kFatAttrArchive);
  const Entry folder = MakeEntry("PHOTOS     ", kFatAttrDirectory, 0, 9);
  const Case cases[] = {
      {"plain file", file, 1},
      {"write time exactly 2050-01-01", with(file, [](Entry& e) {
         SetAllTimes(e, FatDate(2050, 1, 1), 0);
       }), 1},
      {"times 1989-12-31 23:59:58", with(file, [](Entry& e) {
         SetAllTimes(e, FatDate(1989, 12, 31), FatTime(23, 59, 58));
       }), 0},
      {"1990-01-01 00:00:00", with(file, [](Entry& e) { SetAllTimes(e, FatDate(1990, 1, 1), 0); }),
       1},
      // Kept: a live file whose creation date is 0 (as some camera firmware writes)
      // lies outside the window. mkfs.fat and mtools always write it.
      {"creation date 0", with(file, [](Entry& e) { Put16(&e[16], 0); }), 0},
      {"access date 0", with(file, [](Entry& e) { Put16(&e[18], 0); }), 0},
      {"deleted file with creation date 0", with(file, [](Entry& e) {
         e[0] = 0xE5;
         Put16(&e[16], 0);
       }), 1},
      {"size 0 with a cluster", with(file, [](Entry& e) { Put32(&e[28], 0); }), 0},
      {"size 0 without a cluster", with(file, [](Entry& e) {
         Put32(&e[28], 0);
         Put16(&e[26], 0);
       }), 1},
      // Relaxed: a file without the archive bit (attrib -a, mattrib -a) is a file.
      {"attr 0x00", with(file, [](Entry& e) { e[11] = 0; }), 1},
      {"read-only hidden system without archive", with(file, [](Entry& e) { e[11] = 0x07; }), 1},
      {"attr 0x40", with(file, [](Entry& e) { e[11] = 0x60; }), 0},
      {"attr 0x80", with(file, [](Entry& e) { e[11] = 0xA0; }), 0},
      {"label bit on a file", with(file, [](Entry& e) { e[11] = 0x28; }), 0},
      {"lower-case name", with(file, [](Entry& e) { e[1] = 'o'; }), 0},
      {"slash in name", with(file, [](Entry& e) { e[2] = '/'; }), 0},
      {"live folder", folder, 1},
      {"live folder of size 4096", with(folder, [](Entry& e) { Put32(&e[28], 4096); }), 0},
      {"deleted folder of size 4096", with(folder, [](Entry& e) {
         e[0] = 0xE5;
         Put32(&e[28], 4096);
       }), 1},
      {"read-only folder", with(folder, [](Entry& e) { e[11] = 0x11; }), 0},
      {"folder with creation date 0", with(folder, [](Entry& e) { Put16(&e[16], 0); }), 1},
      {"volume label", MakeEntry("MYDISK     ", kFatAttrVolumeLabel, 0, 0), 1},
      {"volume label with a size", MakeEntry("MYDISK     ", kFatAttrVolumeLabel, 1, 0), 0},
      {"volume label with a cluster", MakeEntry("MYDISK     ", kFatAttrVolumeLabel, 0, 3), 0},
      {"long-name piece 0x52", MakePiece(0x52, u"abc", 1), 1},
      // A name of 248 to 255 units takes 20 pieces; a 21st is no name.
      {"long-name piece 0x54", MakePiece(0x54, u"abc", 1), 1},
      {"long-name piece 0x55", MakePiece(0x55, u"abc", 1), 0},
      {"deleted long-name piece", with(MakePiece(0x53, u"abc", 1), [](Entry& e) { e[0] = 0xE5; }),
       1},
      {"long-name piece with a low cluster word",
       with(MakePiece(0x41, u"abc", 1), [](Entry& e) { Put16(&e[26], 1); }), 0},
      {"dot entry alone", MakeEntry(".          ", kFatAttrDirectory, 0, 3), 0},
  };
  // Each case holds only its own 32 bytes, so the second argument must be false; true would allow
  // a read beyond the entry.
  for (const Case& c : cases)
    EXPECT_EQ(IsValidFatDirEntry(c.entry.data(), false), c.want) << c.what;
  EXPECT_EQ(IsValidFatDirEntry(nullptr, false), 0);
}

std::vector<uint8_t> Block(std::initializer_list<Entry> entries, size_t size = 512) {
  // The zero fill matters: the first free slot begins with 0 and so acts as the end entry. The
  // entries must fit in size, which is not checked; 512 bytes hold 16, and a block that is quite
  // full has no end entry.
  std::vector<uint8_t> b(size, 0);
  size_t at = 0;
  for (const Entry& e : entries) {
    std::memcpy(b.data() + at, e.data(), 32);
    at += 32;
  }
  return b;
}

TEST(FatEntryTest, DotDotPair) {
  const Entry dot = MakeEntry(".          ", kFatAttrDirectory, 0, 7);
  const Entry dotdot = MakeEntry("..         ", kFatAttrDirectory, 0, 0);
  std::vector<uint8_t> b = Block({dot, dotdot});
  EXPECT_EQ(IsDotDotPair(b.data(), b.size()), 1);
  EXPECT_EQ(IsValidFatDirEntry(b.data(), true), 1);
  // Two entries need 64 bytes; at 63 the second one is cut and must not be read.
  EXPECT_EQ(IsDotDotPair(b.data(), 63), 0);
  EXPECT_EQ(IsDotDotPair(nullptr, 64), 0);
  // A "." entry as the last 32 bytes of a buffer has no following entry.
  std::vector<uint8_t> tail = Block({MakeEntry("FOO     JPG", kFatAttrArchive), dot}, 64);
  EXPECT_EQ(IsValidFatDirEntry(tail.data() + 32, false), 0);
  EXPECT_EQ(IsFatDirectoryCluster(tail.data(), 64), 0);
  // Different times in the two entries.
  Entry other = dotdot;
  // One differing field, here the write date, is enough to break the pair.
  Put16(&other[24], FatDate(2011, 1, 1));
  b = Block({dot, other});
  EXPECT_EQ(IsDotDotPair(b.data(), b.size()), 0);
  b = Block({dot, MakeEntry("..         ", kFatAttrArchive, 0, 0)});
  EXPECT_EQ(IsDotDotPair(b.data(), b.size()), 0);
}

TEST(FatEntryTest, DirectoryBlockRules) {
  const Entry a = MakeEntry("FOO     JPG", kFatAttrArchive);
  const Entry b = MakeEntry("BAR     TXT", kFatAttrArchive, 10, 6);
  std::vector<uint8_t> block = Block({a, b});
  EXPECT_EQ(IsFatDirectoryCluster(block.data(), 512), 1);
  EXPECT_EQ(IsFatDirectoryCluster(Block({}).data(), 512), 0) << "first entry is the end";
  // The two entries fill bytes 0 to 63 and the end entry starts at 64. Byte 300 lies in the tenth
  // slot, where a real folder block has only zeros.
  block[300] = 1;
  EXPECT_EQ(IsFatDirectoryCluster(block.data(), 512), 0) << "data after the end entry";
  // A full block of entries without an end entry.
  std::vector<uint8_t> full(512);
  for (int i = 0; i < 16; ++i) std::memcpy(full.data() + 32 * i, (i % 2 ? a : b).data(), 32);
  EXPECT_EQ(IsFatDirectoryCluster(full.data(), 512), 1);

  Entry fill = MakeEntry("AAAAAAAAAAA", kFatAttrArchive);
  // The two calls fill bytes 1 to 14 and 17 to 30, so the attribute at byte 11 becomes 0x41 as
  // well.
  std::memset(fill.data() + 1, 0x41, 14);
  std::memset(fill.data() + 17, 0x41, 14);
  EXPECT_EQ(IsFatDirectoryCluster(Block({fill}).data(), 512), 0) << "repeated fill";

  Entry zero_created = a;
  Put16(&zero_created[16], 0);
  zero_created[0] = 0xE5;  // passes the entry test as a deleted file, not the block test
  EXPECT_EQ(IsValidFatDirEntry(zero_created.data(), false), 1);
  EXPECT_EQ(IsFatDirectoryCluster(Block({zero_created}).data(), 512), 0);

  // The block test is stricter than the naming code: FatShortName turns "A B     C  " into "a
  // b.c", while a block with such a blank inside a name is refused.
  Entry inner_blank = MakeEntry("FO O    JPG", kFatAttrArchive);
  EXPECT_EQ(IsFatDirectoryCluster(Block({inner_blank}).data(), 512), 0);
  // Single high bytes of an OEM code page (as mtools writes for accented names).
  Entry accented = MakeEntry("M\x9ALLER  TXT", kFatAttrArchive);
  EXPECT_EQ(IsFatDirectoryCluster(Block({accented}).data(), 512), 1);

  // Long-name pieces must carry their short name's checksum.
  const uint8_t sum = LfnChecksum(a.data());
  EXPECT_EQ(IsFatDirectoryCluster(
                Block({MakePiece(0x42, u"g", sum), MakePiece(0x01, u"abcdefghijklm", sum), a})
                    .data(),
                512),
            1);
  EXPECT_EQ(IsFatDirectoryCluster(Block({MakePiece(0x41, u"x", sum ^ 1), a}).data(), 512), 0);
  // The piece marked last is right and the one next to the short entry is wrong, so checking a
  // single piece of the run would not be enough.
  EXPECT_EQ(IsFatDirectoryCluster(
                Block({MakePiece(0x42, u"g", sum), MakePiece(0x01, u"a", sum ^ 1), a}).data(),
                512),
            0);
  // sum was taken before deletion. With byte 0 overwritten the short name no longer yields it, so
  // a deleted run cannot be held to its short entry's checksum and has to pass.
  Entry deleted = a;
  deleted[0] = 0xE5;
  EXPECT_EQ(IsFatDirectoryCluster(Block({MakePiece(0xE5, u"x", sum), deleted}).data(), 512), 1);
  // A run cut by the end of the buffer is not judged.
  std::vector<uint8_t> cut = Block({a, MakePiece(0x41, u"x", 0x99)}, 64);
  EXPECT_EQ(IsFatDirectoryCluster(cut.data(), 64), 1);
  EXPECT_EQ(IsFatDirectoryCluster(nullptr, 512), 0);
}

// ---- Against real volumes -----------------------------------------------------

struct Volume {
  std::string path;
  FatGeometry geometry{};
  FatVolumeInfo info{};
};

Volume Open(const std::string& path) {
  Volume v;
  v.path = path;
  // 4096 bytes cover the largest sector size that the images here use.
  const std::vector<uint8_t> boot = ReadFileHead(path, 4096);
  EXPECT_TRUE(IsFatBootSector(boot.data(), boot.size())) << path;
  EXPECT_TRUE(ReadFatGeometry(boot.data(), boot.size(), v.geometry)) << path;
  // The image is a bare volume with its boot sector at offset 0, so sector numbers count from the
  // start of the file, as ReadSectors expects.
  v.info = MakeFatVolumeInfo(v.geometry, 0);
  return v;
}

// Counts in the volume's own sectors, not in units of 512: sector 10 of a 4096-byte-sector image
// starts at byte 40960. The sector is 64 bits wide, so the product is too.
std::vector<uint8_t> ReadSectors(const Volume& v, uint64_t sector, uint32_t count) {
  return ReadFileAt(v.path, sector * v.geometry.BytesPerSector,
                    static_cast<size_t>(count) * v.geometry.BytesPerSector);
}

// The bytes of the root folder: the fixed region, or the first cluster on FAT32.
std::vector<uint8_t> RootBytes(const Volume& v) {
  uint64_t sector = 0;
  // An id of 0 stands for the fixed root region, which lies just before the data area and is
  // measured in RootSectors. On FAT32 only the first cluster is read, so entries in later clusters
  // would not be found.
  const uint32_t id = v.geometry.RootFolderId;
  EXPECT_TRUE(FatClusterToSector(v.info, id, sector));
  return ReadSectors(v, sector, id == 0 ? v.geometry.RootSectors : v.geometry.SectorsPerCluster);
}

// Compares all 11 raw bytes, so the name must be padded and in upper case, and a deleted entry
// does not match its old name. The result points into dir and is valid only while that vector
// lives unchanged.
const uint8_t* FindShortEntry(const std::vector<uint8_t>& dir, const char* name11) {
  for (size_t at = 0; at + 32 <= dir.size(); at += 32)
    if (std::memcmp(dir.data() + at, name11, 11) == 0) return dir.data() + at;
  return nullptr;
}

TEST(FatGeometryTest, ClustersOfRealVolumesHoldTheirFiles) {
  TempDir dir;
  std::string content;
  // The numbered lines make the start of the file differ from its later parts, so reading a wrong
  // cluster of it would show.
  for (int i = 0; content.size() < 5000; ++i) content += "halvo line " + std::to_string(i) + "\n";
  test::WriteFile(dir / "data.bin", content);
  struct Case {
    const char* name;
    const char* mkfs;
    uint32_t root_sectors;
  };
  // The root size is entries * 32 / sector size: 224 entries give 14 sectors of 512, and 512
  // entries give 32 sectors of 512 or 4 of 4096. FAT32 has no fixed root, hence 0, which the loop
  // also uses to tell the types apart.
  const Case cases[] = {
      {"fat12.img", "mkfs.fat -C -F 12 {out} 1440", 14},  // 224 root entries
      {"fat16.img", "mkfs.fat -C -F 16 -s 4 {out} 20480", 32},
      {"fat16_4k.img", "mkfs.fat -C -F 16 -S 4096 -s 1 {out} 65536", 4},
      {"fat32.img", "mkfs.fat -C -F 32 -s 1 {out} 40960", 0},
      {"fat32_4k.img", "mkfs.fat -C -F 32 -S 4096 -s 1 {out} 300000", 0},
  };
  for (const Case& c : cases) {
    const std::string img = MakeMedia(dir, c.name, std::string(c.mkfs) + " && mcopy -i {out} data.bin ::/DATA.BIN");
    if (img.empty()) continue;
    const Volume v = Open(img);
    const FatGeometry& g = v.geometry;
    EXPECT_EQ(g.RootSectors, c.root_sectors) << c.name;
    EXPECT_EQ(g.IsFat32, c.root_sectors == 0) << c.name;
    EXPECT_EQ(g.ClusterBytes, g.SectorsPerCluster * g.BytesPerSector) << c.name;
    const std::vector<uint8_t> root = RootBytes(v);
    const uint8_t* e = FindShortEntry(root, "DATA    BIN");
    ASSERT_NE(e, nullptr) << c.name;
    const FatDirEntry entry = LoadFatDirEntry(e);
    EXPECT_EQ(entry.FileSize, content.size());
    uint64_t sector = 0;
    ASSERT_TRUE(FatClusterToSector(v.info, FatFirstCluster(entry), sector)) << c.name;
    const std::vector<uint8_t> head = ReadSectors(v, sector, 1);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 64), content.substr(0, 64)) << c.name;
    uint32_t back = 0;
    // Goes back from the last sector of the cluster, not the first, to show that any remainder is
    // rounded down. With four sectors per cluster this is sector + 3.
    ASSERT_TRUE(FatSectorToCluster(v.info, sector + g.SectorsPerCluster - 1, back));
    EXPECT_EQ(back, FatFirstCluster(entry)) << c.name;
  }
}

TEST(FatGeometryTest, UntrustedValuesAreBounded) {
  // The fields are sectors per cluster, data start within the volume, first sector of the volume
  // and root sectors. The data area thus starts at 1000 + 100 = 1100.
  const FatVolumeInfo v{128, 100, 1000, 0};
  uint64_t s = 0;
  // Data clusters are numbered from 2, so 1 has no sector, while 0 stands for the root.
  EXPECT_FALSE(FatClusterToSector(v, 1, s));
  ASSERT_TRUE(FatClusterToSector(v, 0, s));
  EXPECT_EQ(s, 1100u) << "no fixed root region: the data area's start";
  ASSERT_TRUE(FatClusterToSector(FatVolumeInfo{128, 100, 1000, 14}, 0, s));
  EXPECT_EQ(s, 1086u) << "a floppy's 14 root sectors";
  ASSERT_TRUE(FatClusterToSector(v, 0xFFFFFFFF, s));
  EXPECT_EQ(s, 1100u + 0xFFFFFFFDull * 128u);  // beyond 32 bits, exact
  EXPECT_FALSE(FatClusterToSector(FatVolumeInfo{0, 100, 0, 0}, 2, s));
  // UINT64_MAX - 50 + 100 would wrap round to 49, a believable but wrong sector, so the overflow
  // has to be reported.
  EXPECT_FALSE(FatClusterToSector(FatVolumeInfo{8, 100, UINT64_MAX - 50, 0}, 9, s));
  EXPECT_FALSE(FatClusterToSector(FatVolumeInfo{8, 10, 0, 32}, 0, s)) << "root before sector 0";
  uint32_t c = 0;
  // 1099 is the last sector before the data area and belongs to no cluster. The next two lines
  // cover a cluster size of 0, which must not be divided by, and a cluster number that does not
  // fit in 32 bits.
  EXPECT_FALSE(FatSectorToCluster(v, 1099, c));
  EXPECT_FALSE(FatSectorToCluster(FatVolumeInfo{0, 0, 0, 0}, 5, c));
  EXPECT_FALSE(FatSectorToCluster(FatVolumeInfo{1, 0, 0, 0}, 1ull << 40, c));

  std::vector<uint8_t> boot(512, 0);
  FatGeometry g{};
  // A small valid boot sector: 512-byte sectors, 4 per cluster, 4 reserved, 2 tables of 20
  // sectors, 512 root entries and 20000 sectors in all. It has no 0x55 0xAA signature, and
  // ReadFatGeometry accepts it all the same.
  Put16(&boot[11], 512);
  boot[13] = 4;
  Put16(&boot[14], 4);
  boot[16] = 2;
  Put16(&boot[17], 512);
  Put16(&boot[19], 20000);
  Put16(&boot[22], 20);
  ASSERT_TRUE(ReadFatGeometry(boot.data(), boot.size(), g));
  // The data area starts after 4 reserved sectors, 2 * 20 table sectors and 512 * 32 / 512 = 32
  // root sectors, at 76. That leaves 19924 sectors, or 4981 clusters.
  EXPECT_EQ(g.DataStart, 4u + 40u + 32u);
  EXPECT_EQ(g.ClusterCount, (20000u - 76u) / 4u);
  // 256 and 8192 are powers of two but outside 512 to 4096, so being a power of two is not enough.
  for (uint16_t bps : {0, 256, 513, 8192, 65535}) {
    std::vector<uint8_t> bad = boot;
    Put16(&bad[11], bps);
    EXPECT_FALSE(ReadFatGeometry(bad.data(), bad.size(), g)) << bps;
  }
  for (uint8_t spc : {0, 3, 255}) {
    std::vector<uint8_t> bad = boot;
    bad[13] = spc;
    EXPECT_FALSE(ReadFatGeometry(bad.data(), bad.size(), g)) << int(spc);
  }
  std::vector<uint8_t> huge = boot;  // 255 tables of 2^32 - 1 sectors
  std::memcpy(&huge[82], "FAT32   ", 8);
  // 255 * (2^32 - 1) needs 40 bits, so the layout must be added up in a wider type; in 32 bits the
  // sum would wrap.
  huge[16] = 255;
  Put32(&huge[32], 0xFFFFFFFF);
  Put16(&huge[19], 0);
  Put32(&huge[36], 0xFFFFFFFF);
  EXPECT_FALSE(ReadFatGeometry(huge.data(), huge.size(), g));
  EXPECT_FALSE(ReadFatGeometry(boot.data(), 511, g));
}

// One FAT16 volume filled by mtools: short names, long names, accented names, a
// file without its archive bit, a folder, and deleted entries.
class MtoolsVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_ / "a", "hello\n");
    test::WriteFile(dir_ / "b", std::string(3000, 'b'));
    // The two deletions come after the last copy into the root. PIC.JPG goes into DCIM, so it does
    // not take over the freed root slots and the deleted entries stay readable. The fixed epoch
    // keeps the stamps steady.
    const char* steps =
        "export SOURCE_DATE_EPOCH=1262304000 && mkfs.fat -C --invariant -F 16 -n T {out} 20480"
        " && mmd -i {out} ::/DCIM ::/DCIM/Sub"
        " && mcopy -i {out} a ::/NOTES.TXT"
        " && mcopy -i {out} b '::/A very long file name.jpg'"
        " && mcopy -i {out} a '::/café.jpg' && mcopy -i {out} a '::/Müller.txt'"
        " && mcopy -i {out} a ::/NOARC.TXT && mattrib -i {out} -a ::/NOARC.TXT"
        " && mcopy -i {out} b ::/photo1.jpg && mcopy -i {out} b '::/Deleted long name.png'"
        " && mdel -i {out} ::/photo1.jpg && mdel -i {out} '::/Deleted long name.png'"
        " && mcopy -i {out} b ::/DCIM/PIC.JPG";
    image_ = MakeMedia(dir_, "mt.img", steps);
  }
  TempDir dir_;
  std::string image_;
};

TEST_F(MtoolsVolumeTest, EverySlotOfTheVolumeGetsTheVerdictOfTheRulesInOrder) {
  // Boot sector, tables, directories and file data: real bytes of every kind.
  ASSERT_FALSE(image_.empty());
  const std::string bytes = test::ReadFile(image_);
  ASSERT_GE(bytes.size(), 64u);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t accepted = 0;
  // Steps by one entry but asks for 64 bytes, because the pair rule reads the slot after the
  // current one.
  for (size_t at = 0; at + 64 <= bytes.size(); at += 32) {
    for (bool with_next : {false, true})
      ASSERT_EQ(IsValidFatDirEntry(b + at, with_next), ReferenceEntryVerdict(b + at, with_next))
          << "slot at " << at;
    accepted += IsValidFatDirEntry(b + at, true);
  }
  // Equal verdicts alone could all be refusals, so a few real entries must have been accepted.
  EXPECT_GT(accepted, 10u);
}

TEST_F(MtoolsVolumeTest, EntriesPassAndNamesComeOutAsWritten) {
  ASSERT_FALSE(image_.empty());
  const Volume v = Open(image_);
  const std::vector<uint8_t> root = RootBytes(v);
  EXPECT_EQ(IsFatDirectoryCluster(root.data(), 512), 1);
  // The root is judged by its first sector and as a whole, since both a full entry block and the
  // zeros after its end have to pass.
  EXPECT_EQ(IsFatDirectoryCluster(root.data(), static_cast<uint32_t>(root.size())), 1);

  std::map<std::string, bool> names;  // name -> deleted
  std::set<uint8_t> checksums;
  FatLongName lfn;
  // A first byte of 0 ends the folder. Pieces are gathered in lfn until their short entry arrives,
  // which then takes the name.
  for (size_t at = 0; at + 32 <= root.size() && root[at] != 0; at += 32) {
    const uint8_t* p = root.data() + at;
    EXPECT_EQ(IsValidFatDirEntry(p, at + 64 <= root.size()), 1) << "entry at " << at;
    const FatDirEntry e = LoadFatDirEntry(p);
    if (IsLongNamePiece(e)) {
      ASSERT_TRUE(lfn.AddPiece(p));
      // The checksums of all pieces seen so far are kept, so the check below asks whether a live
      // entry's checksum was among them, not which run it came from.
      checksums.insert(p[13]);
      continue;
    }
    if (e.Attributes == kFatAttrVolumeLabel) {
      lfn.Reset();
      continue;
    }
    // Deleted entries are skipped because their first name byte was overwritten and the checksum
    // can no longer match.
    if (lfn.HasName() && !IsDeletedEntry(e)) {
      EXPECT_TRUE(checksums.count(LfnChecksum(p))) << at;
    }
    const bool folder = (e.Attributes & kFatAttrDirectory) != 0;
    names[lfn.HasName() ? lfn.ToUtf8() : FatShortName(e, folder)] = IsDeletedEntry(e);
    // Without this the next entry would inherit the pieces of this one. The volume label above
    // resets the name for the same reason.
    lfn.Reset();
  }
  const std::map<std::string, bool> want = {
      {"dcim", false},
      {"notes.txt", false},
      {"A very long file name.jpg", false},
      {"caf\xC3\x89.jpg", false},  // the short name CAF\x90 (mtools writes no long name)
      {"M\xC3\xBCller.txt", false},
      {"noarc.txt", false},
      {"!hoto1.jpg", true},
      {"Deleted long name.png", true},  // its pieces stay readable after mdel
  };
  EXPECT_EQ(names, want);

  // The first sector of a subfolder is a "."/".." pair, not a block of entries.
  const uint8_t* dcim = FindShortEntry(root, "DCIM       ");
  ASSERT_NE(dcim, nullptr);
  uint64_t sector = 0;
  ASSERT_TRUE(FatClusterToSector(v.info, FatFirstCluster(LoadFatDirEntry(dcim)), sector));
  const std::vector<uint8_t> sub = ReadSectors(v, sector, 1);
  EXPECT_EQ(IsDotDotPair(sub.data(), sub.size()), 1);
  EXPECT_EQ(IsValidFatDirEntry(sub.data(), true), 1);
  // The block test refuses what the pair test accepts, so a scan for folders needs both: one finds
  // the start of a subfolder, the other finds blocks of entries.
  EXPECT_EQ(IsFatDirectoryCluster(sub.data(), 512), 0);
  // A file's data is not a directory block.
  const uint8_t* notes = FindShortEntry(root, "NOTES   TXT");
  ASSERT_NE(notes, nullptr);
  ASSERT_TRUE(FatClusterToSector(v.info, FatFirstCluster(LoadFatDirEntry(notes)), sector));
  const std::vector<uint8_t> data = ReadSectors(v, sector, 1);
  EXPECT_EQ(IsFatDirectoryCluster(data.data(), 512), 0);
}

}  // namespace
}  // namespace halvo

#include "engines/core/ntfs_structures.h"

#include <gtest/gtest.h>

#include "engines/core/recovery_parse.h"
#include "tests/engines_core/ntfs_record_builder.h"

namespace halvo {
namespace {

using test::AppendRun;
using test::NtfsRecordBuilder;
using test::PutU16;
using test::PutU32;

std::vector<uint8_t> BootSector(uint16_t bps, uint8_t spc) {
  std::vector<uint8_t> b(512, 0);
  std::memcpy(&b[3], "NTFS    ", 8);
  PutU16(b, 0x0B, bps);
  b[0x0D] = spc;
  test::PutU64(b, 0x28, 100000);
  test::PutU64(b, 0x30, 4);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

TEST(NtfsBootParams, AcceptsOnlyTheSectorSizesBuffersAreMadeFor) {
  struct Case {
    uint16_t bps;
    uint8_t spc;
    bool ok;
    uint32_t want_bps;
    uint32_t want_spc = 0;  // 0: the byte itself
  } cases[] = {
      {0, 8, true, 512},     {512, 8, true, 512},   {1024, 1, true, 1024}, {2048, 2, true, 2048},
      {4096, 1, true, 4096}, {4096, 128, true, 4096}, {8192, 1, false, 0}, {65024, 1, false, 0},
      {1536, 1, false, 0},   {512, 0, false, 0},    {512, 3, false, 0},
      // Clusters above 128 sectors as a negative power of two, up to 2 MiB.
      {512, 0xF4, true, 512, 4096},   {512, 0xF8, true, 512, 256},   {512, 0xF9, true, 512, 128},
      {4096, 0xF7, true, 4096, 512},  {4096, 0xF6, false, 0},        {1024, 0xF4, false, 0},
      {512, 0xF3, false, 0},          {512, 0xFA, false, 0},         {512, 0x81, false, 0},
  };
  for (const Case& c : cases) {
    NtfsBootParams p;
    auto b = BootSector(c.bps, c.spc);
    EXPECT_EQ(ParseNtfsBootParams(b.data(), b.size(), p), c.ok) << c.bps << "/" << int(c.spc);
    if (c.ok) {
      EXPECT_EQ(p.bytes_per_sector, c.want_bps);
      EXPECT_EQ(p.sectors_per_cluster, c.want_spc ? c.want_spc : c.spc);
      EXPECT_EQ(p.mft_cluster, 4u);
    }
  }
  NtfsBootParams p;
  auto b = BootSector(512, 8);
  EXPECT_FALSE(ParseNtfsBootParams(b.data(), 511, p));
}

// Fields are read little-endian at the offsets and widths of their layouts,
// whatever the buffer's alignment.
TEST(NtfsLayouts, FieldsAreReadThroughTheirLayouts) {
  std::vector<uint8_t> bytes(1 + 512, 0);
  uint8_t* b = bytes.data() + 1;  // unaligned on purpose
  for (size_t i = 0; i < 512; ++i) b[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(HALVO_LE_FIELD(b, NtfsBootFields, BytesPerSector), 0x0C0Bu);
  EXPECT_EQ(HALVO_LE_FIELD(b, NtfsBootFields, SectorsPerCluster), 0x0Du);
  EXPECT_EQ(HALVO_LE_FIELD(b, NtfsBootFields, TotalSectors), 0x2F2E2D2C2B2A2928ull);
  EXPECT_EQ(HALVO_LE_FIELD(b, NtfsBootFields, MftCluster), 0x3736353433323130ull);
  EXPECT_EQ(HALVO_LE_FIELD(b, NtfsRecordHeader, Flags), 0x1716u);
  EXPECT_EQ(HALVO_LE_FIELD(b, NtfsRecordHeader, BytesInUse), 0x1B1A1918u);
  EXPECT_EQ(HALVO_LE_FIELD(b, NtfsNonResidentHeader, RunsOffset), 0x2120u);
  static_assert(sizeof(HALVO_LE_FIELD(b, NtfsRecordHeader, Flags)) == 2);
  static_assert(sizeof(HALVO_LE_FIELD(b, NtfsBootFields, TotalSectors)) == 8);
}

TEST(NtfsRecordHelper, SectorSizeSetsRecordSizeAndRefusesOthers) {
  NtfsRecordHelper h;
  EXPECT_EQ(h.SectorsPerRecord(), 2);
  EXPECT_EQ(h.BytesPerSector(), 512);
  EXPECT_EQ(h.SetSectorSize(4096), 0);
  EXPECT_EQ(h.SectorsPerRecord(), 1);
  EXPECT_EQ(h.RecordSize(), 4096u);
  EXPECT_EQ(h.SetSectorSize(8192), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(h.RecordSize(), 4096u);
  EXPECT_EQ(h.SetSectorSize(512), 0);
  EXPECT_EQ(h.RecordSize(), 1024u);
}

TEST(NtfsRecordHelper, FixupsRestoreEveryStrideThroughTheHeaderFields) {
  struct Case {
    uint32_t bps, record, stride;
  } cases[] = {{512, 1024, 512}, {4096, 4096, 512}, {4096, 4096, 4096}, {1024, 1024, 512}};
  for (const Case& c : cases) {
    NtfsRecordHelper h;
    ASSERT_EQ(h.SetSectorSize(static_cast<int32_t>(c.bps)), 0);
    NtfsRecordBuilder b(c.record, 1, 70, c.stride);
    // A resident value that spans the stride ends, so each restored word matters.
    b.AddResident(0x80, std::vector<uint8_t>(c.record - 0x100, 0xAB));
    auto disk = b.Build();
    auto plain = b.Plain();
    ASSERT_EQ(h.ApplyFixups(disk.data(), disk.size()), 0);
    for (uint32_t at = c.stride - 2; at < c.record; at += c.stride)
      EXPECT_EQ(disk[at], plain[at]) << c.record << "/" << c.stride << " at " << at;
    auto once = disk;
    ASSERT_EQ(h.ApplyFixups(disk.data(), disk.size()), 0);
    EXPECT_EQ(disk, once) << "fix-ups applied twice change nothing";
  }
}

TEST(NtfsRecordHelper, FixupsRefuseWhatTheyCannotApplySafely) {
  NtfsRecordHelper h;  // 512-byte sectors, 1024-byte records
  NtfsRecordBuilder b(1024, 1, 70);
  b.AddResident(0x80, {1, 2, 3});
  const auto good = b.Build();

  EXPECT_EQ(h.ApplyFixups(nullptr, 1024), NTFS_NOT_FILE_RECORD);
  auto zero = good;
  zero[0] = 0;
  auto before = zero;
  EXPECT_EQ(h.ApplyFixups(zero.data(), zero.size()), NTFS_NOT_FILE_RECORD);
  EXPECT_EQ(zero, before);

  struct Bad {
    const char* what;
    uint16_t usa_offset, usa_count;
    size_t buffer;
  } bad[] = {
      {"count 0", 0x30, 0, 1024},
      {"count 1", 0x30, 1, 1024},
      {"strides of 341 bytes", 0x30, 4, 1024},
      {"array past the first stride", 0x1FC, 3, 1024},
      {"array inside the header", 0x10, 3, 1024},
      {"odd offset", 0x31, 3, 1024},
      {"buffer shorter than a record", 0x30, 3, 1000},
      {"huge count", 0x30, 0xFFFF, 1024},
  };
  for (const Bad& c : bad) {
    auto r = good;
    PutU16(r, 0x04, c.usa_offset);
    PutU16(r, 0x06, c.usa_count);
    auto copy = r;
    EXPECT_EQ(h.ApplyFixups(r.data(), c.buffer), NTFS_NOT_FILE_RECORD) << c.what;
    EXPECT_EQ(r, copy) << c.what;
  }
}

std::vector<uint8_t> NonResidentAttr(const std::vector<uint8_t>& runs, size_t total_length = 0) {
  std::vector<uint8_t> a(std::max<size_t>(0x40 + runs.size(), total_length), 0);
  PutU32(a, 0, 0x80);
  PutU32(a, 4, static_cast<uint32_t>(a.size()));
  a[8] = 1;
  PutU16(a, 0x20, 0x40);
  std::memcpy(&a[0x40], runs.data(), runs.size());
  return a;
}

TEST(NtfsRecordHelper, DecodesRunsWithSignedOffsetsAndHoles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> runs;
    std::vector<DataRun> want;
    std::vector<uint8_t> holes;
  } cases[] = {
      {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, {{0x18, 0x5634}}, {0}},
      {"negative five-byte offset", {0x51, 0x01, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, {{1, -10}}, {0}},
      {"sign bit of the last byte",
       {0x51, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x00},
       {{1, 10 - (int64_t(1) << 39)}},
       {0}},
      {"a hole between two runs",
       {0x11, 0x04, 0x20, 0x01, 0x08, 0x11, 0x02, 0x10, 0x00},
       {{4, 0x20}, {8, 0}, {2, 0x10}},
       {0, 1, 0}},
      {"nibble above 7 ends the list", {0x81, 0x01, 0x02, 0x00}, {}, {}},
      {"length of zero bytes ends the list", {0x10, 0x05, 0x00}, {}, {}},
      {"a run cut by the attribute's end", {0x11, 0x04, 0x20, 0x33, 0x01}, {{4, 0x20}}, {0}},
  };
  for (const Case& c : cases) {
    auto attr = NonResidentAttr(c.runs);
    DataRunList out;
    NtfsRecordHelper::DecodeDataRuns(attr.data(), attr.size(), out);
    ASSERT_EQ(out.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(out.runs[i].ClusterCount, c.want[i].ClusterCount) << c.what;
      EXPECT_EQ(out.runs[i].LcnDelta, c.want[i].LcnDelta) << c.what;
      EXPECT_EQ(out.IsHole(i), c.holes[i] != 0) << c.what;
    }
  }
}

TEST(NtfsRecordHelper, DecodesEveryRunOfALongListAndNeverReadsPastTheAttribute) {
  // 200 runs: an attribute of more than a sector, as the table of a busy volume has.
  std::vector<uint8_t> runs;
  for (int i = 0; i < 200; ++i) AppendRun(runs, 3, i == 0 ? 1000 : 7);
  auto attr = NonResidentAttr(runs);
  ASSERT_GT(attr.size(), 512u);
  DataRunList out;
  NtfsRecordHelper::DecodeDataRuns(attr.data(), attr.size(), out);
  ASSERT_EQ(out.size(), 200u);
  EXPECT_EQ(out.TotalClusters(), 600u);
  auto placed = PlaceRuns(out);
  ASSERT_EQ(placed.size(), 200u);
  EXPECT_EQ(placed.back().lcn, 1000u + 199u * 7u);

  // The bytes after the attribute's length are never decoded, however the
  // buffer continues, and a length beyond the buffer is cut to the buffer.
  std::vector<uint8_t> one;
  AppendRun(one, 5, 100);
  auto a = NonResidentAttr(one);
  const size_t len = a.size();
  a.push_back(0x11);
  a.push_back(0x09);
  a.push_back(0x09);
  DataRunList o2;
  NtfsRecordHelper::DecodeDataRuns(a.data(), a.size(), o2);
  EXPECT_EQ(o2.size(), 1u);
  std::vector<uint8_t> cut(a.begin(), a.begin() + static_cast<long>(len));  // no terminator
  PutU32(cut, 4, 0x1000);                                                   // claims more
  DataRunList o3;
  NtfsRecordHelper::DecodeDataRuns(cut.data(), cut.size(), o3);
  EXPECT_EQ(o3.size(), 1u);

  // A run list offset inside the header yields nothing.
  PutU16(a, 0x20, 0x10);
  DataRunList o4;
  NtfsRecordHelper::DecodeDataRuns(a.data(), a.size(), o4);
  EXPECT_TRUE(o4.empty());
}

TEST(DataRunList, AppendedExtentsKeepOneChainOfDeltas) {
  DataRunList first, second;
  first.Add({10, 100}, false);
  first.Add({5, 0}, true);
  first.Add({10, 50}, false);  // at 150
  second.Add({4, 0}, true);
  second.Add({8, 400}, false);  // absolute in its own extent
  second.Add({2, -10}, false);  // at 390
  ASSERT_TRUE(first.AppendExtent(second));
  auto placed = PlaceRuns(first);
  ASSERT_EQ(placed.size(), 6u);
  EXPECT_EQ(placed[2].lcn, 150u);
  EXPECT_TRUE(placed[3].hole);
  EXPECT_EQ(placed[4].lcn, 400u);
  EXPECT_EQ(placed[4].first_vcn, 29u);
  EXPECT_EQ(placed[5].lcn, 390u);
}

TEST(NtfsAttributeWalker, StaysInsideTheRecordBytesInUseAndBuffer) {
  NtfsRecordBuilder b(1024, 1, 70);
  b.AddFileName(5, u"a.txt");
  b.AddResident(0x80, {1, 2, 3, 4});
  auto r = b.Plain();
  {
    NtfsAttributeWalker w(r.data(), r.size(), 1024);
    NtfsAttributeRef a;
    std::vector<uint32_t> types;
    while (w.Next(a)) types.push_back(a.type);
    EXPECT_EQ(types, (std::vector<uint32_t>{0x30, 0x80}));
  }
  // Bytes in use ending before the $DATA attribute hide it.
  {
    auto cut = r;
    NtfsAttributeWalker probe(cut.data(), cut.size(), 1024);
    NtfsAttributeRef fn;
    ASSERT_TRUE(probe.Next(fn));
    const size_t fn_end = static_cast<size_t>(fn.data - cut.data()) + fn.length;
    PutU32(cut, 0x18, static_cast<uint32_t>(fn_end + 4));
    NtfsAttributeWalker w(cut.data(), cut.size(), 1024);
    NtfsAttributeRef a;
    int n = 0;
    while (w.Next(a)) ++n;
    EXPECT_EQ(n, 1);
  }
  // Damaged lengths end the walk: too short for a header, past the end, zero.
  for (uint32_t bad_len : {0u, 8u, 0x17u, 2000u, 0xFFFFFFF8u}) {
    auto d = r;
    NtfsAttributeWalker probe(d.data(), d.size(), 1024);
    NtfsAttributeRef fn;
    ASSERT_TRUE(probe.Next(fn));
    PutU32(d, static_cast<size_t>(fn.data - d.data()) + 4, bad_len);
    NtfsAttributeWalker w(d.data(), d.size(), 1024);
    NtfsAttributeRef a;
    EXPECT_FALSE(w.Next(a)) << bad_len;
  }
  // A first-attribute offset outside the area gives nothing.
  for (uint16_t off : {0, 0x10, 1020, 4000}) {
    auto d = r;
    PutU16(d, 0x14, off);
    NtfsAttributeWalker w(d.data(), d.size(), 1024);
    NtfsAttributeRef a;
    EXPECT_FALSE(w.Next(a)) << off;
  }
  // A stop type ends the walk before that attribute.
  NtfsAttributeWalker w(r.data(), r.size(), 1024, 0x80);
  NtfsAttributeRef a;
  int n = 0;
  while (w.Next(a)) ++n;
  EXPECT_EQ(n, 1);
}

TEST(NtfsAttributes, FieldReadsAreCheckedAgainstTheAttributeLength) {
  NtfsRecordBuilder b(1024, 1, 70);
  b.AddFileName(42, u"photo.jpg", 1, 1234);
  b.AddResident(0x80, {9, 8, 7});
  auto r = b.Plain();
  NtfsAttributeWalker w(r.data(), r.size(), 1024);
  NtfsAttributeRef fn, data;
  ASSERT_TRUE(w.Next(fn));
  ASSERT_TRUE(w.Next(data));

  NtfsFileName name;
  ASSERT_TRUE(ParseNtfsFileName(fn, name));
  EXPECT_EQ(name.parent, 42u);
  EXPECT_EQ(name.name, u"photo.jpg");
  EXPECT_EQ(name.data_size, 1234u);
  EXPECT_EQ(name.name_space, 1);
  // The name length claims more than the attribute holds.
  NtfsAttributeRef short_fn = fn;
  short_fn.length = 0x18 + 0x42 + 4;
  EXPECT_FALSE(ParseNtfsFileName(short_fn, name));
  short_fn.length = 0x50;
  EXPECT_FALSE(ParseNtfsFileName(short_fn, name));

  const uint8_t* value = nullptr;
  uint32_t len = 0;
  ASSERT_TRUE(NtfsResidentValue(data, value, len));
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(value[0], 9);
  // A value offset or length that leaves the attribute is refused.
  auto d = r;
  const size_t at = static_cast<size_t>(data.data - r.data());
  NtfsAttributeRef moved = data;
  moved.data = d.data() + at;
  PutU16(d, at + 0x14, 0x400);
  EXPECT_FALSE(NtfsResidentValue(moved, value, len));
  PutU16(d, at + 0x14, 0x18);
  PutU32(d, at + 0x10, 0xFFFFFFF0u);
  EXPECT_FALSE(NtfsResidentValue(moved, value, len));
}

TEST(NtfsAttributeList, EntriesAreBoundedByTheirLengthsAndTheList) {
  std::vector<uint8_t> list(0x40, 0);
  PutU32(list, 0, 0x80);
  PutU16(list, 4, 0x20);
  test::PutU64(list, 0x10, 77 | (uint64_t(3) << 48));
  PutU32(list, 0x20, 0x80);
  PutU16(list, 0x24, 0x100);  // runs past the list
  size_t pos = 0;
  NtfsAttributeListEntry e;
  ASSERT_TRUE(NextNtfsAttributeListEntry(list.data(), list.size(), pos, e));
  EXPECT_EQ(e.record_number, 77u);
  EXPECT_EQ(pos, 0x20u);
  EXPECT_FALSE(NextNtfsAttributeListEntry(list.data(), list.size(), pos, e));
  PutU16(list, 0x24, 0);
  EXPECT_FALSE(NextNtfsAttributeListEntry(list.data(), list.size(), pos, e));
}

TEST(IsNtfsFileRecordTest, NeedsMatchingSizesAndSequenceNumber) {
  NtfsRecordBuilder b(1024, 1, 70);
  b.AddFileName(5, u"x");
  auto r = b.Build();
  EXPECT_EQ(IsNtfsFileRecord(r.data(), 1024), 1);
  auto alloc = r;
  PutU32(alloc, 0x1C, 4096);
  EXPECT_EQ(IsNtfsFileRecord(alloc.data(), 1024), 0);
  auto torn = r;
  PutU16(torn, 0x1FE, 0x1234);
  EXPECT_EQ(IsNtfsFileRecord(torn.data(), 1024), 0);
  auto sig = r;
  sig[0] = 'B';
  EXPECT_EQ(IsNtfsFileRecord(sig.data(), 1024), 0);
  // The array is found through the header: moved to 0x2A, as older volumes keep it.
  auto moved = r;
  PutU16(moved, 0x04, 0x2A);
  PutU16(moved, 0x2A, 0x0007);
  EXPECT_EQ(IsNtfsFileRecord(moved.data(), 1024), 1);
  EXPECT_EQ(IsNtfsFileRecord(r.data(), 256), 0);
}

TEST(DefaultNtfsSectorsPerClusterTest, FollowsTheRangeSize) {
  EXPECT_EQ(DefaultNtfsSectorsPerCluster(1048576, 512), 1);
  EXPECT_EQ(DefaultNtfsSectorsPerCluster(1048577, 512), 2);
  EXPECT_EQ(DefaultNtfsSectorsPerCluster(4096, 512), 8);
  EXPECT_EQ(DefaultNtfsSectorsPerCluster(4096ull * 1048576, 512), 8);
  EXPECT_EQ(DefaultNtfsSectorsPerCluster(1000, 256), 8);
  EXPECT_EQ(DefaultNtfsSectorsPerCluster(262144, 4096), 1);  // 1 GiB with d = 8
}

TEST(LocateRecordInRunsTest, WalksTheRunsAndRunEndsBelongToTheNext) {
  DataRunList runs;
  runs.Add({4, 100}, false);  // records 0..15 (2 sectors each, 8 sectors per cluster)
  runs.Add({2, 50}, false);   // at cluster 150
  uint64_t s = 0;
  ASSERT_TRUE(LocateRecordInRuns(runs, 0, 2, 8, s));
  EXPECT_EQ(s, 800u);
  ASSERT_TRUE(LocateRecordInRuns(runs, 15, 2, 8, s));
  EXPECT_EQ(s, 830u);
  ASSERT_TRUE(LocateRecordInRuns(runs, 16, 2, 8, s));  // target == end of the first run
  EXPECT_EQ(s, 1200u);
  EXPECT_FALSE(LocateRecordInRuns(runs, 24, 2, 8, s));
  EXPECT_FALSE(LocateRecordInRuns(runs, UINT64_MAX / 2, 2, 8, s));
  DataRunList holes;
  holes.Add({4, 0}, true);
  EXPECT_FALSE(LocateRecordInRuns(holes, 1, 2, 8, s));
}

}  // namespace
}  // namespace halvo

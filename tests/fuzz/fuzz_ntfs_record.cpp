// FILE records and run lists on arbitrary bytes: the record helper, the
// attribute walk and its field readers on the bytes as one record; then the
// fast NTFS engine on a small volume in memory whose table holds the bytes
// (open, scan, listing, recovery, preview, bitmap); then the deep NTFS rebuilder
// on the bytes as one found record and swept over the same volume. The seeds are
// the records of a real mkntfs volume with files copied in, in the structured
// layout below.
#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "engines/core/ntfs_structures.h"
#include "engines/fast_ntfs_recovery.h"
#include "engines/professional_ntfs_recovery.h"
#include "tests/engines/deep_ntfs_sweep.h"
#include "platform/fs.h"
#include "tests/engines_core/ntfs_record_builder.h"
#include "tests/fuzz/fuzz_support.h"

using namespace halvo;

namespace {

std::string g_dir;

void FuzzStructures(const uint8_t* data, size_t size) {
  for (int32_t bps : {512, 4096}) {
    NtfsRecordHelper helper;
    helper.SetSectorSize(bps);
    std::vector<uint8_t> rec(data, data + size);
    const uint32_t record_size = helper.RecordSize();
    if (rec.size() >= record_size) IsNtfsFileRecord(rec.data(), record_size);
    helper.ApplyFixups(rec.data(), rec.size());
    NtfsAttributeWalker walker(rec.data(), rec.size(), record_size, kNtfsAttrFill);
    NtfsAttributeRef a;
    int guard = 0;
    while (walker.Next(a) && ++guard < 4096) {
      NtfsFileName name;
      ParseNtfsFileName(a, name);
      const uint8_t* value = nullptr;
      uint32_t len = 0;
      if (NtfsResidentValue(a, value, len) && a.type == kNtfsAttrAttributeList) {
        size_t pos = 0;
        NtfsAttributeListEntry e;
        int n = 0;
        while (NextNtfsAttributeListEntry(value, len, pos, e) && ++n < 4096) {
        }
      }
      NtfsNonResidentHeader h;
      if (NtfsNonResidentInfo(a, h)) {
        DataRunList runs;
        NtfsRecordHelper::DecodeDataRuns(a.data, a.length, runs);
        DataRunList more = runs;
        runs.AppendExtent(more);
        PlaceRuns(runs);
        uint64_t sector = 0;
        LocateRecordInRuns(runs, h.LowestVcn & 0xFFFF, 2, 8, sector);
      }
    }
  }
  // The run decoder on the raw bytes as an attribute.
  if (size >= kNtfsNonResidentHeaderSize) {
    DataRunList runs;
    NtfsRecordHelper::DecodeDataRuns(data, size, runs);
    PlaceRuns(runs);
  }
}

void ListAndRecover(IFileRecoveryParse& engine) {
  FoundFileList top;
  engine.GetFolderItems(nullptr, 0, top);
  int recovered = 0;
  for (const FoundFileRecord& r : top) {
    FoundFileList inner;
    if (r.IsFolder) engine.GetFolderItems(&r, 1, inner);
    std::string parent;
    engine.GetParentPath(&r, parent);
    if (recovered < 4 && r.FileSize <= (1u << 20)) {
      engine.Recover(&r, g_dir + "/out/item", 1);
      std::vector<uint8_t> buffer(4096);
      int32_t len = static_cast<int32_t>(buffer.size());
      std::string temp;
      engine.Preview(&r, temp, buffer.data(), len, nullptr, nullptr);
      ++recovered;
    }
  }
  DeleteTree(g_dir + "/out");
}

// The deep rebuilder: the bytes as a record found at a sector they choose, then
// a sweep of the volume the fast engine read.
void FuzzDeep(const uint8_t* data, size_t size, const std::string& path) {
  CProfessionalNtfsRecovery deep;
  deep.OpenImage(path, 1002);
  deep.CreateCatalogue(nullptr);
  // As long as the bytes say, bounded, so a record claiming more than it holds is tried too.
  std::vector<uint8_t> rec(std::max<size_t>(deep.RecordSize(), std::min<size_t>(size, 4096)), 0);
  std::memcpy(rec.data(), data, std::min(size, rec.size()));
  const uint64_t sector = size > 2 ? data[size - 1] * 4u + data[size - 2] : 0;
  deep.ParseFileRecordIfFile(rec.data(), sector, rec.size());
  int32_t spc = 0;
  deep.MeasureClusterSize(rec.data(), spc);
  test::SweepDeepNtfs(deep, path, 0, deep.RangeSectorCount(), 61);
  ListAndRecover(deep);
  FoundFileList found;
  deep.SearchByExtension(".\\.jpg|.\\.txt|", found);
}

void FuzzEngine(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const uint32_t bps = (data[0] & 1) ? 4096 : 512;
  const uint32_t record = bps == 512 ? 1024 : bps;
  const uint32_t cluster = 4096;
  const uint64_t clusters = 64;
  const uint64_t mft_cluster = 8;
  const uint32_t records = 32;
  std::vector<uint8_t> image(clusters * cluster, 0);
  std::memcpy(&image[3], "NTFS    ", 8);
  std::memcpy(&image[0x0B], &bps, 2);
  image[0x0D] = static_cast<uint8_t>(cluster / bps);
  const uint64_t total = clusters * (cluster / bps) - 1;
  std::memcpy(&image[0x28], &total, 8);
  std::memcpy(&image[0x30], &mft_cluster, 8);
  image[510] = 0x55;
  image[511] = 0xAA;

  const uint64_t table_bytes = static_cast<uint64_t>(records) * record;
  std::vector<uint8_t> runs;
  test::AppendRun(runs, table_bytes / cluster, static_cast<int64_t>(mft_cluster));
  test::NtfsRecordBuilder zero(record, 1, 0);
  zero.AddFileName(5, u"$MFT", 3).AddNonResident(0x80, runs, table_bytes, table_bytes, table_bytes);
  const auto rec0 = zero.Build();
  const size_t table = static_cast<size_t>(mft_cluster * cluster);
  std::memcpy(&image[table], rec0.data(), rec0.size());
  if (data[1] & 1) {
    // Raw: the bytes fill the table from inside record 0 on, so that the
    // table's own runs are fuzzed too.
    const size_t from = table + 0x40;
    std::memcpy(&image[from], data + 2, std::min(size - 2, image.size() - from));
  } else {
    // Structured: each record from 12 on gets a sound header and update
    // sequence, and the bytes as its attributes.
    const uint32_t strides = record / 512;
    const size_t first = (0x30 + 2 * (strides + 1) + 7) / 8 * 8;
    const size_t body = record - first;
    size_t at = 2;
    for (uint32_t n = 12; n < records && at < size; ++n) {
      const size_t take = std::min(body, size - at);
      std::vector<uint8_t> r(record, 0);
      std::memcpy(r.data(), "FILE", 4);
      test::PutU16(r, 0x04, 0x30);
      test::PutU16(r, 0x06, static_cast<uint16_t>(strides + 1));
      test::PutU16(r, 0x14, static_cast<uint16_t>(first));
      test::PutU16(r, 0x16, static_cast<uint16_t>(data[at] & 3));
      test::PutU32(r, 0x18, static_cast<uint32_t>(first + take));
      test::PutU32(r, 0x1C, record);
      test::PutU32(r, 0x2C, n);
      std::memcpy(&r[first], data + at, take);
      for (uint32_t i = 0; i < strides; ++i) {
        std::memcpy(&r[0x32 + 2 * i], &r[(i + 1) * 512 - 2], 2);
        test::PutU16(r, (i + 1) * 512 - 2, 1);
      }
      test::PutU16(r, 0x30, 1);
      std::memcpy(&image[table + static_cast<size_t>(n) * record], r.data(), r.size());
      at += take;
    }
    // Whatever is left lands in the data clusters after the table.
    const size_t data_start = table + static_cast<size_t>(table_bytes);
    if (at < size) std::memcpy(&image[data_start], data + at, std::min(size - at, image.size() - data_start));
  }

  const std::string path = g_dir + "/volume.img";
  ImageSourceOverride serve(fuzz::ServeBytes(path, &image));
  CFastNtfsRecovery engine;
  engine.OpenImage(path, 1001);
  engine.Scan(nullptr);
  ListAndRecover(engine);
  if (engine.LoadAllocationBitmap() == 0) {
    uint64_t s = 0, len = 0;
    for (int i = 0; i < 10000; ++i) {
      engine.GetNextFreeExtent(s, len);
      if (len == 0) break;
      s += len;
    }
  }
  FoundFileList found;
  engine.SearchByExtension(".\\.jpg|.\\.txt|", found);
  FuzzDeep(data, size, path);
}

}  // namespace

// Structured seeds: each record of a real volume after its header, fix-ups
// undone, in the slots records 12 on take (512-byte sectors).
void WriteSeeds() {
  if (!std::getenv("HALVO_FUZZ_SEEDS")) return;
  const std::string d = g_dir + "/seeds";
  CreateDirectories(d);
  const std::string script = "cd '" + d + "' && truncate -s 2M v.img && mkntfs -F -q -Q v.img && "
                             "seq 1 5000 > big.txt && echo tiny > small.txt && "
                             "ntfscp -q v.img big.txt big.txt && ntfscp -q v.img small.txt small.txt "
                             "> /dev/null 2>&1";
  std::vector<uint8_t> volume;
  if (std::system(script.c_str()) == 0 && fuzz::ReadWholeFile(d + "/v.img", volume)) {
    NtfsBootParams p;
    constexpr size_t kRecord = 1024, kFirst = 0x38, kBody = kRecord - kFirst;
    if (ParseNtfsBootParams(volume.data(), volume.size(), p) && p.bytes_per_sector == 512) {
      const uint64_t table = p.mft_cluster * p.sectors_per_cluster * 512;
      NtfsRecordHelper helper;
      helper.SetSectorSize(512);
      std::vector<uint8_t> seed = {0, 0};
      int seeds = 0;
      for (uint32_t n : {0u, 5u, 6u, 24u, 64u, 65u, 9u, 11u}) {
        const uint64_t at = table + uint64_t(n) * kRecord;
        if (at + kRecord > volume.size()) break;
        std::vector<uint8_t> rec(volume.begin() + static_cast<long>(at),
                                 volume.begin() + static_cast<long>(at + kRecord));
        if (!HasFileSignature(rec.data(), rec.size()) || helper.ApplyFixups(rec.data(), rec.size()) != 0) continue;
        seed.insert(seed.end(), rec.begin() + kFirst, rec.end());
        std::vector<uint8_t> one = {0, 0};
        one.insert(one.end(), rec.begin() + kFirst, rec.begin() + kFirst + kBody);
        fuzz::WriteSeed("record" + std::to_string(n), one);
        ++seeds;
      }
      if (seeds) fuzz::WriteSeed("records", seed);
    }
  }
  DeleteTree(d);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz::MakeWorkFolder("halvo-fuzz-ntfs");
  ::setenv("XDG_DATA_HOME", g_dir.c_str(), 1);
  ResetScanSessionManager();
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStructures(data, size);
  FuzzEngine(data, size);
  // Catalogues of one run are not kept for the next.
  DeleteTree(GetScanSessionManager().GetSessionFolder());
  return 0;
}

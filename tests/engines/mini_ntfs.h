#pragma once
// A small NTFS volume assembled byte by byte, for the cases a real mkntfs
// volume cannot be made to show (damaged records, attribute lists, chosen
// bitmaps, a table at the very end of the medium). It holds what the engines
// read: the boot sector, a master file table whose record 0 describes it, the
// root directory (5) and the allocation bitmap (6).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engines_core/ntfs_record_builder.h"

namespace halvo::test {

class MiniNtfs {
 public:
  // Default: 512-byte sectors, 4 KiB clusters, 512 clusters (2 MiB), a table of
  // 64 records at cluster 16, the bitmap at cluster 40.
  explicit MiniNtfs(uint32_t bps = 512, uint32_t spc = 8, uint64_t clusters = 512, uint64_t mft_cluster = 16,
                    uint32_t mft_records = 64, uint64_t bitmap_cluster = 40)
      : bps_(bps), spc_(spc), clusters_(clusters), mft_cluster_(mft_cluster), mft_records_(mft_records),
        bitmap_cluster_(bitmap_cluster) {
    image.assign(static_cast<size_t>(clusters * ClusterBytes()), 0);
    std::memcpy(&image[3], "NTFS    ", 8);
    std::memcpy(&image[0x0B], &bps, 2);
    image[0x0D] = static_cast<uint8_t>(spc);
    const uint64_t total = clusters * spc - 1;
    std::memcpy(&image[0x28], &total, 8);
    std::memcpy(&image[0x30], &mft_cluster, 8);
    image[0x40] = static_cast<uint8_t>(256 - __builtin_ctz(RecordSize()));  // record size as a power of two
    image[510] = 0x55;
    image[511] = 0xAA;

    const uint64_t table_bytes = static_cast<uint64_t>(mft_records) * RecordSize();
    const uint64_t table_clusters = (table_bytes + ClusterBytes() - 1) / ClusterBytes();
    std::vector<uint8_t> runs;
    AppendRun(runs, table_clusters, static_cast<int64_t>(mft_cluster));
    PutRecord(0, Record(1, 0).AddFileName(5, u"$MFT", 3).AddNonResident(
                     0x80, runs, table_clusters * ClusterBytes(), table_bytes, table_bytes));
    for (uint32_t n = 1; n <= 11; ++n)
      if (n != 5 && n != 6) PutRecord(n, Record(1, n).AddFileName(5, u"$Sys", 3));
    PutRecord(5, Record(3, 5).AddFileName(5, u".", 3));
    // Everything before the data area is in use.
    bitmap.assign(static_cast<size_t>((clusters + 7) / 8), 0);
    for (uint64_t c = 0; c < 48 && c < clusters; ++c) MarkUsed(c);
    if (mft_cluster >= 48)
      for (uint64_t c = mft_cluster; c < mft_cluster + table_clusters; ++c) MarkUsed(c);
    bitmap_data_size = bitmap.size();
  }

  uint32_t RecordSize() const { return bps_ == 512 ? 1024 : bps_; }
  uint32_t ClusterBytes() const { return bps_ * spc_; }
  uint64_t Clusters() const { return clusters_; }

  NtfsRecordBuilder Record(uint16_t flags, uint32_t number) const {
    return NtfsRecordBuilder(RecordSize(), flags, number, 512);
  }

  void PutRecord(uint32_t n, const NtfsRecordBuilder& b) { PutRecordBytes(n, b.Build()); }
  void PutRecordBytes(uint32_t n, const std::vector<uint8_t>& bytes) {
    ASSERT_LT(n, mft_records_);
    PutBytes(mft_cluster_ * ClusterBytes() + static_cast<uint64_t>(n) * RecordSize(), bytes);
  }
  void PutBytes(uint64_t offset, const std::vector<uint8_t>& bytes) {
    ASSERT_LE(offset + bytes.size(), image.size());
    std::memcpy(&image[static_cast<size_t>(offset)], bytes.data(), bytes.size());
  }
  void PutCluster(uint64_t lcn, const std::vector<uint8_t>& data) { PutBytes(lcn * ClusterBytes(), data); }
  uint64_t RecordOffset(uint32_t n) const { return mft_cluster_ * ClusterBytes() + static_cast<uint64_t>(n) * RecordSize(); }

  void MarkUsed(uint64_t c) { bitmap[static_cast<size_t>(c / 8)] |= static_cast<uint8_t>(1u << (c % 8)); }

  // Writes record 6 for the bitmap and the bitmap's clusters, then the image.
  void Write(const std::string& path) {
    std::vector<uint8_t> runs;
    const uint64_t bitmap_clusters = (bitmap.size() + ClusterBytes() - 1) / ClusterBytes();
    AppendRun(runs, bitmap_clusters, static_cast<int64_t>(bitmap_cluster_));
    PutRecord(6, Record(1, 6).AddFileName(5, u"$Bitmap", 3).AddNonResident(
                     0x80, runs, bitmap_clusters * ClusterBytes(), bitmap_data_size, bitmap_data_size));
    PutCluster(bitmap_cluster_, bitmap);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    ASSERT_TRUE(f.good()) << path;
  }

  std::vector<uint8_t> image;
  std::vector<uint8_t> bitmap;
  uint64_t bitmap_data_size = 0;

 private:
  uint32_t bps_, spc_;
  uint64_t clusters_, mft_cluster_;
  uint32_t mft_records_;
  uint64_t bitmap_cluster_;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

}  // namespace halvo::test

/*
 * Turns raw NTFS boot sectors, FILE records and attributes into bounded values, and run lists into
 * sector positions. A record first gets its fix-ups from the record helper, then the walker hands
 * out its attributes, and each reference goes to the reader for its kind. Extents decoded from
 * non-resident attributes are joined into one chain of relative runs, which PlaceRuns makes
 * absolute and LocateRecordInRuns turns into a sector. Bad input ends in false, zero or an error
 * code, while run decoding and placing keep the runs that came before the bad one.
 */
#include "engines/core/ntfs_structures.h"

#include "engines/core/boot_sector.h"
#include "engines/core/recovery_parse.h"
#include "platform/win_errors.h"

namespace halvo {

uint32_t NtfsSectorsPerCluster(uint8_t raw, uint32_t bytes_per_sector) {
  uint32_t spc = 0;
  // A power of two has a single bit set: 8 & 7 is 0 and passes, 6 & 5 is 4 and does not.
  if (raw >= 1 && raw <= 128 && (raw & (raw - 1)) == 0)
    spc = raw;
  else if (raw >= 0xF4 && raw <= 0xF9)
    spc = 1u << (256 - raw);
  // On 512-byte sectors 0xF4 gives 1 << 12 = 4096 sectors, exactly the 2 MiB limit. On 4096-byte
  // sectors 0xF6 gives 1024 sectors, 4 MiB, and is refused.
  if (spc == 0 || static_cast<uint64_t>(spc) * bytes_per_sector > kNtfsMaxClusterBytes) return 0;
  return spc;
}

bool ParseNtfsBootParams(const uint8_t* boot, size_t size, NtfsBootParams& out) {
  if (!boot || size < 512) return false;
  uint32_t bps = HALVO_LE_FIELD(boot, NtfsBootFields, BytesPerSector);
  if (bps == 0) bps = 512;
  if (!IsSupportedNtfsSectorSize(bps)) return false;
  const uint32_t spc = NtfsSectorsPerCluster(HALVO_LE_FIELD(boot, NtfsBootFields, SectorsPerCluster), bps);
  if (spc == 0) return false;
  // Written only after every check has passed, so a false return leaves the caller's values as
  // they were.
  out.bytes_per_sector = bps;
  out.sectors_per_cluster = spc;
  out.total_sectors = HALVO_LE_FIELD(boot, NtfsBootFields, TotalSectors);
  out.mft_cluster = HALVO_LE_FIELD(boot, NtfsBootFields, MftCluster);
  return true;
}

uint32_t ChooseNtfsRecordSize(const uint8_t* boot, size_t size, uint32_t sector_size,
                              bool* from_boot) {
  if (from_boot) *from_boot = false;
  // The fallback size: 2 * 512 = 1024 bytes on 512-byte sectors, otherwise one sector.
  const uint32_t rule = NtfsSectorsPerRecord(sector_size) * sector_size;
  NtfsBootParams p;
  if (!boot || size < 0x41 || !IsNtfsBootSector(boot, size) || !ParseNtfsBootParams(boot, size, p))
    return rule;
  // The sign selects the meaning: 0xF6 is -10 and gives 1 << 10 = 1024 bytes, while 1 with
  // clusters of 8 sectors of 512 bytes gives 4096.
  const int8_t field = static_cast<int8_t>(boot[0x40]);
  uint64_t bytes = 0;
  if (field > 0) {
    bytes = static_cast<uint64_t>(field) * p.sectors_per_cluster * p.bytes_per_sector;
  } else if (field >= -31) {
    // Zero also comes here and gives 1 byte, which the size test below refuses. The bound of -31
    // keeps the shift inside 64 bits.
    bytes = uint64_t(1) << -field;
  }
  // The caller's sector size counts here, not the boot sector's: 1024-byte records on 4096-byte
  // sectors fall back to the rule, 4096.
  if ((bytes != 1024 && bytes != 4096) || bytes < sector_size) return rule;
  if (from_boot) *from_boot = true;
  return static_cast<uint32_t>(bytes);
}

bool ReadNtfsRecordHeader(const uint8_t* record, size_t size, NtfsRecordHeader& out) {
  if (!record || size < sizeof(NtfsRecordHeader)) return false;
  std::memcpy(&out, record, sizeof out);
  return true;
}

size_t NtfsRecordWalkLimit(const uint8_t* record, size_t buffer_size, uint32_t record_size) {
  NtfsRecordHeader h;
  if (!ReadNtfsRecordHeader(record, buffer_size, h)) return 0;
  size_t limit = buffer_size;
  if (record_size < limit) limit = record_size;
  // The value from the disk can only lower the limit: in a full 1024-byte buffer, 416 stops the
  // walk at 416, and 5000 leaves it at 1024.
  if (h.BytesInUse < limit) limit = h.BytesInUse;
  return limit;
}

// ---- run lists ---------------------------------------------------------------

uint64_t DataRunList::TotalClusters() const {
  uint64_t total = 0;
  for (const DataRun& r : runs) {
    if (__builtin_add_overflow(total, r.ClusterCount, &total)) return UINT64_MAX;
  }
  return total;
}

namespace {

// The absolute cluster of the last located run of a list; false on overflow.
bool LastLcn(const DataRunList& list, int64_t& lcn) {
  // Sums the deltas: +100, a hole, then -20 gives 80. With no located run the result is 0, so the
  // next extent's first delta stays absolute.
  lcn = 0;
  for (size_t i = 0; i < list.runs.size(); ++i) {
    if (list.IsHole(i)) continue;
    if (__builtin_add_overflow(lcn, list.runs[i].LcnDelta, &lcn)) return false;
  }
  return true;
}

}  // namespace

// A list does not store an extent's lowest VCN, so extents must be appended in VCN order:
// PlaceRuns counts a run's first VCN from the runs before it.
bool DataRunList::AppendExtent(const DataRunList& extent) {
  int64_t last = 0;
  if (!LastLcn(*this, last)) return false;
  // The rebased runs are collected apart, so an overflow partway returns before this list has been
  // touched.
  DataRunList rebased;
  bool first_located = true;
  for (size_t i = 0; i < extent.runs.size(); ++i) {
    DataRun r = extent.runs[i];
    const bool hole = extent.IsHole(i);
    if (!hole && first_located) {
      // If this list ends at cluster 150 and the extent starts at absolute cluster 120, the stored
      // delta is -30. The extent's later deltas are relative to that run already and stay as they
      // are.
      if (__builtin_sub_overflow(r.LcnDelta, last, &r.LcnDelta)) return false;
      first_located = false;
    }
    rebased.Add(r, hole);
  }
  for (size_t i = 0; i < rebased.runs.size(); ++i) Add(rebased.runs[i], rebased.IsHole(i));
  // The first header seen stays; appending another extent never replaces its sizes.
  if (!has_header && extent.has_header) {
    has_header = true;
    attribute_flags = extent.attribute_flags;
    allocated_size = extent.allocated_size;
    data_size = extent.data_size;
    initialized_size = extent.initialized_size;
  }
  return true;
}

std::vector<PlacedRun> PlaceRuns(const DataRunList& list) {
  std::vector<PlacedRun> out;
  out.reserve(list.runs.size());
  // Runs of 4 clusters at +100, 2 as a hole and 3 at -20 come out as VCN 0 at cluster 100, VCN 4
  // as a hole and VCN 6 at cluster 80.
  int64_t lcn = 0;
  uint64_t vcn = 0;
  for (size_t i = 0; i < list.runs.size(); ++i) {
    const DataRun& r = list.runs[i];
    const bool hole = list.IsHole(i);
    if (!hole) {
      // Stops instead of skipping, because each later position builds on this one.
      if (__builtin_add_overflow(lcn, r.LcnDelta, &lcn) || lcn < 0) break;
    }
    uint64_t end;
    if (__builtin_add_overflow(vcn, r.ClusterCount, &end)) break;
    if (!hole) {
      uint64_t last;
      // The end of the run must fit as well, so that lcn plus an offset inside the run cannot
      // wrap.
      if (__builtin_add_overflow(static_cast<uint64_t>(lcn), r.ClusterCount, &last)) break;
    }
    out.push_back(PlacedRun{vcn, r.ClusterCount, hole ? 0 : static_cast<uint64_t>(lcn), hole});
    vcn = end;
  }
  return out;
}

// ---- attributes --------------------------------------------------------------

NtfsAttributeWalker::NtfsAttributeWalker(const uint8_t* record, size_t buffer_size,
                                         uint32_t record_size, uint32_t stop_type)
    : record_(record), limit_(0), pos_(0), stop_type_(stop_type) {
  NtfsRecordHeader h;
  // Leaving with limit_ at 0 makes the first Next return false, so an unreadable record walks as
  // one without attributes.
  if (!HasFileSignature(record, buffer_size) || !ReadNtfsRecordHeader(record, buffer_size, h))
    return;
  limit_ = NtfsRecordWalkLimit(record, buffer_size, record_size);
  // An attribute never starts inside the fixed header.
  if (h.FirstAttribute < 0x18 || h.FirstAttribute >= limit_) {
    limit_ = 0;
    return;
  }
  pos_ = h.FirstAttribute;
}

bool NtfsAttributeWalker::Next(NtfsAttributeRef& out) {
  // Type and Length fill these 8 bytes, and nothing else is read until the length is known to fit.
  if (pos_ + 8 > limit_) return false;
  const uint8_t* p = record_ + pos_;
  const uint32_t type = HALVO_LE_FIELD(p, NtfsAttributeHeader, Type);
  // pos_ does not move here, so calling again returns false again. With kNtfsAttrFill as the stop
  // type, 0xFDFDFDFD ends the walk too.
  if (type == kNtfsAttrEnd || type == 0 || type >= stop_type_) return false;
  const uint32_t length = HALVO_LE_FIELD(p, NtfsAttributeHeader, Length);
  // Compared by subtraction: pos_ never passes limit_, while adding a huge length to pos_ could
  // wrap where size_t has 32 bits.
  if (length == 0 || length > limit_ - pos_ || length < sizeof(NtfsAttributeHeader)) {
    // Without a usable length the next attribute cannot be found, so the walk is closed for good.
    pos_ = limit_;
    return false;
  }
  const bool non_resident = HALVO_LE_FIELD(p, NtfsAttributeHeader, NonResident) != 0;
  const size_t header = non_resident ? kNtfsNonResidentHeaderSize : kNtfsResidentHeaderSize;
  // A reference handed out therefore holds the whole header of its kind, 24 or 64 bytes.
  if (length < header) {
    pos_ = limit_;
    return false;
  }
  out.data = p;
  out.length = length;
  out.type = type;
  out.non_resident = non_resident;
  out.name_length = HALVO_LE_FIELD(p, NtfsAttributeHeader, NameLength);
  out.flags = HALVO_LE_FIELD(p, NtfsAttributeHeader, Flags);
  pos_ += length;
  return true;
}

bool NtfsResidentValue(const NtfsAttributeRef& attr, const uint8_t*& value, uint32_t& length) {
  if (!attr.data || attr.non_resident || attr.length < kNtfsResidentHeaderSize) return false;
  const uint32_t len = HALVO_LE_FIELD(attr.data, NtfsResidentHeader, ValueLength);
  const uint16_t off = HALVO_LE_FIELD(attr.data, NtfsResidentHeader, ValueOffset);
  if (off < kNtfsResidentHeaderSize || off > attr.length) return false;
  // The test above keeps this subtraction from wrapping. In an attribute of 96 bytes with the
  // value at 24, up to 72 bytes fit; an offset equal to the length allows only an empty value.
  if (len > attr.length - off) return false;
  // Points into the record without copying, so it is valid only as long as the record's buffer is.
  value = attr.data + off;
  length = len;
  return true;
}

bool NtfsNonResidentInfo(const NtfsAttributeRef& attr, NtfsNonResidentHeader& out) {
  if (!attr.data || !attr.non_resident || attr.length < kNtfsNonResidentHeaderSize) return false;
  std::memcpy(&out, attr.data, sizeof out);
  return true;
}

DataRunList DecodeNtfsExtent(const NtfsAttributeRef& attr, const NtfsNonResidentHeader& h) {
  DataRunList extent;
  NtfsRecordHelper::DecodeDataRuns(attr.data, attr.length, extent);
  if (h.LowestVcn == 0) {
    extent.has_header = true;
    extent.attribute_flags = attr.flags;
    extent.allocated_size = h.AllocatedSize;
    extent.data_size = h.DataSize;
    extent.initialized_size = h.InitializedSize;
  }
  return extent;
}

bool ParseNtfsFileName(const NtfsAttributeRef& attr, NtfsFileName& out) {
  if (!attr.data || attr.non_resident) return false;
  const size_t fixed_end = kNtfsFileNameValueOffset + kNtfsFileNameFixedSize;
  if (attr.length < fixed_end) return false;
  NtfsFileNameValue v;
  std::memcpy(&v, attr.data + kNtfsFileNameValueOffset, sizeof v);
  const size_t name_bytes = static_cast<size_t>(v.NameLength) * 2;
  // The name starts at 0x18 + 0x42 = 90, so one of 5 UTF-16 units needs an attribute of at least
  // 100 bytes.
  if (attr.length - fixed_end < name_bytes) return false;
  out.parent = static_cast<uint32_t>(v.ParentReference & 0xFFFFFFFFu);
  out.creation = v.CreationTime;
  out.modification = v.ModificationTime;
  out.last_access = v.LastAccessTime;
  out.data_size = v.DataSize;
  out.name_space = v.NameSpace;
  out.name.resize(v.NameLength);
  // The UTF-16LE bytes can be copied as they lie because found_file.h asserts a little-endian
  // machine.
  if (name_bytes) std::memcpy(out.name.data(), attr.data + fixed_end, name_bytes);
  return true;
}

bool NextNtfsAttributeListEntry(const uint8_t* list, size_t size, size_t& pos,
                                NtfsAttributeListEntry& out) {
  if (!list || pos >= size || size - pos < kNtfsAttrListEntryMinSize) return false;
  NtfsAttributeListEntryLayout e;
  std::memcpy(&e, list + pos, sizeof e);
  if (e.Type == 0 || e.Type == kNtfsAttrEnd) return false;
  // The minimum of 26 bytes also moves pos forward on every success, so a caller's loop must end.
  if (e.Length < kNtfsAttrListEntryMinSize || e.Length > size - pos) return false;
  // A name of 5 characters at offset 26 needs an entry of 36 bytes. Without a name the offset is
  // not looked at.
  if (e.NameLength && static_cast<size_t>(e.NameOffset) + 2u * e.NameLength > e.Length)
    return false;
  out.type = e.Type;
  out.length = e.Length;
  out.name_length = e.NameLength;
  out.lowest_vcn = e.LowestVcn;
  // Drops the sequence number in the top 16 bits: 0x0003000000000024 becomes record 0x24.
  out.record_number = e.RecordReference & 0xFFFFFFFFFFFFull;
  pos += e.Length;
  return true;
}

// ---- the record helper -------------------------------------------------------

int NtfsRecordHelper::SetSectorSize(int32_t bytes_per_sector) {
  if (bytes_per_sector <= 0 || !IsSupportedNtfsSectorSize(static_cast<uint32_t>(bytes_per_sector)))
    return ERROR_INVALID_PARAMETER;
  bytes_per_sector_ = bytes_per_sector;
  // This resets the record size to the sector-size rule, so SetRecordSize has to be called after
  // SetSectorSize.
  sectors_per_record_ = static_cast<int32_t>(NtfsSectorsPerRecord(static_cast<uint32_t>(bytes_per_sector)));
  return 0;
}

int NtfsRecordHelper::SetRecordSize(uint32_t bytes) {
  const uint32_t bps = static_cast<uint32_t>(bytes_per_sector_);
  // On 512-byte sectors 4096 gives 8 sectors per record; on 2048-byte sectors 1024 is refused, as
  // a record must fill whole sectors.
  if ((bytes != 1024 && bytes != 4096) || bytes < bps || bytes % bps != 0)
    return ERROR_INVALID_PARAMETER;
  sectors_per_record_ = static_cast<int32_t>(bytes / bps);
  return 0;
}

namespace {

// Where the update sequence array of a record lies; false when the header's
// fields do not describe one that fits the record's first stride.
bool LocateUpdateArray(const uint8_t* record, uint32_t record_size, uint32_t& offset,
                       uint32_t& strides, uint32_t& stride) {
  const uint32_t off = HALVO_LE_FIELD(record, NtfsRecordHeader, UsaOffset);
  const uint32_t count = HALVO_LE_FIELD(record, NtfsRecordHeader, UsaCount);
  if (count < 2) return false;
  // The first word is the sequence number and the others are saved words: a count of 3 in a
  // 1024-byte record means 2 strides of 512 bytes.
  const uint32_t n = count - 1;
  if (record_size % n != 0) return false;
  const uint32_t s = record_size / n;
  if (s < kNtfsUpdateStride || s % kNtfsUpdateStride != 0) return false;
  // The array lies after the fixed fields it must not overwrite and wholly
  // before the end of the first stride, whose last word it restores.
  if (off < 0x28 || off % 2 != 0) return false;
  // With a count of 3 and a stride of 512, the array takes 6 bytes and must end by 510, so it can
  // start at 504 at the latest.
  if (static_cast<uint64_t>(off) + 2ull * count > s - 2) return false;
  offset = off;
  strides = n;
  stride = s;
  return true;
}

}  // namespace

int NtfsRecordHelper::ApplyFixups(uint8_t* record, size_t buffer_size) const {
  const uint32_t size = RecordSize();
  if (!record || buffer_size == 0 || record[0] == 0) return NTFS_NOT_FILE_RECORD;
  if (buffer_size < size) return NTFS_NOT_FILE_RECORD;
  uint32_t off = 0, strides = 0, stride = 0;
  if (!LocateUpdateArray(record, size, off, strides, stride)) return NTFS_NOT_FILE_RECORD;
  for (uint32_t i = 0; i < strides; ++i) {
    // Skips the sequence number: with the array at 0x30 and two strides of 512, the word at 0x32
    // goes to 0x1FE and the one at 0x34 to 0x3FE.
    std::memcpy(record + static_cast<size_t>(i + 1) * stride - 2, record + off + 2 + 2 * i, 2);
  }
  return 0;
}

void NtfsRecordHelper::DecodeDataRuns(const uint8_t* attribute, size_t available,
                                      DataRunList& out) {
  if (!attribute || available < kNtfsNonResidentHeaderSize) return;
  size_t bound = HALVO_LE_FIELD(attribute, NtfsAttributeHeader, Length);
  // The attribute's own length may claim more than the caller has, so the smaller of the two
  // bounds the reading.
  if (bound > available) bound = available;
  if (bound < kNtfsNonResidentHeaderSize) return;
  size_t pos = HALVO_LE_FIELD(attribute, NtfsNonResidentHeader, RunsOffset);
  if (pos < kNtfsNonResidentHeaderSize) return;  // a run list never starts inside the header
  while (pos < bound) {
    const uint8_t header = attribute[pos];
    if (header == 0) break;
    // The low half gives the width of the count, the high half that of the offset: 21 18 34 56
    // (hex) is 0x18 = 24 clusters at delta 0x5634, and the next run starts 4 bytes on.
    const unsigned L = header & 0x0F;
    const unsigned O = header >> 4;
    // An offset of 8 bytes would make the sign extension below shift by 64, which is undefined.
    if (L == 0 || L > 7 || O > 7) break;
    // A run cut off by the bound ends the decoding, but the runs already added stay in the list.
    if (1 + L + O > bound - pos) break;
    uint64_t count = 0;
    for (unsigned i = 0; i < L; ++i) count |= static_cast<uint64_t>(attribute[pos + 1 + i]) << (8 * i);
    uint64_t delta = 0;
    for (unsigned i = 0; i < O; ++i)
      delta |= static_cast<uint64_t>(attribute[pos + 1 + L + i]) << (8 * i);
    // pos + L + O is the offset's last and highest byte. A one-byte offset of 0xEC thus becomes
    // -20, a run that lies before the previous one.
    if (O > 0 && (attribute[pos + L + O] & 0x80)) delta |= ~0ull << (8 * O);  // sign-extend
    out.Add(DataRun{count, static_cast<int64_t>(delta)}, O == 0);
    pos += 1 + L + O;
  }
}

int IsNtfsFileRecord(const uint8_t* record, uint32_t record_size) {
  if (!record || record_size < 512) return 0;
  if (HALVO_LE_FIELD(record, NtfsRecordHeader, Signature) != kNtfsFileSignature) return 0;
  if (HALVO_LE_FIELD(record, NtfsRecordHeader, BytesInUse) > record_size) return 0;
  if (HALVO_LE_FIELD(record, NtfsRecordHeader, BytesAllocated) != record_size) return 0;
  uint32_t off = 0, strides = 0, stride = 0;
  if (!LocateUpdateArray(record, record_size, off, strides, stride)) return 0;
  // This has to run before ApplyFixups: with 512-byte strides, that call replaces the word at
  // 0x1FE with the saved data, which need not equal the sequence number.
  return LoadLe16(record + off) == LoadLe16(record + kNtfsUpdateStride - 2) ? 1 : 0;
}

int DefaultNtfsSectorsPerCluster(uint64_t sector_count, int32_t bytes_per_sector) {
  const double mib = static_cast<double>(sector_count) * bytes_per_sector / 1048576.0;
  // Scales the limits with the sector size: 4096-byte sectors give 8, so the 512 MiB limit becomes
  // 4096 MiB.
  const int64_t d = bytes_per_sector / 512;
  if (d <= 0) return 8;
  // Must come first, since so small a range would also pass the next test and get 1.
  if (mib <= 7.0 * d) return 8;
  if (mib <= 512.0 * d) return 1;
  // For example, 2097152 sectors of 512 bytes are 1024 MiB, which gives 2 sectors, or 1 KiB
  // clusters.
  if (mib <= 1024.0 * d) return 2;
  if (mib <= 2048.0 * d) return 4;
  return 8;
}

bool LocateRecordInRuns(const DataRunList& mft_runs, uint64_t record_number,
                        uint32_t sectors_per_record, uint32_t sectors_per_cluster,
                        uint64_t& sector_out) {
  if (sectors_per_record == 0 || sectors_per_cluster == 0) return false;
  uint64_t target;
  // The target is the record's first sector, counted from the start of the table.
  if (__builtin_mul_overflow(record_number, static_cast<uint64_t>(sectors_per_record), &target))
    return false;
  for (const PlacedRun& r : PlaceRuns(mft_runs)) {
    uint64_t first, len;
    if (__builtin_mul_overflow(r.first_vcn, static_cast<uint64_t>(sectors_per_cluster), &first) ||
        __builtin_mul_overflow(r.clusters, static_cast<uint64_t>(sectors_per_cluster), &len))
      return false;
    if (target < first) return false;
    // Record 100 at 2 sectors each is target 200. With 8-sector clusters and runs of 16 clusters
    // at 1000 and 5000, the second run covers sectors 128 to 255, and the result is 5000 * 8 + 72
    // = 40072.
    if (target - first < len) {
      if (r.hole) return false;
      uint64_t start;
      if (__builtin_mul_overflow(r.lcn, static_cast<uint64_t>(sectors_per_cluster), &start) ||
          __builtin_add_overflow(start, target - first, &sector_out))
        return false;
      return true;
    }
  }
  return false;
}

}  // namespace halvo

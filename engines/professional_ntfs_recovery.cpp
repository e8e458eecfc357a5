/*
 * Rebuilds files and folders of NTFS volumes from single file records found anywhere in a range,
 * keeping several volumes apart. Opening picks the record size, then files the first volume and
 * its record table when a boot sector names them. Records handed to ParseFileRecordIfFile are
 * placed through the known tables or, failing that, the known volume starts; files go to the
 * catalogue and the folders above them onto a list. ResolveLostFolders must come after the last
 * record, since it writes that list and the records whose volume was still unknown. Recovery and
 * preview later reread the records from the medium.
 */
#include "engines/professional_ntfs_recovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "catalogue/catalogue_queries.h"
#include "catalogue/scan_session.h"
#include "common/text.h"
#include "engines/core/boot_sector.h"
#include "engines/core/le_bytes.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// Enough to hold one boot sector of either common size: 8 sectors of 512 bytes, or 1 sector of
// 4096. OpenRange takes the larger of this and the medium's sector.
constexpr uint32_t kBootReadBytes = 4096;
// Parent records remembered between files; cleared when full.
constexpr size_t kMaxParentCache = 1u << 16;

// Cluster sizes are counted in medium sectors here: 1, 2, 4 and so on up to 128. Zero fails the
// first test, so the bit trick is not fooled by it.
bool IsPowerOfTwoSectors(uint64_t v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; }

// Only a cluster size that accounts for the allocation exactly is believed.
bool ExactClusterSize(uint64_t allocated, uint64_t clusters, uint32_t bps, int32_t& sectors_per_cluster) {
  if (clusters == 0 || clusters == UINT64_MAX || bps == 0) return false;
  // With 512-byte sectors, 1,048,576 allocated bytes over 256 clusters give 2048 / 256 = 8 sectors
  // per cluster. An allocation of 1,050,624 bytes also divides down to 8, but 8 * 512 * 256 falls
  // 2048 bytes short of it, so it is refused. The output is written only on success.
  const uint64_t v = allocated / bps / clusters;
  if (!IsPowerOfTwoSectors(v) || v * bps * clusters != allocated) return false;
  sectors_per_cluster = static_cast<int32_t>(v);
  return true;
}

// A master boot record: the boot signature and a partition entry, on a sector
// that starts no volume. A range that starts with one is a disk, not a volume.
bool LooksLikePartitionTable(const uint8_t* b, size_t length) {
  if (length < 512 || b[510] != 0x55 || b[511] != 0xAA) return false;
  if (IsNtfsBootSector(b, length) || IsFatBootSector(b, length)) return false;
  // The four partition entries start at byte 446 and take 16 bytes each; byte 4 of an entry is its
  // type, so the bytes looked at are 450, 466, 482 and 498. Type 0 marks an unused entry.
  for (int i = 0; i < 4; ++i)
    if (b[446 + 16 * i + 4] != 0) return true;
  return false;
}

// A file's main content is the $DATA attribute without a name; named ones are alternate streams
// and must not be taken for it.
bool IsUnnamedData(const NtfsAttributeRef& a) { return a.type == kNtfsAttrData && a.name_length == 0; }

// Folds only the letters a to z, which is enough for the fixed ASCII name it is compared with.
// Other characters must match exactly, and a different length fails at once.
bool EqualsIgnoreCase(const std::u16string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = a[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    char d = b[i];
    if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
    if (c != static_cast<char16_t>(d)) return false;
  }
  return true;
}

// The header fields every parser checks before walking: the bytes in use and the
// first attribute inside the record, the first attribute inside the bytes in use.
bool HeaderFits(const uint8_t* rec, uint32_t record_size) {
  // Bounds the two offsets a walk depends on. Callers apply the fixups first, so the header is
  // judged on the record's real bytes.
  NtfsRecordHeader h;
  if (!ReadNtfsRecordHeader(rec, record_size, h)) return false;
  return h.BytesInUse <= record_size && h.FirstAttribute <= record_size &&
         h.FirstAttribute <= h.BytesInUse;
}

}  // namespace

CProfessionalNtfsRecovery::CProfessionalNtfsRecovery() = default;

CProfessionalNtfsRecovery::~CProfessionalNtfsRecovery() {
  // Flushed while the object still exists; the pointer is null when no catalogue was created or
  // its opening failed.
  if (catalogue_) catalogue_->Flush();
  catalogue_.reset();
}

// ---- opening -----------------------------------------------------------------

int CProfessionalNtfsRecovery::OpenImage(const std::string& image_path, uint16_t source_key) {
  if (int rc = reader_.OpenImageFile(image_path)) return rc;
  return OpenRange(0, reader_.TotalSectors(), source_key);
}

// The range is given in sectors counted from the start of the drive, and the sector numbers kept
// for volumes, tables and records use that same count, not one relative to the range.
int CProfessionalNtfsRecovery::OpenDisk(int32_t disk_number, uint64_t start_sector,
                                        uint64_t sector_count, uint16_t source_key) {
  if (int rc = reader_.OpenPhysicalDrive(disk_number)) return rc;
  return OpenRange(start_sector, sector_count, source_key);
}

// Forgets what an earlier range taught, then learns sizes, the first volume and its table. The
// order matters: the sector size comes before the record size, and both before OnBootSector, which
// reads records to tell a boot sector from its backup. A table that cannot be used does not fail
// the opening, because ParseFileRecord files a table too when record 0 turns up.
int CProfessionalNtfsRecovery::OpenRange(uint64_t start, uint64_t sector_count, uint16_t key) {
  range_start_ = start;
  range_sectors_ = sector_count;
  source_key_ = key;
  table_map_.clear();
  volume_spc_.clear();
  known_volumes_.clear();
  unplaced_.clear();
  parent_cache_.clear();
  bytes_per_sector_ = reader_.NativeSectorSize();
  if (helper_.SetSectorSize(static_cast<int32_t>(bytes_per_sector_)) != 0)
    return ERROR_INVALID_PARAMETER;
  sectors_per_cluster_ =
      DefaultNtfsSectorsPerCluster(sector_count, static_cast<int32_t>(bytes_per_sector_));

  const uint32_t boot_bytes = std::max(kBootReadBytes, bytes_per_sector_);
  std::vector<uint8_t> boot(boot_bytes, 0);
  uint32_t got = 0;
  const uint32_t count = boot_bytes / bytes_per_sector_;
  // The error is held back until the record size is set below, so the size fields are filled in
  // even when the opening reports a failed read.
  int rc = reader_.ReadSectors(boot.data(), count, start, static_cast<int32_t>(bytes_per_sector_), got);

  // Without a readable boot sector the records keep the size of the sector rule,
  // unless a record's own header says it is larger (RecordSizeOf).
  record_size_ = ChooseNtfsRecordSize(rc == 0 && got == count ? boot.data() : nullptr, boot.size(),
                                      bytes_per_sector_, &boot_sized_);
  helper_.SetRecordSize(record_size_);
  sectors_per_record_ = record_size_ / bytes_per_sector_;
  if (rc) return rc;
  if (got < count) return ERROR_READ_FAULT;

  NtfsBootParams p;
  if (!IsNtfsBootSector(boot.data(), boot.size()) || !ParseNtfsBootParams(boot.data(), boot.size(), p)) {
    // A range that is no disk is taken as one volume, as a partition whose boot
    // sector is gone is.
    if (!LooksLikePartitionTable(boot.data(), boot.size())) known_volumes_.emplace(start, 0);
    return 0;
  }
  // Called before FileTable, which asks the known volumes whether a table's computed start lies
  // inside one of them.
  OnBootSector(boot.data(), start);
  // The volume's clusters in medium sectors (its own sectors may be larger).
  if (p.bytes_per_sector < bytes_per_sector_ || p.bytes_per_sector % bytes_per_sector_ != 0) return 0;
  // A volume with 4096-byte sectors and 1 sector per cluster, on a medium with 512-byte sectors,
  // has clusters of 1 * (4096 / 512) = 8 medium sectors.
  const uint64_t per_cluster =
      static_cast<uint64_t>(p.sectors_per_cluster) * (p.bytes_per_sector / bytes_per_sector_);
  uint64_t rel;
  if (__builtin_mul_overflow(p.mft_cluster, per_cluster, &rel) || rel >= sector_count) return 0;
  const uint64_t table = start + rel;
  std::vector<uint8_t> rec;
  uint32_t size = 0;
  // Record 0 must be readable, carry the file signature, pass its fixups and have a sane header
  // before its runs are believed. Otherwise the range opens without a table.
  if (ReadRecord(table, rec, size) != 0 || !HasFileSignature(rec.data(), rec.size()) ||
      ApplyFixupsOf(rec.data(), size) != 0 || !HeaderFits(rec.data(), size))
    return 0;
  DataRunList runs;
  int32_t measured = 0;
  // The cluster size measured from the runs is not used here; the boot sector's value is filed
  // with the table.
  if (CollectTableRuns(rec.data(), size, table, static_cast<int32_t>(per_cluster), runs, measured) &&
      !runs.empty())
    FileTable(table, runs, static_cast<int32_t>(per_cluster), size / bytes_per_sector_);
  return 0;
}

int CProfessionalNtfsRecovery::SetCallbacks(ScanProgressCallback scan,
                                            RecoverProgressCallback recover, void* context,
                                            int32_t weight) {
  scan_callback_ = scan;
  recover_callback_ = recover;
  context_ = context;
  weight_ = weight;
  return 0;
}

// Does no sweep of its own. Records reach the engine through ParseFileRecordIfFile and boot
// sectors through OnBootSector.
int CProfessionalNtfsRecovery::Scan(const char*) { return 0; }

// Stores a table under the sector of its record 0, replacing what was filed there before, and
// works out where its volume starts. A cluster size of 0 means it is not known: the table is still
// kept, but no volume start can be derived from it.
void CProfessionalNtfsRecovery::FileTable(uint64_t sector, const DataRunList& runs,
                                          int32_t sectors_per_cluster, uint32_t sectors_per_record) {
  NtfsTableInfo& t = table_map_[sector];
  t.runs = runs;
  t.sectors_per_cluster = sectors_per_cluster;
  t.sectors_per_record = sectors_per_record;
  uint64_t offset = 0;
  if (sectors_per_cluster > 0 && !runs.empty() && !runs.IsHole(0) && runs.runs[0].LcnDelta >= 0 &&
      !__builtin_mul_overflow(static_cast<uint64_t>(runs.runs[0].LcnDelta),
                              static_cast<uint64_t>(sectors_per_cluster), &offset) &&
      offset <= sector) {
    // Inside a volume of known extent the record is a copy (the mirror's), not
    // the start of another volume.
    uint64_t holder = 0;
    // The first run's cluster counts from the volume start. A table at sector 6,293,504 whose
    // first cluster is 786,432, with 8 sectors per cluster, lies 6,291,456 sectors into its
    // volume, which therefore starts at 2048.
    const uint64_t start = sector - offset;
    if (!VolumeHolding(start, holder) || holder == start || known_volumes_[holder] == 0)
      known_volumes_.emplace(start, 0);
  }
}

// Registers the volume a boot sector describes, whether the sector met is the first one or the
// backup at the end. Returns ERROR_INVALID_PARAMETER, with nothing registered, when its fields do
// not parse, overflow, or use sectors that are no whole multiple of the medium's.
int CProfessionalNtfsRecovery::OnBootSector(const uint8_t* sector, uint64_t s) {
  NtfsBootParams p;
  if (!sector || !IsNtfsBootSector(sector, bytes_per_sector_) ||
      !ParseNtfsBootParams(sector, bytes_per_sector_, p) || p.bytes_per_sector < bytes_per_sector_ ||
      p.bytes_per_sector % bytes_per_sector_ != 0)
    return ERROR_INVALID_PARAMETER;
  const uint64_t ratio = p.bytes_per_sector / bytes_per_sector_;
  uint64_t total = 0, per_cluster = 0, table = 0;
  if (__builtin_mul_overflow(p.total_sectors, ratio, &total) || total == 0 ||
      __builtin_mul_overflow(static_cast<uint64_t>(p.sectors_per_cluster), ratio, &per_cluster) ||
      __builtin_mul_overflow(p.mft_cluster, per_cluster, &table))
    return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> buf(bytes_per_sector_);
  // Both readers below share one buffer, so each call overwrites the last result. They compare
  // against the caller's sector, which must stay unchanged meanwhile. A failed read counts as no
  // match.
  const auto same_at = [&](uint64_t at) {
    uint32_t got = 0;
    return reader_.ReadSectors(buf.data(), 1, at, static_cast<int32_t>(bytes_per_sector_), got) == 0 &&
           got == 1 && std::memcmp(buf.data(), sector, bytes_per_sector_) == 0;
  };
  const auto record_at = [&](uint64_t at) {
    uint32_t got = 0;
    return reader_.ReadSectors(buf.data(), 1, at, static_cast<int32_t>(bytes_per_sector_), got) == 0 &&
           got == 1 && HasFileSignature(buf.data(), buf.size());
  };
  // The table's first records (record 0 may be the one lost).
  const auto table_at = [&](uint64_t base) {
    return record_at(base + table) || record_at(base + table + sectors_per_record_);
  };
  // A volume's backup boot sector is its last sector, `total` after the first:
  // the copy at the other end, else the table it names, tells which this is.
  const bool can_be_backup = s >= total && s - total >= range_start_;
  // With 1,048,575 sectors named, a backup met at 1,050,623 belongs to a volume starting at 2048.
  // A copy found `total` sectors further on settles that this is the first sector. Failing that,
  // an identical sector `total` before it, or a table that is found only when counted from there,
  // makes it the backup.
  uint64_t start = s;
  if (!same_at(s + total) && can_be_backup &&
      (same_at(s - total) || (!table_at(s) && table_at(s - total))))
    start = s - total;
  // The extent is one more than the sector count in the boot sector, so that the backup sector is
  // inside the volume. An extent of 0 stands for a start whose length is not known; only such an
  // entry is completed, and a length already known stays.
  auto [it, added] = known_volumes_.emplace(start, total + 1);
  if (!added && it->second == 0) it->second = total + 1;
  // Starts guessed inside it (from a copy of its table's record 0) are not volumes.
  for (auto inner = std::next(it); inner != known_volumes_.end() && inner->first - start < it->second;)
    inner = inner->second == 0 ? known_volumes_.erase(inner) : std::next(inner);
  // Does not replace a cluster size already recorded for this volume, such as one measured from a
  // record.
  volume_spc_.emplace(start, static_cast<int32_t>(std::min<uint64_t>(per_cluster, 128)));
  return 0;
}

// Looks only at the nearest start at or before the sector. With starts 2048 (extent 1000) and 5000
// (extent 0), sector 3047 belongs to the first, 3048 to none, and 9000 to the second, because an
// extent of 0 reaches up to the next known start.
bool CProfessionalNtfsRecovery::VolumeHolding(uint64_t sector, uint64_t& volume_start) const {
  auto it = known_volumes_.upper_bound(sector);
  if (it == known_volumes_.begin()) return false;
  --it;
  if (it->second != 0 && sector - it->first >= it->second) return false;
  volume_start = it->first;
  return true;
}

// Gives 0 for a volume without a known cluster size; callers test for a positive value before they
// use it.
int32_t CProfessionalNtfsRecovery::VolumeSectorsPerCluster(uint64_t volume_start) const {
  auto it = volume_spc_.find(volume_start);
  return it == volume_spc_.end() ? 0 : it->second;
}

// ---- record readers ------------------------------------------------------------

uint32_t CProfessionalNtfsRecovery::RecordSizeOf(const uint8_t* rec) const {
  // A size taken from the boot sector overrides what a record says of itself. Without one, each
  // record may name its own, so volumes with 1024-byte and 4096-byte records can share a range.
  if (boot_sized_ || !HasFileSignature(rec, kNtfsRecordHeaderSize)) return record_size_;
  const uint32_t own = HALVO_LE_FIELD(rec, NtfsRecordHeader, BytesAllocated);
  // Damaged headers can hold any number, so only these two sizes are believed, and only when they
  // fill whole sectors of the medium.
  if ((own == 1024 || own == 4096) && own >= bytes_per_sector_ && own % bytes_per_sector_ == 0)
    return own;
  return record_size_;
}

// Checks and restores, in place, the last two bytes of each sector, which NTFS replaces by a
// sequence number to reveal records written only in part. Attributes must not be walked before
// this succeeds.
int CProfessionalNtfsRecovery::ApplyFixupsOf(uint8_t* rec, uint32_t size) const {
  if (size == record_size_) return helper_.ApplyFixups(rec, size);
  // A record of another size gets a copy of the helper, so that the shared one stays set to the
  // range's record size.
  NtfsRecordHelper other = helper_;
  if (other.SetRecordSize(size) != 0) return NTFS_NOT_FILE_RECORD;
  return other.ApplyFixups(rec, size);
}

// Reads a record and reports its size, leaving the fixups to the caller. The buffer can be longer
// than the record: with a range size of 4096, a record that calls itself 1024 gives size 1024 in a
// 4096-byte buffer, so callers must bound their walks by `size`.
int CProfessionalNtfsRecovery::ReadRecord(uint64_t sector, std::vector<uint8_t>& out,
                                          uint32_t& size) {
  size = record_size_;
  out.assign(record_size_, 0);
  uint32_t got = 0;
  int rc = reader_.ReadSectors(out.data(), sectors_per_record_, sector,
                               static_cast<int32_t>(bytes_per_sector_), got);
  if (rc) return rc;
  if (got < sectors_per_record_) return ERROR_READ_FAULT;
  const uint32_t own = RecordSizeOf(out.data());
  if (own <= record_size_) {
    size = own;
    return 0;
  }
  // A larger record than the range's own: read it whole.
  const uint32_t count = own / bytes_per_sector_;
  // The first read held only the beginning: with a range size of 1024 and a 4096-byte record on
  // 512-byte sectors, 2 sectors were read and 8 are needed.
  out.assign(own, 0);
  rc = reader_.ReadSectors(out.data(), count, sector, static_cast<int32_t>(bytes_per_sector_), got);
  if (rc) return rc;
  if (got < count) return ERROR_READ_FAULT;
  size = own;
  return 0;
}

// Reads the record again from the medium and decodes the runs of its first attribute of the given
// type. When that attribute is resident the result is 0 and `out` stays as the caller passed it,
// so an empty list handed in comes back empty.
int CProfessionalNtfsRecovery::ReadRuns(uint64_t sector, uint32_t type, DataRunList& out,
                                        bool list_is_error) {
  std::vector<uint8_t> rec;
  uint32_t size = 0;
  if (int rc = ReadRecord(sector, rec, size)) return rc;
  if (!HasFileSignature(rec.data(), rec.size())) return NTFS_NOT_FILE_RECORD;
  if (ApplyFixupsOf(rec.data(), size) != 0) return NTFS_NOT_FILE_RECORD;
  if (!HeaderFits(rec.data(), size)) return ERROR_INVALID_PARAMETER;
  NtfsAttributeWalker walker(rec.data(), rec.size(), size, kNtfsAttrFill);
  NtfsAttributeRef a;
  while (walker.Next(a)) {
    // Attributes spread over several records are not followed.
    if (a.type == kNtfsAttrAttributeList)
      return list_is_error ? ERROR_INVALID_PARAMETER : NTFS_ATTRIBUTE_MISSING;
    if (a.type != type) continue;
    NtfsNonResidentHeader h;
    if (a.non_resident && NtfsNonResidentInfo(a, h)) out = DecodeNtfsExtent(a, h);
    return 0;
  }
  return NTFS_ATTRIBUTE_MISSING;
}

int CProfessionalNtfsRecovery::ReadAttributeRuns(uint64_t sector, uint32_t type, DataRunList& out) {
  return ReadRuns(sector, type, out, true);
}

int CProfessionalNtfsRecovery::GetDataRuns(const FoundFileRecord& record, uint32_t type,
                                           DataRunList& out) {
  return ReadRuns(record.MetadataSector, type, out, false);
}

// Copies out content that is stored inside the record itself. NTFS_DATA_NONRESIDENT also comes
// back when the record no longer parses or has no $DATA, not only when the data lies in clusters.
int CProfessionalNtfsRecovery::ReadResidentData(const FoundFileRecord& record,
                                                std::vector<uint8_t>& out) {
  std::vector<uint8_t> rec;
  uint32_t size = 0;
  if (int rc = ReadRecord(record.MetadataSector, rec, size)) return rc;
  if (!HasFileSignature(rec.data(), rec.size()) || ApplyFixupsOf(rec.data(), size) != 0 ||
      !HeaderFits(rec.data(), size))
    return NTFS_DATA_NONRESIDENT;
  NtfsAttributeWalker walker(rec.data(), rec.size(), size, kNtfsAttrFill);
  NtfsAttributeRef a;
  while (walker.Next(a)) {
    if (a.type != kNtfsAttrData) continue;
    if (a.non_resident) return NTFS_DATA_NONRESIDENT;
    const uint8_t* value = nullptr;
    uint32_t len = 0;
    // A value that lies inside the record is shorter than the record, so a length that reaches the
    // record size is refused. A length of 0 is valid and gives an empty result.
    if (!NtfsResidentValue(a, value, len) || len >= size) return ERROR_INVALID_PARAMETER;
    out.assign(value, value + len);
    return 0;
  }
  return NTFS_DATA_NONRESIDENT;
}

// Judges a catalogued file by reading its record again; ParseFileRecord, which already holds the
// record, calls CheckHeaderOfRecord directly. A record that cannot be read or fails its fixups
// gives 1, the same as no objection.
int CProfessionalNtfsRecovery::CheckFileHeader(const FoundFileRecord& record) {
  std::vector<uint8_t> rec;
  uint32_t size = 0;
  if (ReadRecord(record.MetadataSector, rec, size) != 0 || !HasFileSignature(rec.data(), rec.size()) ||
      ApplyFixupsOf(rec.data(), size) != 0)
    return 1;
  return CheckHeaderOfRecord(record, rec.data(), size);
}

// Returns 0 only when the content was seen to be empty in the record or its first bytes do not fit
// the name's extension. Whatever cannot be judged gives 1: no extension, no $DATA, an unusable run
// or a failed read. Expects the fixups to be applied already, and ClusterSize and
// VolumeStartSector to be filled in.
int CProfessionalNtfsRecovery::CheckHeaderOfRecord(const FoundFileRecord& record, const uint8_t* rec,
                                                   uint32_t size) {
  if (!HeaderFits(rec, size)) return 1;
  std::string ext;
  const bool has_ext = GetFileExt(FieldToString(record.Name, sizeof record.Name), ext);
  // The record's first $DATA; an attribute list before it leaves no runs to look at.
  NtfsAttributeWalker walker(rec, size, size, kNtfsAttrFill);
  NtfsAttributeRef a;
  bool have = false, list = false;
  while (walker.Next(a)) {
    if (a.type == kNtfsAttrAttributeList) list = true;
    if (a.type == kNtfsAttrData) {
      have = true;
      break;
    }
  }
  if (!have) return 1;
  if (!a.non_resident) {
    const uint8_t* value = nullptr;
    uint32_t len = 0;
    if (!NtfsResidentValue(a, value, len) || len >= size) return 1;
    if (len == 0) return 0;
    // The bytes come from inside the record, so there is no data sector on the medium to pass
    // along, and 0 is given.
    if (has_ext && !parser_.VerifyFileType(value, static_cast<int32_t>(len), ext, &reader_,
                                           static_cast<int32_t>(bytes_per_sector_), 0))
      return 0;
    return 1;
  }
  NtfsNonResidentHeader nh;
  if (list || !has_ext || !NtfsNonResidentInfo(a, nh)) return 1;
  const DataRunList runs = DecodeNtfsExtent(a, nh);
  // Cluster 0 holds the volume's boot sector, so no ordinary file begins there. A leading hole has
  // no bytes on the medium to look at.
  if (runs.empty() || runs.IsHole(0) || runs.runs[0].LcnDelta <= 0) return 1;
  // Data stored transformed cannot be judged by its first bytes.
  if (runs.attribute_flags & (kNtfsAttrFlagCompressionMask | kNtfsAttrFlagEncrypted)) return 1;
  if (record.ClusterSize <= 0) return 1;
  // With 4096-byte clusters and 512-byte sectors this is 8, so data at cluster 100 of a volume
  // starting at 2048 is checked at sector 800 + 2048 = 2848.
  const uint64_t per_cluster = static_cast<uint32_t>(record.ClusterSize) / bytes_per_sector_;
  uint64_t rel, sector;
  if (__builtin_mul_overflow(static_cast<uint64_t>(runs.runs[0].LcnDelta), per_cluster, &rel) ||
      __builtin_add_overflow(rel, record.VolumeStartSector, &sector) || sector == 0)
    return 1;
  std::vector<uint8_t> first(bytes_per_sector_);
  uint32_t got = 0;
  if (reader_.ReadSectors(first.data(), 1, sector, static_cast<int32_t>(bytes_per_sector_), got) != 0 ||
      got != 1)
    return 1;
  if (!parser_.VerifyFileType(first.data(), static_cast<int32_t>(first.size()), ext, &reader_,
                              static_cast<int32_t>(bytes_per_sector_), sector))
    return 0;
  return 1;
}

// ---- rebuilding ------------------------------------------------------------------

void CProfessionalNtfsRecovery::ClearRebuiltFolders() {
  unplaced_.clear();
  dir_list_.clear();
  dir_listed_.clear();
  folder_ids_.clear();
  used_folder_ids_.clear();
  next_synthetic_id_ = 0xFFFFFFFEu;
}

// Starts the rebuilding state afresh and opens the named catalogue, or a new one when the name is
// null or empty. A failure is not returned: the pointer stays null, and ParseFileRecord,
// WriteLostFolder and ResolveLostFolders then return without doing anything.
void CProfessionalNtfsRecovery::CreateCatalogue(const char* name) {
  ClearRebuiltFolders();
  parent_cache_.clear();
  catalogue_.reset(new (std::nothrow) CScanLog());
  if (!catalogue_) return;
  catalogue_->SetProgressCallback(search_callback_, search_context_);
  // A new scan starts a catalogue of its own, never one another scan left under the same name.
  const int rc = name && *name ? catalogue_->Open(std::string(name))
                               : catalogue_->OpenNew(kCatalogueProNtfs, range_start_);
  if (rc != 0) catalogue_.reset();
}

// Takes one swept record and changes its bytes in place through the fixups. `length` must cover
// the record's own size, which can be larger than the range's. The flag that marks a record as in
// use is not looked at, so deleted and live files are handled alike.
int CProfessionalNtfsRecovery::ParseFileRecordIfFile(uint8_t* record, uint64_t sector,
                                                     size_t length) {
  if (!record || length < kNtfsRecordHeaderSize) return ERROR_INVALID_PARAMETER;
  const uint32_t size = RecordSizeOf(record);
  if (length < size) return NTFS_NOT_FILE_RECORD;
  // Directories are passed over here. They are written by ResolveLostFolders, once a file or a
  // folder below has named them as a parent.
  if (LoadLe16(record + 0x16) & kNtfsRecordDirectory) return 0;
  return ParseFileRecord(record, size, sector, false, 0, nullptr);
}

// Learns the cluster size from the record itself, by dividing its allocated bytes by the clusters
// in its runs. It needs a first $DATA that is not resident and starts at cluster 0 of the file. A
// `size` of 0 means the range's record size, and the output is left untouched on failure.
int CProfessionalNtfsRecovery::MeasureClusterSize(uint8_t* rec, int32_t& sectors_per_cluster,
                                                  uint32_t size) {
  if (size == 0) size = record_size_;
  if (!HasFileSignature(rec, size)) return ERROR_INVALID_PARAMETER;
  NtfsRecordHeader h;
  if (!ReadNtfsRecordHeader(rec, size, h) || h.FirstAttribute >= size) return ERROR_INVALID_PARAMETER;
  if (ApplyFixupsOf(rec, size) != 0) return ERROR_INVALID_PARAMETER;
  NtfsAttributeWalker walker(rec, size, size, kNtfsAttrFill);
  NtfsAttributeRef a;
  while (walker.Next(a)) {
    // With an attribute list the runs here may cover only part of the file, while the allocated
    // size covers all of it, so the division would be wrong.
    if (a.type == kNtfsAttrAttributeList) break;
    if (a.type != kNtfsAttrData) continue;
    NtfsNonResidentHeader nh;
    if (!a.non_resident || !NtfsNonResidentInfo(a, nh) || nh.LowestVcn != 0) break;
    const DataRunList runs = DecodeNtfsExtent(a, nh);
    if (!ExactClusterSize(nh.AllocatedSize, runs.TotalClusters(), bytes_per_sector_, sectors_per_cluster))
      break;
    return 0;
  }
  return ERROR_INVALID_PARAMETER;
}

// Gathers the clusters of a record table, following an attribute list into the extent records it
// names. Returns true as soon as the table's first extent is usable, even if later ones could not
// be followed; `runs` then holds the part that was found and `measured` stays 0.
bool CProfessionalNtfsRecovery::CollectTableRuns(const uint8_t* rec, uint32_t size, uint64_t sector,
                                                 int32_t sectors_per_cluster, DataRunList& runs,
                                                 int32_t& measured) {
  measured = 0;
  runs.clear();
  NtfsAttributeWalker walker(rec, size, size, kNtfsAttrFill);
  NtfsAttributeRef a, list;
  bool have_list = false, have_data = false;
  uint64_t allocated = 0;
  while (walker.Next(a)) {
    if (a.type == kNtfsAttrAttributeList && !have_list) {
      list = a;
      have_list = true;
    } else if (IsUnnamedData(a) && !have_data) {
      NtfsNonResidentHeader nh;
      if (!a.non_resident || !NtfsNonResidentInfo(a, nh) || nh.LowestVcn != 0) return false;
      runs = DecodeNtfsExtent(a, nh);
      allocated = nh.AllocatedSize;
      have_data = true;
    }
  }
  if (!have_data || runs.empty() || runs.IsHole(0) || runs.runs[0].LcnDelta < 0) return false;
  // Only a list kept in the record is read: one that needs clusters of its own
  // would need the cluster size this is meant to learn.
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  bool complete = !have_list;  // every extent the list names was taken
  if (have_list && !list.non_resident && NtfsResidentValue(list, bytes, length)) {
    // Any positive value will do when the cluster size is unknown, because it cancels out for
    // records in the first extent, as explained below.
    const uint64_t spc = static_cast<uint64_t>(sectors_per_cluster > 0 ? sectors_per_cluster : 1);
    const uint32_t spr = size / bytes_per_sector_;
    // Where the table's own runs put its volume's start with this cluster size;
    // record n of the first extent lies n records after `sector` whatever it is.
    uint64_t first_offset;
    if (!__builtin_mul_overflow(static_cast<uint64_t>(runs.runs[0].LcnDelta), spc, &first_offset) &&
        first_offset <= sector) {
      // Record 15 at 2 sectors per record lies 30 sectors into the first run. Adding the run's
      // offset and then the volume start, from which that same offset was subtracted, always gives
      // `sector` + 30.
      const uint64_t volume_start = sector - first_offset;
      uint64_t next_vcn = runs.TotalClusters();
      std::set<uint64_t> seen;
      std::vector<uint8_t> other;
      size_t pos = 0;
      NtfsAttributeListEntry e;
      complete = true;
      // An entry is at least 0x1A bytes and the list lies inside one record: bounded.
      while (NextNtfsAttributeListEntry(bytes, length, pos, e)) {
        // Cleared at the start of each entry and set again only when the entry is dealt with, so
        // that any break below leaves the table marked as incomplete.
        complete = false;
        // Entries for other attributes add no clusters, and the extent that starts at cluster 0
        // was already taken from this record.
        if (e.type != kNtfsAttrData || e.name_length != 0 || e.lowest_vcn == 0) {
          complete = true;
          continue;
        }
        // Extents follow one another; a gap, an overlap or a record met twice ends the table.
        if (e.lowest_vcn != next_vcn || e.record_number > UINT32_MAX || !seen.insert(e.record_number).second)
          break;
        uint64_t rel, at;
        uint32_t other_size = 0;
        // An extent record is itself looked up through the runs gathered so far, which is why the
        // entries must be followed in order. It has to pass the same checks as any other record
        // and be of the same size.
        if (!LocateRecordInRuns(runs, e.record_number, spr, static_cast<uint32_t>(spc), rel) ||
            __builtin_add_overflow(rel, volume_start, &at) || ReadRecord(at, other, other_size) != 0 ||
            other_size != size || !HasFileSignature(other.data(), other.size()) ||
            ApplyFixupsOf(other.data(), other_size) != 0 || !HeaderFits(other.data(), other_size))
          break;
        NtfsRecordHeader h;
        ReadNtfsRecordHeader(other.data(), other.size(), h);
        if (h.RecordNumber != e.record_number) break;  // the slot holds another record now
        NtfsAttributeWalker extent_walk(other.data(), other.size(), other_size, kNtfsAttrFill);
        NtfsAttributeRef d;
        bool appended = false;
        while (extent_walk.Next(d)) {
          NtfsNonResidentHeader nh;
          if (!IsUnnamedData(d) || !d.non_resident || !NtfsNonResidentInfo(d, nh) || nh.LowestVcn != next_vcn)
            continue;
          const DataRunList extent = DecodeNtfsExtent(d, nh);
          const uint64_t clusters = extent.TotalClusters();
          if (extent.empty() || clusters == 0 || clusters == UINT64_MAX || !runs.AppendExtent(extent)) break;
          appended = !__builtin_add_overflow(next_vcn, clusters, &next_vcn);
          break;
        }
        if (!appended) break;
        complete = true;
      }
    }
  }
  // Part of the table's clusters would give a wrong cluster size.
  if (complete) ExactClusterSize(allocated, runs.TotalClusters(), bytes_per_sector_, measured);
  return true;
}

// Finds the table whose runs put this record number at exactly this sector. Returns the sector of
// the table's record 0, or 0 when none fits; `out` is set only on a match.
uint64_t CProfessionalNtfsRecovery::MatchMftRuns(uint64_t record_number, uint64_t sector,
                                                 int32_t sectors_per_cluster, DataRunList& out,
                                                 uint32_t sectors_per_record) {
  const uint32_t spr = SectorsPerRecordOf(sectors_per_record);
  for (const auto& [table_sector, table] : table_map_) {
    // Records of another size belong to another volume.
    if (SectorsPerRecordOf(table.sectors_per_record) != spr) continue;
    const int32_t spc = table.sectors_per_cluster > 0 ? table.sectors_per_cluster : sectors_per_cluster;
    if (spc <= 0 || table.runs.empty() || table.runs.IsHole(0) || table.runs.runs[0].LcnDelta < 0)
      continue;
    uint64_t first_offset;
    if (__builtin_mul_overflow(static_cast<uint64_t>(table.runs.runs[0].LcnDelta),
                               static_cast<uint64_t>(spc), &first_offset) ||
        first_offset > table_sector)
      continue;
    const uint64_t volume_start = table_sector - first_offset;
    uint64_t rel;
    if (!LocateRecordInRuns(table.runs, record_number, spr, static_cast<uint32_t>(spc), rel))
      continue;
    // With the volume at 2048, the table's first cluster at 786,432, 8 sectors per cluster and 2
    // per record, record 100 lies at 6,291,456 + 200 + 2048 = 6,293,704. The record belongs to
    // this table only if it was met at that sector.
    if (rel <= UINT64_MAX - volume_start && volume_start + rel == sector) {
      out = table.runs;
      return table_sector;
    }
  }
  return 0;
}

// Describes where a record's volume and table lie, so that the records of its parent folders can
// be found later. A known table is used first, then a guess from the volume that holds the sector.
// `assumed` marks the guess, and `placed` is false when no parent can be located at all.
uint64_t CProfessionalNtfsRecovery::FindVolumeBase(uint64_t sector, uint64_t record_number,
                                                   int32_t sectors_per_cluster,
                                                   DirRecordInfo& place,
                                                   uint32_t sectors_per_record) {
  place = DirRecordInfo();
  place.SectorsPerCluster = sectors_per_cluster;
  place.SectorsPerRecord = sectors_per_record;
  const uint32_t spr = SectorsPerRecordOf(sectors_per_record);
  const uint64_t table =
      MatchMftRuns(record_number, sector, sectors_per_cluster, place.MftRuns, sectors_per_record);
  if (table != 0) {
    const NtfsTableInfo& t = table_map_[table];
    const int32_t spc = t.sectors_per_cluster > 0 ? t.sectors_per_cluster : sectors_per_cluster;
    place.SectorsPerCluster = spc;
    // The subtraction cannot wrap: MatchMftRuns accepted this table only after testing that the
    // offset neither overflows nor exceeds the table's sector.
    place.VolumeStartSector = table - static_cast<uint64_t>(place.MftRuns.runs[0].LcnDelta) * spc;
    return place.VolumeStartSector;
  }
  // No known table holds it: a contiguous one from the start of the known
  // volume that holds it. Without one its volume is not known.
  place.assumed = true;
  uint64_t start = 0;
  if (!VolumeHolding(sector, start)) {
    place.VolumeStartSector = kNtfsUnknownVolumeStart;
    place.placed = false;
    return kNtfsUnknownVolumeStart;
  }
  place.VolumeStartSector = start;
  // The record lies too near the volume start for a table in one piece to reach back to record 0.
  // The volume is still reported, so the file is filed under it, but its parents cannot be looked
  // up.
  uint64_t into;
  if (__builtin_mul_overflow(record_number, static_cast<uint64_t>(spr), &into) ||
      sector < start || sector - start < into) {
    place.placed = false;
    return start;
  }
  // Record 100 at sector 10,448 of a volume starting at 2048, with 2 sectors per record, puts the
  // table at 10,448 - 2048 - 200 = 8200 sectors into the volume. It is kept in sectors because the
  // division into clusters below can drop a remainder.
  place.AssumedTableSector = sector - start - into;
  const uint64_t spc = sectors_per_cluster > 0 ? static_cast<uint64_t>(sectors_per_cluster) : 1;
  place.MftRuns.Add(DataRun{0, static_cast<int64_t>(place.AssumedTableSector / spc)}, false);
  return start;
}

// Turns a record number into a sector on the medium. For an assumed table at 8200 in a volume
// starting at 2048, record 30 with 2 sectors per record gives 60 + 8200 + 2048 = 10,308. False
// when the place is unknown, the runs do not cover the number, or the sum overflows.
bool CProfessionalNtfsRecovery::LocateInPlace(const DirRecordInfo& place, uint32_t record_number,
                                              uint64_t& sector) const {
  if (!place.placed) return false;
  const uint32_t spr = SectorsPerRecordOf(place.SectorsPerRecord);
  uint64_t rel;
  if (place.assumed) {
    uint64_t into;
    if (__builtin_mul_overflow(static_cast<uint64_t>(record_number), static_cast<uint64_t>(spr),
                               &into) ||
        __builtin_add_overflow(into, place.AssumedTableSector, &rel))
      return false;
  } else if (place.SectorsPerCluster <= 0 ||
             !LocateRecordInRuns(place.MftRuns, record_number, spr,
                                 static_cast<uint32_t>(place.SectorsPerCluster), rel)) {
    return false;
  }
  return !__builtin_add_overflow(rel, place.VolumeStartSector, &sector);
}

// Gives the catalogue id of a folder, the same one at each call for the same volume and record
// number. This is what joins files to folders that are written only later.
uint32_t CProfessionalNtfsRecovery::FolderId(uint64_t volume_start, uint32_t record_number) {
  if (record_number == kNtfsRootRecord || record_number == kNtfsMftRecord) return kNtfsRootRecord;
  const auto key = std::make_pair(volume_start, record_number);
  auto it = folder_ids_.find(key);
  if (it != folder_ids_.end()) return it->second;
  // The first volume to name a folder keeps its number; another volume's folder
  // of the same number gets an id of its own from the top of the range.
  uint32_t id = record_number;
  // If two volumes both have a folder 64, the first one named keeps 64 and the other gets
  // 0xFFFFFFFE, then the next clash 0xFFFFFFFD. The ids handed out are marked as used as well, so
  // a real record number that equals one of them gets another id.
  if (used_folder_ids_.count(id)) {
    while (next_synthetic_id_ > kNtfsLastSystemRecord && used_folder_ids_.count(next_synthetic_id_))
      --next_synthetic_id_;
    id = next_synthetic_id_--;
  }
  used_folder_ids_.insert(id);
  folder_ids_.emplace(key, id);
  return id;
}

// Queues a folder once per volume and number. The set is not reduced while the list is worked off,
// so folders that name each other as parents cannot make ResolveLostFolders run forever.
void CProfessionalNtfsRecovery::ListDirectory(uint32_t record_number, const DirRecordInfo& place) {
  if (!dir_listed_.insert({place.VolumeStartSector, record_number}).second) return;
  DirRecordInfo info = place;
  info.RecordNumber = record_number;
  dir_list_.push_back(std::move(info));
}

// Stands in for a folder whose own record is gone or reused. It is filed directly under the root,
// since its real parent is not known, but under the id its files were given, so they appear inside
// it.
void CProfessionalNtfsRecovery::WriteLostFolder(uint32_t record_number, const DirRecordInfo& place) {
  if (!catalogue_) return;
  const uint32_t id = FolderId(place.VolumeStartSector, record_number);
  FoundFileRecord* slot = catalogue_->AllocRecord();
  if (!slot) return;
  // The slot's number comes from the catalogue and would be lost when the whole record is
  // overwritten, so it is saved and put back.
  const uint32_t number = slot->RecordNumber;
  *slot = MakeEmptyRecord();
  slot->RecordNumber = number;
  slot->SourceKey = source_key_;
  slot->EngineCode = engine_code_;
  slot->IsFolder = 1;
  slot->HeaderOk = 1;
  slot->ClusterSize = place.SectorsPerCluster * static_cast<int32_t>(bytes_per_sector_);
  slot->ObjectId = id;
  slot->VolumeStartSector = place.VolumeStartSector;
  char name[32];
  // The name shows the record number rather than the catalogue id, so lost folders of two volumes
  // can share a name and still be told apart by ObjectId. Ten letters, at most ten digits and the
  // end mark fit the buffer.
  std::snprintf(name, sizeof name, "LostFolder%u", record_number);
  CopyToField(slot->Name, sizeof slot->Name, name);
  catalogue_->AddChild(kNtfsRootRecord, 0, number, id, slot->Name);
}

// Reads what the walk up the folders needs from one record and remembers it by sector. Failures
// are remembered too, so a bad sector shared by many files is not read for each of them. The
// reference is good only until the next call, which may empty the cache.
const CProfessionalNtfsRecovery::ParentInfo& CProfessionalNtfsRecovery::LookupParent(uint64_t sector) {
  auto it = parent_cache_.find(sector);
  if (it != parent_cache_.end()) return it->second;
  if (parent_cache_.size() >= kMaxParentCache) parent_cache_.clear();
  ParentInfo info;
  std::vector<uint8_t> rec;
  uint32_t size = 0;
  info.read_error = ReadRecord(sector, rec, size);
  if (info.read_error == 0) {
    if (!HasFileSignature(rec.data(), rec.size()) || ApplyFixupsOf(rec.data(), size) != 0) {
      info.read_error = NTFS_NOT_FILE_RECORD;
    } else {
      NtfsRecordHeader h;
      ReadNtfsRecordHeader(rec.data(), rec.size(), h);
      info.is_directory = (h.Flags & kNtfsRecordDirectory) != 0;
      info.own_number = h.RecordNumber;
      info.header_ok = h.FirstAttribute < size && h.BytesInUse < size && h.FirstAttribute <= h.BytesInUse;
      NtfsAttributeWalker walker(rec.data(), rec.size(), size, kNtfsAttrFill);
      NtfsAttributeRef a;
      NtfsFileName fn;
      while (walker.Next(a)) {
        // Only the first $FILE_NAME is used. If it does not parse, the record counts as having no
        // parent and the walk stops at it.
        if (a.type != kNtfsAttrFileName) continue;
        if (ParseNtfsFileName(a, fn)) {
          info.parent = fn.parent;
          info.has_parent = true;
        }
        break;
      }
    }
  }
  return parent_cache_.emplace(sector, info).first->second;
}

// Walks from a parent up to the root, queueing each folder met. For a file in folder 70, inside
// 64, inside the root, it lists 70 and 64 and leaves `depth` at 2. The depth limit and the visited
// set bound the walk on damaged records.
int CProfessionalNtfsRecovery::CollectParentChain(uint32_t parent, const DirRecordInfo& place,
                                                  int32_t& depth, std::set<uint32_t>& visited) {
  while (parent != kNtfsRootRecord && parent != kNtfsMftRecord && depth < kMaxChainDepth) {
    if (!visited.insert(parent).second) return 0;
    // Listed and counted before its record is looked for, so that a folder that cannot be read
    // still gets an entry for its files to hang under.
    ListDirectory(parent, place);
    ++depth;
    uint64_t sector;
    if (!LocateInPlace(place, parent, sector)) return NTFS_NOT_FILE_RECORD;
    const ParentInfo& info = LookupParent(sector);
    if (info.read_error) return info.read_error;
    // A record that now holds another number, or no directory, ends the chain.
    if (!info.is_directory || info.own_number != parent) return 0;
    if (!info.header_ok) return ERROR_INVALID_PARAMETER;
    if (!info.has_parent || info.parent == parent || visited.count(info.parent)) return 0;
    parent = info.parent;
  }
  return 0;
}

// Turns one record into a catalogue entry. Swept files come with folder_mode false and no place;
// ResolveLostFolders passes true, the number it expects and the place the folder was reached
// through. In folder mode most failed checks write a lost folder instead of nothing. The bytes are
// changed in place by the fixups.
int CProfessionalNtfsRecovery::ParseFileRecord(uint8_t* rec, uint32_t size, uint64_t sector,
                                               bool folder_mode, uint32_t record_number,
                                               const DirRecordInfo* place) {
  if (!catalogue_) return 0;
  DirRecordInfo lost_place;
  if (place) lost_place = *place;
  const uint16_t flags = LoadLe16(rec + 0x16);
  if (!folder_mode && (flags & kNtfsRecordDirectory)) return 0;
  // The slot was expected to hold a directory but now holds something else, so the name in it must
  // not be used for the folder.
  const bool lost = folder_mode && (flags & kNtfsRecordDirectory) == 0;
  if (!HasFileSignature(rec, size) || ApplyFixupsOf(rec, size) != 0) {
    if (folder_mode) WriteLostFolder(record_number, lost_place);
    return NTFS_NOT_FILE_RECORD;
  }
  // A folder whose record cannot be read still holds its files: it is written lost.
  if (!HeaderFits(rec, size)) {
    if (folder_mode) WriteLostFolder(record_number, lost_place);
    return ERROR_INVALID_PARAMETER;
  }
  NtfsRecordHeader h;
  ReadNtfsRecordHeader(rec, size, h);
  const uint32_t own = h.RecordNumber;
  if (folder_mode && !lost && own != record_number) {
    WriteLostFolder(record_number, lost_place);  // the slot now holds another record
    return 0;
  }

  const uint32_t spr = size / bytes_per_sector_;
  NtfsAttributeWalker walker(rec, size, size, kNtfsAttrFill);
  NtfsAttributeRef a;
  NtfsFileName fn;
  FoundFileRecord entry = MakeEmptyRecord();
  bool have_entry = false;
  uint32_t parent = 0;
  while (walker.Next(a)) {
    if (a.type == kNtfsAttrFileName) {
      if (!ParseNtfsFileName(a, fn)) continue;
      if (lost) {
        WriteLostFolder(record_number ? record_number : own, lost_place);
        return 0;
      }
      // The system files are not listed. Record 0 named "$MFT" is still of use: its runs are filed
      // as a table, through which records met later can be placed exactly.
      if (own <= kNtfsLastSystemRecord) {
        if (own == kNtfsMftRecord && EqualsIgnoreCase(fn.name, "$MFT")) {
          // Only needed to follow extents beyond the table's first; the size filed is the one
          // measured from the table's own allocation, or 0 when its runs are incomplete.
          const int32_t known = VolumeSectorsPerCluster(range_start_);
          DataRunList runs;
          int32_t spc = 0;
          if (CollectTableRuns(rec, size, sector, known > 0 ? known : sectors_per_cluster_, runs, spc))
            FileTable(sector, runs, spc, spr);
        }
        return 0;
      }
      // A file often has a short DOS name beside its long one. A later Win32 name replaces only
      // the name; the parent and the times stay those of the first $FILE_NAME.
      if (have_entry) {
        if (fn.name_space == kNtfsNameWin32)
          CopyToField(entry.Name, sizeof entry.Name, WideToAnsi(fn.name));
        continue;
      }
      have_entry = true;
      parent = fn.parent;
      entry.HeaderOk = 1;
      entry.EngineCode = engine_code_;
      entry.SourceKey = source_key_;
      entry.IsFolder = folder_mode ? 1 : 0;
      entry.CreationTime = fn.creation;
      entry.LastAccessTime = fn.last_access;
      entry.LastWriteTime = fn.modification;
      // Provisional: NTFS does not keep the size in $FILE_NAME up to date, so the $DATA attribute,
      // which follows it in the record, overrides it below.
      entry.FileSize = fn.data_size;
      CopyToField(entry.Name, sizeof entry.Name, WideToAnsi(fn.name));
    } else if (a.type == kNtfsAttrData && a.name_length == 0 && have_entry) {
      if (!a.non_resident) {
        const uint8_t* value = nullptr;
        uint32_t len = 0;
        if (NtfsResidentValue(a, value, len)) entry.FileSize = len;
      } else {
        NtfsNonResidentHeader nh;
        // Only the extent that starts at cluster 0 of the file carries valid sizes.
        if (NtfsNonResidentInfo(a, nh) && nh.LowestVcn == 0) entry.FileSize = nh.DataSize;
      }
    }
  }
  if (!have_entry) {
    if (folder_mode) WriteLostFolder(record_number, lost_place);
    return 0;
  }

  // Where the record's volume starts and how big its clusters are.
  int32_t measured = 0;
  const bool has_measure = MeasureClusterSize(rec, measured, size) == 0;
  DirRecordInfo where;
  if (place) {
    where = *place;
  } else {
    const int32_t known = VolumeSectorsPerCluster(range_start_);
    // A size measured from this record is preferred, then that of the volume at the range start,
    // then the default for the range's length. A matching table that has a cluster size of its own
    // overrides all three.
    const int32_t guess = has_measure ? measured : (known > 0 ? known : sectors_per_cluster_);
    FindVolumeBase(sector, own, guess, where, spr);
    const uint64_t vs = where.VolumeStartSector;
    // Only the sector is queued; the record is read again at the end of the sweep. Once the queue
    // is full, further records are written at once as belonging to no known volume.
    if (vs == kNtfsUnknownVolumeStart && defer_unplaced_ && unplaced_.size() < kMaxUnplacedRecords) {
      // A backup boot sector still to come may tell its volume.
      unplaced_.push_back(sector);
      return 0;
    }
    // A table's own cluster size holds for its volume; elsewhere the last record
    // measured on a volume sets that volume's, and only that volume's.
    if (has_measure && vs != kNtfsUnknownVolumeStart) volume_spc_[vs] = measured;
    const int32_t volume = VolumeSectorsPerCluster(vs);
    if (where.assumed && volume > 0) where.SectorsPerCluster = volume;
  }
  // The record's own measurement takes priority for its entry, even over the size of the table it
  // was placed by.
  const int32_t spc = has_measure ? measured : where.SectorsPerCluster;
  entry.ClusterSize = spc * static_cast<int32_t>(bytes_per_sector_);
  entry.ObjectId = folder_mode ? FolderId(where.VolumeStartSector, own) : own;
  entry.MetadataSector = sector;
  entry.VolumeStartSector = where.VolumeStartSector;

  int32_t depth = 0;
  std::set<uint32_t> visited;
  // The record counts as visited from the start, so a chain of parents that leads back to it ends
  // there.
  visited.insert(own);
  CollectParentChain(parent, where, depth, visited);
  // Must follow the lines that set ClusterSize and VolumeStartSector, since the check uses both to
  // find the file's first data sector.
  if (!folder_mode) entry.HeaderOk = CheckHeaderOfRecord(entry, rec, size);

  const uint32_t folder_id = parent == own ? kNtfsRootRecord : FolderId(where.VolumeStartSector, parent);
  FoundFileRecord* slot = catalogue_->AllocRecord();
  if (!slot) return 0;
  const uint32_t number = slot->RecordNumber;
  *slot = entry;
  slot->RecordNumber = number;
  // A depth of 0 means that no folder was met on the way up, so the entry goes directly under the
  // root. Folders also hand over their name.
  catalogue_->AddChild(depth == 0 ? kNtfsRootRecord : folder_id, static_cast<uint32_t>(depth),
                       number, entry.ObjectId, folder_mode ? slot->Name : nullptr);
  return 0;
}

// Finishes the rebuild once the sweep has seen every boot sector and table it can: first the
// waiting files, which may name further folders, then all folders listed. Folders written too
// early would miss those.
int CProfessionalNtfsRecovery::ResolveLostFolders() {
  if (!catalogue_) return 0;
  int result = 0;
  std::vector<uint8_t> rec;
  uint32_t size = 0;
  // The records that waited for their volume: written now, on the volume the
  // whole sweep found for them, or listed as of no known volume.
  std::vector<uint64_t> waiting;
  waiting.swap(unplaced_);
  // With deferral still on, a record whose volume remains unknown would go straight back into the
  // queue and not be written.
  defer_unplaced_ = false;
  for (uint64_t sector : waiting)
    if (ReadRecord(sector, rec, size) == 0) ParseFileRecordIfFile(rec.data(), sector, rec.size());
  defer_unplaced_ = true;
  // The list grows while it is walked: folders above these ones are added.
  for (size_t i = 0; i < dir_list_.size(); ++i) {
    // A copy, not a reference: parsing a folder can list its parents, and adding to the vector may
    // move its elements while this entry is still in use as the place. The loop runs by index for
    // the same reason.
    const DirRecordInfo entry = dir_list_[i];
    uint64_t sector;
    if (!LocateInPlace(entry, entry.RecordNumber, sector) || ReadRecord(sector, rec, size) != 0) {
      // Unreadable: its files stay reachable under a lost folder, and the pass goes on.
      WriteLostFolder(entry.RecordNumber, entry);
      continue;
    }
    result = ParseFileRecord(rec.data(), size, sector, true, entry.RecordNumber, &entry);
  }
  catalogue_->Flush();
  return result;
}

// ---- catalogue queries ---------------------------------------------------------

int CProfessionalNtfsRecovery::GetFolderItems(const FoundFileRecord* folder, int32_t depth,
                                             FoundFileList& out) {
  return CatalogueFolderItems(catalogue_.get(), folder, depth, 0, out);
}

int CProfessionalNtfsRecovery::GetFolderFileCount(const FoundFileRecord* folder, int32_t depth,
                                                 int32_t& count) {
  return CatalogueFolderFileCount(catalogue_.get(), folder, depth, kNtfsRootRecord, count);
}

uint64_t CProfessionalNtfsRecovery::GetRecordCount() {
  return catalogue_ ? catalogue_->GetRecordCount() : 0;
}

int CProfessionalNtfsRecovery::GetParentPath(const FoundFileRecord* record, std::string& out) {
  return CatalogueParentPath(catalogue_.get(), record, out);
}

// The callback is kept even when there is no catalogue yet and an error is returned;
// CreateCatalogue hands it to the next catalogue it makes.
int CProfessionalNtfsRecovery::SetSearchCallback(SearchProgressCallback callback, void* context) {
  search_callback_ = callback;
  search_context_ = context;
  if (!catalogue_) return ERROR_INVALID_PARAMETER;
  return catalogue_->SetProgressCallback(callback, context);
}

int CProfessionalNtfsRecovery::SearchByExtension(const std::string& pattern, FoundFileList& out) {
  return CatalogueSearch(catalogue_.get(), pattern, out);
}

// ---- recovery and preview --------------------------------------------------------

NtfsCopySource CProfessionalNtfsRecovery::CopySource() {
  NtfsCopySource s;
  s.reader = &reader_;
  s.medium_sector_size = bytes_per_sector_;
  s.read_resident = [this](const FoundFileRecord& r, std::vector<uint8_t>& out) {
    return ReadResidentData(r, out);
  };
  // Content stored inside the record needs no volume start, so the callback above works even for a
  // file whose volume is unknown.
  s.read_runs = [this](const FoundFileRecord& r, DataRunList& out) {
    // Its clusters count from a volume start that is not known: no bytes rather than wrong ones.
    if (r.VolumeStartSector == kNtfsUnknownVolumeStart) return ERROR_UNRECOGNIZED_VOLUME;
    return GetDataRuns(r, kNtfsAttrData, out);
  };
  s.list_folder = [this](const FoundFileRecord* f, int32_t d, FoundFileList& out) {
    return GetFolderItems(f, d, out);
  };
  return s;
}

int CProfessionalNtfsRecovery::Recover(const FoundFileRecord* record, const std::string& output_path,
                                       int32_t base_separator_count) {
  // Passed on before each recovery, so that callbacks changed through SetCallbacks since the last
  // one take effect.
  copier_.SetRecoverCallback(recover_callback_, context_);
  return copier_.Recover(CopySource(), record, output_path, base_separator_count);
}

// Recovers a single record to the given path, and refuses a null record itself before the copier
// is touched.
int CProfessionalNtfsRecovery::RecoverFile(const FoundFileRecord* record, const std::string& path) {
  if (!record) return ERROR_INVALID_PARAMETER;
  copier_.SetRecoverCallback(recover_callback_, context_);
  return copier_.RecoverOne(CopySource(), record, path);
}

// The progress callback belongs to this call alone; the one set through SetCallbacks is not used
// for a preview.
int CProfessionalNtfsRecovery::Preview(const FoundFileRecord* record, std::string& temp_path,
                                       uint8_t* buffer, int32_t& length,
                                       PreviewProgressCallback callback, void* context) {
  return copier_.Preview(CopySource(), DefaultStoreFolder(), record, temp_path, buffer, length,
                         callback, context);
}

}  // namespace halvo

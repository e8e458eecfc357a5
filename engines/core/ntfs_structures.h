#pragma once
// NTFS on-disk structures as both NTFS engines read them: boot-sector fields,
// FILE records, attributes, run lists and the record helper that restores the
// update sequence. Plain code over byte buffers; nothing here reads a medium.
//
// Every value read from a buffer is untrusted: each accessor checks that the
// bytes it reads lie inside the record, the attribute and the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/core/found_file.h"
#include "engines/core/le_bytes.h"

namespace halvo {

// ---- constants -------------------------------------------------------------

constexpr uint32_t kNtfsFileSignature = 0x454C4946;  // "FILE"

constexpr uint32_t kNtfsAttrStandardInformation = 0x10;
constexpr uint32_t kNtfsAttrAttributeList = 0x20;
constexpr uint32_t kNtfsAttrFileName = 0x30;
constexpr uint32_t kNtfsAttrData = 0x80;
constexpr uint32_t kNtfsAttrIndexAllocation = 0xA0;
constexpr uint32_t kNtfsAttrEnd = 0xFFFFFFFF;
// Record parsers also stop at this type (slack left by some writers).
constexpr uint32_t kNtfsAttrFill = 0xFDFDFDFD;

// FILE record flags (header 0x16): 0 marks a deleted file.
constexpr uint16_t kNtfsRecordInUse = 0x0001;
constexpr uint16_t kNtfsRecordDirectory = 0x0002;

// Attribute header flags (0x0C).
constexpr uint16_t kNtfsAttrFlagCompressionMask = 0x00FF;
constexpr uint16_t kNtfsAttrFlagEncrypted = 0x4000;
constexpr uint16_t kNtfsAttrFlagSparse = 0x8000;

// $FILE_NAME namespaces.
constexpr uint8_t kNtfsNamePosix = 0;
constexpr uint8_t kNtfsNameWin32 = 1;
constexpr uint8_t kNtfsNameDos = 2;
constexpr uint8_t kNtfsNameWin32AndDos = 3;

// Records with a fixed meaning.
constexpr uint32_t kNtfsMftRecord = 0;
constexpr uint32_t kNtfsRootRecord = 5;
constexpr uint32_t kNtfsBitmapRecord = 6;
constexpr uint32_t kNtfsLastSystemRecord = 11;  // 0..11 are never reported as found files

// Fixed sizes of the parts of a record that are read.
constexpr size_t kNtfsRecordHeaderSize = 0x30;
constexpr size_t kNtfsResidentHeaderSize = 0x18;
constexpr size_t kNtfsNonResidentHeaderSize = 0x40;
constexpr size_t kNtfsFileNameValueOffset = 0x18;  // in the attribute
constexpr size_t kNtfsFileNameFixedSize = 0x42;    // value bytes before the name
constexpr size_t kNtfsAttrListEntryMinSize = 0x1A;
// The update sequence works in strides of this many bytes.
constexpr uint32_t kNtfsUpdateStride = 512;

// ---- packed layouts: every field is read through these (HALVO_LE_FIELD) ----

#pragma pack(push, 1)
struct NtfsBootFields {
  uint8_t Jump[3];
  char OemId[8];             // "NTFS    "
  uint16_t BytesPerSector;   // 0x0B
  uint8_t SectorsPerCluster; // 0x0D: see NtfsSectorsPerCluster
  uint16_t ReservedSectors;  // 0x0E: always 0
  uint8_t FatCount;          // 0x10: always 0
  uint16_t RootEntries;      // 0x11: always 0
  uint16_t Sectors16;        // 0x13: always 0
  uint8_t Media;             // 0x15
  uint16_t SectorsPerFat;    // 0x16: always 0
  uint16_t SectorsPerTrack;  // 0x18
  uint16_t Heads;            // 0x1A
  uint32_t HiddenSectors;    // 0x1C
  uint32_t Sectors32;        // 0x20: always 0
  uint32_t Unused1;          // 0x24
  uint64_t TotalSectors;     // 0x28
  uint64_t MftCluster;       // 0x30
  uint64_t MftMirrorCluster; // 0x38
};
static_assert(offsetof(NtfsBootFields, BytesPerSector) == 0x0B);
static_assert(offsetof(NtfsBootFields, SectorsPerCluster) == 0x0D);
static_assert(offsetof(NtfsBootFields, ReservedSectors) == 0x0E);
static_assert(offsetof(NtfsBootFields, SectorsPerFat) == 0x16);
static_assert(offsetof(NtfsBootFields, Sectors32) == 0x20);
static_assert(offsetof(NtfsBootFields, TotalSectors) == 0x28);
static_assert(offsetof(NtfsBootFields, MftCluster) == 0x30);

struct NtfsRecordHeader {
  uint32_t Signature;        // "FILE"
  uint16_t UsaOffset;        // 0x04: offset of the update sequence array
  uint16_t UsaCount;         // 0x06: its words: the number, then one per stride
  uint64_t LogSequence;      // 0x08
  uint16_t SequenceNumber;   // 0x10
  uint16_t LinkCount;        // 0x12
  uint16_t FirstAttribute;   // 0x14
  uint16_t Flags;            // 0x16
  uint32_t BytesInUse;       // 0x18
  uint32_t BytesAllocated;   // 0x1C
  uint64_t BaseRecord;       // 0x20
  uint16_t NextAttributeId;  // 0x28
  uint16_t Align;            // 0x2A
  uint32_t RecordNumber;     // 0x2C
};
static_assert(sizeof(NtfsRecordHeader) == kNtfsRecordHeaderSize);
static_assert(offsetof(NtfsRecordHeader, FirstAttribute) == 0x14);
static_assert(offsetof(NtfsRecordHeader, Flags) == 0x16);
static_assert(offsetof(NtfsRecordHeader, BytesInUse) == 0x18);
static_assert(offsetof(NtfsRecordHeader, BytesAllocated) == 0x1C);
static_assert(offsetof(NtfsRecordHeader, RecordNumber) == 0x2C);

struct NtfsAttributeHeader {
  uint32_t Type;          // 0x00
  uint32_t Length;        // 0x04
  uint8_t NonResident;    // 0x08
  uint8_t NameLength;     // 0x09, characters
  uint16_t NameOffset;    // 0x0A
  uint16_t Flags;         // 0x0C
  uint16_t Instance;      // 0x0E
};
static_assert(sizeof(NtfsAttributeHeader) == 0x10);

struct NtfsResidentHeader {
  NtfsAttributeHeader Common;
  uint32_t ValueLength;   // 0x10
  uint16_t ValueOffset;   // 0x14
  uint8_t Indexed;        // 0x16
  uint8_t Pad;            // 0x17
};
static_assert(sizeof(NtfsResidentHeader) == kNtfsResidentHeaderSize);
static_assert(offsetof(NtfsResidentHeader, ValueLength) == 0x10);
static_assert(offsetof(NtfsResidentHeader, ValueOffset) == 0x14);

struct NtfsNonResidentHeader {
  NtfsAttributeHeader Common;
  uint64_t LowestVcn;        // 0x10
  uint64_t HighestVcn;       // 0x18
  uint16_t RunsOffset;       // 0x20
  uint16_t CompressionUnit;  // 0x22
  uint32_t Pad;              // 0x24
  uint64_t AllocatedSize;    // 0x28
  uint64_t DataSize;         // 0x30
  uint64_t InitializedSize;  // 0x38
};
static_assert(sizeof(NtfsNonResidentHeader) == kNtfsNonResidentHeaderSize);
static_assert(offsetof(NtfsNonResidentHeader, RunsOffset) == 0x20);
static_assert(offsetof(NtfsNonResidentHeader, AllocatedSize) == 0x28);
static_assert(offsetof(NtfsNonResidentHeader, DataSize) == 0x30);

// The $FILE_NAME value (at attribute offset 0x18), before the name.
struct NtfsFileNameValue {
  uint64_t ParentReference;   // attr 0x18: low 32 bits are the parent's record number
  uint64_t CreationTime;      // attr 0x20
  uint64_t ModificationTime;  // attr 0x28
  uint64_t ChangeTime;        // attr 0x30
  uint64_t LastAccessTime;    // attr 0x38
  uint64_t AllocatedSize;     // attr 0x40
  uint64_t DataSize;          // attr 0x48
  uint32_t FileAttributes;    // attr 0x50
  uint32_t Reparse;           // attr 0x54
  uint8_t NameLength;         // attr 0x58
  uint8_t NameSpace;          // attr 0x59
};
static_assert(sizeof(NtfsFileNameValue) == kNtfsFileNameFixedSize);
static_assert(offsetof(NtfsFileNameValue, DataSize) == 0x48 - 0x18);
static_assert(offsetof(NtfsFileNameValue, NameLength) == 0x58 - 0x18);

struct NtfsAttributeListEntryLayout {
  uint32_t Type;             // 0x00
  uint16_t Length;           // 0x04
  uint8_t NameLength;        // 0x06
  uint8_t NameOffset;        // 0x07
  uint64_t LowestVcn;        // 0x08
  uint64_t RecordReference;  // 0x10: 48-bit record number, then the sequence
  uint16_t AttributeId;      // 0x18
};
static_assert(sizeof(NtfsAttributeListEntryLayout) == kNtfsAttrListEntryMinSize);
static_assert(offsetof(NtfsAttributeListEntryLayout, RecordReference) == 0x10);
#pragma pack(pop)


// ---- boot sector -----------------------------------------------------------

struct NtfsBootParams {
  uint32_t bytes_per_sector = 512;
  uint32_t sectors_per_cluster = 0;
  uint64_t total_sectors = 0;  // in bytes_per_sector units
  uint64_t mft_cluster = 0;
};

// 512, 1024, 2048 and 4096 are the sector sizes the engines work with; every
// buffer is sized from them, so nothing larger may come from a boot sector.
inline bool IsSupportedNtfsSectorSize(uint32_t bps) {
  return bps == 512 || bps == 1024 || bps == 2048 || bps == 4096;
}

// The largest cluster the NTFS engines take (what current formatters write at most).
constexpr uint64_t kNtfsMaxClusterBytes = 2u << 20;

// Sectors per cluster from the boot sector's byte: a power of two from 1 to 128,
// or, for larger clusters, 2^(256 - raw) written as a negative power of two
// (0xF4 to 0xF9: 4096 down to 128 sectors). 0 for anything else or for a
// cluster above kNtfsMaxClusterBytes at that sector size.
uint32_t NtfsSectorsPerCluster(uint8_t raw, uint32_t bytes_per_sector);

// Reads the fields the engines use. False when the buffer is shorter than 512
// bytes, bytes per sector (0 taken as 512) is not a supported size, or sectors
// per cluster does not decode (NtfsSectorsPerCluster).
bool ParseNtfsBootParams(const uint8_t* boot, size_t size, NtfsBootParams& out);

// Sectors per FILE record: 2 on 512-byte sectors, 1 otherwise.
inline uint32_t NtfsSectorsPerRecord(uint32_t bps) { return bps == 512 ? 2 : 1; }

// The FILE record size in bytes: the boot sector's clusters-per-record field
// (0x40: a count of clusters, or minus the power of two of the size in bytes)
// when `boot` is an NTFS boot sector and the size it gives is 1024 or 4096
// bytes and at least one sector of `sector_size`; else the sector-size rule.
// `from_boot`, when given, tells which of the two it was.
uint32_t ChooseNtfsRecordSize(const uint8_t* boot, size_t size, uint32_t sector_size,
                              bool* from_boot = nullptr);

// ---- record header -----------------------------------------------------------

inline bool HasFileSignature(const uint8_t* record, size_t size) {
  return record && size >= 4 && HALVO_LE_FIELD(record, NtfsRecordHeader, Signature) == kNtfsFileSignature;
}

// The header of a record of at least kNtfsRecordHeaderSize bytes; false otherwise.
bool ReadNtfsRecordHeader(const uint8_t* record, size_t size, NtfsRecordHeader& out);

// The bytes of the record an attribute walk may read: the least of the bytes in
// use, the record size and the buffer. 0 when the header cannot be read.
size_t NtfsRecordWalkLimit(const uint8_t* record, size_t buffer_size, uint32_t record_size);

// ---- run lists ---------------------------------------------------------------

// One decoded run, as the run list stores it.
struct DataRun {
  uint64_t ClusterCount;  // run length in clusters
  int64_t LcnDelta;       // start relative to the previous run's start; absolute for the first
};
static_assert(sizeof(DataRun) == 16);
static_assert(offsetof(DataRun, ClusterCount) == 0);
static_assert(offsetof(DataRun, LcnDelta) == 8);

// The runs of one attribute (all its extents), with what its header says about
// the data. A run without offset bytes is a hole (sparse): it has LcnDelta 0
// and reads as zeros.
struct DataRunList {
  std::vector<DataRun> runs;
  std::vector<uint8_t> holes;  // 1 for a sparse run, one entry per run

  // From the attribute's first extent (lowest VCN 0), when one was seen.
  bool has_header = false;
  uint16_t attribute_flags = 0;
  uint64_t allocated_size = 0;
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;

  size_t size() const { return runs.size(); }
  bool empty() const { return runs.empty(); }
  void clear() { *this = DataRunList(); }
  void Add(const DataRun& run, bool hole) {
    runs.push_back(run);
    holes.push_back(hole ? 1 : 0);
  }
  bool IsHole(size_t i) const { return i < holes.size() && holes[i] != 0; }
  // Sum of the cluster counts, saturating.
  uint64_t TotalClusters() const;
  // Appends the runs of a later extent of the same attribute. Each extent's
  // first located run is absolute; it is made relative to this list's last
  // located run so that the deltas stay a single chain. False (nothing
  // appended) when the positions overflow.
  bool AppendExtent(const DataRunList& extent);
};

// One run with its place worked out.
struct PlacedRun {
  uint64_t first_vcn;  // clusters of the attribute before it
  uint64_t clusters;
  uint64_t lcn;        // first cluster on the volume (0 for a hole)
  bool hole;
};

// The runs in order with absolute clusters. Stops at the first run whose
// position would be negative or overflow.
std::vector<PlacedRun> PlaceRuns(const DataRunList& list);

// ---- attributes --------------------------------------------------------------

struct NtfsAttributeRef {
  const uint8_t* data = nullptr;  // the attribute header
  uint32_t length = 0;            // checked: fits in the walked area
  uint32_t type = 0;
  bool non_resident = false;
  uint8_t name_length = 0;
  uint16_t flags = 0;
};

// Walks the attributes of a record (its fix-ups applied) from the first-attribute
// offset, inside the least of the bytes in use, the record size and the buffer.
// Ends at type 0xFFFFFFFF, at types at or above stop_type, at type 0, at a length
// of 0, at a length shorter than the attribute's own header or one that would
// leave the area.
class NtfsAttributeWalker {
 public:
  NtfsAttributeWalker(const uint8_t* record, size_t buffer_size, uint32_t record_size,
                      uint32_t stop_type = kNtfsAttrEnd);
  bool Next(NtfsAttributeRef& out);

 private:
  const uint8_t* record_;
  size_t limit_;
  size_t pos_;
  uint32_t stop_type_;
};

// A resident value inside its attribute; false when the value offset and length
// do not lie inside the attribute, or the attribute is non-resident.
bool NtfsResidentValue(const NtfsAttributeRef& attr, const uint8_t*& value, uint32_t& length);

// The header of a non-resident attribute; false for a resident one.
bool NtfsNonResidentInfo(const NtfsAttributeRef& attr, NtfsNonResidentHeader& out);

// The runs of one extent of a non-resident attribute whose header is `h`; the
// first extent (lowest VCN 0) also carries the attribute's flags and sizes.
DataRunList DecodeNtfsExtent(const NtfsAttributeRef& attr, const NtfsNonResidentHeader& h);

struct NtfsFileName {
  uint32_t parent = 0;
  FileTime creation = 0;
  FileTime modification = 0;
  FileTime last_access = 0;
  uint64_t data_size = 0;
  uint8_t name_space = 0;
  std::u16string name;
};

// The $FILE_NAME value at attribute offset 0x18. False when the attribute is not
// resident or too short for the fixed fields and the name.
bool ParseNtfsFileName(const NtfsAttributeRef& attr, NtfsFileName& out);

struct NtfsAttributeListEntry {
  uint32_t type = 0;
  uint16_t length = 0;
  uint8_t name_length = 0;
  uint64_t lowest_vcn = 0;
  uint64_t record_number = 0;  // 48 bits
};

// The next entry of an attribute list of `size` bytes at `pos`, advancing pos.
// False at the end: type 0 or 0xFFFFFFFF, an entry shorter than its fixed
// fields or its name, or one that would leave the list.
bool NextNtfsAttributeListEntry(const uint8_t* list, size_t size, size_t& pos,
                                NtfsAttributeListEntry& out);

// ---- the record helper -------------------------------------------------------

class NtfsRecordHelper {
 public:
  // 0; 87 (nothing changed) for a size other than 512, 1024, 2048 or 4096.
  int SetSectorSize(int32_t bytes_per_sector);
  // Records of `bytes` (whole sectors of the size set, 1024 or 4096): 0, else 87
  // and nothing changed.
  int SetRecordSize(uint32_t bytes);
  int32_t SectorsPerRecord() const { return sectors_per_record_; }
  int32_t BytesPerSector() const { return bytes_per_sector_; }
  uint32_t RecordSize() const {
    return static_cast<uint32_t>(sectors_per_record_) * static_cast<uint32_t>(bytes_per_sector_);
  }

  // Writes the saved update-sequence words back over the last two bytes of each
  // stride of the record. The array is found through the header's own offset
  // (0x04) and count (0x06); the stride is the record size divided by the number
  // of saved words. 0, or NTFS_NOT_FILE_RECORD (record unchanged) for a null or
  // empty record, a buffer shorter than a record, or an array that does not fit
  // the record's first stride. Applying it twice gives the same record.
  int ApplyFixups(uint8_t* record, size_t buffer_size) const;

  // Appends the runs of a non-resident attribute. Reads only inside the
  // attribute's length and the `available` bytes from `attribute`.
  static void DecodeDataRuns(const uint8_t* attribute, size_t available, DataRunList& out);

 private:
  int32_t sectors_per_record_ = 2;
  int32_t bytes_per_sector_ = 512;
};

// The deep sweep's test for a FILE record of record_size bytes (at least 512 in
// the buffer): signature, bytes in use within the size, bytes allocated equal to
// it, and the update sequence number (found through the header) equal to the
// word at 0x1FE, the end of the first 512-byte stride.
int IsNtfsFileRecord(const uint8_t* record, uint32_t record_size);

// The cluster size (in sectors) assumed for a range before any record tells it.
int DefaultNtfsSectorsPerCluster(uint64_t sector_count, int32_t bytes_per_sector);

// Sector of MFT record `record_number` relative to the volume's first sector,
// through the table's runs. False when no run holds it (or a hole does).
bool LocateRecordInRuns(const DataRunList& mft_runs, uint64_t record_number,
                        uint32_t sectors_per_record, uint32_t sectors_per_cluster,
                        uint64_t& sector_out);

}  // namespace halvo

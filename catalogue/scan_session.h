#pragma once
// The store of resumable deep scans: one record per saved scan in the "config"
// index of the store folder, and the numbered folders that hold their catalogues.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace halvo {

constexpr size_t kSessionPathChars = 260;

// 1120 bytes, little-endian, stored unchanged in "config". Every field lies at its
// natural alignment, so the layout has no padding (checked below) and the record
// can be used in place without misaligned reads.
struct ScanSessionRecord {
  int32_t DiskNumber;        // physical drive number; 128 for an image file
  uint32_t Reserved;         // written as 0
  uint64_t StartSector;      // first sector of the range (0 for an image)
  uint64_t SectorCount;      // sectors in the range
  uint64_t ExtentStart;      // free extent the sweep was in, relative to StartSector
  uint64_t ExtentLength;     // its length (0 once the sweep had finished)
  uint64_t ExtentOffset;     // sectors of that extent already swept
  uint64_t SectorsDone;      // sectors swept in all
  uint64_t FilesFound;       // files found when the record was written
  uint64_t VolumeFreeBytes;  // free bytes of the source's volume (disks; 0 for images)
  uint64_t ImageWriteTime;   // FILETIME of the image's last write (images; 0 for disks)
  char16_t ImagePath[kSessionPathChars];      // NUL-terminated (images; empty for disks)
  char16_t SessionFolder[kSessionPathChars];  // the scan's folder with a trailing "/"
};

static_assert(sizeof(ScanSessionRecord) == 1120);
static_assert(offsetof(ScanSessionRecord, DiskNumber) == 0);
static_assert(offsetof(ScanSessionRecord, Reserved) == 4);
static_assert(offsetof(ScanSessionRecord, StartSector) == 8);
static_assert(offsetof(ScanSessionRecord, SectorCount) == 16);
static_assert(offsetof(ScanSessionRecord, ExtentStart) == 24);
static_assert(offsetof(ScanSessionRecord, ExtentLength) == 32);
static_assert(offsetof(ScanSessionRecord, ExtentOffset) == 40);
static_assert(offsetof(ScanSessionRecord, SectorsDone) == 48);
static_assert(offsetof(ScanSessionRecord, FilesFound) == 56);
static_assert(offsetof(ScanSessionRecord, VolumeFreeBytes) == 64);
static_assert(offsetof(ScanSessionRecord, ImageWriteTime) == 72);
static_assert(offsetof(ScanSessionRecord, ImagePath) == 80);
static_assert(offsetof(ScanSessionRecord, SessionFolder) == 600);
static_assert(sizeof(char16_t) == 2);
static_assert(std::is_trivially_copyable_v<ScanSessionRecord>);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The UTF-8 text of a record's fields (never read past the field).
std::string SessionFolderOf(const ScanSessionRecord& record);
std::string ImagePathOf(const ScanSessionRecord& record);

// AppDataFolder() + "/Quenmar Halvo Video Recovery/ScanLog".
std::string DefaultStoreFolder();

class CScanSessionManager {
 public:
  static constexpr uint64_t kIndexHeaderBytes = 8;
  // More entries than this are not read from an index (bounds a damaged one).
  static constexpr size_t kMaxSessions = 65536;

  // A store in the given folder (no trailing "/"); loads its index.
  explicit CScanSessionManager(std::string store_folder);
  CScanSessionManager(const CScanSessionManager&) = delete;
  CScanSessionManager& operator=(const CScanSessionManager&) = delete;

  // Reads "config" (or a "config.tmp" left alone by an interrupted rewrite).
  // 87 when there is no index or it is empty, 30 when it cannot be read whole.
  int LoadSessions();
  // Writes the index beside "config" and renames it over; the old index stays on failure.
  int SaveSessions();

  // 1 and the record copied out (when out is not null) when a valid record exists;
  // a record of the same source that is stale is dropped with its folder.
  int FindSessionByDisk(int32_t disk, uint64_t start, uint64_t count, uint64_t free_bytes,
                        ScanSessionRecord* out);
  int FindSessionByImage(const std::string& image_path, uint64_t write_time,
                         ScanSessionRecord* out);
  // As the finds, with the free bytes of the key's volume (0 when it has none) or the
  // image's last-write time; a hit becomes the current session folder.
  int LookupDiskSession(uint16_t source_key, int32_t disk, uint64_t start, uint64_t count,
                        ScanSessionRecord& out);
  int LookupImageSession(const std::string& image_path, ScanSessionRecord& out);
  // Stores where a deep scan got to (an empty image path means a disk); an image path
  // or folder too long for its field is not stored. Always 0.
  int SaveSession(uint16_t source_key, int32_t disk, uint64_t start, uint64_t count,
                  uint64_t extent_start, uint64_t extent_length, uint64_t extent_offset,
                  uint64_t sectors_done, uint64_t files_found, const std::string& folder,
                  const std::string& image_path);

  // The folder new catalogues open in, with a trailing "/".
  std::string GetSessionFolder() const;
  // Moves to the next numbered folder that no engine holds and clears what an older
  // scan left under it.
  void NewSessionFolder();
  // Gives the number back (a new scan that saved nothing).
  void ReleaseSessionNumber();
  // Drops the record of that folder and deletes the folder. Only a numbered folder of
  // this store is ever deleted, rebuilt from its number; links are not followed.
  // A folder that an engine holds keeps its record and files: 32.
  int RemoveSessionFolder(const std::string& folder);
  // A folder whose catalogues an engine of this run has open (the same image loaded
  // twice is two engines that can meet at one saved scan). Held folders are never
  // deleted nor handed to a new scan. Any thread.
  bool IsFolderHeld(const std::string& folder) const;
  // The record file of a catalogue in a folder whose name contains `part`; its
  // "_Relation" and "_DirInfo" companions, temporaries, folders and links are passed over.
  static int FindFileInFolder(const std::string& folder, const std::string& part,
                              std::string& out_name);

  const std::string& StoreFolder() const { return store_folder_; }
  std::string IndexPath() const;
  uint64_t Counter() const { return counter_; }
  const std::vector<ScanSessionRecord>& Sessions() const { return sessions_; }
  // store folder + "/" + number + "/".
  std::string NumberedFolder(uint64_t number) const;
  // The number of a folder of this store ("<store>/<n>" with or without the trailing "/").
  bool ParseSessionNumber(const std::string& folder, uint64_t& number) const;

 private:
  // Drops sessions_[index] and deletes its numbered folder unless it is `keep`.
  void DropStale(size_t index, const std::string& keep);
  void SetFound(const ScanSessionRecord& record);
  void ClearFound();

  std::vector<ScanSessionRecord> sessions_;
  std::string store_folder_;
  uint64_t counter_ = 0;
  int found_ = 0;
  std::string found_folder_;
};

// Holds a numbered folder of a store for as long as it lives (or until Release).
class SessionFolderHold {
 public:
  SessionFolderHold() = default;
  ~SessionFolderHold() { Release(); }
  SessionFolderHold(const SessionFolderHold&) = delete;
  SessionFolderHold& operator=(const SessionFolderHold&) = delete;
  // Holds the folder of `number` in `store` instead of any folder held before.
  void Hold(const CScanSessionManager& store, uint64_t number);
  void Release();

 private:
  std::string folder_;  // canonical: store folder + "/" + number + "/"
};

// The process-wide store, made on first use in DefaultStoreFolder().
CScanSessionManager& GetScanSessionManager();
// Replaces the process-wide store with one in `store_folder` (empty: the default),
// so that tests can point it at a folder of their own.
void ResetScanSessionManager(const std::string& store_folder = std::string());

}  // namespace halvo

#pragma once
// The catalogue in which an engine keeps what it finds: a record file of
// FoundFileRecord entries (record n at byte (n - 1) x 346), a "_Relation" text
// index of folder children and a "_DirInfo" file of folder names, all in the
// folder of the current scan.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/core/found_file.h"
#include "engines/core/media_lists.h"
#include "engines/core/recovery_parse.h"
#include "platform/file.h"

namespace halvo {

// (depth << 32) | folder id, where the folder id is the folder's ObjectId.
using FolderKey = uint64_t;
inline FolderKey MakeFolderKey(uint32_t depth, uint32_t folder_id) {
  return (static_cast<uint64_t>(depth) << 32) | folder_id;
}

// 268 bytes, little-endian: one entry of the "_DirInfo" file (naturally aligned,
// no padding: checked below).
struct DirInfoRecord {
  uint32_t FolderId;      // the folder's ObjectId
  uint32_t RecordNumber;  // the folder's own record
  char Name[kFoundNameSize];
};
static_assert(sizeof(DirInfoRecord) == 268);
static_assert(offsetof(DirInfoRecord, FolderId) == 0);
static_assert(offsetof(DirInfoRecord, RecordNumber) == 4);
static_assert(offsetof(DirInfoRecord, Name) == 8);

// Prefixes of the record files of the four kinds of catalogue.
inline constexpr const char* kCatalogueFast = "Fast_";
inline constexpr const char* kCatalogueFileType = "File_Type_";
inline constexpr const char* kCatalogueProFat = "Pro_Fat_";
inline constexpr const char* kCatalogueProNtfs = "Pro_Ntfs_";

// prefix + "%lld_%d%d%d%d%2d": the range's start sector, then the local year,
// month, day, hour and blank-padded minute.
std::string MakeCatalogueName(const char* prefix, uint64_t start_sector);

// The listing rule: pictures whose first sector failed their signature check are left out.
bool PassesListingRule(const FoundFileRecord& record);

class CScanLog {
 public:
  static constexpr size_t kRecordSize = sizeof(FoundFileRecord);  // 346
  static constexpr int32_t kBufferCapacity = 69200;                // 200 records
  static constexpr int kMaxNameRepeats = 1000;  // catalogues of one name in one folder

  CScanLog();
  virtual ~CScanLog();
  CScanLog(const CScanLog&) = delete;
  CScanLog& operator=(const CScanLog&) = delete;

  // Opens (creating when missing) the catalogue `name` in the current session folder
  // (GetScanSessionManager().GetSessionFolder()). Records already in the file keep
  // their numbers; a record cut short by a crash is cut off. 0, 87 for a name that is
  // not a plain file name, 8 when the write buffer cannot be allocated (the catalogue
  // is then closed), or the system's error.
  int Open(const std::string& name);
  // The same in a folder given by the caller.
  int OpenInFolder(const std::string& folder, const std::string& name);
  // A new, empty catalogue for a new scan: named MakeCatalogueName(prefix, start),
  // or, when any of that name's three files is already there (another engine, source
  // or scan of this minute), that name followed by "_2", "_3" ... up to "_1000".
  // Nothing already in the folder is opened or removed. 0, ERROR_FILE_EXISTS when
  // every name is taken, or the errors of Open.
  int OpenNew(const char* prefix, uint64_t start_sector);
  int OpenNewInFolder(const std::string& folder, const char* prefix, uint64_t start_sector);
  // Flushes and closes; the result of the flush.
  int Close();
  bool IsOpen() const { return record_file_.IsOpen(); }

  // A zeroed record at the end of the write buffer, numbered (RecordNumber set) with
  // the new record count; null when the catalogue is not open or already holds
  // 2^32 - 1 records. A full buffer is first written to the record file at its own
  // place; a failed write is reported by the next Flush.
  FoundFileRecord* AllocRecord();
  // Files record_number under (depth << 32) | folder_id; with a name, also keeps a
  // folder-name entry {object_id, record_number, name cut to 259 bytes}.
  void AddChild(uint32_t folder_id, uint32_t depth, uint32_t record_number, uint32_t object_id,
                const char* name);
  // Files every folder key that the tree no longer reaches from the top level
  // (damaged folder data: loops, a "." naming another cluster): under the
  // listing of a reachable folder of its id, else at the top level. Folders are
  // known by their folder-name entries. Afterwards every record filed under a
  // key is listed somewhere in the tree.
  void AttachUnreachable();
  // Writes the pending records, then the relation index and the folder names (each
  // beside its file and renamed over it). 0 or the first error, also that of a full
  // buffer that AllocRecord could not write. When the record file no longer lies at its
  // path (its folder was deleted) the indexes are not written and 2 is returned.
  int Flush();

  uint32_t GetRecordCount() const { return record_count_; }
  // Takes the catalogue back to its first `count` records, as it was when it held
  // that many (a resumed scan goes on from a saved point): later records leave the
  // file, the folder index and the folder names, and the indexes are written.
  // 0, 87 when it holds fewer than `count`, or the error of the write.
  int CutTo(uint32_t count);

  // Children of a folder (key 0: the top level, the smallest key), listing rule
  // applied, sorted with CompareFoundFiles. 0 or the error of a failed read.
  int ListChildren(FolderKey key, FoundFileList& out);
  // Files (not folders) of the folder's whole subtree.
  int CountFiles(FolderKey key, int32_t& count);
  // The first folder record with that ObjectId; 87 when there is none.
  int FindFolderRecord(uint32_t folder_id, FoundFileRecord& out);
  // Parent, grandparent and so on, nearest first; ends at the top level or at a loop.
  int GetAncestors(const FoundFileRecord* record, FoundFileList& out);
  // The ancestors' names from the top down, each followed by "/"; empty at the top level.
  int GetFullPath(const FoundFileRecord* record, std::string& out);

  int SetProgressCallback(SearchProgressCallback callback, void* context);
  // Every file whose lower-cased extension occurs in the pattern (listing rule applied),
  // sorted. 1 once read, or the callback's non-zero answer when it stopped the search.
  int SearchByExtension(const std::string& pattern, FoundFileList& out);

  const std::string& RecordPath() const { return record_path_; }
  const std::string& RelationPath() const { return relation_path_; }
  const std::string& DirInfoPath() const { return dirinfo_path_; }
  const std::map<FolderKey, std::vector<uint32_t>>& Relations() const { return relations_; }
  const std::vector<DirInfoRecord>& FolderNames() const { return folder_names_; }

 protected:
  // The write buffer; null when it cannot be had (a seam for tests).
  virtual std::unique_ptr<unsigned char[]> AllocateWriteBuffer(size_t bytes);

 private:
  int WritePending();
  int WriteRelations();
  int WriteFolderNames();
  // Records read from the file at once for a listing: a list walks its numbers
  // mostly in ascending runs, which then cost one read per batch, not per record.
  struct RecordWindow {
    std::vector<unsigned char> bytes;
    uint32_t first = 0;  // the record in bytes[0]
    uint32_t count = 0;  // records held
    uint32_t batch = 0;  // records the next read asks for
  };
  // Record n from the file, or from the write buffer while it is pending.
  int ReadRecord(uint32_t number, FoundFileRecord& out) const;
  int ReadRecord(uint32_t number, FoundFileRecord& out, RecordWindow& window) const;
  // Where record n's bytes lie for now: in the window (read when needed) or in the
  // write buffer.
  int PeekRecord(uint32_t number, RecordWindow& window, const unsigned char*& bytes) const;
  uint32_t FlushedCount() const {
    return record_count_ - static_cast<uint32_t>(pending_bytes_ / kRecordSize);
  }
  void Reset();

  std::vector<FoundFileRecord> list_window_;  // kept between listings
  int32_t pending_bytes_ = 0;
  int32_t buffer_capacity_ = kBufferCapacity;
  uint32_t record_count_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  PlatformFile record_file_;
  SearchProgressCallback search_callback_ = nullptr;
  void* search_context_ = nullptr;
  std::string record_path_, relation_path_, dirinfo_path_;
  std::map<FolderKey, std::vector<uint32_t>> relations_;
  std::vector<DirInfoRecord> folder_names_;
  int deferred_error_ = 0;  // a full buffer that could not be written
  bool relations_dirty_ = false;
  bool names_dirty_ = false;
};

}  // namespace halvo

#include "carving/file_type_recovery.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "carving/file_type_state.h"
#include "carving/length_finders.h"
#include "catalogue/scan_session.h"
#include "common/output_names.h"
#include "common/text.h"
#include "engines/core/media_lists.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// Size of one copy piece: 128 sectors of 512 bytes or 16 of 4096. A sector has to fit in it, or
// the sector count per read would be 0.
constexpr uint32_t kCopyBytes = 65536;

// Their lengths come from header fields that nothing else confirms, so the sweep
// goes on with the next sector instead of trusting them to skip data.
bool SkipsOneSector(FileTypeId type) {
  switch (type) {
    case FILE_TYPE_WAV:
    case FILE_TYPE_AVI:
    case FILE_TYPE_ASF:
    case FILE_TYPE_SWF:
    case FILE_TYPE_BMP:
    case FILE_TYPE_ICO:
    case FILE_TYPE_MIDI:
      return true;
    default:
      return false;
  }
}

// Testing the remainder avoids the overflow that a + b - 1 could cause near the top of the range.
// 1300 bytes in 512-byte sectors give 3, and 0 gives 0; b must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The 128-bit product keeps part * 100 from overflowing for very large sizes. The result is
// rounded down, so 999 of 1000 is 99 and 100 appears when the part reaches the whole; an empty
// whole counts as finished.
int32_t PercentOf(uint64_t part, uint64_t whole) {
  if (whole == 0) return 100;
  return static_cast<int32_t>(static_cast<unsigned __int128>(part) * 100 / whole);
}

// Whole sectors of `bps` from `sector` to the end of the reader's medium.
uint64_t SectorsToMediumEnd(const CSectorReader* reader, uint64_t sector, uint64_t bps) {
  // UINT64_MAX stands for an unknown end, distinct from 0, which means at or past the end. Callers
  // must test for it before multiplying by the sector size.
  if (!reader || !reader->IsOpen()) return UINT64_MAX;
  const uint64_t total = reader->TotalBytes() / bps;
  return sector < total ? total - sector : 0;
}

}  // namespace

CFileTypeRecovery::CFileTypeRecovery() = default;

CFileTypeRecovery::~CFileTypeRecovery() {
  // The library outlives this engine: it must not keep our callback's context.
  if (scan_callback_ || context_) ForgetMeasureCallbacks(scan_callback_, context_);
  catalogue_.reset();
  reader_.Close();
}

// The old log is destroyed before the new one is constructed, so two catalogues are not open at
// once. The outcome goes to catalogue_error_ and not to the caller, whose own result is about the
// medium.
void CFileTypeRecovery::ReplaceCatalogue(const std::string* name, uint64_t start_sector) {
  catalogue_.reset();
  catalogue_ = std::make_unique<CScanLog>();
  // A catalogue that cannot be opened stays closed: nothing is recorded then, and
  // CarveSector says so.
  if (name)
    catalogue_error_ = catalogue_->Open(*name);
  else
    catalogue_error_ = catalogue_->OpenNew(kCatalogueFileType, start_sector);
  // The engine keeps the search callback itself, so a registration outlives the catalogue it was
  // made on.
  if (search_callback_) catalogue_->SetProgressCallback(search_callback_, search_context_);
}

int CFileTypeRecovery::OpenDisk(int32_t disk_number, uint64_t start_sector, uint64_t sector_count,
                                uint16_t source_key) {
  catalogue_.reset();
  source_key_ = source_key;
  start_sector_ = start_sector;
  sector_count_ = sector_count;
  const int rc = reader_.OpenPhysicalDrive(disk_number);
  // When the drive does not open, the previous sector size stays in force.
  if (rc == 0) bytes_per_sector_ = static_cast<int32_t>(reader_.NativeSectorSize());
  ReplaceCatalogue(nullptr, start_sector);
  return rc;
}

int CFileTypeRecovery::OpenImage(const std::string& image_path, uint16_t source_key) {
  catalogue_.reset();
  source_key_ = source_key;
  start_sector_ = 0;
  const int rc = reader_.OpenImageFile(image_path);
  // Asked after the open, since the total belongs to the image just opened.
  sector_count_ = reader_.TotalSectors();
  if (rc == 0) bytes_per_sector_ = 512;
  ReplaceCatalogue(nullptr, 0);
  return rc;
}

// The sector size comes from the caller and not from the drive, because the records already in the
// catalogue count in it. Sector 100 is byte 51200 with 512-byte sectors but byte 409600 with
// 4096-byte ones.
int CFileTypeRecovery::ReopenDisk(const std::string& catalogue_name, uint16_t source_key,
                                  int32_t disk_number, int32_t bytes_per_sector) {
  source_key_ = source_key;
  bytes_per_sector_ = bytes_per_sector;
  const int rc = reader_.OpenPhysicalDrive(disk_number);
  ReplaceCatalogue(&catalogue_name);
  return rc;
}

int CFileTypeRecovery::ReopenImage(const std::string& catalogue_name, uint16_t source_key,
                                   const std::string& image_path, int32_t bytes_per_sector) {
  source_key_ = source_key;
  bytes_per_sector_ = bytes_per_sector;
  const int rc = reader_.OpenImageFile(image_path);
  ReplaceCatalogue(&catalogue_name);
  return rc;
}

// The recovery callback is used by WriteEntryToFile, while the scan callback goes into the
// library's process-wide state, where the last engine to set it wins. Both receive the same
// context, which must stay valid until it is replaced or this engine is destroyed.
int CFileTypeRecovery::SetCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover,
                                    void* context, int32_t weight) {
  scan_callback_ = scan;
  recover_callback_ = recover;
  context_ = context;
  weight_ = weight;
  parser_.SetMeasureCallbacks(scan, recover, context, weight);
  return 0;
}

int CFileTypeRecovery::GetFolderItems(const FoundFileRecord* folder, int32_t depth,
                                      FoundFileList& out) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  // A carved file has no children, so a folder argument is a success that leaves the list
  // untouched, as does a missing catalogue.
  if (!catalogue_ || folder) return 0;
  catalogue_->Flush();
  return catalogue_->ListChildren(0, out);
}

int CFileTypeRecovery::GetFolderFileCount(const FoundFileRecord* folder, int32_t depth,
                                          int32_t& count) {
  if (!folder && depth != 0) return ERROR_INVALID_PARAMETER;
  if (!catalogue_ || folder) {
    count = 0;
    return 0;
  }
  catalogue_->Flush();
  return catalogue_->CountFiles(0, count);
}

uint64_t CFileTypeRecovery::GetRecordCount() {
  return catalogue_ ? catalogue_->GetRecordCount() : 0;
}

int CFileTypeRecovery::SetSearchCallback(SearchProgressCallback callback, void* context) {
  // Stored before the catalogue is checked: even when this call returns ERROR_INVALID_PARAMETER,
  // the next open passes the callback on.
  search_callback_ = callback;
  search_context_ = context;
  if (!catalogue_) return ERROR_INVALID_PARAMETER;
  return catalogue_->SetProgressCallback(callback, context);
}

int CFileTypeRecovery::SearchByExtension(const std::string& pattern, FoundFileList& out) {
  if (!catalogue_) return 0;
  return catalogue_->SearchByExtension(pattern, out);
}

// The caller owns the lock through the returned object and has to release it on the same thread,
// by letting that object go out of scope.
std::unique_lock<std::recursive_mutex> CFileTypeRecovery::HoldLibrary() {
  return std::unique_lock<std::recursive_mutex>(FileTypeLibraryLock());
}

// Works in a fixed order: identify, bound the length, record, then compute the skip. The two
// output arguments are written at the very end, so an early return leaves them unchanged.
int CFileTypeRecovery::CarveSector(const uint8_t* buffer, int32_t length, uint64_t sector,
                                   uint64_t sectors_done, uint64_t sectors_total,
                                   int32_t remaining_seconds, CSectorReader* reader,
                                   int32_t bytes_per_sector, uint64_t& sectors_to_skip,
                                   uint64_t& files_found) {
  bytes_per_sector_ = bytes_per_sector;
  std::string name;
  FileTypeId type = FILE_TYPE_UNKNOWN;
  uint64_t file_length = 0;
  // One lock for the whole call (only counted up while the sweep holds the library).
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  // Has to be cleared under the lock and before identification, whose read-ahead sets it. An
  // offset left from an earlier sector could cut this file's skip short.
  LibraryState().FileStartSeen = UINT64_MAX;
  const int rc = IdentifyUnderLock(buffer, length, sector, sectors_done, sectors_total,
                                   remaining_seconds, files_found, reader, bytes_per_sector, name,
                                   type, file_length);
  if (rc != 0) return rc;
  if (bytes_per_sector <= 0) return ERROR_INVALID_PARAMETER;
  const uint64_t bps = static_cast<uint64_t>(bytes_per_sector);

  // The finders bound their lengths already; the record and the skip are bounded
  // here once more, against the medium this sector was read from.
  const CSectorReader* medium = reader ? reader : (reader_.IsOpen() ? &reader_ : nullptr);
  const uint64_t sectors_left = SectorsToMediumEnd(medium, sector, bps);
  if (sectors_left != UINT64_MAX) file_length = std::min(file_length, sectors_left * bps);

  if (!catalogue_) return ERROR_INVALID_HANDLE;
  FoundFileRecord* record = catalogue_->AllocRecord();
  if (!record) return ERROR_NOT_ENOUGH_MEMORY;
  // AllocRecord has already numbered the record, and the assignment below overwrites the whole
  // structure, so the number is saved here and put back afterwards.
  const uint32_t number = record->RecordNumber;
  *record = MakeEmptyRecord();
  record->SourceKey = source_key_;
  record->EngineCode = ENGINE_FILE_TYPE;
  record->IsFolder = 0;
  record->IsDeleted = 0;
  record->HeaderOk = 1;
  record->RecordNumber = number;
  record->ObjectId = 0;
  record->ClusterSize = -1;
  record->FileSize = file_length;
  record->DataAreaSector = 0;
  // Absolute first sector of the file; WriteEntryToFile and Preview start reading here.
  record->MetadataSector = sector;
  record->VolumeStartSector = 0;
  CopyToField(record->Name, sizeof record->Name, name);
  catalogue_->AddChild(0, 0, number, 0, nullptr);

  // The sweep always moves forward, and never past the end of the medium.
  uint64_t skip = SkipsOneSector(type) ? 1 : CeilDiv(file_length, bps);
  // A file measured past the start of another one (its end marker lies beyond)
  // must not make the sweep jump over that other file.
  const uint64_t other = LibraryState().FileStartSeen;
  // Rounded down, unlike the file's own length, so that the sweep lands on the sector holding the
  // other start: offset 5000 gives 9 sectors, which is byte 4608.
  if (other != UINT64_MAX) skip = std::min(skip, other / bps);
  // The lower bound turns a skip of 0, from an empty file or another start in this same sector,
  // into 1. The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // does not allow.
  skip = std::clamp<uint64_t>(skip, 1, std::max<uint64_t>(sectors_left, 1));
  sectors_to_skip = skip;
  files_found += 1;
  return 0;
}

int CFileTypeRecovery::WriteEntryToFile(const FoundFileRecord* record, const std::string& path) {
  if (!record) return ERROR_INVALID_PARAMETER;
  PlatformFile out;
  if (int rc = out.OpenForWrite(path, WriteMode::CreateNew)) return rc;
  return CopyEntry(*record, out, path);
}

int CFileTypeRecovery::CopyEntry(const FoundFileRecord& entry, PlatformFile& out,
                                 const std::string& path) {
  const FoundFileRecord* record = &entry;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBytes]);
  const uint64_t bps = bytes_per_sector_ > 0 ? static_cast<uint64_t>(bytes_per_sector_) : 512;
  const uint64_t size = record->FileSize;
  uint64_t left = size;
  uint64_t sectors_left = CeilDiv(size, bps);
  uint64_t sectors_read = 0;
  uint64_t written = 0;
  int result = buffer ? 0 : ERROR_NOT_ENOUGH_MEMORY;
  while (result == 0 && sectors_left > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyBytes / bps, sectors_left));
    uint32_t got = 0;
    const int rc = reader_.ReadSectorsToEnd(buffer.get(), n, record->MetadataSector + sectors_read,
                                            static_cast<int32_t>(bps), got);
    if (got == 0) {
      result = rc != 0 ? rc : ERROR_READ_FAULT;
      break;
    }
    const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(got) * bps, left);
    if (int w = out.WriteAt(written, buffer.get(), static_cast<size_t>(bytes))) {
      result = w;
      break;
    }
    written += bytes;
    left -= bytes;
    sectors_read += got;
    sectors_left -= std::min<uint64_t>(got, sectors_left);
    // 100 only once the file is closed: its close can still fail.
    if (recover_callback_ && left > 0) {
      const int answer = recover_callback_(context_, PercentOf(size - left, size), 100, 0, path.c_str());
      if (answer != 0) {
        result = answer;
        break;
      }
    }
    if (rc != 0) {  // a short read: what was read is kept, the copy ends here
      result = rc;
      break;
    }
  }
  result = CloseOutputFile(out, path, result);
  if (result < 0 || !recover_callback_) return result;
  const int answer = recover_callback_(context_, 100, 100, result, path.c_str());
  return result != 0 ? result : answer;
}

int CFileTypeRecovery::Recover(const FoundFileRecord* record, const std::string& output_path,
                               int32_t base_separator_count) {
  if (!record) return ERROR_INVALID_PARAMETER;
  // The last component is cleaned like every name written into a destination, and
  // an existing file there is never overwritten; the folders below the chosen one
  // are made without following a link.
  const size_t slash = output_path.rfind('/');
  const std::string leaf =
      CleanNameComponent(slash == std::string::npos ? output_path : output_path.substr(slash + 1));
  const std::string wanted = slash == std::string::npos ? leaf : output_path.substr(0, slash + 1) + leaf;
  PlatformFile out;
  std::string path;
  if (int rc = CreateNewOutputFile(wanted, out, path, ChosenFolderOf(output_path, base_separator_count)))
    return rc;
  return CopyEntry(*record, out, path);
}

// Runs in one of two modes chosen from the record's name: into a temporary file, with temp_path
// set, or into the caller's buffer. On entry length is the buffer's capacity; after the copy it is
// the number of bytes placed there, 0 in file mode.
int CFileTypeRecovery::Preview(const FoundFileRecord* record, std::string& temp_path,
                               uint8_t* buffer, int32_t& length, PreviewProgressCallback callback,
                               void* context) {
  if (!record) return ERROR_INVALID_PARAMETER;
  const PreviewTarget target = ChoosePreviewTarget(record->Name, sizeof record->Name);
  const bool media = target == PreviewTarget::MediaFile;
  const bool picture = target == PreviewTarget::PictureFile;

  PlatformFile file;
  std::string file_path;
  if (media || picture) {
    const std::string folder = GetScanSessionManager().StoreFolder();
    const int mk = CreateDirectories(folder, true);
    if (mk != 0 && mk != ERROR_FILE_EXISTS && mk != ERROR_ALREADY_EXISTS) {
      if (callback) callback(context, 100, mk);
      return mk;
    }
    file_path = JoinPath(folder, media ? kPreviewMediaFile : kPreviewPictureFile);
    temp_path = file_path;
    // The name is fixed, so the previous preview has to go before CreateNew can succeed.
    DeleteFilePath(file_path);
    // Created afresh and private; a link planted under that name is not followed.
    if (int rc = file.OpenForWrite(file_path, WriteMode::CreateNew, true)) {
      if (callback) callback(context, 100, rc);
      return rc;
    }
  }
  const bool to_file = file.IsOpen();

  std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCopyBytes]);
  // A failed allocation does not return here: the common exit below still closes and deletes the
  // temporary file and informs the callback.
  int result = piece ? 0 : ERROR_NOT_ENOUGH_MEMORY;
  const uint64_t bps = bytes_per_sector_ > 0 ? static_cast<uint64_t>(bytes_per_sector_) : 512;
  const uint64_t size = record->FileSize;
  // A null buffer or a length of 0 or less leaves no room, so nothing is copied and the call
  // succeeds with length 0.
  const uint64_t room = to_file || !buffer || length <= 0 ? 0 : static_cast<uint64_t>(length);
  const uint64_t to_copy = to_file ? size : std::min(size, room);
  uint64_t left = to_copy;
  uint64_t sectors_left = CeilDiv(to_copy, bps);
  uint64_t sectors_read = 0;
  uint64_t copied = 0;
  while (result == 0 && sectors_left > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyBytes / bps, sectors_left));
    uint32_t got = 0;
    const int rc = reader_.ReadSectors(piece.get(), n, record->MetadataSector + sectors_read,
                                       static_cast<int32_t>(bps), got);
    if (got == 0) {
      result = rc != 0 ? rc : ERROR_READ_FAULT;
      break;
    }
    const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(got) * bps, left);
    if (to_file) {
      if (int w = file.WriteAt(copied, piece.get(), static_cast<size_t>(bytes))) {
        result = w;
        break;
      }
    } else {
      // Stays inside the buffer because bytes is capped by left, which started at no more than
      // room.
      std::copy_n(piece.get(), bytes, buffer + copied);
    }
    copied += bytes;
    left -= bytes;
    sectors_read += got;
    sectors_left -= std::min<uint64_t>(got, sectors_left);
    if (callback) {
      const int answer = callback(context, PercentOf(copied, to_copy), 0);
      if (answer != 0) {
        result = answer;
        break;
      }
    }
    // Ends the loop through its condition, after the data of the short read has been kept.
    if (rc != 0) result = rc;
  }
  if (to_file) {
    const int closed = file.CloseChecked();
    if (result == 0 && closed != 0) result = closed;
  }
  if (result > 0 && callback) callback(context, 100, result);
  // Deleted after the close, so that no incomplete preview remains; temp_path still holds the
  // name.
  if (to_file && result != 0) DeleteFilePath(file_path);
  length = to_file ? 0 : static_cast<int32_t>(copied);
  return result;
}

}  // namespace halvo

#include "catalogue/scan_session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

#include "common/sector_reader.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

constexpr size_t kNpos = static_cast<size_t>(-1);

std::string FieldToUtf8(const char16_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n]) ++n;
  return WideToAnsi(std::u16string_view(field, n));
}

// Cuts on a character boundary: a surrogate pair is never split.
void CopyToField16(char16_t* field, size_t size, std::u16string_view text) {
  size_t n = text.size();
  // One unit is kept for the terminator, so size must be at least 1: a 260-unit field takes 259
  // units of text, or 258 when the last one would be a high surrogate without its partner.
  if (n > size - 1) {
    n = size - 1;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  }
  std::memcpy(field, text.data(), n * sizeof(char16_t));
  std::fill(field + n, field + size, u'\0');
}

// True only when the whole text is held by the field.
bool FieldEquals(const char16_t* field, size_t size, std::u16string_view text) {
  if (text.size() >= size) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (field[i] != text[i]) return false;
  return field[text.size()] == 0;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::mutex g_store_mutex;
std::unique_ptr<CScanSessionManager> g_store;

// Canonical folders held by live engines (a multiset: two engines may hold one).
std::mutex g_held_mutex;
std::multiset<std::string> g_held;

}  // namespace

std::string SessionFolderOf(const ScanSessionRecord& record) {
  return FieldToUtf8(record.SessionFolder, kSessionPathChars);
}

std::string ImagePathOf(const ScanSessionRecord& record) {
  return FieldToUtf8(record.ImagePath, kSessionPathChars);
}

std::string DefaultStoreFolder() {
  return JoinPath(AppDataFolder(), "Quenmar Halvo Video Recovery/ScanLog");
}

// Trailing slashes are stripped because ParseSessionNumber compares the exact prefix store + "/":
// "/s//" becomes "/s", while a lone "/" stays.
CScanSessionManager::CScanSessionManager(std::string store_folder)
    : store_folder_(std::move(store_folder)) {
  while (store_folder_.size() > 1 && store_folder_.back() == '/') store_folder_.pop_back();
  LoadSessions();
}

std::string CScanSessionManager::IndexPath() const { return store_folder_ + "/config"; }

std::string CScanSessionManager::NumberedFolder(uint64_t number) const {
  return store_folder_ + "/" + std::to_string(number) + "/";
}

// Accepts "<store>/12" and "<store>/12/" as 12; a second slash, a sign or a deeper path fails the
// digit test. `number` is written only on success, so a caller's default survives a failure.
bool CScanSessionManager::ParseSessionNumber(const std::string& folder, uint64_t& number) const {
  const std::string prefix = store_folder_ + "/";
  if (folder.size() <= prefix.size() || folder.compare(0, prefix.size(), prefix) != 0)
    return false;
  std::string rest = folder.substr(prefix.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  // Only the canonical decimal form names a folder: "07" or "7x" would rebuild
  // into a different path than the one given.
  if (rest.empty() || rest.size() > 20 || (rest.size() > 1 && rest[0] == '0')) return false;
  uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap to another folder's number.
    // With value 1844674407370955161 a final digit 5 gives UINT64_MAX and passes, while 6 lowers
    // the bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  number = value;
  return true;
}

int CScanSessionManager::LoadSessions() {
  sessions_.clear();
  counter_ = 0;
  const std::string index = IndexPath();
  const std::string temp = index + ".tmp";
  if (!PathExists(index) && IsRegularFile(temp)) RenamePath(temp, index);

  PlatformFile file;
  if (file.OpenReadOnly(index) != 0) return ERROR_INVALID_PARAMETER;
  uint64_t size = 0;
  if (file.Size(size) != 0 || size == 0) return ERROR_INVALID_PARAMETER;
  // Bounds the allocation whatever the size of the file: 8 + 65536 * 1120 = 73400328 bytes.
  const uint64_t cap = kIndexHeaderBytes + uint64_t{kMaxSessions} * sizeof(ScanSessionRecord);
  std::vector<unsigned char> data(static_cast<size_t>(std::min(size, cap)));
  size_t done = 0;
  int result = 0;
  while (done < data.size()) {
    size_t got = 0;
    // A read that returns no bytes must end the loop too, as when the file shrank after its size
    // was taken, or it would never finish. Whole records read so far are still loaded, though the
    // result reports the fault.
    if (file.ReadAt(done, data.data() + done, data.size() - done, got) != 0 || got == 0) {
      result = ERROR_READ_FAULT;
      break;
    }
    done += got;
  }
  if (done < kIndexHeaderBytes) return ERROR_READ_FAULT;  // a counter cut short is no counter
  std::memcpy(&counter_, data.data(), sizeof counter_);
  // The division drops a partial last record: 2300 bytes give (2300 - 8) / 1120 = 2 entries, and
  // the remaining 52 bytes are ignored.
  const size_t entries = (done - kIndexHeaderBytes) / sizeof(ScanSessionRecord);
  sessions_.resize(entries);
  for (size_t i = 0; i < entries; ++i) {
    ScanSessionRecord& r = sessions_[i];
    std::memcpy(&r, data.data() + kIndexHeaderBytes + i * sizeof(ScanSessionRecord), sizeof r);
    r.ImagePath[kSessionPathChars - 1] = 0;
    r.SessionFolder[kSessionPathChars - 1] = 0;
  }
  return result;
}

int CScanSessionManager::SaveSessions() {
  if (int rc = CreateDirectories(store_folder_, true)) return rc;
  std::vector<unsigned char> data(kIndexHeaderBytes + sessions_.size() * sizeof(ScanSessionRecord));
  std::memcpy(data.data(), &counter_, sizeof counter_);
  if (!sessions_.empty())
    std::memcpy(data.data() + kIndexHeaderBytes, sessions_.data(),
                sessions_.size() * sizeof(ScanSessionRecord));
  // Written as "config.tmp" and renamed over "config": a failure keeps the old index.
  return WriteFileAtomically(IndexPath(), data.data(), data.size());
}

bool CScanSessionManager::IsFolderHeld(const std::string& folder) const {
  uint64_t number = 0;
  if (!ParseSessionNumber(folder, number)) return false;
  std::lock_guard<std::mutex> lock(g_held_mutex);
  return g_held.count(NumberedFolder(number)) != 0;
}

void CScanSessionManager::DropStale(size_t index, const std::string& keep) {
  const std::string folder = SessionFolderOf(sessions_[index]);
  sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(index));
  SaveSessions();
  uint64_t number = 0, keep_number = 0;
  if (!ParseSessionNumber(folder, number)) return;  // not one of ours: nothing to delete
  if (ParseSessionNumber(keep, keep_number) && keep_number == number) return;
  // Its engine writes the record again when its scan ends.
  if (IsFolderHeld(folder)) return;
  const std::string path = store_folder_ + "/" + std::to_string(number);
  if (PathExists(path)) DeleteTree(path);
}

// The first record with the same disk and range decides; SaveSession inserts new scans ahead of
// older ones for this. A changed free-space figure means the volume was written to, so the saved
// position no longer applies. A search can therefore rewrite the index and delete a folder.
int CScanSessionManager::FindSessionByDisk(int32_t disk, uint64_t start, uint64_t count,
                                           uint64_t free_bytes, ScanSessionRecord* out) {
  for (size_t i = 0; i < sessions_.size(); ++i) {
    const ScanSessionRecord& r = sessions_[i];
    if (r.DiskNumber != disk || r.StartSector != start || r.SectorCount != count) continue;
    uint64_t number = 0;
    if (r.VolumeFreeBytes == free_bytes && ParseSessionNumber(SessionFolderOf(r), number)) {
      if (out) *out = r;
      return 1;
    }
    DropStale(i, std::string());
    return 0;
  }
  return 0;
}

int CScanSessionManager::FindSessionByImage(const std::string& image_path, uint64_t write_time,
                                            ScanSessionRecord* out) {
  if (image_path.empty()) return 0;
  const std::u16string wide = AnsiToWide(image_path);
  for (size_t i = 0; i < sessions_.size(); ++i) {
    const ScanSessionRecord& r = sessions_[i];
    if (!FieldEquals(r.ImagePath, kSessionPathChars, wide)) continue;
    uint64_t number = 0;
    if (r.ImageWriteTime == write_time && ParseSessionNumber(SessionFolderOf(r), number)) {
      if (out) *out = r;
      return 1;
    }
    // `r` refers to the element erased here, so the search ends at once instead of going on with
    // the loop.
    DropStale(i, std::string());
    return 0;
  }
  return 0;
}

void CScanSessionManager::SetFound(const ScanSessionRecord& record) {
  uint64_t number = 0;
  ParseSessionNumber(SessionFolderOf(record), number);  // checked by the finds
  found_ = 1;
  found_folder_ = NumberedFolder(number);
}

void CScanSessionManager::ClearFound() {
  found_ = 0;
  found_folder_.clear();
}

int CScanSessionManager::LookupDiskSession(uint16_t source_key, int32_t disk, uint64_t start,
                                           uint64_t count, ScanSessionRecord& out) {
  uint64_t free_bytes = 0;
  GetDriveFreeBytes(source_key, free_bytes);  // stays 0 for a key with no volume
  ScanSessionRecord found;
  if (FindSessionByDisk(disk, start, count, free_bytes, &found)) {
    SetFound(found);
    out = found;
    return 1;
  }
  ClearFound();
  return 0;
}

int CScanSessionManager::LookupImageSession(const std::string& image_path,
                                            ScanSessionRecord& out) {
  FileTimes times;
  ScanSessionRecord found;
  // An image whose times cannot be read, such as one on a detached drive, is not searched for at
  // all, so its record and folder survive until the file can be reached again.
  if (!image_path.empty() && GetFileTimes(image_path, times) == 0 &&
      FindSessionByImage(image_path, times.last_write, &found)) {
    SetFound(found);
    out = found;
    return 1;
  }
  ClearFound();
  return 0;
}

int CScanSessionManager::SaveSession(uint16_t source_key, int32_t disk, uint64_t start,
                                     uint64_t count, uint64_t extent_start,
                                     uint64_t extent_length, uint64_t extent_offset,
                                     uint64_t sectors_done, uint64_t files_found,
                                     const std::string& folder, const std::string& image_path) {
  uint64_t number = 0;
  // A record must name a folder of this store, or it could never be resumed or removed.
  if (!ParseSessionNumber(folder, number)) return 0;
  const bool is_image = !image_path.empty();
  const std::u16string wide_image = AnsiToWide(image_path);
  const std::u16string wide_folder = AnsiToWide(NumberedFolder(number));
  // A text cut to its field could never be matched again (and a cut image path could
  // match another image): such a scan is not saved.
  if (wide_image.size() >= kSessionPathChars || wide_folder.size() >= kSessionPathChars) return 0;
  uint64_t free_bytes = 0;
  uint64_t write_time = 0;
  if (is_image) {
    FileTimes times;
    if (GetFileTimes(image_path, times) == 0) write_time = times.last_write;
  } else {
    GetDriveFreeBytes(source_key, free_bytes);
  }
  // An image is known by its path alone; the write time is left out so that a record made before
  // the image changed still counts as the same source.
  auto same_source = [&](const ScanSessionRecord& r) {
    if (is_image) return FieldEquals(r.ImagePath, kSessionPathChars, wide_image);
    return r.DiskNumber == disk && r.StartSector == start && r.SectorCount == count;
  };
  auto set_figures = [&](ScanSessionRecord& r) {
    r.ExtentStart = extent_start;
    r.ExtentLength = extent_length;
    r.ExtentOffset = extent_offset;
    r.SectorsDone = sectors_done;
    r.FilesFound = files_found;
  };

  // The scan's own record first: when the volume's free space moved during the scan
  // (the store may lie on it) the record would look stale, and its folder is the one
  // being saved. It is updated to describe the source as it is now.
  for (ScanSessionRecord& r : sessions_) {
    uint64_t n = 0;
    if (same_source(r) && ParseSessionNumber(SessionFolderOf(r), n) && n == number) {
      set_figures(r);
      // Refreshing the figure lets the next lookup match: if 500 bytes were free at the first save
      // and 300 are now, keeping 500 would make the find drop this record with its folder.
      r.VolumeFreeBytes = is_image ? 0 : free_bytes;
      r.ImageWriteTime = is_image ? write_time : 0;
      SaveSessions();
      return 0;
    }
  }

  // Another record of the same source is another saved scan: it goes only when its
  // folder is gone (nothing left to resume). The new record comes first, so that a
  // lookup offers the latest scan.
  size_t insert_at = SIZE_MAX;  // (drops after it only move later records)
  // The index moves on only when nothing was dropped, because an erase slides the next record into
  // slot i.
  for (size_t i = 0; i < sessions_.size();) {
    const ScanSessionRecord& r = sessions_[i];
    uint64_t n = 0;
    if (same_source(r) && (!ParseSessionNumber(SessionFolderOf(r), n) ||
                           !IsDirectory(NumberedFolder(n)))) {
      DropStale(i, folder);
      continue;
    }
    // With records X, S1, S2, where S1 and S2 share the source being saved, the new record goes to
    // index 1, giving X, new, S1, S2.
    if (same_source(r) && insert_at == SIZE_MAX) insert_at = i;
    ++i;
  }

  ScanSessionRecord r;
  std::memset(&r, 0, sizeof r);
  r.DiskNumber = disk;
  r.StartSector = start;
  r.SectorCount = count;
  set_figures(r);
  r.VolumeFreeBytes = is_image ? 0 : free_bytes;
  if (is_image) {
    r.ImageWriteTime = write_time;
    CopyToField16(r.ImagePath, kSessionPathChars, wide_image);
  }
  CopyToField16(r.SessionFolder, kSessionPathChars, wide_folder);
  // Without an earlier record of this source insert_at is still SIZE_MAX, and the minimum turns it
  // into the end of the list.
  insert_at = std::min(insert_at, sessions_.size());
  sessions_.insert(sessions_.begin() + static_cast<std::ptrdiff_t>(insert_at), r);
  SaveSessions();
  return 0;
}

std::string CScanSessionManager::GetSessionFolder() const {
  return found_ ? found_folder_ : NumberedFolder(counter_);
}

void CScanSessionManager::NewSessionFolder() {
  do counter_ = counter_ == UINT64_MAX ? 1 : counter_ + 1;
  while (IsFolderHeld(NumberedFolder(counter_)));
  ClearFound();
  RemoveSessionFolder(NumberedFolder(counter_));
}

// Changes the counter in memory only; the folder stays, and the next NewSessionFolder takes the
// same number and clears it. The test keeps 0 from wrapping.
void CScanSessionManager::ReleaseSessionNumber() {
  if (counter_ > 0) --counter_;
}

int CScanSessionManager::RemoveSessionFolder(const std::string& folder) {
  uint64_t number = 0;
  const bool ours = ParseSessionNumber(folder, number);
  // Another engine's catalogues are open in it, and its saved scan stays resumable.
  if (ours && IsFolderHeld(folder)) return ERROR_SHARING_VIOLATION;
  for (size_t i = 0; i < sessions_.size(); ++i) {
    const std::string recorded = SessionFolderOf(sessions_[i]);
    uint64_t n = 0;
    if ((ours && ParseSessionNumber(recorded, n) && n == number) ||
        EqualsNoCase(recorded, folder)) {
      sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(i));
      SaveSessions();
      break;
    }
  }
  if (!ours) return ERROR_INVALID_PARAMETER;
  // Rebuilt from the number, so that nothing outside the store can be named.
  const std::string path = store_folder_ + "/" + std::to_string(number);
  if (!PathExists(path)) return 0;
  return DeleteTree(path);
}

int CScanSessionManager::FindFileInFolder(const std::string& folder, const std::string& part,
                                          std::string& out_name) {
  std::vector<FolderEntry> entries;
  if (int rc = ListFolder(folder, entries)) return rc;
  // Listings have no order here: take the smallest matching name, so that the
  // answer does not depend on the file system.
  const std::string* best = nullptr;
  for (const FolderEntry& e : entries) {
    if (e.name.empty() || e.name[0] == '.') continue;
    if (e.name.find(part) == std::string::npos) continue;
    if (EndsWith(e.name, "_Relation") || EndsWith(e.name, "_DirInfo") || EndsWith(e.name, ".tmp"))
      continue;
    if (e.is_directory || e.is_symlink || !IsRegularFile(JoinPath(folder, e.name))) continue;
    // `best` points into `entries`, which must not change until the name is copied out.
    if (!best || e.name < *best) best = &e.name;
  }
  if (!best) return ERROR_FILE_NOT_FOUND;
  out_name = *best;
  return 0;
}

void SessionFolderHold::Hold(const CScanSessionManager& store, uint64_t number) {
  Release();
  folder_ = store.NumberedFolder(number);
  std::lock_guard<std::mutex> lock(g_held_mutex);
  g_held.insert(folder_);
}

void SessionFolderHold::Release() {
  if (folder_.empty()) return;
  std::lock_guard<std::mutex> lock(g_held_mutex);
  if (auto it = g_held.find(folder_); it != g_held.end()) g_held.erase(it);
  folder_.clear();
}

CScanSessionManager& GetScanSessionManager() {
  std::lock_guard<std::mutex> lock(g_store_mutex);
  if (!g_store) g_store = std::make_unique<CScanSessionManager>(DefaultStoreFolder());
  return *g_store;
}

// Destroys the previous store, so a reference from GetScanSessionManager must not be used across
// this call. The new object loads its index while the lock is held.
void ResetScanSessionManager(const std::string& store_folder) {
  std::lock_guard<std::mutex> lock(g_store_mutex);
  g_store = std::make_unique<CScanSessionManager>(store_folder.empty() ? DefaultStoreFolder()
                                                                       : store_folder);
}

}  // namespace halvo

#include "catalogue/scan_log.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/scan_session.h"
#include "common/sector_reader.h"
#include "common/text.h"
#include "platform/filetime.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

constexpr size_t kRec = CScanLog::kRecordSize;
constexpr size_t kChunkBytes = static_cast<size_t>(CScanLog::kBufferCapacity);
constexpr size_t kStreamPiece = 65536;
constexpr uint64_t kRelationPiece = 256 * 1024;

// Reads until len bytes or the end of the data; false on a failed read.
bool ReadFull(const PlatformFile& file, uint64_t offset, void* buf, size_t len, size_t& got) {
  got = 0;
  unsigned char* out = static_cast<unsigned char*>(buf);
  while (got < len) {
    size_t n = 0;
    if (file.ReadAt(offset + got, out + got, len - got, n) != 0) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

// Writes a small index beside its file and renames it over the file once it is
// whole: a reader never meets a half-written index or the tail of an older one.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::string& path) : path_(path), temp_(path + ".tmp") {
    rc_ = file_.OpenForWrite(temp_, WriteMode::CreateAlways, true);
    if (rc_ == 0) buffer_.reserve(kStreamPiece + 512);
  }
  ~AtomicFileWriter() {
    if (!committed_) {
      file_.Close();
      DeleteFilePath(temp_);
    }
  }
  void Put(const void* data, size_t len) {
    buffer_.append(static_cast<const char*>(data), len);
    if (buffer_.size() >= kStreamPiece) Drain();
  }
  void Put(std::string_view s) { Put(s.data(), s.size()); }
  int Commit() {
    Drain();
    if (rc_ == 0) rc_ = file_.Sync();
    const int close_rc = file_.CloseChecked();
    if (rc_ == 0) rc_ = close_rc;
    if (rc_ == 0) rc_ = RenamePath(temp_, path_);
    committed_ = rc_ == 0;
    return rc_;
  }

 private:
  void Drain() {
    if (rc_ == 0 && !buffer_.empty()) {
      rc_ = file_.WriteAt(offset_, buffer_.data(), buffer_.size());
      offset_ += buffer_.size();
    }
    buffer_.clear();
  }

  std::string path_, temp_;
  PlatformFile file_;
  std::string buffer_;
  uint64_t offset_ = 0;
  int rc_ = 0;
  bool committed_ = false;
};

// The "_Relation" text, " | key - [n,n,...]" once per folder, parsed as it is
// read, one character at a time. An entry starts at " | "; its key is the digits
// right after it; its list starts at the next "- [" and runs to "]". A number is
// what follows blanks and one optional '+': at most 11 digits, the rest of the
// item ignored. Record numbers are bounded by the records the file holds: a number
// past them (records lost in a crash) would only make every later listing fail.
// A list that the end of the text cuts off keeps the numbers before its last comma
// (the last one may have lost digits); an empty list removes its key.
class RelationParser {
 public:
  RelationParser(uint32_t record_count, std::map<FolderKey, std::vector<uint32_t>>& out)
      : record_count_(record_count), out_(out) {}

  void Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) Step(data[i]);
  }
  // The end of the text.
  void Finish() {
    if (state_ == kList) {
      damaged_ = true;  // not closed
      Store();
    }
    state_ = kDone;
  }
  bool Damaged() const { return damaged_; }

 private:
  enum State { kSeekBar, kKey, kSeekOpen, kList, kDone };

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void Step(char c) {
    switch (state_) {
      case kSeekBar:
        // " | ": a blank may start the match again.
        if (match_ == 2 && c == ' ') {
          match_ = 0;
          state_ = kKey;
          key_ = 0;
          key_ok_ = true;
          key_digits_ = 0;
        } else {
          match_ = c == ' ' ? 1 : (match_ == 1 && c == '|' ? 2 : 0);
        }
        return;
      case kKey:
        if (IsDigit(c)) {
          const uint64_t digit = static_cast<uint64_t>(c - '0');
          if (key_ > (UINT64_MAX - digit) / 10) key_ok_ = false;
          key_ = key_ * 10 + digit;
          ++key_digits_;
          return;
        }
        if (key_digits_ == 0) key_ok_ = false;
        state_ = kSeekOpen;
        match_ = 0;
        [[fallthrough]];
      case kSeekOpen:
        // "- [": a '-' may start the match again.
        if (match_ == 2 && c == '[') {
          state_ = kList;
          list_.clear();
          StartItem();
        } else {
          match_ = c == '-' ? 1 : (match_ == 1 && c == ' ' ? 2 : 0);
        }
        return;
      case kList:
        if (c == ',' || c == ']') {
          if (item_digits_ > 0 && item_value_ != 0 && item_value_ <= record_count_)
            list_.push_back(static_cast<uint32_t>(item_value_));
          else
            damaged_ = true;
          StartItem();
          if (c == ']') {
            Store();
            state_ = kSeekBar;
            match_ = 0;
          }
          return;
        }
        if (item_phase_ == 0) {  // blanks, then one optional '+'
          if (c == ' ' || c == '\t') return;
          item_phase_ = 1;
          if (c == '+') return;
        }
        if (item_phase_ == 1) {
          if (IsDigit(c) && item_digits_ < 11) {
            item_value_ = item_value_ * 10 + static_cast<uint64_t>(c - '0');
            ++item_digits_;
          } else {
            item_phase_ = 2;  // the rest of the item is not read
          }
        }
        return;
      case kDone:
        return;
    }
  }

  void StartItem() {
    item_phase_ = 0;
    item_value_ = 0;
    item_digits_ = 0;
  }

  void Store() {
    if (!key_ok_) {
      damaged_ = true;
    } else if (list_.empty()) {
      out_.erase(key_);
    } else {
      out_[key_] = std::move(list_);
    }
    list_ = {};
  }

  const uint32_t record_count_;
  std::map<FolderKey, std::vector<uint32_t>>& out_;
  State state_ = kSeekBar;
  int match_ = 0;
  uint64_t key_ = 0;
  bool key_ok_ = true;
  int key_digits_ = 0;
  std::vector<uint32_t> list_;
  int item_phase_ = 0;
  uint64_t item_value_ = 0;
  int item_digits_ = 0;
  bool damaged_ = false;
};

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// std::sort over the records themselves, but moving only their positions: the
// sort makes the same comparisons whatever it moves, so the order (ties included)
// is the one it would give the records, and each record is then moved once.
// The comparisons themselves are CompareFoundFiles', answered from the first
// 16 name bytes where they differ (lower-cased as strncasecmp does it for ASCII;
// a name with another byte there always goes to strncasecmp).
struct SortKey {
  uint64_t high, low;  // name bytes 0-7 and 8-15, big-endian, zeros from the NUL on
  bool folder;
  bool plain;  // those bytes are ASCII
};

// Eight bytes at a time: the bytes from the first NUL on are cleared, and
// 'A'-'Z' take the 0x20 bit (sums stay below 0x100 in a byte under 0x80, so no
// carry crosses bytes where it matters; a word with a byte of 0x80 or more is
// not plain, and its key is never compared). Written field by field into its
// place and kept in registers meanwhile: a key built on the stack and copied
// stalled the listing on every record.
inline void MakeSortKey(const FoundFileRecord& r, SortKey& k) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  uint64_t high = 0, low = 0;
  std::memcpy(&high, r.Name, sizeof high);
  std::memcpy(&low, r.Name + sizeof high, sizeof low);
  // Marks every zero byte, and perhaps bytes after one: the lowest mark is the
  // first NUL. True when the word held one.
  const auto cut = [](uint64_t& x) {
    const uint64_t zero = (x - kOnes) & ~x & kHigh;
    if (!zero) return false;
    const int at = __builtin_ctzll(zero) / 8;
    x &= at == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * at);
    return true;
  };
  if (cut(high))
    low = 0;
  else
    cut(low);
  const auto fold = [](uint64_t x) {
    const uint64_t upper = (x + 0x3F * kOnes) & ~(x + 0x25 * kOnes) & kHigh;
    return __builtin_bswap64(x | (upper >> 2));
  };
  k.folder = r.IsFolder != 0;
  k.plain = ((high | low) & kHigh) == 0;
  k.high = fold(high);
  k.low = fold(low);
}

// keys[i] is list[i]'s key.
void SortFoundFiles(FoundFileList& list, const std::vector<SortKey>& keys) {
  if (list.size() < 2) return;
  const auto before = [&](uint32_t a, uint32_t b) {
    const SortKey& ka = keys[a];
    const SortKey& kb = keys[b];
    if (ka.folder != kb.folder) return !ka.folder;
    if (ka.plain && kb.plain) {
      if (ka.high != kb.high) return ka.high < kb.high;
      if (ka.low != kb.low) return ka.low < kb.low;
    }
    return CompareFoundFiles(list[a], list[b]);
  };
  // A list already in strict order (as a folder read from disk often is) has
  // no ties, so the sort could only leave it as it is.
  size_t ordered = 1;
  while (ordered < list.size() && before(ordered - 1, ordered)) ++ordered;
  if (ordered == list.size()) return;
  std::vector<uint32_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), before);
  // Position i takes the record at order[i]: follow each cycle with one spare.
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    FoundFileRecord spare = list[i];
    size_t at = i;
    while (order[at] != i) {
      const size_t from = order[at];
      list[at] = list[from];
      order[at] = static_cast<uint32_t>(at);
      at = from;
    }
    list[at] = spare;
    order[at] = static_cast<uint32_t>(at);
  }
}

// The rule itself, where a listing tests every record.
inline bool PassesListingRuleInline(const FoundFileRecord& record) {
  if (record.IsFolder) return true;
  return record.HeaderOk != 0 || !IsPictureName(record.Name, kFoundNameSize);
}

// A copy read back from disk: its name is bounded to its field.
void TerminateName(FoundFileRecord& r) { r.Name[kFoundNameSize - 1] = '\0'; }

}  // namespace

std::string MakeCatalogueName(const char* prefix, uint64_t start_sector) {
  const CalendarTime t = LocalTimeNow();
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s%lld_%d%d%d%d%2d", prefix ? prefix : "",
                static_cast<long long>(start_sector), t.year, t.month, t.day, t.hour, t.minute);
  return buf;
}

bool PassesListingRule(const FoundFileRecord& record) {
  return PassesListingRuleInline(record);
}

CScanLog::CScanLog() = default;

CScanLog::~CScanLog() { Close(); }

std::unique_ptr<unsigned char[]> CScanLog::AllocateWriteBuffer(size_t bytes) {
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]);
}

void CScanLog::Reset() {
  record_file_.Close();
  buffer_.reset();
  pending_bytes_ = 0;
  record_count_ = 0;
  deferred_error_ = 0;
  relations_dirty_ = names_dirty_ = false;
  relations_.clear();
  folder_names_.clear();
  record_path_.clear();
  relation_path_.clear();
  dirinfo_path_.clear();
}

int CScanLog::Close() {
  int rc = 0;
  if (IsOpen()) rc = Flush();
  Reset();
  return rc;
}

int CScanLog::Open(const std::string& name) {
  return OpenInFolder(GetScanSessionManager().GetSessionFolder(), name);
}

int CScanLog::OpenNew(const char* prefix, uint64_t start_sector) {
  return OpenNewInFolder(GetScanSessionManager().GetSessionFolder(), prefix, start_sector);
}

int CScanLog::OpenNewInFolder(const std::string& folder, const char* prefix,
                              uint64_t start_sector) {
  Close();
  if (folder.empty()) return ERROR_INVALID_PARAMETER;
  if (int rc = CreateDirectories(folder, true)) return rc;
  // A suffix sorts after the plain name, so the prefix lookup of a resumed scan
  // (the smallest matching name) still finds the first catalogue of its folder.
  const std::string base = MakeCatalogueName(prefix, start_sector);
  for (int n = 1; n <= kMaxNameRepeats; ++n) {
    const std::string name = n == 1 ? base : base + "_" + std::to_string(n);
    const std::string path = JoinPath(folder, name);
    if (PathExists(path + "_Relation") || PathExists(path + "_DirInfo")) continue;
    // Claimed by creating the record file: two engines can never both take it.
    PlatformFile claim;
    const int rc = claim.OpenForWrite(path, WriteMode::CreateNew, true);
    if (rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS) continue;
    if (rc) return rc;
    claim.Close();
    return OpenInFolder(folder, name);
  }
  return ERROR_FILE_EXISTS;
}

int CScanLog::OpenInFolder(const std::string& folder, const std::string& name) {
  Close();
  if (folder.empty() || !IsPlainFileName(name)) return ERROR_INVALID_PARAMETER;
  if (int rc = CreateDirectories(folder, true)) return rc;

  record_path_ = JoinPath(folder, name);
  relation_path_ = record_path_ + "_Relation";
  dirinfo_path_ = record_path_ + "_DirInfo";

  if (int rc = record_file_.OpenForWrite(record_path_, WriteMode::OpenAlways, true)) {
    Reset();
    return rc;
  }
  PlatformFile relation;
  if (int rc = relation.OpenForWrite(relation_path_, WriteMode::OpenAlways, true)) {
    Reset();
    return rc;
  }

  uint64_t size = 0;
  if (int rc = record_file_.Size(size)) {
    Reset();
    return rc;
  }
  const uint64_t whole = size / kRec;
  if (whole >= UINT32_MAX) {  // more records than a u32 can number
    Reset();
    return ERROR_INVALID_PARAMETER;
  }
  // A record cut short by a crash would shift every later append: cut it off.
  // (Records are written at their own offsets, so numbering holds even if this fails.)
  if (size % kRec != 0) record_file_.Truncate(whole * kRec);
  record_count_ = static_cast<uint32_t>(whole);

  uint64_t relation_size = 0;
  if (relation.Size(relation_size) == 0 && relation_size > 0) {
    // Each record number appears once, in at most 11 characters, and each key costs at
    // most 28: a longer file is damaged and only its beginning is read.
    const uint64_t bound = 65536 + (uint64_t{record_count_} + 1) * 40;
    const uint64_t want = std::min({relation_size, bound, uint64_t{INT32_MAX}});
    // Parsed a piece at a time: the index can be tens of megabytes, more than the
    // relation map it describes.
    RelationParser parser(record_count_, relations_);
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(want, kRelationPiece)));
    bool read_ok = true;
    for (uint64_t at = 0; at < want;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), want - at));
      size_t got = 0;
      if (!ReadFull(relation, at, piece.data(), n, got)) {
        read_ok = false;
        break;
      }
      // A file that shrank under the read reads as zeros to the length taken.
      std::fill(piece.begin() + static_cast<std::ptrdiff_t>(got),
                piece.begin() + static_cast<std::ptrdiff_t>(n), '\0');
      parser.Feed(piece.data(), n);
      at += n;
    }
    if (read_ok) {
      parser.Finish();
      relations_dirty_ = parser.Damaged() || relation_size > want;
    } else {
      // An index that cannot be read starts empty, as if it were not there.
      relations_.clear();
    }
  }
  relation.Close();

  buffer_ = AllocateWriteBuffer(static_cast<size_t>(buffer_capacity_));
  if (!buffer_) {
    // Without a buffer there is nowhere to put a record: the catalogue does not open.
    Reset();
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  PlatformFile names;
  uint64_t names_size = 0;
  if (names.OpenForWrite(dirinfo_path_, WriteMode::OpenAlways, true) == 0 &&
      names.Size(names_size) == 0 && names_size > 0) {
    // One entry per folder record at most.
    const uint64_t entries = std::min<uint64_t>(names_size / sizeof(DirInfoRecord), record_count_);
    if (entries < names_size / sizeof(DirInfoRecord)) names_dirty_ = true;
    std::vector<DirInfoRecord> loaded(static_cast<size_t>(entries));
    size_t got = 0;
    const size_t bytes = loaded.size() * sizeof(DirInfoRecord);
    if (bytes > 0 && ReadFull(names, 0, loaded.data(), bytes, got)) {
      loaded.resize(got / sizeof(DirInfoRecord));
      for (DirInfoRecord& d : loaded) {
        if (d.RecordNumber == 0 || d.RecordNumber > record_count_) {
          names_dirty_ = true;
          continue;
        }
        d.Name[kFoundNameSize - 1] = '\0';
        folder_names_.push_back(d);
      }
    }
  }
  return 0;
}

FoundFileRecord* CScanLog::AllocRecord() {
  if (!buffer_ || !IsOpen() || record_count_ == UINT32_MAX) return nullptr;
  if (static_cast<size_t>(pending_bytes_) + kRec > static_cast<size_t>(buffer_capacity_)) {
    if (int rc = WritePending(); rc != 0 && deferred_error_ == 0) deferred_error_ = rc;
  }
  auto* r = new (buffer_.get() + pending_bytes_) FoundFileRecord();  // zeroed
  pending_bytes_ += static_cast<int32_t>(kRec);
  ++record_count_;
  r->RecordNumber = record_count_;
  return r;
}

int CScanLog::WritePending() {
  if (pending_bytes_ == 0) return 0;
  // At the records' own place, not at the end of the file: after a failed write the
  // file is shorter than the numbers handed out, and record n must stay at
  // (n - 1) x 346 whatever happened before.
  const uint64_t offset = uint64_t{FlushedCount()} * kRec;
  const int rc = record_file_.WriteAt(offset, buffer_.get(), static_cast<size_t>(pending_bytes_));
  pending_bytes_ = 0;
  return rc;
}

void CScanLog::AddChild(uint32_t folder_id, uint32_t depth, uint32_t record_number,
                        uint32_t object_id, const char* name) {
  relations_[MakeFolderKey(depth, folder_id)].push_back(record_number);
  relations_dirty_ = true;
  if (name) {
    DirInfoRecord d;
    std::memset(&d, 0, sizeof d);
    d.FolderId = object_id;
    d.RecordNumber = record_number;
    CopyToField(d.Name, sizeof d.Name, std::string_view(name, ::strnlen(name, kFoundNameSize)));
    folder_names_.push_back(d);
    names_dirty_ = true;
  }
}

void CScanLog::AttachUnreachable() {
  if (relations_.empty()) return;
  std::unordered_map<uint32_t, uint32_t> folder_of;  // record number -> its ObjectId
  std::unordered_set<uint32_t> folder_ids;
  for (const DirInfoRecord& d : folder_names_) {
    folder_of.emplace(d.RecordNumber, d.FolderId);
    folder_ids.insert(d.FolderId);
  }
  const FolderKey top = relations_.begin()->first;
  std::set<FolderKey> reached;
  std::unordered_map<uint32_t, uint32_t> listed_at;  // folder id -> depth its children are listed at
  std::deque<FolderKey> queue;
  auto reach = [&](FolderKey key) {
    if (reached.insert(key).second) queue.push_back(key);
  };
  // Walks down from the keys queued; `from` skips the records of a key already walked.
  auto walk = [&](size_t from) {
    while (!queue.empty()) {
      const FolderKey key = queue.front();
      queue.pop_front();
      auto it = relations_.find(key);
      if (it == relations_.end()) continue;
      // The top level is listed at depth 0 whatever its key, as ListChildren(0) lists it.
      const uint32_t child_depth = (key == top ? 0 : static_cast<uint32_t>(key >> 32)) + 1;
      for (size_t i = from; i < it->second.size(); ++i) {
        auto folder = folder_of.find(it->second[i]);
        if (folder == folder_of.end()) continue;
        listed_at.emplace(folder->second, child_depth);
        reach(MakeFolderKey(child_depth, folder->second));
      }
      from = 0;
    }
  };
  auto move = [&](FolderKey from_key, FolderKey to_key) {
    std::vector<uint32_t> moving = std::move(relations_[from_key]);
    relations_.erase(from_key);
    std::vector<uint32_t>& target = relations_[to_key];
    std::unordered_set<uint32_t> there(target.begin(), target.end());
    const size_t start = target.size();
    for (uint32_t n : moving)
      if (there.insert(n).second) target.push_back(n);
    relations_dirty_ = true;
    if (reached.insert(to_key).second) {
      queue.push_back(to_key);
      walk(0);
    } else {
      queue.push_back(to_key);
      walk(start);
    }
  };
  reach(top);
  walk(0);
  // Each round files at least one key, so the rounds are bounded by the keys.
  for (;;) {
    std::vector<FolderKey> unreached;
    for (const auto& [key, list] : relations_)
      if (!reached.count(key)) unreached.push_back(key);
    if (unreached.empty()) return;
    bool moved = false;
    for (FolderKey key : unreached) {
      auto at = listed_at.find(static_cast<uint32_t>(key));
      if (at == listed_at.end() || !relations_.count(key) || reached.count(key)) continue;
      move(key, MakeFolderKey(at->second, static_cast<uint32_t>(key)));
      moved = true;
    }
    if (moved) continue;
    // None has a folder in the tree. Keys that no folder record names at all go
    // to the top level together; else the shallowest does, which breaks the
    // loop it is part of.
    for (FolderKey key : unreached) {
      if (folder_ids.count(static_cast<uint32_t>(key)) || reached.count(key) || !relations_.count(key))
        continue;
      move(key, top);
      moved = true;
    }
    if (!moved) move(unreached.front(), top);
  }
}

int CScanLog::WriteRelations() {
  AtomicFileWriter w(relation_path_);
  char num[24];
  for (const auto& [key, list] : relations_) {
    w.Put(" | ");
    auto end = std::to_chars(num, num + sizeof num, key).ptr;
    w.Put(num, static_cast<size_t>(end - num));
    w.Put(" - [");
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) w.Put(",", 1);
      end = std::to_chars(num, num + sizeof num, list[i]).ptr;
      w.Put(num, static_cast<size_t>(end - num));
    }
    w.Put("]", 1);
  }
  return w.Commit();
}

int CScanLog::WriteFolderNames() {
  AtomicFileWriter w(dirinfo_path_);
  for (const DirInfoRecord& d : folder_names_) w.Put(&d, sizeof d);
  return w.Commit();
}

int CScanLog::Flush() {
  if (!IsOpen()) return 0;
  int result = deferred_error_;
  deferred_error_ = 0;
  if (int rc = WritePending()) return result ? result : rc;
  // The indexes are written by name: when the folder was deleted under this catalogue
  // (its scan gave the folder number back) the name may now belong to another scan.
  if ((relations_dirty_ || names_dirty_) && !record_file_.IsAt(record_path_))
    return result ? result : ERROR_FILE_NOT_FOUND;
  if (relations_dirty_) {
    if (int rc = WriteRelations())
      result = result ? result : rc;
    else
      relations_dirty_ = false;
  }
  if (names_dirty_) {
    if (int rc = WriteFolderNames())
      result = result ? result : rc;
    else
      names_dirty_ = false;
  }
  return result;
}

int CScanLog::CutTo(uint32_t count) {
  if (!IsOpen() || count > record_count_) return ERROR_INVALID_PARAMETER;
  if (count == record_count_) return 0;
  // Records are only ever appended and children only ever added: what lies past
  // the count came after it, so dropping it gives the catalogue of that moment.
  if (count >= FlushedCount()) {
    pending_bytes_ = static_cast<int32_t>(size_t{count - FlushedCount()} * kRec);
  } else {
    pending_bytes_ = 0;
  }
  record_count_ = count;
  if (int rc = WritePending()) return rc;
  if (int rc = record_file_.Truncate(uint64_t{count} * kRec)) return rc;
  for (auto it = relations_.begin(); it != relations_.end();) {
    std::vector<uint32_t>& children = it->second;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [count](uint32_t n) { return n > count; }),
                   children.end());
    it = children.empty() ? relations_.erase(it) : std::next(it);
  }
  folder_names_.erase(std::remove_if(folder_names_.begin(), folder_names_.end(),
                                     [count](const DirInfoRecord& d) { return d.RecordNumber > count; }),
                      folder_names_.end());
  list_window_.clear();
  relations_dirty_ = true;
  names_dirty_ = true;
  return Flush();
}

int CScanLog::ReadRecord(uint32_t number, FoundFileRecord& out) const {
  if (number == 0 || number > record_count_) return ERROR_INVALID_PARAMETER;
  const uint32_t flushed = FlushedCount();
  if (number > flushed) {
    std::memcpy(&out, buffer_.get() + size_t{number - flushed - 1} * kRec, kRec);
  } else {
    size_t got = 0;
    if (!ReadFull(record_file_, uint64_t{number - 1} * kRec, &out, kRec, got) || got != kRec)
      return ERROR_READ_FAULT;
  }
  TerminateName(out);
  return 0;
}

int CScanLog::PeekRecord(uint32_t number, RecordWindow& w, const unsigned char*& bytes) const {
  if (number == 0 || number > record_count_) return ERROR_INVALID_PARAMETER;
  const uint32_t flushed = FlushedCount();
  if (number > flushed) {
    bytes = buffer_.get() + size_t{number - flushed - 1} * kRec;
    return 0;
  }
  if (number < w.first || number - w.first >= w.count) {
    // A run that goes on where the last read ended reads twice as much next time
    // (up to 512 records, 173 KiB); any other number starts again small, so that
    // a scattered list costs little more than one small read per record.
    constexpr uint32_t kFirstBatch = 8, kMaxBatch = 512;
    const bool continues = w.count != 0 && number == w.first + w.count;
    w.batch = continues ? std::min(w.batch * 2, kMaxBatch) : kFirstBatch;
    const uint32_t want = std::min(w.batch, flushed - number + 1);
    w.bytes.resize(size_t{kMaxBatch} * kRec);
    size_t got = 0;
    w.count = 0;
    if (!ReadFull(record_file_, uint64_t{number - 1} * kRec, w.bytes.data(), want * kRec, got) ||
        got < kRec)
      return ERROR_READ_FAULT;
    w.first = number;
    w.count = static_cast<uint32_t>(got / kRec);
  }
  bytes = w.bytes.data() + size_t{number - w.first} * kRec;
  return 0;
}

int CScanLog::ReadRecord(uint32_t number, FoundFileRecord& out, RecordWindow& w) const {
  const unsigned char* bytes = nullptr;
  if (int rc = PeekRecord(number, w, bytes)) return rc;
  std::memcpy(&out, bytes, kRec);
  TerminateName(out);
  return 0;
}

int CScanLog::ListChildren(FolderKey key, FoundFileList& out) {
  if (relations_.empty()) return 0;
  auto it = key == 0 ? relations_.begin() : relations_.find(key);
  if (it == relations_.end()) return 0;
  const std::vector<uint32_t>& numbers = it->second;
  const uint32_t flushed = FlushedCount();
  // A run of consecutive records is read into a window small enough to stay in
  // the cache, and those that belong are copied once into the list's free room:
  // nothing is cleared before it is written, and a list the caller reuses keeps
  // its capacity. Sort keys are taken while the records are at hand.
  constexpr size_t kRun = 256;  // 86 KiB a read
  list_window_.resize(kRun);
  out.reserve(out.size() + numbers.size());
  std::vector<SortKey> keys;
  keys.reserve(out.size() + numbers.size());
  for (const FoundFileRecord& r : out) MakeSortKey(r, keys.emplace_back());
  FoundFileRecord* const window = list_window_.data();
  for (size_t i = 0; i < numbers.size();) {
    const uint32_t n = numbers[i];
    if (n == 0 || n > record_count_) return ERROR_INVALID_PARAMETER;
    size_t run = 1;
    if (n > flushed) {
      std::memcpy(window, buffer_.get() + size_t{n - flushed - 1} * kRec, kRec);
    } else {
      while (i + run < numbers.size() && run < kRun && numbers[i + run] == n + run &&
             n + run <= flushed)
        ++run;
      size_t got = 0;
      if (!ReadFull(record_file_, uint64_t{n - 1} * kRec, window, run * kRec, got) || got < kRec)
        return ERROR_READ_FAULT;
      // A short read keeps what it got; the next record's own read tells.
      run = got / kRec;
    }
    // Records that belong are appended a stretch at a time.
    size_t from = 0;
    for (size_t j = 0; j <= run; ++j) {
      bool keep = false;
      if (j < run) {
        FoundFileRecord& r = window[j];
        TerminateName(r);
        // A record lost to a failed write is a hole of zeros.
        keep = r.RecordNumber == numbers[i + j] && PassesListingRuleInline(r);
        if (keep) MakeSortKey(r, keys.emplace_back());
      }
      if (keep) continue;
      if (j > from) out.insert(out.end(), window + from, window + j);
      from = j + 1;
    }
    i += run;
  }
  SortFoundFiles(out, keys);
  return 0;
}

int CScanLog::CountFiles(FolderKey key, int32_t& count) {
  count = 0;
  if (relations_.empty()) return 0;
  if (key == 0) key = relations_.begin()->first;
  int result = 0;
  uint64_t files = 0;
  std::deque<FolderKey> queue{key};
  // Each key is walked once: folders that share an id under one parent would
  // otherwise multiply the walk at every level.
  std::set<FolderKey> seen;
  RecordWindow window;
  while (!queue.empty()) {
    const FolderKey k = queue.front();
    queue.pop_front();
    if (!seen.insert(k).second) continue;
    auto it = relations_.find(k);
    if (it == relations_.end()) continue;
    const uint32_t depth = static_cast<uint32_t>(k >> 32);
    for (uint32_t n : it->second) {
      // Only three fields are wanted: they are read where the record lies.
      const unsigned char* bytes = nullptr;
      if (int rc = PeekRecord(n, window, bytes)) {
        result = rc;
        break;
      }
      uint32_t number = 0, object_id = 0;
      std::memcpy(&number, bytes + offsetof(FoundFileRecord, RecordNumber), sizeof number);
      std::memcpy(&object_id, bytes + offsetof(FoundFileRecord, ObjectId), sizeof object_id);
      const bool folder = bytes[offsetof(FoundFileRecord, IsFolder)] != 0;
      if (number != n) continue;
      if (folder) {
        if (depth != UINT32_MAX) queue.push_back(MakeFolderKey(depth + 1, object_id));
      } else {
        ++files;
      }
    }
  }
  count = static_cast<int32_t>(std::min<uint64_t>(files, INT32_MAX));
  return result;
}

int CScanLog::FindFolderRecord(uint32_t folder_id, FoundFileRecord& out) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  uint64_t size = 0;
  if (int rc = record_file_.Size(size)) return rc;
  // Only the records the file holds as whole records, and no further than the
  // records handed out (the tail of a failed write is not a record).
  const uint64_t end = std::min<uint64_t>(size / kRec, FlushedCount()) * kRec;
  std::vector<unsigned char> chunk(kChunkBytes);
  FoundFileRecord r;
  for (uint64_t offset = 0; offset < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, end - offset));
    size_t got = 0;
    if (!ReadFull(record_file_, offset, chunk.data(), want, got) || got == 0)
      return ERROR_READ_FAULT;
    for (size_t p = 0; p + kRec <= got; p += kRec) {
      std::memcpy(&r, chunk.data() + p, kRec);
      if (r.ObjectId != folder_id) continue;
      TerminateName(r);
      out = r;
      if (r.IsFolder == 1) return 0;
    }
    offset += got;
  }
  // Records still waiting in the write buffer count as well.
  for (size_t p = 0; p < static_cast<size_t>(pending_bytes_); p += kRec) {
    std::memcpy(&r, buffer_.get() + p, kRec);
    if (r.ObjectId != folder_id) continue;
    TerminateName(r);
    out = r;
    if (r.IsFolder == 1) return 0;
  }
  return ERROR_INVALID_PARAMETER;
}

int CScanLog::GetAncestors(const FoundFileRecord* record, FoundFileList& out) {
  if (!record) return ERROR_INVALID_PARAMETER;
  if (relations_.empty()) return 0;
  const size_t first = out.size();
  const FolderKey top = relations_.begin()->first;
  uint32_t current = record->RecordNumber;
  for (;;) {
    FolderKey key = 0;
    bool found = false;
    for (const auto& [k, list] : relations_) {
      if (std::find(list.begin(), list.end(), current) != list.end()) {
        key = k;
        found = true;
        break;
      }
    }
    if (!found || key == top) return 0;
    const uint32_t folder_id = static_cast<uint32_t>(key);
    FoundFileRecord parent = MakeEmptyRecord();
    auto name = std::find_if(folder_names_.begin(), folder_names_.end(),
                             [&](const DirInfoRecord& d) { return d.FolderId == folder_id; });
    if (name != folder_names_.end()) {
      parent.RecordNumber = name->RecordNumber;
      CopyToField(parent.Name, sizeof parent.Name, FieldToString(name->Name, sizeof name->Name));
    } else if (int rc = FindFolderRecord(folder_id, parent)) {
      return rc;
    }
    if (parent.RecordNumber == current) return 0;
    for (size_t i = first; i < out.size(); ++i)
      if (out[i].RecordNumber == parent.RecordNumber) return 0;  // a loop in damaged folder data
    out.push_back(parent);
    current = parent.RecordNumber;
  }
}

int CScanLog::GetFullPath(const FoundFileRecord* record, std::string& out) {
  if (!record) return ERROR_INVALID_PARAMETER;
  FoundFileList ancestors;
  GetAncestors(record, ancestors);
  std::string path;
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    path += FieldToString(it->Name, sizeof it->Name);
    path += '/';
  }
  out = std::move(path);
  return 0;
}

int CScanLog::SetProgressCallback(SearchProgressCallback callback, void* context) {
  search_callback_ = callback;
  search_context_ = context;
  return 0;
}

int CScanLog::SearchByExtension(const std::string& pattern, FoundFileList& out) {
  Flush();
  int result = 0;
  uint64_t size = 0;
  if (IsOpen() && record_file_.Size(size) == 0) {
    result = 1;
    std::vector<unsigned char> chunk(kChunkBytes);
    FoundFileRecord r;
    std::string ext;
    uint64_t done = 0;
    while (done < size) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, size - done));
      size_t got = 0;
      if (!ReadFull(record_file_, done, chunk.data(), want, got) || got == 0) break;
      for (size_t p = 0; p + kRec <= got; p += kRec) {
        std::memcpy(&r, chunk.data() + p, kRec);
        if (r.IsFolder) continue;
        TerminateName(r);
        if (!GetFileExt(r.Name, ext) || ext.empty()) continue;
        if (r.HeaderOk == 0 && IsPictureName(r.Name)) continue;
        if (pattern.find(ToLowerAscii(ext)) != std::string::npos) out.push_back(r);
      }
      done += got;
      if (search_callback_) {
        // 64-bit: 100 x bytes overflows 32 bits past 42 MB of records.
        const int32_t percent = static_cast<int32_t>(done * 100 / size);
        if (int answer = search_callback_(search_context_, percent, 0)) {
          result = answer;
          break;
        }
      }
    }
  }
  if (out.size() > 1) std::sort(out.begin(), out.end(), CompareFoundFiles);
  return result;
}

}  // namespace halvo

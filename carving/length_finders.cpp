#include "carving/length_finders.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "carving/file_type_state.h"
#include "engines/core/fat_structures.h"
#include "engines/core/le_bytes.h"

namespace halvo {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint64_t kNoFileStart = UINT64_MAX;

bool ValidSectorSize(int32_t b) { return b == 512 || b == 1024 || b == 2048 || b == 4096; }

// The sector size the lengths are counted in; a nonsense value in the state
// counts as 512 so that no arithmetic divides by it.
uint64_t SectorBytes() {
  const int32_t b = LibraryState().BytesPerSector;
  return b > 0 ? static_cast<uint64_t>(b) : 512;
}

// Bytes from the file's first byte to the end of the medium; unbounded when no
// medium is known (nothing can be read then either).
uint64_t BytesToMediumEnd() {
  const FileTypeLibraryState& st = LibraryState();
  if (!st.Reader) return UINT64_MAX;
  const uint64_t total = st.Reader->TotalBytes();
  const uint64_t b = SectorBytes();
  if (st.FirstSector > total / b) return 0;
  return total - st.FirstSector * b;
}

// Whole sectors of the medium that follow the file's first sector.
uint64_t SectorsAfterFirst() {
  const FileTypeLibraryState& st = LibraryState();
  if (!st.Reader) return 0;
  const uint64_t sectors = st.Reader->TotalBytes() / SectorBytes();
  if (st.FirstSector >= sectors) return 0;
  return sectors - st.FirstSector - 1;
}

// A carved file never reaches past the end of the medium.
uint64_t Bound(uint64_t length) { return std::min(length, BytesToMediumEnd()); }
uint64_t Bound(uint64_t length, uint64_t cap) { return Bound(std::min(length, cap)); }

int32_t Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 10;
  const unsigned __int128 p = static_cast<unsigned __int128>(done) * 100 / total + 10;
  return p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

int NextFileStart(const uint8_t* buffer, int32_t length, uint64_t& io_length, bool ignore_mpeg) {
  if (!buffer || length <= 0) return 0;
  FileTypeLibraryState& st = LibraryState();
  const uint64_t b = SectorBytes();
  const uint64_t sectors = static_cast<uint64_t>(length) / b;
  const int32_t sector_len = static_cast<int32_t>(b);
  for (uint64_t i = 0; i < sectors; ++i) {
    st.CurrentSector += 1;
    const uint8_t* s = buffer + i * b;
    FileTypeId t = DetectUnderLock(s, sector_len);
    if (ignore_mpeg && t == FILE_TYPE_MPEG) t = FILE_TYPE_UNKNOWN;
    if (t != FILE_TYPE_UNKNOWN || IsFileSystemSector(s, sector_len)) {
      io_length += i * b;
      return 1;
    }
  }
  return 0;
}

// An end marker ending at `end` counts when `end` starts a new sector or the rest
// of its sector (as far as the buffer holds it) is zero.
bool MarkerCounts(const uint8_t* buffer, size_t length, size_t end) {
  const uint64_t b = SectorBytes();
  if (end % b == 0) return true;
  const size_t sector_end = static_cast<size_t>(std::min<uint64_t>(length, (end / b + 1) * b));
  return end >= sector_end || IsAllZero(buffer + end, static_cast<int32_t>(sector_end - end));
}

// Every occurrence of the pattern in turn; the first one whose end counts.
bool FindCountingMarker(const uint8_t* buffer, size_t length, const uint8_t* pattern,
                        size_t pattern_length, uint64_t& offset) {
  if (!buffer) return false;
  size_t from = 0;
  while (from < length) {
    const uint8_t* p = FindBytes(buffer + from, length - from, pattern, pattern_length);
    if (!p) return false;
    const size_t end = static_cast<size_t>(p - buffer) + pattern_length;
    if (MarkerCounts(buffer, length, end)) {
      offset = end;
      return true;
    }
    from = static_cast<size_t>(p - buffer) + 1;
  }
  return false;
}

// One read-ahead step as the format's end test sees it.
struct Step {
  const uint8_t* data;
  size_t size;            // bytes read in this step
  uint64_t offset;        // offset of data[0] from the file's first byte
  bool start_found;       // another file or structure starts in this step
  uint64_t start_length;  // the length that start fixes
};

struct NoEndTest {
  bool operator()(const Step&, uint64_t&) const { return false; }
};

// The read-ahead loop shared by the finders. The length starts at one sector
// (already in the caller's buffer); each step reads up to 64 KiB of the sectors
// that follow into the scratch buffer, reports progress, looks for the start of
// another file and runs the format's end test, which returns true (with the
// length) when the file's end is decided. Reads never pass the cap or the end of
// the medium; a failed read or a non-zero callback answer ends the loop with the
// length reached.
// A format with a structure of its own to follow passes `starts_end_file` false:
// what looks like another file's start inside it does not end it (the sweep still
// stops there, through FileStartSeen); its end test alone decides.
template <typename EndTest>
uint64_t ReadAhead(uint64_t cap, bool ignore_mpeg, EndTest&& end_test,
                   bool starts_end_file = true) {
  FileTypeLibraryState& st = LibraryState();
  const uint64_t b = SectorBytes();
  uint64_t length = b;
  if (!ValidSectorSize(st.BytesPerSector) || !st.Scratch || !st.Reader) return length;
  uint64_t left = std::min(cap / b, SectorsAfterFirst());
  const uint64_t per_step = kScratchBytes / b;
  uint64_t read = 0;
  while (left > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min(per_step, left));
    const uint64_t at = st.FirstSector + 1 + read;
    if (!ReadLibrarySectors(st.Scratch, n, at)) break;
    if (st.ScanCallback) {
      const uint64_t d = st.SectorsDone + read + n;
      const int r = st.ScanCallback(st.Context, Percent(d, st.SectorsTotal), st.Weight,
                                    st.RemainingSeconds, d, st.SectorsTotal, st.FilesFound, 0);
      if (r != 0) {
        st.CallbackResult = r;
        break;
      }
    }
    const size_t size = static_cast<size_t>(n) * b;
    Step step{st.Scratch, size, length, false, length};
    // The checks that read further sectors read them relative to the current sector.
    st.CurrentSector = at - 1;
    step.start_found = NextFileStart(st.Scratch, static_cast<int32_t>(size), step.start_length,
                                     ignore_mpeg) != 0;
    if (step.start_found && st.FileStartSeen == kNoFileStart) st.FileStartSeen = step.start_length;
    uint64_t end = 0;
    if (end_test(step, end)) return end;
    if (step.start_found && starts_end_file) return step.start_length;
    length += size;
    left -= n;
    read += n;
  }
  return length;
}

uint64_t MeasureToNextFile(uint64_t cap) {
  Lock lock(FileTypeLibraryLock());
  return Bound(ReadAhead(cap, false, NoEndTest{}));
}

// A step that holds `pattern` ends the file `extra` bytes after the pattern's start.
template <size_t N>
bool EndAtPattern(const Step& s, const uint8_t (&pattern)[N], uint64_t extra, uint64_t& out) {
  const uint8_t* p = FindBytes(s.data, s.size, pattern, N);
  if (!p) return false;
  out = s.offset + static_cast<uint64_t>(p - s.data) + extra;
  return true;
}

// Counts the "MTrk" chunks of a standard MIDI file across the blocks it is shown,
// adding each chunk's 8-byte header and its length to the running end. The next
// chunk is searched from the running end on, so that bytes inside a track are
// never taken for a chunk id; a header split between two blocks is found too.
class MidiTrackCounter {
 public:
  explicit MidiTrackCounter(uint32_t tracks) : tracks_(tracks) {}

  bool Done() const { return counted_ >= tracks_; }
  uint64_t RunningEnd() const { return running_; }

  // The block's bytes at file offset `offset`; true once every track is counted.
  bool Scan(const uint8_t* data, size_t size, uint64_t offset) {
    if (Done()) return true;
    if (tail_len_ > 0) {
      uint8_t joint[16];
      std::memcpy(joint, tail_, tail_len_);
      const size_t head = std::min<size_t>(size, 8);
      std::memcpy(joint + tail_len_, data, head);
      const size_t joint_len = tail_len_ + head;
      // Only headers that start in the tail and end in this block: the others
      // were seen whole in the earlier block.
      for (size_t q = 0; q < tail_len_ && q + 8 <= joint_len; ++q) {
        if (q + 8 <= tail_len_) continue;
        const uint64_t at = tail_offset_ + q;
        if (at < running_ || std::memcmp(joint + q, "MTrk", 4) != 0) continue;
        Count(at, LoadBe32(joint + q + 4));
        if (Done()) return true;
      }
    }
    static const uint8_t kId[4] = {'M', 'T', 'r', 'k'};
    while (!Done()) {
      const uint64_t from = running_ > offset ? running_ - offset : 0;
      if (from + 8 > size) break;
      const uint8_t* p = FindBytes(data + from, size - static_cast<size_t>(from), kId, 4);
      if (!p) break;
      const size_t q = static_cast<size_t>(p - data);
      if (q + 8 > size) break;
      Count(offset + q, LoadBe32(p + 4));
    }
    if (Done()) return true;
    tail_len_ = std::min<size_t>(size, 8);
    std::memcpy(tail_, data + size - tail_len_, tail_len_);
    tail_offset_ = offset + size - tail_len_;
    return false;
  }

 private:
  void Count(uint64_t at, uint32_t chunk_length) {
    ++counted_;
    running_ = at + 8 + chunk_length;
  }

  uint32_t tracks_;
  uint32_t counted_ = 0;
  uint64_t running_ = 14;  // just past the 14-byte "MThd" chunk
  uint8_t tail_[8] = {};
  size_t tail_len_ = 0;
  uint64_t tail_offset_ = 0;
};

// Follows the tags of an FLV file across the blocks it is shown: each tag is an
// 11-byte header (type audio 8, video 9 or script data 18, a 24-bit data size,
// the time stamp, a stream id of 0), its data, and a 32-bit size of the tag just
// ended that must be 11 plus the data size. The file ends after the last tag that
// holds together.
class FlvTagWalker {
 public:
  // `first` is the offset of the first tag (after the header and the size of the
  // tag before it, which is 0).
  explicit FlvTagWalker(uint64_t first) : end_(first), want_(first) {}

  bool Ended() const { return ended_; }
  uint64_t End() const { return end_; }

  // The block's bytes at file offset `offset`; true once the walk has ended.
  bool Scan(const uint8_t* data, size_t size, uint64_t offset) {
    while (!ended_) {
      // Gather the bytes wanted next (a header or a trailing size), which may
      // straddle blocks.
      const size_t need = in_header_ ? 11 : 4;
      if (want_ + have_ < offset) return false;  // cannot happen: blocks follow each other
      const uint64_t from = want_ + have_ - offset;
      if (from >= size) return false;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(need - have_, size - from));
      std::memcpy(bytes_ + have_, data + from, take);
      have_ += take;
      if (have_ < need) return false;
      have_ = 0;
      if (in_header_) {
        const uint8_t type = bytes_[0] & 0x1F;
        const bool reserved_clear = (bytes_[0] & 0xC0) == 0;
        const bool stream_zero = bytes_[8] == 0 && bytes_[9] == 0 && bytes_[10] == 0;
        if (!reserved_clear || !stream_zero || (type != 8 && type != 9 && type != 18)) {
          ended_ = true;
          break;
        }
        data_size_ = static_cast<uint32_t>(bytes_[1]) << 16 | static_cast<uint32_t>(bytes_[2]) << 8 |
                     bytes_[3];
        want_ = end_ + 11 + data_size_;
        in_header_ = false;
      } else {
        if (LoadBe32(bytes_) != data_size_ + 11) {
          ended_ = true;
          break;
        }
        end_ = want_ + 4;
        want_ = end_;
        in_header_ = true;
      }
    }
    return true;
  }

 private:
  uint64_t end_;       // just past the last whole tag
  uint64_t want_;      // offset of the bytes wanted next
  bool in_header_ = true;
  bool ended_ = false;
  uint32_t data_size_ = 0;
  uint8_t bytes_[11] = {};
  size_t have_ = 0;
};

}  // namespace

void ForgetFileStartSeen() {
  Lock lock(FileTypeLibraryLock());
  LibraryState().FileStartSeen = kNoFileStart;
}

uint64_t FileStartSeen() {
  Lock lock(FileTypeLibraryLock());
  return LibraryState().FileStartSeen;
}

int FindNextFileStart(const uint8_t* buffer, int32_t length, uint64_t& io_length) {
  Lock lock(FileTypeLibraryLock());
  return NextFileStart(buffer, length, io_length, false);
}

int FindNextFileStartNoMpeg(const uint8_t* buffer, int32_t length, uint64_t& io_length) {
  Lock lock(FileTypeLibraryLock());
  return NextFileStart(buffer, length, io_length, true);
}

int IsFileSystemSector(const uint8_t* b, int32_t n) {
  if (!b || n < 32) return 0;
  const size_t len = static_cast<size_t>(n);
  if (std::memcmp(b, "FILE", 4) == 0 || std::memcmp(b, "INDX", 4) == 0) return 1;
  if (std::memcmp(b, "RSTR", 4) == 0) {
    static const uint8_t kNtfs16[8] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
    if (FindBytes(b, len, kNtfs16, 8)) return 1;
  }
  static const uint8_t kAttrDef[8] = {0x24, 0, 0x53, 0, 0x54, 0, 0x41, 0};
  if (std::memcmp(b, kAttrDef, 8) == 0) return 1;
  if (b[0] == 0xEB && b[2] == 0x90) {
    static const char* const kOemNames[] = {"MSDOS5.0", "MSWIN4.0", "MSWIN4.1", "NTFS    ",
                                            "EXFAT   "};
    for (const char* name : kOemNames)
      if (std::memcmp(b + 3, name, 8) == 0) return 1;
  }
  // A folder's first sector: the directory-sector test takes no "." entry, yet
  // the FAT rebuilder needs this sector more than any other of the folder.
  if (IsDotDotPair(b, len)) return 1;
  return IsFatDirectoryCluster(b, static_cast<uint32_t>(n)) ? 1 : 0;
}

int IsAllZero(const uint8_t* b, int32_t n) {
  if (n <= 0) return 1;
  if (!b) return 0;
  for (int32_t i = 0; i < n; ++i)
    if (b[i] != 0) return 0;
  return 1;
}

int FindJpegEnd(const uint8_t* b, int32_t n, uint64_t& offset) {
  if (!b || n < 2) return 0;
  static const uint8_t kEoi[2] = {0xFF, 0xD9};
  const size_t len = static_cast<size_t>(n);
  const uint8_t* p = FindBytes(b, len, kEoi, 2);
  if (!p) return 0;
  const size_t end = static_cast<size_t>(p - b) + 2;
  if (!MarkerCounts(b, len, end)) return 0;
  offset = end;
  return 1;
}

int FindGifEnd(const uint8_t* b, int32_t n, uint64_t& offset) {
  static const uint8_t kTrailer[2] = {0x00, 0x3B};
  return n > 0 && FindCountingMarker(b, static_cast<size_t>(n), kTrailer, 2, offset) ? 1 : 0;
}

int FindPngEnd(const uint8_t* b, int32_t n, uint64_t& offset) {
  static const uint8_t kIend[8] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return n > 0 && FindCountingMarker(b, static_cast<size_t>(n), kIend, 8, offset) ? 1 : 0;
}

uint64_t MeasureJpeg(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  uint64_t off = 0;
  if (FindJpegEnd(b, n, off)) return Bound(off);
  // Not decisive: a thumbnail's marker may come first, so the last qualifying
  // marker seen before the next file start wins.
  bool have = false;
  uint64_t remembered = 0;
  uint64_t length = ReadAhead(kCapPicture, false, [&](const Step& s, uint64_t&) {
    uint64_t o = 0;
    if (FindJpegEnd(s.data, static_cast<int32_t>(s.size), o)) {
      have = true;
      remembered = s.offset + o;
    }
    return false;
  });
  if (have && remembered < length) length = remembered;
  return Bound(length);
}

uint64_t MeasureGif(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  uint64_t off = 0;
  if (FindGifEnd(b, n, off)) return Bound(off);
  return Bound(ReadAhead(kCapPicture, false, [](const Step& s, uint64_t& out) {
    uint64_t o = 0;
    if (!FindGifEnd(s.data, static_cast<int32_t>(s.size), o)) return false;
    out = s.offset + o;
    return true;
  }));
}

uint64_t MeasurePng(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  uint64_t off = 0;
  if (FindPngEnd(b, n, off)) return Bound(off);
  return Bound(ReadAhead(kCapPicture, false, [](const Step& s, uint64_t& out) {
    uint64_t o = 0;
    if (!FindPngEnd(s.data, static_cast<int32_t>(s.size), o)) return false;
    out = s.offset + o;
    return true;
  }));
}

uint64_t MeasureUntilNextFile(const uint8_t*, int32_t) { return MeasureToNextFile(kCapPicture); }
uint64_t MeasureMmf(const uint8_t*, int32_t) { return MeasureToNextFile(kCapSmallMedia); }
uint64_t MeasureFla(const uint8_t*, int32_t) { return MeasureToNextFile(kCapSmallMedia); }
uint64_t MeasureStream(const uint8_t*, int32_t) { return MeasureToNextFile(kCapStream); }

uint64_t MeasureFlv(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  if (!b || n < 13) return Bound(SectorBytes());
  // The header's own size (9 for every version so far) and the 4-byte size of
  // the tag before the first, which is none.
  FlvTagWalker walker(static_cast<uint64_t>(LoadBe32(b + 5)) + 4);
  if (walker.Scan(b, static_cast<size_t>(n), 0)) return Bound(walker.End(), SectorBytes() + kCapStream);
  const uint64_t length = ReadAhead(
      kCapStream, false,
      [&](const Step& s, uint64_t& out) {
        if (!walker.Scan(s.data, s.size, s.offset)) return false;
        out = walker.End();
        return true;
      },
      false);
  // Cut short by a failed read, the cap or the medium's end: what was read.
  return Bound(length, SectorBytes() + kCapStream);
}
uint64_t MeasureMkv(const uint8_t*, int32_t) { return MeasureToNextFile(kCapLargeStream); }

uint64_t MeasureRealMedia(const uint8_t*, int32_t) {
  // An empty last index chunk closes the file.
  static const uint8_t kLastIndex[20] = {0x49, 0x4E, 0x44, 0x58, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
  Lock lock(FileTypeLibraryLock());
  return Bound(ReadAhead(kCapStream, false, [](const Step& s, uint64_t& out) {
    return EndAtPattern(s, kLastIndex, sizeof kLastIndex, out);
  }));
}

uint64_t MeasureMp4(const uint8_t*, int32_t) {
  static const char kText[] = "freeIsoMedia File Produced";
  constexpr size_t kTextLen = sizeof kText - 1;
  Lock lock(FileTypeLibraryLock());
  return Bound(ReadAhead(kCapStream, false, [](const Step& s, uint64_t& out) {
    const uint8_t* p =
        FindBytes(s.data, s.size, reinterpret_cast<const uint8_t*>(kText), kTextLen);
    if (!p) return false;
    size_t q = static_cast<size_t>(p - s.data) + kTextLen;
    while (q < s.size && s.data[q] != 0) ++q;
    out = s.offset + q;
    return true;
  }));
}

uint64_t MeasureMpeg(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  const bool elementary = b && n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xB3;
  const uint8_t code[4] = {0x00, 0x00, 0x01, static_cast<uint8_t>(elementary ? 0xB7 : 0xB9)};
  return Bound(ReadAhead(kCapStream, true, [&](const Step& s, uint64_t& out) {
    uint64_t o = 0;
    if (!FindCountingMarker(s.data, s.size, code, 4, o)) return false;
    out = s.offset + o;
    return true;
  }));
}

uint64_t MeasureMp3(const uint8_t*, int32_t) {
  static const uint8_t kTag[3] = {'T', 'A', 'G'};
  Lock lock(FileTypeLibraryLock());
  bool have = false;
  uint64_t tag = 0;
  uint64_t length = ReadAhead(kCapAudio, false, [&](const Step& s, uint64_t&) {
    if (const uint8_t* p = FindBytes(s.data, s.size, kTag, 3)) {
      have = true;
      tag = s.offset + static_cast<uint64_t>(p - s.data);
    }
    return false;
  });
  if (have && tag + 128 < length) length = tag + 128;  // an ID3v1 tag is 128 bytes
  return Bound(length);
}

uint64_t MeasureApe(const uint8_t*, int32_t) {
  // An APEv2 tag header or footer (version 2000); the footer is 32 bytes long.
  static const uint8_t kTag[10] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07};
  Lock lock(FileTypeLibraryLock());
  return Bound(ReadAhead(kCapAudio, false, [](const Step& s, uint64_t& out) {
    const uint8_t* first = FindBytes(s.data, s.size, kTag, sizeof kTag);
    if (!first) return false;
    const size_t after = static_cast<size_t>(first - s.data) + sizeof kTag;
    const uint8_t* second = FindBytes(s.data + after, s.size - after, kTag, sizeof kTag);
    out = second ? s.offset + static_cast<uint64_t>(second - s.data) + 32 : s.offset + s.size;
    // Another file that starts before the tag ends this one first.
    if (s.start_found && s.start_length < out) out = s.start_length;
    return true;
  }));
}

uint64_t MeasureMidi(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  const uint64_t limit = SectorBytes() + kCapMidi;
  if (!b || n < 14) return Bound(SectorBytes());
  MidiTrackCounter counter(LoadBe16(b + 10));
  // Track lengths come from the file: the sum is bounded by the cap like any
  // read-ahead result.
  if (counter.Scan(b, static_cast<size_t>(n), 0)) return Bound(counter.RunningEnd(), limit);
  const uint64_t length = ReadAhead(kCapMidi, false, [&](const Step& s, uint64_t& out) {
    if (!counter.Scan(s.data, s.size, s.offset)) return false;
    out = counter.RunningEnd();
    if (s.start_found && s.start_length < out) out = s.start_length;
    return true;
  });
  return Bound(length, limit);
}

uint64_t MeasureTs(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  FileTypeLibraryState& st = LibraryState();
  const uint64_t sector = SectorBytes();
  // The walk: `next` is the offset of the next packet start to test; it stops at
  // the first packet without a sync byte. The last packet start of the first
  // sector straddles into the first step.
  uint64_t next = sector - sector % 188;
  bool ended = false;
  if (b && next < static_cast<uint64_t>(n) && b[next] != 0x47) ended = true;
  if (!ended) next += 188;
  uint64_t length = sector;
  if (!ended) {
    length = ReadAhead(kCapLargeStream, false, [&](const Step& s, uint64_t& out) {
      // Every packet start inside the step is tested, also the one whose packet
      // straddles into the next step.
      while (next < s.offset + s.size) {
        if (s.data[next - s.offset] != 0x47) {
          ended = true;
          break;
        }
        next += 188;
      }
      if (!ended) return false;
      // Once the walk has ended, reading further can only give a longer
      // read-ahead length, never a shorter result.
      out = std::min(next, s.start_found ? s.start_length : s.offset + s.size);
      return true;
    });
  }
  length = Bound(std::min(length, next));
  const uint64_t sectors = length == 0 ? 1 : (length - 1) / sector + 1;
  // A cancelled measure records nothing, so the stream is still found when the
  // sweep resumes.
  if (st.CallbackResult != RECOVERY_CANCELLED)
    g_carvedTsRanges.push_back({st.FirstSector, st.FirstSector + sectors - 1});
  return length;
}

uint64_t MeasureBmp(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  if (!b || n < 6) return 0;
  return Bound(LoadLe32(b + 2), kCapPicture);
}

uint64_t MeasureAvi(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  if (!b || n < 16) return Bound(SectorBytes());
  return Bound(static_cast<uint64_t>(LoadLe32(b + 4)) + 8);
}

uint64_t MeasureWav(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  if (!b || n < 8) return Bound(SectorBytes());
  return Bound(static_cast<uint64_t>(LoadLe32(b + 4)) + 8);
}

uint64_t MeasureSwf(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  // A compressed file's length field counts the uncompressed bytes.
  if (!b || n < 8 || b[0] != 'F') return Bound(SectorBytes());
  return Bound(LoadLe32(b + 4), kCapSmallMedia);
}

uint64_t MeasureAsf(const uint8_t* b, int32_t n) {
  static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  Lock lock(FileTypeLibraryLock());
  const uint64_t one = Bound(SectorBytes());
  if (!b || n <= 30) return one;
  const size_t len = static_cast<size_t>(n);
  const uint8_t* p = FindBytes(b + 30, len - 30, kFileProperties, 16);
  // The size (at +40) and the flags (at +88) must both lie in the buffer.
  if (!p || static_cast<size_t>(p - b) + 92 > len) return one;
  if (LoadLe32(p + 88) & 1) return one;  // a broadcast stream has no size
  return Bound(LoadLe64(p + 40), kCapSmallMedia);
}

uint64_t MeasureIco(const uint8_t* b, int32_t n) {
  Lock lock(FileTypeLibraryLock());
  FileTypeLibraryState& st = LibraryState();
  const uint64_t sector = SectorBytes();
  const uint64_t one = Bound(sector);
  if (!b || n < 6) return one;
  const uint32_t count = LoadLe16(b + 4);
  if (count == 0) return one;
  const uint64_t directory = 6 + 16ull * count;
  const uint8_t* d = b;
  if (directory > static_cast<uint64_t>(n)) {
    const uint64_t sectors =
        std::min<uint64_t>(kScratchBytes / sector, SectorsAfterFirst() + 1);
    if (!st.Scratch || !ValidSectorSize(st.BytesPerSector) || sectors == 0 ||
        !ReadLibrarySectors(st.Scratch, static_cast<uint32_t>(sectors), st.FirstSector))
      return one;
    if (directory > sectors * sector) return one;
    d = st.Scratch;
  }
  const uint8_t* last = d + 6 + 16ull * (count - 1);
  return Bound(static_cast<uint64_t>(LoadLe32(last + 12)) + LoadLe32(last + 8));
}

}  // namespace halvo

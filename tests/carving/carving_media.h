#pragma once
// Media files of every carvable format, made at test time, and disk images that
// hold them between random data, zeros and each other.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "carving/file_type_recovery.h"
#include "common/sector_reader.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {

// How the carver measures a format: to the byte (an end marker, a header field,
// the MIDI track sum, the transport-stream packet walk), or up to the next sector
// that starts another file or file-system structure (or the end of the medium).
enum class LengthRule { kExact, kToNextStart };

struct MediaCase {
  const char* label;      // what the case is, for messages
  const char* extension;  // the extension the carved file is named with
  LengthRule rule;
  std::string (*make)(const TempDir& dir);  // the file's bytes; "" after a failure
};

// One case per carvable format (27; MPEG twice), each a real file made by the packaged tools
// where they can write the format, by hand after its published layout where no
// encoder is packaged (MIDI, Monkey's Audio, MMF, compound file).
const std::vector<MediaCase>& CarvableCases();

// Handmade files.
// A standard MIDI file whose track chunks have exactly these lengths.
std::string MakeMidi(const std::vector<uint32_t>& track_lengths);
// A Monkey's Audio file with `frame_bytes` of frame data and an APEv2 tag
// (header and footer) at its end.
std::string MakeApe(size_t frame_bytes, uint32_t seed);
std::string MakeMmf(size_t bytes, uint32_t seed);
// A compound file (what Flash sources and Office documents are stored in) with one stream.
std::string MakeCompoundFile(size_t stream_bytes, uint32_t seed);

// Bytes of a tool-made file ("" after a test failure naming the command).
std::string MakeWithTool(const TempDir& dir, const std::string& name, const std::string& command);

std::string RandomBytes(size_t n, uint32_t seed);

// An image in memory, laid out in 512-byte sectors.
class DiskImage {
 public:
  static constexpr uint64_t kSector = 512;
  explicit DiskImage(uint64_t sectors) : bytes_(sectors * kSector, '\0') {}

  uint64_t Sectors() const { return bytes_.size() / kSector; }
  void Random(uint64_t sector, uint64_t count, uint32_t seed);
  void Zero(uint64_t sector, uint64_t count);
  // Copies data in at the sector (cut at the image's end); returns the first
  // sector after it. The rest of its last sector is zero.
  uint64_t Put(uint64_t sector, const std::string& data);
  void Save(const std::string& path) const;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The deep sweep's use of the carver: every sector from `first` to `end`, one at
// a time, skipping as many sectors as CarveSector asks. Returns 0, or what
// CarveSector returned when it was RECOVERY_CANCELLED (next then names the
// sector to resume at).
struct SweepResult {
  int result = 0;
  uint64_t next = 0;
  uint64_t files_found = 0;
};
SweepResult SweepSectors(CFileTypeRecovery& engine, CSectorReader& reader, uint64_t first,
                         uint64_t end, uint64_t files_found = 0);

// Points the per-user data folder and the scan-session store at a temporary
// folder for the life of the object.
class ScopedDataHome {
 public:
  ScopedDataHome();
  ~ScopedDataHome();
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string old_;
  bool had_old_ = false;
};

}  // namespace halvo::test

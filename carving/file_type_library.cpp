#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "carving/file_type_checks.h"
#include "carving/file_type_state.h"
#include "carving/file_types.h"
#include "carving/length_finders.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// clang-format off
constexpr FileTypeRule kTable[kFileTypeRuleCount + 1] = {
    {"mpeg", FILE_TYPE_MPEG, CheckMpeg, MeasureMpeg},
    {"mpg", FILE_TYPE_MPEG, CheckMpeg, MeasureMpeg},
    {"vob", FILE_TYPE_MPEG, CheckMpeg, MeasureMpeg},
    {"mp4", FILE_TYPE_MP4, CheckMp4, MeasureMp4},
    {"rmvb", FILE_TYPE_REALMEDIA, CheckRealMedia, MeasureRealMedia},
    {"rm", FILE_TYPE_REALMEDIA, CheckRealMedia, MeasureRealMedia},
    {"wmv", FILE_TYPE_ASF, CheckAsf, MeasureAsf},
    {"asf", FILE_TYPE_ASF, CheckAsf, MeasureAsf},
    {"wma", FILE_TYPE_ASF, CheckAsf, MeasureAsf},
    {"swf", FILE_TYPE_SWF, CheckSwf, MeasureSwf},
    {"avi", FILE_TYPE_AVI, CheckAvi, MeasureAvi},
    {"flv", FILE_TYPE_FLV, CheckFlv, MeasureFlv},
    {"3gp", FILE_TYPE_3GP, Check3gp, MeasureStream},
    {"mkv", FILE_TYPE_MKV, CheckMkv, MeasureMkv},
    {"ts", FILE_TYPE_TS, CheckTs, MeasureTs},
    {"mts", FILE_TYPE_MTS, CheckMts, MeasureStream},
    {"mxf", FILE_TYPE_MXF, CheckMxf, MeasureStream},
    {"mp3", FILE_TYPE_MP3, CheckMp3, MeasureMp3},
    {"mid", FILE_TYPE_MIDI, CheckMidi, MeasureMidi},
    {"ape", FILE_TYPE_APE, CheckApe, MeasureApe},
    {"wav", FILE_TYPE_WAV, CheckWav, MeasureWav},
    {"mov", FILE_TYPE_MOV, CheckMov, MeasureStream},
    {"mp2", FILE_TYPE_MP2, CheckMp2, MeasureMmf},
    {"mmf", FILE_TYPE_MMF, CheckMmf, MeasureMmf},
    {"fla", FILE_TYPE_FLA, CheckFla, MeasureFla},
    {"gif", FILE_TYPE_GIF, CheckGif, MeasureGif},
    {"bmp", FILE_TYPE_BMP, CheckBmp, MeasureBmp},
    {"dib", FILE_TYPE_BMP, CheckBmp, MeasureBmp},
    {"jpg", FILE_TYPE_JPEG, CheckJpeg, MeasureJpeg},
    {"jpeg", FILE_TYPE_JPEG, CheckJpeg, MeasureJpeg},
    {"jpe", FILE_TYPE_JPEG, CheckJpeg, MeasureJpeg},
    {"jfif", FILE_TYPE_JPEG, CheckJpeg, MeasureJpeg},
    {"png", FILE_TYPE_PNG, CheckPng, MeasurePng},
    {"psd", FILE_TYPE_PSD, CheckPsd, MeasureUntilNextFile},
    {"tif", FILE_TYPE_TIFF, CheckTiff, MeasureUntilNextFile},
    {"tiff", FILE_TYPE_TIFF, CheckTiff, MeasureUntilNextFile},
    {"ico", FILE_TYPE_ICO, CheckIco, MeasureIco},
    {"doc", FILE_TYPE_DOC, CheckOleDocument, nullptr},
    {"dot", FILE_TYPE_DOC, CheckOleDocument, nullptr},
    {"wps", FILE_TYPE_DOC, CheckOleDocument, nullptr},
    {"wpt", FILE_TYPE_DOC, CheckOleDocument, nullptr},
    {"xls", FILE_TYPE_XLS, CheckOleDocument, nullptr},
    {"xlt", FILE_TYPE_XLS, CheckOleDocument, nullptr},
    {"xla", FILE_TYPE_XLS, CheckOleDocument, nullptr},
    {"et", FILE_TYPE_XLS, CheckOleDocument, nullptr},
    {"ett", FILE_TYPE_XLS, CheckOleDocument, nullptr},
    {"ppt", FILE_TYPE_PPT, CheckOleDocument, nullptr},
    {"pot", FILE_TYPE_PPT, CheckOleDocument, nullptr},
    {"pps", FILE_TYPE_PPT, CheckOleDocument, nullptr},
    {"dps", FILE_TYPE_PPT, CheckOleDocument, nullptr},
    {"dpt", FILE_TYPE_PPT, CheckOleDocument, nullptr},
    {"ole", FILE_TYPE_OLE, CheckOleDocument, nullptr},
    {"docx", FILE_TYPE_DOCX, CheckOoxmlDocument, nullptr},
    {"docm", FILE_TYPE_DOCX, CheckOoxmlDocument, nullptr},
    {"dotm", FILE_TYPE_DOCX, CheckOoxmlDocument, nullptr},
    {"dotx", FILE_TYPE_DOCX, CheckOoxmlDocument, nullptr},
    {"xlsx", FILE_TYPE_XLSX, CheckOoxmlDocument, nullptr},
    {"xlsb", FILE_TYPE_XLSX, CheckOoxmlDocument, nullptr},
    {"xlsm", FILE_TYPE_XLSX, CheckOoxmlDocument, nullptr},
    {"xlsx", FILE_TYPE_XLSX, CheckOoxmlDocument, nullptr},
    {"xlam", FILE_TYPE_XLSX, CheckOoxmlDocument, nullptr},
    {"xltx", FILE_TYPE_XLSX, CheckOoxmlDocument, nullptr},
    {"xltm", FILE_TYPE_XLSX, CheckOoxmlDocument, nullptr},
    {"pptx", FILE_TYPE_PPTX, CheckOoxmlDocument, nullptr},
    {"pptm", FILE_TYPE_PPTX, CheckOoxmlDocument, nullptr},
    {"potx", FILE_TYPE_PPTX, CheckOoxmlDocument, nullptr},
    {"potm", FILE_TYPE_PPTX, CheckOoxmlDocument, nullptr},
    {"ppsx", FILE_TYPE_PPTX, CheckOoxmlDocument, nullptr},
    {"ppsm", FILE_TYPE_PPTX, CheckOoxmlDocument, nullptr},
    {"mso07", FILE_TYPE_MSO07, CheckOoxmlDocument, nullptr},
    {"pdf", FILE_TYPE_PDF, CheckPdf, nullptr},
    {"gz", FILE_TYPE_GZIP, CheckGzip, nullptr},
    {"gzip", FILE_TYPE_GZIP, CheckGzip, nullptr},
    {"7z", FILE_TYPE_7Z, Check7z, nullptr},
    {"zip", FILE_TYPE_ZIP, CheckZip, nullptr},
    {"rar", FILE_TYPE_RAR, CheckRar, nullptr},
    {"cab", FILE_TYPE_CAB, CheckCab, nullptr},
    {"exe", FILE_TYPE_EXE, CheckPeImage, nullptr},
    {"dll", FILE_TYPE_DLL, CheckPeImage, nullptr},
    {"sys", FILE_TYPE_SYS, CheckPeImage, nullptr},
    {"gho", FILE_TYPE_GHO, CheckGho, nullptr},
    {"db", FILE_TYPE_SQLITE, CheckSqlite, nullptr},
    {"dbx", FILE_TYPE_DBX, CheckDbx, nullptr},
    {"pst", FILE_TYPE_PST, CheckPst, nullptr},
    {"ttf", FILE_TYPE_TTF, CheckTtf, nullptr},
    {nullptr, FILE_TYPE_UNKNOWN, nullptr, nullptr},
};
// clang-format on

int g_live_parsers = 0;

// Only the caller's text is folded to lower case, so table extensions must be written in lower
// case to match at all. The extension is given without its dot: ".jpg" fails on the first
// character.
bool SameExtension(const char* rule, std::string_view ext) {
  size_t i = 0;
  for (; i < ext.size(); ++i) {
    const char r = rule[i];
    // Keeps the index inside the rule's string when the caller's text is longer, as with "docx"
    // against the rule "doc".
    if (r == '\0') return false;
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != r) return false;
  }
  // The rule has to end here as well, otherwise "xls" would match the row "xlsx".
  return rule[i] == '\0';
}

const FileTypeRule* FirstRuleOfExtension(std::string_view ext) {
  for (const FileTypeRule* r = kTable; r->Extension; ++r)
    if (SameExtension(r->Extension, ext)) return r;
  return nullptr;
}

// Several rows can share a type, and the first one speaks for all of them. Row order therefore
// picks the extension given to a detected file: a JPEG is named "jpg" because that row stands
// above "jpeg", "jpe" and "jfif".
const FileTypeRule* FirstRuleOfType(FileTypeId type) {
  for (const FileTypeRule* r = kTable; r->Extension; ++r)
    if (r->TypeId == type) return r;
  return nullptr;
}

// The first bytes each check can accept. The detection walk runs only the checks
// that a sector's first bytes allow, still in table order, so it names the same
// type as a walk over every row. Checks that look further in are chosen by those
// bytes as well: the "ftyp" box at 4, the MTS packet header at 8, an OOXML
// package's first part name at 31. A check missing here runs for every sector.
enum : uint8_t { kByFtyp = 1, kByMtsHeader = 2, kByContentTypes = 4 };
// These keys must stay at least as wide as the checks themselves. If a check learns to accept
// another first byte, its key has to gain that byte too, or sectors starting with it no longer
// reach the check.
struct CheckKey {
  FileTypeCheck check;
  std::initializer_list<int> first;
  uint8_t further;
};

const std::vector<CheckKey>& CheckKeys() {
  static const std::vector<CheckKey> keys = {
      {CheckMpeg, {0x00}, 0},          {CheckMp4, {}, kByFtyp},
      {CheckRealMedia, {'.'}, 0},      {CheckAsf, {0x30}, 0},
      {CheckSwf, {'C', 'F'}, 0},       {CheckAvi, {'R'}, 0},
      {CheckFlv, {'F'}, 0},            {Check3gp, {}, kByFtyp},
      {CheckMkv, {0x1A}, 0},           {CheckTs, {0x47}, 0},
      {CheckMts, {}, kByMtsHeader},    {CheckMxf, {0x06}, 0},
      {CheckMp3, {'I'}, 0},            {CheckMidi, {'M'}, 0},
      {CheckApe, {'M'}, 0},            {CheckWav, {'R'}, 0},
      {CheckMov, {'m'}, kByFtyp},      {CheckMp2, {0xFF}, 0},
      {CheckMmf, {'M'}, 0},            {CheckFla, {0xD0}, 0},
      {CheckGif, {'G'}, 0},            {CheckBmp, {'B'}, 0},
      {CheckJpeg, {0xFF}, 0},          {CheckPng, {0x89}, 0},
      {CheckPsd, {'8'}, 0},            {CheckTiff, {'M', 'I'}, 0},
      {CheckIco, {0x00}, 0},           {CheckOleDocument, {0xD0}, 0},
      {CheckOoxmlDocument, {'P'}, kByContentTypes},
      {CheckPdf, {'%'}, 0},            {CheckGzip, {0x1F}, 0},
      {Check7z, {0x37}, 0},            {CheckZip, {'P'}, 0},
      {CheckRar, {'R'}, 0},            {CheckCab, {'M'}, 0},
      {CheckPeImage, {'M'}, 0},        {CheckGho, {0xFE}, 0},
      {CheckSqlite, {'S'}, 0},         {CheckDbx, {0xCF}, 0},
      {CheckPst, {'!'}, 0},            {CheckTtf, {0x00}, 0},
  };
  return keys;
}

// Rows that share a check stand together, and a check that refused the sector
// refuses it again, so each run of rows is one group with one call. A group is a
// bit; the masks say which groups a sector's bytes leave in the walk.
struct Dispatch {
  // Equal to the number of bits in the uint64_t masks, so it cannot grow without wider masks. The
  // present table makes 41 groups.
  static constexpr int kMaxGroups = 64;
  FileTypeCheck checks[kMaxGroups] = {};
  int groups = 0;
  bool usable = true;  // false: more groups than bits, the full walk runs
  uint64_t by_first[256] = {};
  uint64_t by_ftyp = 0;
  uint64_t by_mts_header = 0;
  uint64_t by_content_types = 0;
};

// Numbers the groups in table order, which makes a lower bit mean an earlier row. DetectUnderLock
// relies on this to give overlapping signatures the same precedence as the table: for a sector
// starting with 'P', the OOXML check is bit 28 and runs before the plain ZIP check at bit 32.
Dispatch MakeDispatch() {
  Dispatch d;
  for (const FileTypeRule* r = kTable; r->Check; ++r) {
    // The test against kTable comes first because the first row has no predecessor to look at.
    // Only neighbouring rows are merged; a check that returned later in the table would get a
    // second group.
    if (r != kTable && r->Check == r[-1].Check) continue;
    if (d.groups == Dispatch::kMaxGroups) {
      // The masks are incomplete at this point and would miss the remaining rows, so the flag
      // sends detection to the full walk instead.
      d.usable = false;
      return d;
    }
    const uint64_t bit = 1ULL << d.groups;
    d.checks[d.groups++] = r->Check;
    const CheckKey* key = nullptr;
    for (const CheckKey& k : CheckKeys())
      if (k.check == r->Check) key = &k;
    if (!key) {
      // Without a key nothing is known about the bytes this check accepts, so its bit goes into
      // the mask of all 256 first bytes.
      for (uint64_t& m : d.by_first) m |= bit;
      continue;
    }
    // The mask keeps the index within 0 to 255 even if a key is written as a character literal
    // that is negative on this platform.
    for (int byte : key->first) d.by_first[byte & 0xFF] |= bit;
    if (key->further & kByFtyp) d.by_ftyp |= bit;
    if (key->further & kByMtsHeader) d.by_mts_header |= bit;
    if (key->further & kByContentTypes) d.by_content_types |= bit;
  }
  return d;
}

// Built on first use and only read afterwards; the language makes the initialization of a local
// static run once even when threads race for it.
const Dispatch& TheDispatch() {
  static const Dispatch d = MakeDispatch();
  return d;
}

}  // namespace

// The caller must hold the library lock, since some checks read further sectors through the shared
// state. The first check that recognises the buffer decides the type.
FileTypeId DetectUnderLock(const uint8_t* buffer, int32_t length) {
  const Dispatch& d = TheDispatch();
  if (!d.usable) return DetectByFullWalk(buffer, length);
  // Every check refuses a null or empty buffer.
  if (!buffer || length <= 0) return FILE_TYPE_UNKNOWN;
  // A first byte of 'M', for example, selects the MIDI, APE, MMF, TIFF, CAB and PE checks, to be
  // tried in that order.
  uint64_t candidates = d.by_first[buffer[0]];
  // Over-choosing is harmless (the check itself decides); these only have to let
  // through every sector the wider checks could accept.
  if (length >= 16) {
    // Adds to the first-byte candidates rather than replacing them. A sector that starts with 0x00
    // and has "ftyp" at 4 is offered to the MPEG, MP4, 3GP, MOV, ICO and TTF checks, in table
    // order.
    if (std::memcmp(buffer + 4, "ftyp", 4) == 0) candidates |= d.by_ftyp;
    if (buffer[8] == 0x00 && buffer[9] == 0x00 && buffer[10] == 0xB0 && buffer[11] == 0x11)
      candidates |= d.by_mts_header;
  }
  if (length >= 50 && buffer[31] == '[') candidates |= d.by_content_types;
  while (candidates) {
    // The lowest set bit is the earliest group still waiting. Subtracting one and masking then
    // clears just that bit: binary 101000 becomes 100000.
    const int g = std::countr_zero(candidates);
    candidates &= candidates - 1;
    const FileTypeId t = d.checks[g](buffer, length);
    if (t != FILE_TYPE_UNKNOWN) return t;
  }
  return FILE_TYPE_UNKNOWN;
}

// Gives the reference result that the masked walk has to reproduce. It has no buffer test of its
// own and relies on the checks to refuse a null or empty buffer.
FileTypeId DetectByFullWalk(const uint8_t* buffer, int32_t length) {
  for (const FileTypeRule* r = kTable; r->Check; ++r) {
    const FileTypeId t = r->Check(buffer, length);
    if (t != FILE_TYPE_UNKNOWN) return t;
  }
  return FILE_TYPE_UNKNOWN;
}

namespace {

// The calling engine's reader is only good while its call runs: it is put back
// (to none, outside nested calls) on the way out, so a later call never reads
// through the reader of an engine that has since been deleted.
class ReaderScope {
 public:
  // The old reader is saved in the initializer, before the body overwrites it. Nested scopes end
  // in reverse order, so an inner call hands the outer call its own reader back.
  explicit ReaderScope(CSectorReader* reader) : saved_(LibraryState().Reader) {
    LibraryState().Reader = reader;
  }
  ~ReaderScope() { LibraryState().Reader = saved_; }

 private:
  CSectorReader* saved_;
};

}  // namespace

// IdentifyUnderLock does not reset this list itself; ClearCarvedTsRanges empties it under the
// library lock.
std::vector<CarvedTsRange> g_carvedTsRanges;

// Recursive, so a thread already inside the library, for instance in a progress callback, can call
// a locking function again without deadlocking. As a local static it is also ready for callers
// that run during static initialization.
std::recursive_mutex& FileTypeLibraryLock() {
  static std::recursive_mutex lock;
  return lock;
}

FileTypeLibraryState& LibraryState() {
  static FileTypeLibraryState state;
  return state;
}

// Reads whole sectors with the reader and sector size of the current call. It fails when no reader
// is set, the buffer is null, the count is zero or the sector size is not 512, 1024, 2048 or 4096.
bool ReadLibrarySectors(void* buffer, uint32_t count, uint64_t start) {
  FileTypeLibraryState& st = LibraryState();
  const int32_t bps = st.BytesPerSector;
  if (!st.Reader || !buffer || count == 0) return false;
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return false;
  uint32_t got = 0;
  // A short read counts as failure even if the reader reports success, so callers never work on a
  // partly filled buffer.
  return st.Reader->ReadSectors(buffer, count, start, bps, got) == 0 && got == count;
}

const FileTypeRule* FileTypeTable() { return kTable; }

// Returns the first occurrence, or null when there is none. An empty pattern counts as not found.
const uint8_t* FindBytes(const uint8_t* buffer, size_t length, const uint8_t* pattern,
                         size_t pattern_length) {
  if (!buffer || !pattern || pattern_length == 0 || length < pattern_length) return nullptr;
  const uint8_t first = pattern[0];
  // The last position where the whole pattern still fits, itself included in the search. With 10
  // bytes and a 4-byte pattern this is offset 6, so memchr looks at 7 starting positions and
  // memcmp stays inside the buffer.
  const uint8_t* last = buffer + (length - pattern_length);
  for (const uint8_t* p = buffer; p <= last; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
    if (!p) return nullptr;
    if (std::memcmp(p, pattern, pattern_length) == 0) return p;
  }
  return nullptr;
}

FileTypeId GetFileTypeByExtension(std::string_view extension) {
  const FileTypeRule* r = FirstRuleOfExtension(extension);
  return r ? r->TypeId : FILE_TYPE_UNKNOWN;
}

const char* FileTypeExtension(FileTypeId type) {
  const FileTypeRule* r = FirstRuleOfType(type);
  return r ? r->Extension : nullptr;
}

// Returns 1 when the content agrees with the extension and 0 when it does not. An extension
// without a rule also gives 1, as there is nothing to test it against. The check must return
// exactly the rule's type: a compound file classified as Word does not pass as "xls".
int VerifyFileType(const uint8_t* buffer, int32_t length, std::string_view extension,
                   CSectorReader* reader, int32_t bytes_per_sector, uint64_t sector) {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  const FileTypeRule* rule = FirstRuleOfExtension(extension);
  if (!rule) return 1;
  FileTypeLibraryState& st = LibraryState();
  ReaderScope scope(reader);
  st.BytesPerSector = bytes_per_sector;
  st.FirstSector = sector;
  st.CurrentSector = sector;
  st.TsContinuation = false;
  return rule->Check(buffer, length) == rule->TypeId ? 1 : 0;
}

// Sets no reader and no sector position. Outside a nested call there is no reader, so checks that
// go through ReadLibrarySectors have only the given buffer to judge by.
FileTypeId DetectFileType(const uint8_t* buffer, int32_t length) {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  return DetectUnderLock(buffer, length);
}

int SetMeasureCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover, void* context,
                        int32_t weight) {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  FileTypeLibraryState& st = LibraryState();
  st.ScanCallback = scan;
  st.Context = context;
  st.Weight = weight;
  return 0;
}

// Clears the registration only if callback and context are both still the caller's own. One engine
// shutting down thus leaves alone what another has registered since.
void ForgetMeasureCallbacks(ScanProgressCallback scan, void* context) {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  FileTypeLibraryState& st = LibraryState();
  if (st.ScanCallback != scan || st.Context != context) return;
  st.ScanCallback = nullptr;
  st.Context = nullptr;
  st.Weight = 0;
}

namespace {

// Keeps the read-ahead buffer alive for one identification, also when it is
// called without a parser.
class ScratchHold {
 public:
  ScratchHold() { ++g_live_parsers, Acquire(); }
  ~ScratchHold() { Release(); }
  static void Acquire() {
    // Also retries when an earlier allocation failed. Failure leaves the pointer null instead of
    // throwing, and IdentifyUnderLock tests for that before measuring.
    FileTypeLibraryState& st = LibraryState();
    if (!st.Scratch) st.Scratch = new (std::nothrow) uint8_t[kScratchBytes];
  }
  static void Release() {
    // Each release must match one earlier increment of the count. The buffer goes with the last
    // holder, so an identification made while a parser is alive reuses that parser's buffer.
    if (--g_live_parsers == 0) {
      delete[] LibraryState().Scratch;
      LibraryState().Scratch = nullptr;
    }
  }
};

}  // namespace

int IdentifyAndMeasure(const uint8_t* buffer, int32_t length, uint64_t sector,
                       uint64_t sectors_done, uint64_t sectors_total, int32_t remaining_seconds,
                       uint64_t files_found, CSectorReader* reader, int32_t bytes_per_sector,
                       std::string& name, FileTypeId& type, uint64_t& file_length) {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  return IdentifyUnderLock(buffer, length, sector, sectors_done, sectors_total, remaining_seconds,
                           files_found, reader, bytes_per_sector, name, type, file_length);
}

// Needs the library lock held by the caller. Returns 0 with name, type and length filled, or an
// error code. When no type is found or the type has no measure function, none of the three outputs
// is touched; a failed scratch allocation leaves name and type set but not the length.
int IdentifyUnderLock(const uint8_t* buffer, int32_t length, uint64_t sector,
                      uint64_t sectors_done, uint64_t sectors_total, int32_t remaining_seconds,
                      uint64_t files_found, CSectorReader* reader, int32_t bytes_per_sector,
                      std::string& name, FileTypeId& type, uint64_t& file_length) {
  ScratchHold scratch;
  FileTypeLibraryState& st = LibraryState();
  ReaderScope scope(reader);
  // Position and progress are stored before detection because checks may already read on from the
  // current sector, and the measure function runs on the same state.
  st.BytesPerSector = bytes_per_sector;
  st.FirstSector = sector;
  st.CurrentSector = sector;
  st.SectorsDone = sectors_done;
  st.SectorsTotal = sectors_total;
  st.RemainingSeconds = remaining_seconds;
  st.FilesFound = files_found;

  const FileTypeId detected = DetectUnderLock(buffer, length);
  st.TsContinuation = true;
  st.MtsMeasuring = false;
  const FileTypeRule* rule = detected == FILE_TYPE_UNKNOWN ? nullptr : FirstRuleOfType(detected);
  if (!rule || !rule->Measure) return ERROR_INVALID_PARAMETER;
  // The flags depend on the detected type, so they are settled between detection and the measure
  // function that runs with them.
  if (detected != FILE_TYPE_TS) st.TsContinuation = false;
  if (detected == FILE_TYPE_MTS) st.MtsMeasuring = true;

  char text[64];
  // The name is the start sector and the type's first extension: a JPEG at sector 2048 becomes
  // "2048.jpg". A 64-bit number, the dot and the longest extension in the table fit well within 64
  // characters.
  std::snprintf(text, sizeof text, "%lld.%s", static_cast<long long>(sector), rule->Extension);
  name = text;
  type = detected;
  if (!st.Scratch) return ERROR_NOT_ENOUGH_MEMORY;
  // Reset for each measurement, otherwise a cancellation left by an earlier call would be reported
  // for this file.
  st.CallbackResult = 0;
  const uint64_t measured = rule->Measure(buffer, length);
  if (measured == kLengthNotMeasurable) {
    file_length = 0;
    return ERROR_NOT_SUPPORTED;
  }
  file_length = measured;
  // A cancelled measurement still hands back the length returned so far, so callers must look at
  // the result code before using it as the full size.
  return st.CallbackResult == RECOVERY_CANCELLED ? RECOVERY_CANCELLED : 0;
}

void ClearCarvedTsRanges() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  g_carvedTsRanges.clear();
}

// Holding a parser across many identifications keeps one scratch buffer alive, where each call
// would otherwise allocate and free its own.
CFileTypeParser::CFileTypeParser() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  ++g_live_parsers;
  ScratchHold::Acquire();
}

CFileTypeParser::~CFileTypeParser() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  ScratchHold::Release();
}

// An identification in progress counts as a holder too, which a nested call on the same thread
// would see in this number.
int CFileTypeParser::LiveCount() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  return g_live_parsers;
}

// Can be false while parsers are alive, because a failed allocation does not make the constructor
// fail.
bool CFileTypeParser::HasScratchBuffer() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  return LibraryState().Scratch != nullptr;
}

}  // namespace halvo

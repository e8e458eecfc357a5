#include <cstdio>
#include <cstring>
#include <new>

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
    {"flv", FILE_TYPE_FLV, CheckFlv, MeasureStream},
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

bool SameExtension(const char* rule, std::string_view ext) {
  size_t i = 0;
  for (; i < ext.size(); ++i) {
    const char r = rule[i];
    if (r == '\0') return false;
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != r) return false;
  }
  return rule[i] == '\0';
}

const FileTypeRule* FirstRuleOfExtension(std::string_view ext) {
  for (const FileTypeRule* r = kTable; r->Extension; ++r)
    if (SameExtension(r->Extension, ext)) return r;
  return nullptr;
}

const FileTypeRule* FirstRuleOfType(FileTypeId type) {
  for (const FileTypeRule* r = kTable; r->Extension; ++r)
    if (r->TypeId == type) return r;
  return nullptr;
}

FileTypeId DetectLocked(const uint8_t* buffer, int32_t length) {
  for (const FileTypeRule* r = kTable; r->Check; ++r) {
    const FileTypeId t = r->Check(buffer, length);
    if (t != FILE_TYPE_UNKNOWN) return t;
  }
  return FILE_TYPE_UNKNOWN;
}

// The calling engine's reader is only good while its call runs: it is put back
// (to none, outside nested calls) on the way out, so a later call never reads
// through the reader of an engine that has since been deleted.
class ReaderScope {
 public:
  explicit ReaderScope(CSectorReader* reader) : saved_(LibraryState().Reader) {
    LibraryState().Reader = reader;
  }
  ~ReaderScope() { LibraryState().Reader = saved_; }

 private:
  CSectorReader* saved_;
};

}  // namespace

std::vector<CarvedTsRange> g_carvedTsRanges;

std::recursive_mutex& FileTypeLibraryLock() {
  static std::recursive_mutex lock;
  return lock;
}

FileTypeLibraryState& LibraryState() {
  static FileTypeLibraryState state;
  return state;
}

bool ReadLibrarySectors(void* buffer, uint32_t count, uint64_t start) {
  FileTypeLibraryState& st = LibraryState();
  const int32_t bps = st.BytesPerSector;
  if (!st.Reader || !buffer || count == 0) return false;
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return false;
  uint32_t got = 0;
  return st.Reader->ReadSectors(buffer, count, start, bps, got) == 0 && got == count;
}

const FileTypeRule* FileTypeTable() { return kTable; }

const uint8_t* FindBytes(const uint8_t* buffer, size_t length, const uint8_t* pattern,
                         size_t pattern_length) {
  if (!buffer || !pattern || pattern_length == 0 || length < pattern_length) return nullptr;
  const uint8_t first = pattern[0];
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

FileTypeId DetectFileType(const uint8_t* buffer, int32_t length) {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  return DetectLocked(buffer, length);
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

namespace {

// Keeps the read-ahead buffer alive for one identification, also when it is
// called without a parser.
class ScratchHold {
 public:
  ScratchHold() { ++g_live_parsers, Acquire(); }
  ~ScratchHold() { Release(); }
  static void Acquire() {
    FileTypeLibraryState& st = LibraryState();
    if (!st.Scratch) st.Scratch = new (std::nothrow) uint8_t[kScratchBytes];
  }
  static void Release() {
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
  ScratchHold scratch;
  FileTypeLibraryState& st = LibraryState();
  ReaderScope scope(reader);
  st.BytesPerSector = bytes_per_sector;
  st.FirstSector = sector;
  st.CurrentSector = sector;
  st.SectorsDone = sectors_done;
  st.SectorsTotal = sectors_total;
  st.RemainingSeconds = remaining_seconds;
  st.FilesFound = files_found;

  const FileTypeId detected = DetectLocked(buffer, length);
  st.TsContinuation = true;
  st.MtsMeasuring = false;
  const FileTypeRule* rule = detected == FILE_TYPE_UNKNOWN ? nullptr : FirstRuleOfType(detected);
  if (!rule || !rule->Measure) return ERROR_INVALID_PARAMETER;
  if (detected != FILE_TYPE_TS) st.TsContinuation = false;
  if (detected == FILE_TYPE_MTS) st.MtsMeasuring = true;

  char text[64];
  std::snprintf(text, sizeof text, "%lld.%s", static_cast<long long>(sector), rule->Extension);
  name = text;
  type = detected;
  if (!st.Scratch) return ERROR_NOT_ENOUGH_MEMORY;
  st.CallbackResult = 0;
  const uint64_t measured = rule->Measure(buffer, length);
  if (measured == kLengthNotMeasurable) {
    file_length = 0;
    return ERROR_NOT_SUPPORTED;
  }
  file_length = measured;
  return st.CallbackResult == RECOVERY_CANCELLED ? RECOVERY_CANCELLED : 0;
}

void ClearCarvedTsRanges() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  g_carvedTsRanges.clear();
}

CFileTypeParser::CFileTypeParser() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  ++g_live_parsers;
  ScratchHold::Acquire();
}

CFileTypeParser::~CFileTypeParser() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  ScratchHold::Release();
}

int CFileTypeParser::LiveCount() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  return g_live_parsers;
}

bool CFileTypeParser::HasScratchBuffer() {
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  return LibraryState().Scratch != nullptr;
}

}  // namespace halvo

#pragma once
// The file-type library: a constant table of rules, one per extension, each with
// a signature check and, for the formats that can be carved, a length finder.
// Its working state is process-wide; one library lock serialises every operation,
// and engines reach it through the CFileTypeParser they hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sector_reader.h"
#include "engines/core/recovery_parse.h"

namespace halvo {

enum FileTypeId : int32_t {
  FILE_TYPE_DOC = 0,
  FILE_TYPE_DOCX = 1,
  FILE_TYPE_OLE = 2,
  FILE_TYPE_XLS = 3,
  FILE_TYPE_XLSX = 4,
  FILE_TYPE_PPT = 5,
  FILE_TYPE_PPTX = 6,
  FILE_TYPE_MSO07 = 7,
  FILE_TYPE_PDF = 8,
  FILE_TYPE_GHO = 9,
  FILE_TYPE_JPEG = 10,
  FILE_TYPE_MP2 = 11,
  FILE_TYPE_MP3 = 12,
  FILE_TYPE_MIDI = 13,
  FILE_TYPE_MMF = 14,
  FILE_TYPE_MPEG = 15,
  FILE_TYPE_3GP = 16,
  FILE_TYPE_MOV = 17,
  FILE_TYPE_MP4 = 18,
  FILE_TYPE_MKV = 19,
  FILE_TYPE_TS = 20,
  FILE_TYPE_WAV = 21,
  FILE_TYPE_AVI = 22,
  FILE_TYPE_REALMEDIA = 23,
  FILE_TYPE_ASF = 24,
  FILE_TYPE_APE = 25,
  FILE_TYPE_SWF = 26,
  FILE_TYPE_FLV = 27,
  FILE_TYPE_PSD = 28,
  FILE_TYPE_BMP = 29,
  FILE_TYPE_PNG = 30,
  FILE_TYPE_GIF = 31,
  FILE_TYPE_TIFF = 32,
  FILE_TYPE_CAB = 33,
  FILE_TYPE_7Z = 34,
  FILE_TYPE_ZIP = 35,
  FILE_TYPE_GZIP = 36,
  FILE_TYPE_RAR = 37,
  FILE_TYPE_PST = 38,
  FILE_TYPE_SQLITE = 39,
  FILE_TYPE_DBX = 40,
  FILE_TYPE_EXE = 41,
  FILE_TYPE_DLL = 42,
  FILE_TYPE_SYS = 43,
  FILE_TYPE_FLA = 44,
  FILE_TYPE_TTF = 45,
  FILE_TYPE_ICO = 46,
  FILE_TYPE_MTS = 47,
  FILE_TYPE_MXF = 48,
  FILE_TYPE_UNKNOWN = 49,
};

// A signature check: the type the buffer starts, or FILE_TYPE_UNKNOWN. A null
// buffer or a length below the check's minimum is FILE_TYPE_UNKNOWN.
using FileTypeCheck = FileTypeId (*)(const uint8_t* buffer, int32_t length);
// A length finder: the file's length in bytes from the first byte of its first
// sector (the buffer), or kLengthNotMeasurable.
using FileLengthFinder = uint64_t (*)(const uint8_t* buffer, int32_t length);
// What a length finder returns when it cannot measure the file at all.
constexpr uint64_t kLengthNotMeasurable = UINT64_MAX;

struct FileTypeRule {
  const char* Extension;    // lower case, no dot; null in the end row
  FileTypeId TypeId;
  FileTypeCheck Check;      // null in the end row
  FileLengthFinder Measure; // null for formats that are never carved
};

// The table in detection order, ending with the row {null, FILE_TYPE_UNKNOWN, null, null}.
const FileTypeRule* FileTypeTable();
constexpr int kFileTypeRuleCount = 85;  // rows before the end row

// The first occurrence of the pattern in the first `length` bytes, or null (null
// pointers, an empty pattern, a shorter buffer, no occurrence).
const uint8_t* FindBytes(const uint8_t* buffer, size_t length, const uint8_t* pattern,
                         size_t pattern_length);

// TypeId of the first row whose extension equals the text without regard to ASCII case.
FileTypeId GetFileTypeByExtension(std::string_view extension);
// The extension that names a type (that of its first row), or null for FILE_TYPE_UNKNOWN.
const char* FileTypeExtension(FileTypeId type);

// 1 when the first sector (or resident bytes) of a file named with that extension
// matches the extension's rule, else 0; 1 when the extension has no rule. `sector`
// is the absolute sector of the data on the reader's medium; checks that look
// further read through the reader. A reader may be null (nothing beyond the buffer
// can be read then).
int VerifyFileType(const uint8_t* buffer, int32_t length, std::string_view extension,
                   CSectorReader* reader, int32_t bytes_per_sector, uint64_t sector);
// The type of the first rule in table order whose check accepts the buffer, or
// FILE_TYPE_UNKNOWN. Outside an identification no reader is set, so the checks
// that need further sectors (transport stream, compound-file and ZIP
// classification) see failed reads.
FileTypeId DetectFileType(const uint8_t* buffer, int32_t length);

// Stores the scan callback, context and weight for the length finders' progress
// reports (the recovery callback is accepted and not used). Returns 0.
int SetMeasureCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover, void* context,
                        int32_t weight);
// Clears the stored callbacks when they are still (scan, context): an engine
// going away calls it, so that no later measure reports through what it owned.
void ForgetMeasureCallbacks(ScanProgressCallback scan, void* context);
// Names the carvable file that starts in the one sector at `sector` and measures
// it. 0 with name ("%lld.%s" of the sector and the type's extension), type and
// length set; ERROR_INVALID_PARAMETER (87) when no carvable file starts here;
// ERROR_NOT_SUPPORTED (50) when the type's length finder cannot measure it (name
// and type set, length 0); RECOVERY_CANCELLED when the progress callback stopped it.
int IdentifyAndMeasure(const uint8_t* buffer, int32_t length, uint64_t sector,
                       uint64_t sectors_done, uint64_t sectors_total, int32_t remaining_seconds,
                       uint64_t files_found, CSectorReader* reader, int32_t bytes_per_sector,
                       std::string& name, FileTypeId& type, uint64_t& file_length);

// Sector ranges already measured as transport streams; the deep engine empties
// them when a scan starts.
void ClearCarvedTsRanges();

// An engine's hold on the library. While at least one parser lives, the shared
// 64 KiB read-ahead buffer exists; the last one to go frees it.
class CFileTypeParser {
 public:
  CFileTypeParser();
  ~CFileTypeParser();
  CFileTypeParser(const CFileTypeParser&) = delete;
  CFileTypeParser& operator=(const CFileTypeParser&) = delete;

  int VerifyFileType(const uint8_t* buffer, int32_t length, std::string_view extension,
                     CSectorReader* reader, int32_t bytes_per_sector, uint64_t sector) const {
    return halvo::VerifyFileType(buffer, length, extension, reader, bytes_per_sector, sector);
  }
  FileTypeId DetectFileType(const uint8_t* buffer, int32_t length) const {
    return halvo::DetectFileType(buffer, length);
  }
  int SetMeasureCallbacks(ScanProgressCallback scan, RecoverProgressCallback recover,
                          void* context, int32_t weight) {
    return halvo::SetMeasureCallbacks(scan, recover, context, weight);
  }
  int IdentifyAndMeasure(const uint8_t* buffer, int32_t length, uint64_t sector,
                         uint64_t sectors_done, uint64_t sectors_total, int32_t remaining_seconds,
                         uint64_t files_found, CSectorReader* reader, int32_t bytes_per_sector,
                         std::string& name, FileTypeId& type, uint64_t& file_length) {
    return halvo::IdentifyAndMeasure(buffer, length, sector, sectors_done, sectors_total,
                                     remaining_seconds, files_found, reader, bytes_per_sector,
                                     name, type, file_length);
  }

  // Parsers alive now, and whether the shared buffer exists (for tests).
  static int LiveCount();
  static bool HasScratchBuffer();
};

}  // namespace halvo

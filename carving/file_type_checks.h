#pragma once
// The signature checks of the rule table. Each takes (buffer, length) and returns
// a FileTypeId, FILE_TYPE_UNKNOWN when the buffer does not match; a null buffer or
// a length below the check's minimum does not match. The transport-stream,
// compound-file and ZIP checks read further sectors through the library state.
#include "carving/file_types.h"

namespace halvo {

FileTypeId CheckMpeg(const uint8_t* b, int32_t n);
FileTypeId CheckMp4(const uint8_t* b, int32_t n);
FileTypeId CheckRealMedia(const uint8_t* b, int32_t n);
FileTypeId CheckAsf(const uint8_t* b, int32_t n);
FileTypeId CheckSwf(const uint8_t* b, int32_t n);
FileTypeId CheckAvi(const uint8_t* b, int32_t n);
FileTypeId CheckFlv(const uint8_t* b, int32_t n);
FileTypeId Check3gp(const uint8_t* b, int32_t n);
FileTypeId CheckMkv(const uint8_t* b, int32_t n);
FileTypeId CheckTs(const uint8_t* b, int32_t n);
FileTypeId CheckMts(const uint8_t* b, int32_t n);
FileTypeId CheckMxf(const uint8_t* b, int32_t n);
FileTypeId CheckMp3(const uint8_t* b, int32_t n);
FileTypeId CheckMidi(const uint8_t* b, int32_t n);
FileTypeId CheckApe(const uint8_t* b, int32_t n);
FileTypeId CheckWav(const uint8_t* b, int32_t n);
FileTypeId CheckMov(const uint8_t* b, int32_t n);
FileTypeId CheckMp2(const uint8_t* b, int32_t n);
FileTypeId CheckMmf(const uint8_t* b, int32_t n);
FileTypeId CheckFla(const uint8_t* b, int32_t n);
FileTypeId CheckGif(const uint8_t* b, int32_t n);
FileTypeId CheckBmp(const uint8_t* b, int32_t n);
FileTypeId CheckJpeg(const uint8_t* b, int32_t n);
FileTypeId CheckPng(const uint8_t* b, int32_t n);
FileTypeId CheckPsd(const uint8_t* b, int32_t n);
FileTypeId CheckTiff(const uint8_t* b, int32_t n);
FileTypeId CheckIco(const uint8_t* b, int32_t n);
FileTypeId CheckOleDocument(const uint8_t* b, int32_t n);
FileTypeId CheckOoxmlDocument(const uint8_t* b, int32_t n);
FileTypeId CheckPdf(const uint8_t* b, int32_t n);
FileTypeId CheckGzip(const uint8_t* b, int32_t n);
FileTypeId Check7z(const uint8_t* b, int32_t n);
FileTypeId CheckZip(const uint8_t* b, int32_t n);
FileTypeId CheckRar(const uint8_t* b, int32_t n);
FileTypeId CheckCab(const uint8_t* b, int32_t n);
FileTypeId CheckPeImage(const uint8_t* b, int32_t n);
FileTypeId CheckGho(const uint8_t* b, int32_t n);
FileTypeId CheckSqlite(const uint8_t* b, int32_t n);
FileTypeId CheckDbx(const uint8_t* b, int32_t n);
FileTypeId CheckPst(const uint8_t* b, int32_t n);
FileTypeId CheckTtf(const uint8_t* b, int32_t n);

// A compound file at the current sector: Word (0), Excel (3), PowerPoint (5) or
// another compound file (2, also when a read fails).
FileTypeId ClassifyOleDocument(const uint8_t* b, int32_t n);
// Reads up to 20 sectors from the current sector and names the first OOXML part
// found in a local or central ZIP header: 1, 4, 6, or FILE_TYPE_UNKNOWN.
FileTypeId ScanZipForOoxmlPart();
// A ZIP part name starting "word", "ppt" or "xl" (without regard to case).
FileTypeId ClassifyOoxmlPart(const uint8_t* name, size_t length);

}  // namespace halvo

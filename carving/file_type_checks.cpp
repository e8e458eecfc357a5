#include "carving/file_type_checks.h"

#include <cstring>
#include <memory>
#include <new>

#include "carving/file_type_state.h"
#include "engines/core/le_bytes.h"

namespace halvo {
namespace {

constexpr FileTypeId U = FILE_TYPE_UNKNOWN;

// Guards the unchecked reads that follow it: the minimum given must cover each fixed offset the
// check touches. A null buffer or a negative length counts as short.
bool Short(const uint8_t* b, int32_t n, int32_t minimum) { return !b || n < minimum; }

// Does no bounds check. The length comes from strlen, so a signature with a zero byte inside would
// be compared only up to that byte; AtBytes is for those.
bool At(const uint8_t* b, size_t offset, const char* text) {
  return std::memcmp(b + offset, text, std::strlen(text)) == 0;
}

bool AtBytes(const uint8_t* b, size_t offset, std::initializer_list<uint8_t> bytes) {
  size_t i = offset;
  for (uint8_t v : bytes)
    if (b[i++] != v) return false;
  return true;
}

const uint8_t* Find(const uint8_t* b, size_t n, std::initializer_list<uint8_t> pattern) {
  return FindBytes(b, n, pattern.begin(), pattern.size());
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

constexpr uint8_t kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

FileTypeId CheckMpeg(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  // The second code must lie within the first 32 bytes, or within the whole buffer if that is
  // smaller; the opening code alone is not enough.
  const size_t window = n < 32 ? static_cast<size_t>(n) : 32;
  if (AtBytes(b, 0, {0x00, 0x00, 0x01, 0xBA}) && Find(b, window, {0x00, 0x00, 0x01, 0xBB}))
    return FILE_TYPE_MPEG;
  if (AtBytes(b, 0, {0x00, 0x00, 0x01, 0xB3}) && Find(b, window, {0x00, 0x00, 0x01, 0xB8}))
    return FILE_TYPE_MPEG;
  return U;
}

FileTypeId CheckMp4(const uint8_t* b, int32_t n) {
  if (Short(b, n, 32)) return U;
  // The first four bytes hold the box size and are not compared. "iso" is matched as a prefix, so
  // brands such as isom and iso2 both pass.
  return At(b, 4, "ftyp") && (At(b, 8, "iso") || At(b, 8, "mp42")) ? FILE_TYPE_MP4 : U;
}

FileTypeId CheckRealMedia(const uint8_t* b, int32_t n) {
  if (Short(b, n, 4)) return U;
  return At(b, 0, ".RMF") ? FILE_TYPE_REALMEDIA : U;
}

FileTypeId CheckAsf(const uint8_t* b, int32_t n) {
  if (Short(b, n, 24)) return U;
  return AtBytes(b, 0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA,
                        0x00, 0x62, 0xCE, 0x6C})
             ? FILE_TYPE_ASF
             : U;
}

FileTypeId CheckSwf(const uint8_t* b, int32_t n) {
  if (Short(b, n, 8)) return U;
  // Compressed movies exist from version 6 on; uncompressed ones are written at
  // every version (ffmpeg writes FWS version 6), so both take versions up to 15.
  if (At(b, 0, "CWS") && b[3] >= 6 && b[3] <= 15) return FILE_TYPE_SWF;
  if (At(b, 0, "FWS") && b[3] <= 15) return FILE_TYPE_SWF;
  return U;
}

FileTypeId CheckAvi(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  // RIFF is shared with WAV files; the form name at offset 8 tells them apart. The size between
  // the two is not compared.
  return At(b, 0, "RIFF") && At(b, 8, "AVI ") && At(b, 12, "LIST") ? FILE_TYPE_AVI : U;
}

FileTypeId CheckFlv(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  // Byte 4 holds flags that vary from file to file, so it is skipped.
  return At(b, 0, "FLV") && b[3] == 1 && AtBytes(b, 5, {0, 0, 0, 9}) ? FILE_TYPE_FLV : U;
}

FileTypeId Check3gp(const uint8_t* b, int32_t n) {
  if (Short(b, n, 32)) return U;
  return At(b, 4, "ftyp") && At(b, 8, "3gp") ? FILE_TYPE_3GP : U;
}

FileTypeId CheckMkv(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  return AtBytes(b, 0, {0x1A, 0x45, 0xDF, 0xA3}) ? FILE_TYPE_MKV : U;
}

FileTypeId CheckTs(const uint8_t* b, int32_t n) {
  if (Short(b, n, 188)) return U;
  if (b[0] != 0x47 || (b[1] == 0 && b[2] == 0 && b[3] == 0)) return U;
  // Every packet start inside the buffer must carry the sync byte: offsets 0, 188 and 376 for 512
  // bytes.
  for (int32_t i = 0; i < n; i += 188)
    if (b[i] != 0x47) return U;
  FileTypeLibraryState& st = LibraryState();
  const int32_t bps = st.BytesPerSector;
  // With one of these sizes the division below is exact and the read fills the 4096-byte buffer
  // without passing its end: 8 sectors of 512, or 1 of 4096.
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return U;
  uint8_t ahead[4096];
  if (!ReadLibrarySectors(ahead, static_cast<uint32_t>(4096 / bps), st.CurrentSector)) return U;
  // One byte can match by chance, so 22 packet starts in a row are asked for. The last is at 188 *
  // 21 = 3948; a 23rd would lie at 4136, outside the buffer.
  for (int i = 0; i <= 21; ++i)
    if (ahead[188 * i] != 0x47) return U;
  if (st.TsContinuation) {
    // A stream at the medium's first sector has nothing before it to continue.
    if (st.CurrentSector > 0) {
      uint8_t previous[4096];
      if (!ReadLibrarySectors(previous, 1, st.CurrentSector - 1)) return U;
      // Steps back from the end of the previous sector by whole packets: offsets 324 and 136 for
      // 512 bytes. A sync byte at any of them means the stream was already running, so this is not
      // its start.
      for (int32_t j = 1; j <= bps / 188; ++j)
        if (previous[bps - 188 * j] == 0x47) return U;
    }
    // A start inside a range that was already carved, both ends included, belongs to that earlier
    // file.
    for (const CarvedTsRange& r : g_carvedTsRanges)
      if (r.FirstSector <= st.FirstSector && st.FirstSector <= r.LastSector) return U;
  }
  return FILE_TYPE_TS;
}

FileTypeId CheckMts(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  if (!AtBytes(b, 8, {0x00, 0x00, 0xB0, 0x11, 0x00, 0x00, 0xC1, 0x00})) return U;
  // The first four bytes have to be zero only while MtsMeasuring is set; otherwise the pattern at
  // offset 8 decides alone.
  return LoadLe32(b) == 0 || !LibraryState().MtsMeasuring ? FILE_TYPE_MTS : U;
}

FileTypeId CheckMxf(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  return AtBytes(b, 0, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                        0x01, 0x02, 0x04, 0x00})
             ? FILE_TYPE_MXF
             : U;
}

FileTypeId CheckMp3(const uint8_t* b, int32_t n) {
  if (Short(b, n, 10)) return U;
  // Three letters are weak evidence, so the rest of the tag header is tested too: no 0xFF in the
  // version bytes, the low five flag bits clear, and a top bit of zero in each of the four size
  // bytes.
  if (!At(b, 0, "ID3") || b[3] == 0xFF || b[4] == 0xFF || (b[5] & 0x1F) != 0) return U;
  for (int i = 6; i <= 9; ++i)
    if (b[i] >= 0x80) return U;
  return FILE_TYPE_MP3;
}

FileTypeId CheckMidi(const uint8_t* b, int32_t n) {
  if (Short(b, n, 18)) return U;
  // The header length must be 6, which puts the first track at 8 + 6 = 14, the last four of the 18
  // bytes required.
  return At(b, 0, "MThd") && AtBytes(b, 4, {0, 0, 0, 6}) && At(b, 14, "MTrk") ? FILE_TYPE_MIDI
                                                                              : U;
}

FileTypeId CheckApe(const uint8_t* b, int32_t n) {
  if (Short(b, n, 4)) return U;
  return At(b, 0, "MAC ") ? FILE_TYPE_APE : U;
}

FileTypeId CheckWav(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  return At(b, 0, "RIFF") && At(b, 8, "WAVE") && At(b, 12, "fmt ") ? FILE_TYPE_WAV : U;
}

FileTypeId CheckMov(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  return At(b, 0, "moov") || (At(b, 4, "ftyp") && At(b, 8, "qt  ")) ? FILE_TYPE_MOV : U;
}

FileTypeId CheckMp2(const uint8_t* b, int32_t n) {
  if (Short(b, n, 4)) return U;
  return AtBytes(b, 0, {0xFF, 0xFD, 0xE4, 0x00}) ? FILE_TYPE_MP2 : U;
}

FileTypeId CheckMmf(const uint8_t* b, int32_t n) {
  if (Short(b, n, 4)) return U;
  return At(b, 0, "MMMD") ? FILE_TYPE_MMF : U;
}

FileTypeId CheckFla(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  if (!AtBytes(b, 0, {0xD0, 0xCF, 0x11, 0xE0})) return U;
  // A Flash source is a compound file, but so is every Word, Excel and PowerPoint
  // document: those are left to the document rows rather than carved as Flash.
  if (std::memcmp(b, kOleMagic, 8) == 0) {
    // Only the full eight-byte magic is classified further. A plain compound file, or one whose
    // sectors cannot be read, comes back as FILE_TYPE_OLE and so still counts as Flash.
    const FileTypeId kind = ClassifyOleDocument(b, n);
    if (kind == FILE_TYPE_DOC || kind == FILE_TYPE_XLS || kind == FILE_TYPE_PPT) return U;
  }
  return FILE_TYPE_FLA;
}

FileTypeId CheckGif(const uint8_t* b, int32_t n) {
  if (Short(b, n, 8)) return U;
  // Any two digits and a lower-case letter pass, which takes in both GIF87a and GIF89a.
  return At(b, 0, "GIF") && IsDigit(b[3]) && IsDigit(b[4]) && b[5] >= 'a' && b[5] <= 'z'
             ? FILE_TYPE_GIF
             : U;
}

// The info header sizes that writers use: OS/2 1.x (12), Windows 3 (40), with
// bit masks (52, 56), OS/2 2.x (64), the fourth and fifth versions (108, 124,
// ImageMagick's default).
namespace {
bool IsBmpInfoHeaderSize(uint32_t size) {
  switch (size) {
    case 12: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
  }
}
}  // namespace

FileTypeId CheckBmp(const uint8_t* b, int32_t n) {
  if (Short(b, n, 40)) return U;
  if (!At(b, 0, "BM") && !At(b, 0, "BA")) return U;
  return LoadLe16(b + 6) == 0 && LoadLe16(b + 8) == 0 && IsBmpInfoHeaderSize(LoadLe32(b + 14))
             ? FILE_TYPE_BMP
             : U;
}

FileTypeId CheckJpeg(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  // The name follows the four marker bytes and a two-byte length, hence offset 6. The marker and
  // the name must agree: JFIF with E0, Exif with E1.
  if (AtBytes(b, 0, {0xFF, 0xD8, 0xFF, 0xE0}) && At(b, 6, "JFIF")) return FILE_TYPE_JPEG;
  if (AtBytes(b, 0, {0xFF, 0xD8, 0xFF, 0xE1}) && At(b, 6, "Exif")) return FILE_TYPE_JPEG;
  return U;
}

FileTypeId CheckPng(const uint8_t* b, int32_t n) {
  if (Short(b, n, 8)) return U;
  return AtBytes(b, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) ? FILE_TYPE_PNG : U;
}

FileTypeId CheckPsd(const uint8_t* b, int32_t n) {
  if (Short(b, n, 40)) return U;
  return At(b, 0, "8BPS") ? FILE_TYPE_PSD : U;
}

FileTypeId CheckTiff(const uint8_t* b, int32_t n) {
  if (Short(b, n, 4)) return U;
  return AtBytes(b, 0, {0x4D, 0x4D, 0x00, 0x2A}) || AtBytes(b, 0, {0x49, 0x49, 0x2A, 0x00})
             ? FILE_TYPE_TIFF
             : U;
}

FileTypeId CheckIco(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  if (!AtBytes(b, 0, {0x00, 0x00, 0x01, 0x00})) return U;
  const uint32_t count = LoadLe16(b + 4);
  if (count == 0) return U;
  // A 6-byte header and 16 bytes per image. The whole directory must be in the buffer, so 512
  // bytes allow at most 31 images (6 + 496 = 502).
  const uint64_t directory_end = 6 + 16ULL * count;
  if (directory_end > static_cast<uint64_t>(n)) return U;
  uint64_t expected = directory_end;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = b + 6 + 16 * i;
    // The images must follow the directory without gaps, in entry order. With two images the
    // directory ends at 38; if the first is 1,000 bytes long, the second has to start at 1038. The
    // sum is 64-bit, so large sizes cannot wrap round to a match.
    if (e[3] != 0 || LoadLe32(e + 12) != expected) return U;
    expected += LoadLe32(e + 8);
  }
  return FILE_TYPE_ICO;
}

FileTypeId CheckOleDocument(const uint8_t* b, int32_t n) {
  if (Short(b, n, 8)) return U;
  if (std::memcmp(b, kOleMagic, 8) != 0) return U;
  return ClassifyOleDocument(b, n);
}

namespace {

// The UTF-16 name of a 128-byte directory entry starts with the literal, ASCII case ignored.
bool EntryNameIs(const uint8_t* entry, const char* literal) {
  // Stops at the end of the literal, so a longer name with the same beginning matches as well.
  for (size_t i = 0; literal[i]; ++i) {
    uint16_t u = LoadLe16(entry + 2 * i);
    if (u >= 'A' && u <= 'Z') u = static_cast<uint16_t>(u - 'A' + 'a');
    char c = literal[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The cast keeps a char above 127 from turning negative before the comparison.
    if (u != static_cast<uint8_t>(c)) return false;
  }
  return true;
}

}  // namespace

// Tries the cheapest evidence first: the sector after the header, then the class id of the root
// entry, then the stream names. When a read fails or nothing matches, the answer is FILE_TYPE_OLE
// and not unknown, since the callers here have already matched the magic.
FileTypeId ClassifyOleDocument(const uint8_t* b, int32_t n) {
  FileTypeLibraryState& st = LibraryState();
  const uint64_t s = st.CurrentSector;
  const int32_t bps = st.BytesPerSector;
  uint8_t sector[4096] = {};
  if (!ReadLibrarySectors(sector, 1, s + 1)) return FILE_TYPE_OLE;
  if (LoadLe16(sector) == 0xA5EC) return FILE_TYPE_DOC;
  if (LoadLe16(sector) == 0x0809 && LoadLe16(sector + 2) == 0x0010 &&
      LoadLe16(sector + 4) == 0x0600)
    return FILE_TYPE_XLS;
  if (!b || n < 52) return FILE_TYPE_OLE;
  // The header gives the first directory sector, counted from the sector after the header, hence
  // the s + 1: a value of 5 means sector s + 6.
  const uint32_t d = LoadLe32(b + 48);
  if (!ReadLibrarySectors(sector, 1, s + 1 + d)) return FILE_TYPE_OLE;
  static const uint8_t kWordClass[16] = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  static const uint8_t kExcelClass[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  static const uint8_t kExcel5Class[16] = {0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  static const uint8_t kPowerPointClass[16] = {0x10, 0x8D, 0x81, 0x64, 0x9B, 0x4F, 0xCF, 0x11,
                                               0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8};
  // The first entry of the directory is the root, and its class id lies 80 bytes in.
  const uint8_t* clsid = sector + 80;
  if (std::memcmp(clsid, kWordClass, 16) == 0) return FILE_TYPE_DOC;
  if (std::memcmp(clsid, kExcelClass, 16) == 0 || std::memcmp(clsid, kExcel5Class, 16) == 0)
    return FILE_TYPE_XLS;
  if (std::memcmp(clsid, kPowerPointClass, 16) == 0) return FILE_TYPE_PPT;
  // Looks only at the entries in the one sector read, four for 512 bytes.
  for (int32_t e = 0; e < bps / 128; ++e) {
    const uint8_t* entry = sector + 128 * e;
    if (EntryNameIs(entry, "WordDocument")) return FILE_TYPE_DOC;
    // Excel's stream is "Workbook"; "Wordbook" is kept as well.
    if (EntryNameIs(entry, "Wordbook") || EntryNameIs(entry, "Workbook")) return FILE_TYPE_XLS;
    if (EntryNameIs(entry, "PowerPoint Document")) return FILE_TYPE_PPT;
  }
  return FILE_TYPE_OLE;
}

FileTypeId ClassifyOoxmlPart(const uint8_t* name, size_t length) {
  if (!name) return U;
  // Only the name is folded to lower case, so the prefixes must be written in lower case. The
  // length tests below run first and keep this loop inside the name, which has no terminating
  // zero.
  auto starts = [&](const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
      uint8_t c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
      if (c != static_cast<uint8_t>(prefix[i])) return false;
    }
    return true;
  };
  if (length > 4 && starts("word")) return FILE_TYPE_DOCX;
  if (length > 3 && starts("ppt")) return FILE_TYPE_PPTX;
  if (length > 2 && starts("xl")) return FILE_TYPE_XLSX;
  return U;
}

FileTypeId ScanZipForOoxmlPart() {
  FileTypeLibraryState& st = LibraryState();
  const int32_t bps = st.BytesPerSector;
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return U;
  const size_t window = 4 * static_cast<size_t>(bps);
  // Four bytes in front of the window hold the tail of the previous one, so a signature split
  // between two reads is still found. They start as zeros, which match no signature.
  const size_t total = window + 4;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[total]);
  if (!buffer) return U;
  uint8_t* const buf = buffer.get();
  std::memset(buf, 0, 4);
  static const uint8_t kEnd[4] = {'P', 'K', 5, 6};
  static const uint8_t kLocal[4] = {'P', 'K', 3, 4};
  static const uint8_t kCentral[4] = {'P', 'K', 1, 2};
  // At most five windows of four sectors, 20 in all: 10 KiB with 512-byte sectors. A failed read
  // ends the search early.
  for (uint64_t k = 0; k <= 16; k += 4) {
    if (!ReadLibrarySectors(buf + 4, 4, st.CurrentSector + k)) break;
    const uint8_t* end_sig = FindBytes(buf, total, kEnd, 4);
    const uint8_t* const limit = buf + total;
    // A search runs until no further signature is found or one lies beyond the
    // end-of-central-directory record.
    auto search = [&](const uint8_t* sig, size_t name_offset) -> FileTypeId {
      const uint8_t* from = buf;
      while (from < limit) {
        const uint8_t* p = FindBytes(from, static_cast<size_t>(limit - from), sig, 4);
        if (!p || (end_sig && p > end_sig)) return U;
        // The signature is inside the window but its name is not, so there is nothing to classify.
        if (static_cast<size_t>(limit - p) <= name_offset) return U;
        const uint8_t* name = p + name_offset;
        // The length passed is what remains of the window, not the name's own length; it serves as
        // the read limit.
        const FileTypeId t = ClassifyOoxmlPart(name, static_cast<size_t>(limit - name));
        if (t != U) return t;
        from = p + 4;
      }
      return U;
    };
    // The names follow fixed headers of 30 bytes in a local entry and 46 in a central one. The
    // central directory is tried only if no local name decides.
    FileTypeId t = search(kLocal, 30);
    if (t == U) t = search(kCentral, 46);
    if (t != U) return t;
    std::memcpy(buf, buf + window, 4);
  }
  return U;
}

FileTypeId CheckOoxmlDocument(const uint8_t* b, int32_t n) {
  if (Short(b, n, 31)) return U;
  const bool local = At(b, 0, "PK\x03\x04");
  // 31 plus the 19 characters of the name is 50, so this comparison needs more than the minimum
  // tested above.
  const bool content_types = n >= 50 && At(b, 31, "[Content_Types].xml");
  if (!local && !content_types) return U;
  return ScanZipForOoxmlPart();
}

FileTypeId CheckPdf(const uint8_t* b, int32_t n) {
  if (Short(b, n, 5)) return U;
  return At(b, 0, "%PDF-") ? FILE_TYPE_PDF : U;
}

FileTypeId CheckGzip(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  if (!AtBytes(b, 0, {0x1F, 0x8B, 0x08})) return U;
  if (b[3] != 0 && b[3] != 8) return U;
  // Extra flags: 2 for the slowest and 4 for the fastest level, and 0 for every
  // other level, which is what gzip writes by default.
  if (b[8] != 0 && b[8] != 2 && b[8] != 4) return U;
  // The operating system byte: the assigned codes 0 to 13, or 255 for unknown.
  return b[9] <= 13 || b[9] == 0xFF ? FILE_TYPE_GZIP : U;
}

FileTypeId Check7z(const uint8_t* b, int32_t n) {
  if (Short(b, n, 5)) return U;
  return AtBytes(b, 0, {0x37, 0x7A, 0xBC, 0xAF, 0x27}) ? FILE_TYPE_7Z : U;
}

FileTypeId CheckZip(const uint8_t* b, int32_t n) {
  if (Short(b, n, 48)) return U;
  // Accepts any zip with a local header at its start, Office documents included.
  return At(b, 0, "PK\x03\x04") ? FILE_TYPE_ZIP : U;
}

FileTypeId CheckRar(const uint8_t* b, int32_t n) {
  if (Short(b, n, 7)) return U;
  return AtBytes(b, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}) ? FILE_TYPE_RAR : U;
}

FileTypeId CheckCab(const uint8_t* b, int32_t n) {
  if (Short(b, n, 36)) return U;
  return At(b, 0, "MSCF") ? FILE_TYPE_CAB : U;
}

FileTypeId CheckPeImage(const uint8_t* b, int32_t n) {
  if (Short(b, n, 512)) return U;
  if (!At(b, 0, "MZ")) return U;
  const uint32_t e = LoadLe32(b + 60);
  // The last field read below is the two bytes at e + 22, so 488 is the largest offset that stays
  // within 512 (488 + 24). Images with a later header are not recognised.
  if (e > 488) return U;
  if (!AtBytes(b, e, {'P', 'E', 0, 0})) return U;
  const uint16_t characteristics = LoadLe16(b + e + 22);
  if (!(characteristics & 0x0002)) return U;
  // Tested before the DLL bit, so an image with both bits set is reported as SYS.
  if (characteristics & 0x1000) return FILE_TYPE_SYS;
  if (characteristics & 0x2000) return FILE_TYPE_DLL;
  return FILE_TYPE_EXE;
}

FileTypeId CheckGho(const uint8_t* b, int32_t n) {
  if (Short(b, n, 4)) return U;
  return AtBytes(b, 0, {0xFE, 0xEF, 0x00, 0x00}) ? FILE_TYPE_GHO : U;
}

FileTypeId CheckSqlite(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  // The text has 15 characters; the sixteenth byte compared is the terminating zero, which belongs
  // to the signature.
  return std::memcmp(b, "SQLite format 3", 16) == 0 ? FILE_TYPE_SQLITE : U;
}

FileTypeId CheckDbx(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  return AtBytes(b, 0, {0xCF, 0xAD, 0x12, 0xFE}) ? FILE_TYPE_DBX : U;
}

FileTypeId CheckPst(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  return At(b, 0, "!BDN") && At(b, 8, "SM") ? FILE_TYPE_PST : U;
}

FileTypeId CheckTtf(const uint8_t* b, int32_t n) {
  if (Short(b, n, 16)) return U;
  if (!AtBytes(b, 0, {0x00, 0x01, 0x00, 0x00})) return U;
  // The count is stored big-endian. The three fields after it are only tested against zero, so
  // their byte order does not matter.
  const uint32_t tables = LoadBe16(b + 4);
  if (tables == 0) return U;
  if (LoadLe16(b + 6) == 0 || LoadLe16(b + 8) == 0 || LoadLe16(b + 10) == 0) return U;
  // The directory is 12 + 16 bytes per table, and four more are needed for the comparison below.
  // Ten tables end at 172, and the bytes 172 to 175 must hold the version number that opens the
  // first table.
  const uint64_t directory_end = 16 + 16ULL * tables;
  if (directory_end > static_cast<uint64_t>(n)) return U;
  return AtBytes(b, 12 + 16 * tables, {0x00, 0x01, 0x00, 0x00}) ? FILE_TYPE_TTF : U;
}

}  // namespace halvo

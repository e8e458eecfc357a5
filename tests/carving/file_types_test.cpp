// The file-type rule table against real files made by ImageMagick, ffmpeg, sox,
// gzip, zip, sqlite3 and ghostscript, and against small hand-made headers for
// the formats no package here writes.
#include "carving/file_types.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "carving/file_type_checks.h"
#include "carving/file_type_state.h"
#include "platform/win_errors.h"
#include "tests/support/media_files.h"
#include "tests/support/process_io.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::kConvert;
using test::kFfmpeg;
using test::kFfmpegAudio;
using test::kFfmpegVideo;
using test::MakeMedia;
using test::PadToImage;
using test::ReadFileAt;
using test::ReadFileHead;
using test::ReadSyscalls;
using test::TempDir;

// Buffers, readers and image offsets in these tests all count in sectors of this many bytes.
constexpr int32_t kSector = 512;

// Detection as the length finders run it: inside an identification, with the
// engine's reader and the current sector set.
FileTypeId DetectAt(const std::vector<uint8_t>& sector, CSectorReader* reader, uint64_t at) {
  // Held until the function returns, so no other thread that takes this lock can change the state
  // between setting it and detecting.
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  FileTypeLibraryState& st = LibraryState();
  // A copy, not a reference, so it still holds the earlier reader after the fields below are
  // overwritten.
  const FileTypeLibraryState saved = st;
  st.Reader = reader;
  st.BytesPerSector = kSector;
  st.FirstSector = at;
  st.CurrentSector = at;
  const FileTypeId t = DetectFileType(sector.data(), static_cast<int32_t>(sector.size()));
  // The state must not keep pointing at the caller's reader, which may be destroyed before the
  // next call. The stream flags are not touched here, so a flag set by an earlier identification
  // is still in force for the next detection.
  st.Reader = saved.Reader;
  return t;
}

// The detection walk runs only the rows that a sector's first bytes allow; it
// must name what a walk over every row names. Compared on each seed sector and on
// variants of it (bytes changed, the seed cut short over random data, only its
// inner fields kept, its first byte changed), at full and short lengths and with
// both stream flags, all laid out as one medium so that the checks that read on
// see real sectors.
void ExpectChosenRowsMatchEveryRow(const std::vector<std::vector<uint8_t>>& seeds,
                                   uint32_t seed, size_t min_types) {
  // The fixed seed gives the same variants on each run, so a sector number in a failure message
  // can be reproduced.
  std::mt19937 rng(seed);
  auto random_sector = [&] {
    std::vector<uint8_t> b(kSector);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
  };
  std::vector<std::vector<uint8_t>> sectors;
  for (const std::vector<uint8_t>& s0 : seeds) {
    std::vector<uint8_t> s = s0;
    // Longer seeds are cut to their first sector and shorter ones filled with zeros. Of a compound
    // file only the header is left, without its stream and directory.
    s.resize(kSector, 0);
    sectors.push_back(s);
    // Six variants of each of the four kinds follow the seed itself, so a seed takes up 25
    // consecutive sectors.
    for (int v = 0; v < 24; ++v) {
      std::vector<uint8_t> b;
      switch (v % 4) {
        case 0:  // a few bytes of the header changed
          b = s;
          // One to three writes, each within the first 64 bytes. A position can be drawn twice and
          // a value can equal the old one, so fewer bytes may really change.
          for (uint32_t k = 1 + rng() % 3; k > 0; --k) b[rng() % 64] = static_cast<uint8_t>(rng());
          break;
        case 1: {  // the header's start over random data
          static const size_t kCuts[] = {4, 8, 12, 16, 32, 48, 64};
          // The modulus must equal the number of entries in kCuts, as it does in the next case for
          // kAt.
          const size_t cut = kCuts[rng() % 7];
          b = random_sector();
          std::copy_n(s.begin(), cut, b.begin());
          break;
        }
        case 2: {  // only a field further in, at its own offset
          static const size_t kAt[] = {4, 8, 31};
          const size_t at = kAt[rng() % 3];
          // The background is random or zero with equal chance, so the kept field is seen both
          // among noise and alone.
          b = rng() % 2 ? random_sector() : std::vector<uint8_t>(kSector, 0);
          // Copies 4 to 27 bytes. The furthest byte touched is 31 + 27 - 1 = 57, well inside the
          // sector.
          std::copy_n(s.begin() + at, 4 + rng() % 24, b.begin() + at);
          break;
        }
        default:  // another first byte
          b = s;
          // With the first byte replaced, the choice of rows by first bytes can go a different way
          // while the rest of the header stays intact.
          b[0] = static_cast<uint8_t>(rng());
      }
      sectors.push_back(b);
    }
  }
  TempDir dir;
  std::string medium;
  // Appended in order, so index i in the vector is also the sector number on the medium. The loop
  // below relies on this when it sets the current sector.
  for (const auto& b : sectors) medium.append(b.begin(), b.end());
  test::WriteFile(dir / "variants", medium);
  CSectorReader reader;
  ASSERT_EQ(reader.OpenImageFile(dir / "variants"), 0);

  // Taken once for the whole comparison, because the fields set below must stay as they are across
  // both walks.
  std::lock_guard<std::recursive_mutex> hold(FileTypeLibraryLock());
  FileTypeLibraryState& st = LibraryState();
  const FileTypeLibraryState saved = st;
  st.Reader = &reader;
  st.BytesPerSector = kSector;
  // Collects the results of the full walk. FILE_TYPE_UNKNOWN goes in as well and counts as one
  // entry towards min_types.
  std::set<FileTypeId> named;
  int compared = 0;
  for (size_t i = 0; i < sectors.size(); ++i) {
    // The second length is 0 to 63, drawn once per sector. The buffer behind it still holds 512
    // bytes, so it is the length argument alone that tells a check to stop.
    const int32_t lengths[] = {kSector, static_cast<int32_t>(rng() % 64)};
    // Bit 0 turns on the transport-stream flag and bit 1 the clip-measuring flag. With two lengths
    // this makes eight comparisons per sector.
    for (int flags = 0; flags < 4; ++flags) {
      for (int32_t n : lengths) {
        st.FirstSector = st.CurrentSector = i;
        st.TsContinuation = flags & 1;
        st.MtsMeasuring = flags & 2;
        // Both walks get the same bytes, length and state, so a difference can only come from
        // which rows were run.
        const FileTypeId chosen = DetectUnderLock(sectors[i].data(), n);
        const FileTypeId every = DetectByFullWalk(sectors[i].data(), n);
        ++compared;
        named.insert(every);
        if (chosen != every) {
          // Dividing by 25 gives the seed's index. Sector 60, for example, belongs to seed 2 at
          // position 10; position 0 is the seed itself, so this is v = 9, a header start over
          // random data.
          ADD_FAILURE() << "sector " << i << " (seed " << i / 25 << ") of length " << n
                        << ", flags " << flags << ": chosen rows name " << chosen
                        << ", every row names " << every;
          // The first difference ends the comparison. The state has to be restored before
          // returning, since it points at the local reader.
          st = saved;
          return;
        }
      }
    }
  }
  // The reader is local to this function and must leave the state before it is destroyed. The two
  // flags go back as well, so the last combination tried does not affect later detections.
  st.Reader = saved.Reader;
  st.MtsMeasuring = saved.MtsMeasuring;
  st.TsContinuation = saved.TsContinuation;
  // A null buffer is named unknown even when the length claims a full sector.
  EXPECT_EQ(DetectUnderLock(nullptr, kSector), FILE_TYPE_UNKNOWN);
  // The variants reach many types, so the comparison covers many rows.
  EXPECT_GE(named.size(), min_types) << compared << " compared";
}

// Returns 1 when the extension's rule accepts the sector and 0 when it refuses. Without a reader
// the check has nothing but the given bytes to go by.
int Verify(const std::vector<uint8_t>& sector, const char* ext, CSectorReader* reader = nullptr,
           uint64_t at = 0) {
  return VerifyFileType(sector.data(), static_cast<int32_t>(sector.size()), ext, reader, kSector,
                        at);
}

// One real file to make, with what detection and verification must say about it.
struct Media {
  const char* name;
  // Run to make the file; {out} marks where the path of the output goes.
  std::string command;
  const char* ext;       // the extension to verify with; its rule's type is `type`
  FileTypeId type;       // FILE_TYPE_UNKNOWN: no rule names this format
  bool needs_reader;     // the check reads sectors beyond the first
};

std::vector<Media> RealMedia() {
  const std::string ff = std::string(kFfmpeg) + " ";
  const std::string v = ff + kFfmpegVideo + " ";
  const std::string a = ff + kFfmpegAudio + " ";
  const std::string av = ff + kFfmpegVideo + " " + kFfmpegAudio + " -shortest ";
  const std::string im = std::string(kConvert) + " -size 64x48 gradient:red-blue ";
  return {
      {"x.bmp", im + "BMP3:{out}", "bmp", FILE_TYPE_BMP, false},
      {"x.dib", im + "BMP3:{out}", "dib", FILE_TYPE_BMP, false},
      {"v5.bmp", im + "{out}", "bmp", FILE_TYPE_BMP, false},  // a 124-byte info header
      {"os2.bmp", im + "BMP2:{out}", "bmp", FILE_TYPE_BMP, false},  // 12 bytes
      {"x.gif", im + "{out}", "gif", FILE_TYPE_GIF, false},
      {"x.jpg", im + "{out}", "jpg", FILE_TYPE_JPEG, false},
      {"x.jpeg", im + "{out}", "jpeg", FILE_TYPE_JPEG, false},
      {"x.png", im + "{out}", "png", FILE_TYPE_PNG, false},
      {"x.tif", im + "{out}", "tif", FILE_TYPE_TIFF, false},
      {"x.tiff", im + "-endian MSB {out}", "tiff", FILE_TYPE_TIFF, false},
      {"x.psd", im + "{out}", "psd", FILE_TYPE_PSD, false},
      {"x.ico", std::string(kConvert) + " -size 32x32 gradient:red-blue {out}", "ico",
       FILE_TYPE_ICO, false},
      {"x.pcx", im + "{out}", "pcx", FILE_TYPE_UNKNOWN, false},
      {"x.tga", im + "{out}", "tga", FILE_TYPE_UNKNOWN, false},
      {"x.mpg", v + "-f mpeg {out}", "mpg", FILE_TYPE_MPEG, false},
      {"x.mpeg", v + "-f mpeg {out}", "mpeg", FILE_TYPE_MPEG, false},
      {"x.vob", v + "-f vob {out}", "vob", FILE_TYPE_MPEG, false},
      {"x.m1v", v + "-c:v mpeg1video -f mpeg1video {out}", "mpg", FILE_TYPE_MPEG, false},
      {"x.mp4", v + "{out}", "mp4", FILE_TYPE_MP4, false},
      {"x.mov", v + "{out}", "mov", FILE_TYPE_MOV, false},
      {"x.3gp", av + "-c:v mpeg4 -c:a aac -ar 16000 -ac 1 {out}", "3gp", FILE_TYPE_3GP, false},
      {"x.mkv", v + "{out}", "mkv", FILE_TYPE_MKV, false},
      {"x.avi", v + "{out}", "avi", FILE_TYPE_AVI, false},
      {"x.flv", v + "{out}", "flv", FILE_TYPE_FLV, false},
      {"x.swf", v + "{out}", "swf", FILE_TYPE_SWF, false},  // FWS version 6
      {"x.wmv", v + "{out}", "wmv", FILE_TYPE_ASF, false},
      {"x.asf", v + "{out}", "asf", FILE_TYPE_ASF, false},
      {"x.rm", v + "{out}", "rm", FILE_TYPE_REALMEDIA, false},
      {"x.rmvb", v + "-f rm {out}", "rmvb", FILE_TYPE_REALMEDIA, false},
      {"x.mxf", av + "-c:v mpeg2video -c:a pcm_s16le -ar 48000 {out}", "mxf", FILE_TYPE_MXF,
       false},
      {"x.ts", v + "-f mpegts {out}", "ts", FILE_TYPE_TS, true},
      {"x.mp3", a + "{out}", "mp3", FILE_TYPE_MP3, false},
      {"x.wav", a + "{out}", "wav", FILE_TYPE_WAV, false},
      {"x.wma", a + "{out}", "wma", FILE_TYPE_ASF, false},
      {"x.mp2",
       a + "-ac 2 -ar 48000 -c:a libtwolame -b:a 384k -mode stereo -original 0 {out}", "mp2",
       FILE_TYPE_MP2, false},
      {"x.m4a", a + "{out}", "m4a", FILE_TYPE_UNKNOWN, false},
      {"x.ogg", a + "{out}", "ogg", FILE_TYPE_UNKNOWN, false},
      {"s.wav", "sox -n -r 8000 -c 1 {out} synth 1 sine 440", "wav", FILE_TYPE_WAV, false},
      {"s.aiff", "sox -n -r 8000 -c 1 {out} synth 1 sine 440", "aiff", FILE_TYPE_UNKNOWN, false},
      {"s.au", "sox -n -r 8000 -c 1 {out} synth 1 sine 440", "au", FILE_TYPE_UNKNOWN, false},
      {"s.amr", "sox -n -r 8000 -c 1 -t amr-nb {out} synth 1 sine 440", "amr", FILE_TYPE_UNKNOWN,
       false},
      {"x.gz", "seq 1 5000 > seq.txt && gzip -c seq.txt > {out}", "gz", FILE_TYPE_GZIP, false},
      {"x.gzip", "seq 1 5000 > seq.txt && gzip -9 -c seq.txt > {out}", "gzip", FILE_TYPE_GZIP,
       false},
      {"x.zip", "seq 1 5000 > seq.txt && zip -q -X {out} seq.txt", "zip", FILE_TYPE_ZIP, true},
      {"x.docx", "mkdir -p d/_rels d/word && echo '<T/>' > 'd/[Content_Types].xml' && "
                 "echo '<R/>' > d/_rels/.rels && seq 1 400 > d/word/document.xml && cd d && "
                 "zip -q -X -nw {out} '[Content_Types].xml' _rels/.rels word/document.xml",
       "docx", FILE_TYPE_DOCX, true},
      {"x.xlsx", "mkdir -p x/_rels x/xl && echo '<T/>' > 'x/[Content_Types].xml' && "
                 "echo '<R/>' > x/_rels/.rels && seq 1 400 > x/xl/workbook.xml && cd x && "
                 "zip -q -X -nw {out} '[Content_Types].xml' _rels/.rels xl/workbook.xml",
       "xlsx", FILE_TYPE_XLSX, true},
      {"x.pptx", "mkdir -p p/_rels p/ppt && echo '<T/>' > 'p/[Content_Types].xml' && "
                 "echo '<R/>' > p/_rels/.rels && seq 1 400 > p/ppt/presentation.xml && cd p && "
                 "zip -q -X -nw {out} '[Content_Types].xml' _rels/.rels ppt/presentation.xml",
       "pptx", FILE_TYPE_PPTX, true},
      {"x.db", "sqlite3 {out} 'create table t(a); insert into t values (1);'", "db",
       FILE_TYPE_SQLITE, false},
      {"x.pdf", "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile={out} -c showpage", "pdf",
       FILE_TYPE_PDF, false},
  };
}

// All files are made before any is checked, since the refusal loop pairs each file with a later
// one in the list.
TEST(FileTypeMediaTest, RealFilesAreNamedAndVerified) {
  TempDir dir;
  // Keeps the first sector together with an open reader on the padded image, so the later loops
  // can go back to any file without opening it again.
  struct Made {
    Media media;
    std::vector<uint8_t> head;
    std::unique_ptr<CSectorReader> reader;
  };
  std::vector<Made> made;
  for (const Media& m : RealMedia()) {
    const std::string path = MakeMedia(dir, m.name, m.command);
    // A file that could not be made is left out, and the remaining formats are still tested.
    if (path.empty()) continue;
    auto reader = std::make_unique<CSectorReader>();
    // On a disk more sectors follow a short file; the padded copy stands for that.
    ASSERT_EQ(reader->OpenImageFile(PadToImage(path, 64 * 1024)), 0) << m.name;
    // The head comes from the file itself, while the reader works on the padded copy.
    made.push_back({m, ReadFileHead(path, kSector), std::move(reader)});
  }
  for (Made& f : made) {
    const Media& m = f.media;
    EXPECT_EQ(DetectAt(f.head, f.reader.get(), 0), m.type) << m.name;
    // Where the first sector is enough, detection without a medium must give the same name as with
    // one.
    if (!m.needs_reader) {
      EXPECT_EQ(DetectFileType(f.head.data(), kSector), m.type) << m.name;
    }
    // Holds for the formats of unknown type too: an extension without a rule has nothing to fail.
    EXPECT_EQ(Verify(f.head, m.ext, f.reader.get()), 1) << m.name;
    EXPECT_EQ(GetFileTypeByExtension(m.ext), m.type) << m.name;
  }
  // Each file's first sector is refused by the rule of another type.
  for (size_t i = 0; i < made.size(); ++i) {
    // Starts at the next file and wraps round, stopping at the first one of a different known
    // type. Each file is thus tried against one foreign rule. With all files made, x.bmp skips
    // x.dib, which has the same type, and is verified as gif.
    for (size_t k = 1; k < made.size(); ++k) {
      const Made& other = made[(i + k) % made.size()];
      // An unknown type has no rule, so verification would return 1 and prove nothing.
      if (other.media.type == FILE_TYPE_UNKNOWN || other.media.type == made[i].media.type)
        continue;
      // An OOXML package is also a ZIP archive.
      if (other.media.type == FILE_TYPE_ZIP && made[i].media.needs_reader &&
          made[i].media.type != FILE_TYPE_TS)
        continue;
      EXPECT_EQ(Verify(made[i].head, other.media.ext, made[i].reader.get()), 0)
          << made[i].media.name << " verified as " << other.media.ext;
      break;
    }
  }
  std::vector<std::vector<uint8_t>> seeds;
  for (const Made& f : made) seeds.push_back(f.head);
  // The seeds stand for 29 named types. The floor is lower because only first sectors are laid on
  // the medium, so a check that reads on finds a variant where the rest of the file would be.
  ExpectChosenRowsMatchEveryRow(seeds, 1, 25);
  // Without a reader a ZIP package can only be told as a ZIP, and a stream not at all.
  for (Made& f : made) {
    // The package's first sector looks like that of any ZIP archive; the part names that tell them
    // apart have to be looked up through a reader.
    if (f.media.type == FILE_TYPE_DOCX) {
      EXPECT_EQ(DetectFileType(f.head.data(), kSector), FILE_TYPE_ZIP);
    }
    if (f.media.type == FILE_TYPE_TS) {
      EXPECT_EQ(DetectFileType(f.head.data(), kSector), FILE_TYPE_UNKNOWN);
    }
  }
}

// ---- Hand-made headers ----------------------------------------------------------

std::vector<uint8_t> Bytes(std::initializer_list<int> prefix, size_t size = kSector) {
  // The values are given as int so that characters and numbers can be mixed, and each is cut to a
  // byte. The prefix must not be longer than the size, as the loop does not check.
  std::vector<uint8_t> b(size, 0);
  size_t i = 0;
  for (int v : prefix) b[i++] = static_cast<uint8_t>(v);
  return b;
}

// Copies the text without its terminating zero. The text must fit behind the offset; the buffer
// does not grow.
void PutText(std::vector<uint8_t>& b, size_t at, const char* text) {
  std::memcpy(b.data() + at, text, std::strlen(text));
}

// Builds the parts of a PE file that fit in one sector: the DOS mark, the offset of the PE header
// at byte 60, and in that header the signature and the characteristics.
std::vector<uint8_t> PeImage(uint16_t characteristics, uint32_t header_offset = 0x80) {
  std::vector<uint8_t> b = Bytes({'M', 'Z'});
  // The offset is stored low byte first. 489 is 0x1E9, so byte 60 becomes 0xE9 and byte 61 becomes
  // 0x01; the two higher bytes stay zero.
  b[60] = static_cast<uint8_t>(header_offset);
  b[61] = static_cast<uint8_t>(header_offset >> 8);
  // The signature and file header take 4 + 20 = 24 bytes. 488 is the last offset that fits (488 +
  // 24 = 512); at 489 nothing is written there and the sector holds only the pointer.
  if (header_offset + 24 <= b.size()) {
    // The two zero bytes that complete the signature are already in the buffer.
    PutText(b, header_offset, "PE");
    // The characteristics are the last two bytes of the file header: 4 for the signature plus 18
    // gives 22. In them 0x0002 marks an executable image, 0x1000 a system file and 0x2000 a DLL.
    b[header_offset + 22] = static_cast<uint8_t>(characteristics);
    b[header_offset + 23] = static_cast<uint8_t>(characteristics >> 8);
  }
  return b;
}

TEST(FileTypeHeaderTest, FormatsWithoutAPackagedWriter) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sector;
    const char* ext;
    FileTypeId type;
  };
  // The header chunk is 8 bytes plus the 6 its length field states, so the first track chunk must
  // start at byte 14.
  std::vector<uint8_t> midi = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
  PutText(midi, 14, "MTrk");
  // A clip packet is a 4-byte prefix followed by a 188-byte transport-stream packet, which is why
  // the sync byte 0x47 is at offset 4. The prefix is zero here, as at the start of a clip.
  std::vector<uint8_t> mts = Bytes({0, 0, 0, 0, 0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x11,
                                    0x00, 0x00, 0xC1, 0x00});
  std::vector<uint8_t> exif = Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00});
  PutText(exif, 6, "Exif");
  std::vector<uint8_t> pst = Bytes({'!', 'B', 'D', 'N'});
  PutText(pst, 8, "SM");
  // The search fields have to agree with the count of 3 tables: the largest power of two within it
  // is 2, so 2 x 16 = 32, its logarithm is 1, and 3 x 16 - 32 = 16. The table entries are 16 bytes
  // each from byte 12, at 12, 28 and 44, and end at byte 60.
  std::vector<uint8_t> ttf = Bytes({0, 1, 0, 0, 0, 3, 0, 32, 0, 1, 0, 16});
  PutText(ttf, 12, "head"), PutText(ttf, 28, "hhea"), PutText(ttf, 44, "maxp");
  ttf[60] = 0, ttf[61] = 1, ttf[62] = 0, ttf[63] = 0;  // head table version 1.0
  // The format's mark is 16 bytes with its closing zero, which the empty buffer already supplies.
  std::vector<uint8_t> sqlite = Bytes({});
  PutText(sqlite, 0, "SQLite format 3");
  std::vector<uint8_t> gif_upper = Bytes({});
  PutText(gif_upper, 0, "GIF89A");
  std::vector<uint8_t> mov_moov = Bytes({});
  PutText(mov_moov, 0, "moov");
  std::vector<uint8_t> cws = Bytes({'C', 'W', 'S', 10});
  // Differs from the accepted header above in the version byte alone, so nothing else can be the
  // cause of its refusal.
  std::vector<uint8_t> cws5 = Bytes({'C', 'W', 'S', 5});
  const Case cases[] = {
      {"MIDI", midi, "mid", FILE_TYPE_MIDI},
      {"Monkey's Audio", Bytes({'M', 'A', 'C', ' '}), "ape", FILE_TYPE_APE},
      {"MMF", Bytes({'M', 'M', 'M', 'D'}), "mmf", FILE_TYPE_MMF},
      {"AVCHD clip start", mts, "mts", FILE_TYPE_MTS},
      {"JPEG with Exif", exif, "jpg", FILE_TYPE_JPEG},
      {"compressed SWF", cws, "swf", FILE_TYPE_SWF},
      {"QuickTime moov first", mov_moov, "mov", FILE_TYPE_MOV},
      {"7-Zip", Bytes({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}), "7z", FILE_TYPE_7Z},
      {"RAR", Bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}), "rar", FILE_TYPE_RAR},
      {"cabinet", Bytes({'M', 'S', 'C', 'F'}), "cab", FILE_TYPE_CAB},
      {"executable", PeImage(0x0102), "exe", FILE_TYPE_EXE},
      {"DLL", PeImage(0x2102), "dll", FILE_TYPE_DLL},
      {"driver", PeImage(0x1102), "sys", FILE_TYPE_SYS},
      {"Ghost image", Bytes({0xFE, 0xEF, 0x00, 0x00}), "gho", FILE_TYPE_GHO},
      {"SQLite", sqlite, "db", FILE_TYPE_SQLITE},
      {"Outlook Express", Bytes({0xCF, 0xAD, 0x12, 0xFE}), "dbx", FILE_TYPE_DBX},
      {"Outlook store", pst, "pst", FILE_TYPE_PST},
      {"TrueType", ttf, "ttf", FILE_TYPE_TTF},
  };
  // No reader is passed to either call, so for these types the first sector must be enough to name
  // and to verify.
  for (const Case& c : cases) {
    EXPECT_EQ(DetectFileType(c.sector.data(), kSector), c.type) << c.what;
    EXPECT_EQ(Verify(c.sector, c.ext), 1) << c.what;
  }
  struct Refused {
    const char* what;
    std::vector<uint8_t> sector;
    const char* ext;
  };
  // Near misses, each one step from an accepted header. A refusal is by extension: the sector of
  // PeImage(0x2102) fails as exe here but passes as dll above. 0x0100 lacks the 0x0002 bit of an
  // executable image.
  const Refused refused[] = {
      {"GIF89A (upper-case version letter)", gif_upper, "gif"},
      {"PE header offset 489", PeImage(0x0102, 489), "exe"},
      {"PE that is not an executable image", PeImage(0x0100), "exe"},
      {"DLL verified as exe", PeImage(0x2102), "exe"},
      {"compressed SWF version 5", cws5, "swf"},
      {"gzip with a header CRC flag", Bytes({0x1F, 0x8B, 0x08, 0x02}), "gz"},
  };
  for (const Refused& r : refused) EXPECT_EQ(Verify(r.sector, r.ext), 0) << r.what;
  // The refused sectors serve as seeds too, so the two walks are also compared on headers that a
  // rule comes close to accepting.
  std::vector<std::vector<uint8_t>> seeds;
  for (const Case& c : cases) seeds.push_back(c.sector);
  for (const Refused& r : refused) seeds.push_back(r.sector);
  ExpectChosenRowsMatchEveryRow(seeds, 2, 15);
}

TEST(FileTypeHeaderTest, BitmapInfoHeaderSizes) {
  // The sizes writers use: OS/2 1.x (12), Windows 3 (40), with bit masks (52, 56),
  // OS/2 2.x (64), the fourth and fifth versions (108, 124).
  for (int size = 0; size < 256; ++size) {
    std::vector<uint8_t> b = Bytes({'B', 'M', 0x36, 0x10});
    b[14] = static_cast<uint8_t>(size);
    const bool known = size == 12 || size == 40 || size == 52 || size == 56 || size == 64 ||
                       size == 108 || size == 124;
    EXPECT_EQ(Verify(b, "bmp"), known ? 1 : 0) << size;
    EXPECT_EQ(DetectFileType(b.data(), kSector), known ? FILE_TYPE_BMP : FILE_TYPE_UNKNOWN) << size;
    b[15] = 1;  // 256 more
    EXPECT_EQ(Verify(b, "bmp"), 0) << size + 256;
  }
}

TEST(FileTypeHeaderTest, ExtensionsAndTable) {
  const std::vector<uint8_t> png = Bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  EXPECT_EQ(Verify(png, "txt"), 1) << "no rule";
  EXPECT_EQ(Verify(png, ""), 1);
  EXPECT_EQ(Verify(png, "PNG"), 1) << "capitals";
  // Refusal shows that the mixed-case name found the jpg rule. Had it not been found, the result
  // would have been 1, as for an extension without a rule.
  EXPECT_EQ(Verify(png, "Jpg"), 0);
  // A result of 0 means that the table has a rule for this extension and that the rule turned the
  // PNG down.
  EXPECT_EQ(Verify(png, "mso07"), 0);
  EXPECT_EQ(GetFileTypeByExtension("XLSX"), FILE_TYPE_XLSX);
  // The whole extension has to match: neither a part of one nor one with a letter added finds a
  // rule.
  EXPECT_EQ(GetFileTypeByExtension("pn"), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetFileTypeByExtension("pngx"), FILE_TYPE_UNKNOWN);

  // The table ends with a row whose extension is null. The loop counts up to it, and the count
  // must agree with the constant that other code may use as a bound.
  const FileTypeRule* t = FileTypeTable();
  int rows = 0;
  while (t[rows].Extension) ++rows;
  EXPECT_EQ(rows, kFileTypeRuleCount);
  EXPECT_EQ(t[rows].TypeId, FILE_TYPE_UNKNOWN);
  EXPECT_EQ(t[rows].Check, nullptr);
  // One extension can own several rows, as xlsx does at 56 and 59. These positions pin the order
  // of the table, so inserting or moving rows before them fails here.
  EXPECT_STREQ(t[56].Extension, "xlsx");
  EXPECT_STREQ(t[59].Extension, "xlsx");
  EXPECT_STREQ(t[24].Extension, "fla");
  // Where several extensions share a type, one is chosen to stand for it: rmvb rather than rm, wmv
  // rather than asf or wma, tif rather than tiff. Carved files get their names from this choice,
  // as in 7.rmvb further down.
  EXPECT_STREQ(FileTypeExtension(FILE_TYPE_REALMEDIA), "rmvb");
  EXPECT_STREQ(FileTypeExtension(FILE_TYPE_ASF), "wmv");
  EXPECT_STREQ(FileTypeExtension(FILE_TYPE_TIFF), "tif");
  EXPECT_EQ(FileTypeExtension(FILE_TYPE_UNKNOWN), nullptr);
  // Every check refuses a null buffer and a buffer too short for it.
  const std::vector<uint8_t> zero(kSector, 0);
  for (const FileTypeRule* r = t; r->Extension; ++r) {
    // The length claims a full sector, so a check has to look at the pointer itself.
    EXPECT_EQ(r->Check(nullptr, kSector), FILE_TYPE_UNKNOWN) << r->Extension;
    // A negative length must count as too short and not turn into a huge unsigned one.
    EXPECT_EQ(r->Check(zero.data(), -1), FILE_TYPE_UNKNOWN) << r->Extension;
    EXPECT_EQ(r->Check(zero.data(), 0), FILE_TYPE_UNKNOWN) << r->Extension;
    // The bytes are the true start of a PNG, so it is the length of 3 that makes even the matching
    // check refuse.
    EXPECT_EQ(r->Check(png.data(), 3), FILE_TYPE_UNKNOWN) << r->Extension;
  }
  EXPECT_EQ(DetectFileType(zero.data(), kSector), FILE_TYPE_UNKNOWN);
}

TEST(FileTypeHeaderTest, FindBytes) {
  const uint8_t hay[] = {1, 2, 3, 1, 2, 4};
  const uint8_t p[] = {1, 2, 4};
  // The first two bytes also match at position 0 and the third does not, so the search has to go
  // on from there to find the pattern at 3.
  EXPECT_EQ(FindBytes(hay, 6, p, 3), hay + 3);
  EXPECT_EQ(FindBytes(hay, 5, p, 3), nullptr) << "only within the length";
  // An empty pattern is not found anywhere, rather than at the start.
  EXPECT_EQ(FindBytes(hay, 6, p, 0), nullptr);
  EXPECT_EQ(FindBytes(hay, 2, p, 3), nullptr);
  EXPECT_EQ(FindBytes(nullptr, 6, p, 3), nullptr);
  EXPECT_EQ(FindBytes(hay, 6, nullptr, 3), nullptr);
  // The match may end on the very last byte: position 5 with length 1 is the end of the 6 bytes.
  EXPECT_EQ(FindBytes(hay, 6, hay + 5, 1), hay + 5);
}

// ---- Compound files -------------------------------------------------------------

// A compound file in 512-byte sectors whose first stream sector starts with
// `stream_start` and whose directory (its sector 1) holds the root entry with
// `root_class` and entries with the given names.
std::vector<uint8_t> CompoundFile(std::initializer_list<int> stream_start,
                                  std::vector<uint8_t> root_class,
                                  std::initializer_list<const char*> names) {
  // Eight sectors: the header, the first stream sector, the directory, and five of zeros.
  std::vector<uint8_t> f(8 * kSector, 0);
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(f.data(), magic, 8);
  // Sector numbers inside a compound file do not count the header, so file sector n lies at byte
  // (n + 1) x 512. Directory sector 1 is therefore at byte 1024.
  f[48] = 1;  // the directory starts at the file's sector 1 + 1
  size_t i = kSector;
  for (int v : stream_start) f[i++] = static_cast<uint8_t>(v);
  uint8_t* dir = f.data() + 2 * kSector;
  // Names are stored in two-byte characters, low byte first. For plain letters the high byte is
  // zero, as the buffer already is.
  auto put_name = [](uint8_t* entry, const char* name) {
    for (size_t k = 0; name[k]; ++k) entry[2 * k] = static_cast<uint8_t>(name[k]);
  };
  put_name(dir, "Root Entry");
  // The class lies at byte 80 of the root's directory entry. Exactly 16 bytes are read, so a class
  // that is not empty must have at least that many.
  if (!root_class.empty()) std::memcpy(dir + 80, root_class.data(), 16);
  // Entry 0 is the root, so the names start at entry 1. Entries are 128 bytes, which puts two
  // names at bytes 128 and 256 of the directory; a sector holds four entries, the root included.
  int e = 1;
  for (const char* n : names) put_name(dir + 128 * e++, n);
  return f;
}

// Class ids in the byte order they have on disk, each 16 bytes long as CompoundFile expects.
const std::vector<uint8_t> kWordClass = {0x06, 0x09, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
const std::vector<uint8_t> kExcelClass = {0x20, 0x08, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
const std::vector<uint8_t> kPptClass = {0x10, 0x8D, 0x81, 0x64, 0x9B, 0x4F, 0xCF, 0x11,
                                        0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8};

class CompoundFileTest : public ::testing::Test {
 protected:
  // Writes the file and opens a reader on it; returns its first sector.
  std::vector<uint8_t> Load(const std::vector<uint8_t>& file) {
    // The counter gives each file a new name, so a test can load several in turn without
    // overwriting one.
    const std::string path = dir_ / ("cf" + std::to_string(count_++));
    test::WriteFile(path, std::string(file.begin(), file.end()));
    // Replaces the reader of the previous file. Only the file loaded last can be read through
    // reader_.
    reader_ = std::make_unique<CSectorReader>();
    EXPECT_EQ(reader_->OpenImageFile(path), 0);
    // This is the header alone. The stream start, the class and the names lie in later sectors and
    // can be reached only through the reader.
    return std::vector<uint8_t>(file.begin(), file.begin() + kSector);
  }
  TempDir dir_;
  int count_ = 0;
  std::unique_ptr<CSectorReader> reader_;
};

TEST_F(CompoundFileTest, DocumentsAreClassified) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    FileTypeId kind;
  };
  // The header sector is the same in all of these, so the kind has to come from one of three clues
  // further in: the start of the stream, the root's class or an entry's name. The lower-case
  // worddocument in second place shows that case is ignored and that the search goes past the
  // first entry.
  const Case cases[] = {
      {"Word information block", CompoundFile({0xEC, 0xA5}, {}, {}), FILE_TYPE_DOC},
      {"BIFF8 start", CompoundFile({0x09, 0x08, 0x10, 0x00, 0x00, 0x06}, {}, {}), FILE_TYPE_XLS},
      {"Word class", CompoundFile({}, kWordClass, {}), FILE_TYPE_DOC},
      {"Excel class", CompoundFile({}, kExcelClass, {}), FILE_TYPE_XLS},
      {"PowerPoint class", CompoundFile({}, kPptClass, {}), FILE_TYPE_PPT},
      {"WordDocument stream", CompoundFile({}, {}, {"1Table", "worddocument"}), FILE_TYPE_DOC},
      {"Workbook stream", CompoundFile({}, {}, {"Workbook"}), FILE_TYPE_XLS},
      {"Wordbook stream", CompoundFile({}, {}, {"Wordbook"}), FILE_TYPE_XLS},
      {"PowerPoint Document stream", CompoundFile({}, {}, {"PowerPoint Document"}),
       FILE_TYPE_PPT},
      {"other compound file", CompoundFile({}, {}, {"Contents", "Page 1"}), FILE_TYPE_OLE},
  };
  const std::map<FileTypeId, const char*> ext = {{FILE_TYPE_DOC, "doc"},
                                                 {FILE_TYPE_XLS, "xls"},
                                                 {FILE_TYPE_PPT, "ppt"},
                                                 {FILE_TYPE_OLE, "ole"}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> head = Load(c.file);
    // Standalone detection reads nothing further: every compound file is Flash source.
    EXPECT_EQ(DetectFileType(head.data(), kSector), FILE_TYPE_FLA) << c.what;
    // With the medium, documents are left to their own rows instead.
    const FileTypeId want_detect = c.kind == FILE_TYPE_OLE ? FILE_TYPE_FLA : c.kind;
    EXPECT_EQ(DetectAt(head, reader_.get(), 0), want_detect) << c.what;
    EXPECT_EQ(Verify(head, ext.at(c.kind), reader_.get()), 1) << c.what;
    // The Flash rule takes what no document rule claims, so for each case exactly one side
    // accepts.
    EXPECT_EQ(Verify(head, "fla", reader_.get()), c.kind == FILE_TYPE_OLE ? 1 : 0) << c.what;
    if (c.kind != FILE_TYPE_DOC) {
      EXPECT_EQ(Verify(head, "doc", reader_.get()), 0) << c.what;
    }
    // Without the medium a document cannot be told, so it is an "other" compound file.
    EXPECT_EQ(Verify(head, "ole"), 1) << c.what;
  }
  std::vector<std::vector<uint8_t>> seeds;
  for (const Case& c : cases) seeds.push_back(c.file);
  // Cut to one sector, these seeds are all the same header. The types reached come from that
  // header and its variants, hence the low floor.
  ExpectChosenRowsMatchEveryRow(seeds, 3, 3);
}

TEST_F(CompoundFileTest, IdentificationCarvesOnlyFlashSource) {
  // The outputs start with recognizable values, so the test can tell whether a refused
  // identification wrote to the name.
  std::string name = "untouched";
  FileTypeId type = FILE_TYPE_UNKNOWN;
  uint64_t length = 7;
  std::vector<uint8_t> head = Load(CompoundFile({}, kWordClass, {}));
  EXPECT_EQ(IdentifyAndMeasure(head.data(), kSector, 0, 0, 100, -1, 0, reader_.get(), kSector,
                               name, type, length),
            ERROR_INVALID_PARAMETER)
      << "a Word document is not carved";
  EXPECT_EQ(name, "untouched");
  // Load has replaced the reader too, so from here on head and reader_ both belong to the second
  // file.
  head = Load(CompoundFile({}, {}, {"Contents"}));
  EXPECT_EQ(IdentifyAndMeasure(head.data(), kSector, 0, 0, 100, -1, 0, reader_.get(), kSector,
                               name, type, length),
            0);
  // The name is the start sector followed by the extension of the type found.
  EXPECT_EQ(name, "0.fla");
  EXPECT_EQ(type, FILE_TYPE_FLA);
  // Nothing else starts on the medium: measured to its end.
  EXPECT_EQ(length, reader_->TotalBytes());
}


// Rows that share a check sit together in the table; a check that refused a
// sector refuses it again, so the walk must not repeat it (a plain ZIP would
// otherwise scan 20 sectors for OOXML parts once per OOXML row, 18 times).
TEST_F(CompoundFileTest, DetectionRunsEachSharedCheckOnce) {
  // A negative count means that the system gives no such figures, and the limit below could not be
  // checked.
  if (ReadSyscalls() < 0) GTEST_SKIP() << "no per-process read counts";
  const std::string seq = "seq 1 5000 > seq.txt && ";
  struct Case {
    const char* what;
    std::string path;  // a file made at test time, when `file` is empty
    std::vector<uint8_t> file;
    FileTypeId type;
  };
  // The archives are made while this table is built; the compound files need no tool and leave the
  // path empty.
  const Case cases[] = {
      {"plain ZIP", MakeMedia(dir_, "x.zip", seq + "zip -q -X {out} seq.txt"), {}, FILE_TYPE_ZIP},
      {"OOXML", MakeMedia(dir_, "x.docx", "mkdir -p d/word && seq 1 400 > d/word/document.xml && "
                                          "cd d && zip -q -X {out} word/document.xml"),
       {}, FILE_TYPE_DOCX},
      {"Word compound file", "", CompoundFile({0xEC, 0xA5}, {}, {}), FILE_TYPE_DOC},
      {"other compound file", "", CompoundFile({}, {}, {"Contents"}), FILE_TYPE_FLA},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> head;
    if (!c.file.empty()) {
      head = Load(c.file);
    } else {
      if (c.path.empty()) continue;  // MakeMedia has reported the failure
      // A new reader for each archive, opened on a padded copy so that there are sectors behind a
      // short file.
      reader_ = std::make_unique<CSectorReader>();
      ASSERT_EQ(reader_->OpenImageFile(PadToImage(c.path, 64 * 1024)), 0) << c.what;
      head = ReadFileHead(c.path, kSector);
    }
    // Taken after the file is opened and its head is read, so the setup is not counted. The figure
    // is for the whole process, not for this reader.
    const long long before = ReadSyscalls();
    EXPECT_EQ(DetectAt(head, reader_.get(), 0), c.type) << c.what;
    // One OOXML scan reads at most 5 windows; a compound file is classified by
    // the Flash row and once more by the first document row, 2 reads each.
    EXPECT_LE(ReadSyscalls() - before, 8) << c.what;
  }
}

// ---- Identification and the library state ---------------------------------------

TEST(FileTypeLibraryTest, IdentifyNamesTheTypeAndLeavesMeasuringToTheFinder) {
  CFileTypeParser parser;
  // A start marker, an application segment with a length of 0x0010, and that segment's JFIF mark
  // at byte 6.
  std::vector<uint8_t> jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10});
  PutText(jpeg, 6, "JFIF");
  std::string name;
  FileTypeId type = FILE_TYPE_UNKNOWN;
  // A value no measurement here would give, so the check below proves that the length was written.
  uint64_t length = 99;
  EXPECT_EQ(parser.IdentifyAndMeasure(jpeg.data(), kSector, 2048, 0, 4096, -1, 0, nullptr,
                                      kSector, name, type, length),
            0);
  EXPECT_EQ(name, "2048.jpg");
  EXPECT_EQ(type, FILE_TYPE_JPEG);
  // Without a medium nothing can be read ahead: the first sector is all there is.
  EXPECT_EQ(length, kSector);

  std::vector<uint8_t> rm = Bytes({'.', 'R', 'M', 'F'});
  // The type covers two extensions, and the name must use the one FileTypeExtension gives for it.
  parser.IdentifyAndMeasure(rm.data(), kSector, 7, 0, 4096, -1, 0, nullptr, kSector, name, type,
                            length);
  EXPECT_EQ(name, "7.rmvb");

  // PDF has a rule and is detected, but identification does not carve it. It gets the same error
  // as a sector of zeros, and the name is left as it was.
  std::vector<uint8_t> pdf = Bytes({});
  PutText(pdf, 0, "%PDF-1.4");
  name = "kept";
  EXPECT_EQ(parser.IdentifyAndMeasure(pdf.data(), kSector, 5, 0, 4096, -1, 0, nullptr, kSector,
                                      name, type, length),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(name, "kept");
  const std::vector<uint8_t> zero(kSector, 0);
  EXPECT_EQ(parser.IdentifyAndMeasure(zero.data(), kSector, 5, 0, 4096, -1, 0, nullptr, kSector,
                                      name, type, length),
            ERROR_INVALID_PARAMETER);
  // Null callbacks are accepted and return 0.
  EXPECT_EQ(parser.SetMeasureCallbacks(nullptr, nullptr, nullptr, 90), 0);
}

TEST(FileTypeLibraryTest, ScratchBufferLivesWithTheParsers) {
  // Other parsers may be alive in the process, so the counts are compared with this starting value
  // and not with zero.
  const int before = CFileTypeParser::LiveCount();
  {
    CFileTypeParser a;
    EXPECT_TRUE(CFileTypeParser::HasScratchBuffer());
    {
      CFileTypeParser b;
      EXPECT_EQ(CFileTypeParser::LiveCount(), before + 2);
    }
    // The inner parser is gone, but the buffer has to stay for as long as one parser still lives.
    EXPECT_TRUE(CFileTypeParser::HasScratchBuffer());
  }
  EXPECT_EQ(CFileTypeParser::LiveCount(), before);
  // The buffer can be expected to be gone only if no parser existed before the test.
  if (before == 0) {
    EXPECT_FALSE(CFileTypeParser::HasScratchBuffer());
  }
}

class TransportStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Large enough to reach past sector 47.
    const std::string path = MakeMedia(
        dir_, "x.ts",
        std::string(kFfmpeg) + " -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f mpegts {out}");
    // The tests read sectors 46 and 47, so the file must exist and reach at least 48 x 512 = 24576
    // bytes.
    ASSERT_FALSE(path.empty());
    path_ = path;
    ASSERT_EQ(reader_.OpenImageFile(path), 0);
    // The ranges are global. One left by an earlier test could make a sector here look like part
    // of a stream already measured.
    ClearCarvedTsRanges();
  }
  // Reads the file directly and not through reader_, so fetching test data does not depend on the
  // reader or the library state.
  std::vector<uint8_t> SectorAt(uint64_t s) { return ReadFileAt(path_, s * kSector, kSector); }
  // Called for what it leaves behind in the library state as much as for the type; the name, the
  // length and the return value are dropped.
  void Identify(uint64_t s) {
    std::string name;
    FileTypeId type = FILE_TYPE_UNKNOWN;
    uint64_t length = 0;
    const std::vector<uint8_t> b = SectorAt(s);
    IdentifyAndMeasure(b.data(), kSector, s, 0, 1000, -1, 0, &reader_, kSector, name, type,
                       length);
    type_ = type;
  }
  TempDir dir_;
  std::string path_;
  CSectorReader reader_;
  FileTypeId type_ = FILE_TYPE_UNKNOWN;
};

TEST_F(TransportStreamTest, ContinuationOfAStreamIsNotANewFile) {
  // Sector 47 starts on a packet boundary (47 x 512 = 128 x 188), and sector 46
  // holds a sync byte 188 bytes before its end.
  const std::vector<uint8_t> inner = SectorAt(47);
  ASSERT_EQ(inner[0], 0x47);
  // Byte 512 - 188 = 324 of sector 46 is byte 23876 of the file, which is 127 x 188, the start of
  // the packet just before sector 47.
  ASSERT_EQ(SectorAt(46)[kSector - 188], 0x47);

  Identify(0);  // a stream at the medium's first sector, with nothing before it
  EXPECT_EQ(type_, FILE_TYPE_TS);
  // The order of these three checks matters. Identifying the stream set the flag, DetectAt leaves
  // it alone, and the verification after this clears it, so the same sector is then named a
  // stream.
  EXPECT_EQ(DetectAt(inner, &reader_, 47), FILE_TYPE_UNKNOWN) << "flag set after a stream";
  EXPECT_EQ(Verify(inner, "ts", &reader_, 47), 1) << "verification clears the flag";
  EXPECT_EQ(DetectAt(inner, &reader_, 47), FILE_TYPE_TS);

  // A range already measured as a stream is not a start while the flag is set.
  Identify(0);
  g_carvedTsRanges.push_back({40, 60});
  EXPECT_EQ(DetectAt(inner, &reader_, 47), FILE_TYPE_UNKNOWN);
  // The list outlives the test, so the range added here has to be taken out again.
  ClearCarvedTsRanges();
}

TEST_F(TransportStreamTest, ReaderIsNotKeptAfterTheCall) {
  const std::vector<uint8_t> head = SectorAt(0);
  {
    // Destroyed at the end of this block. A pointer to it left in the library state would dangle
    // when the detection below runs.
    CSectorReader shortlived;
    ASSERT_EQ(shortlived.OpenImageFile(path_), 0);
    EXPECT_EQ(Verify(head, "ts", &shortlived), 1);
  }
  // The reader is gone; detection reads nothing through it.
  EXPECT_EQ(DetectFileType(head.data(), kSector), FILE_TYPE_UNKNOWN);
}

TEST(FileTypeLibraryTest, MtsMeasuringFlagOnlyLetsANewClipStart) {
  std::vector<uint8_t> clip = Bytes({0, 0, 0, 0, 0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x11,
                                     0x00, 0x00, 0xC1, 0x00});
  std::vector<uint8_t> later = clip;
  // Changes one byte of the 4-byte prefix and leaves the packet behind it as it was, so the two
  // sectors differ in the time code alone.
  later[2] = 0x12;  // a running time code
  std::string name;
  FileTypeId type = FILE_TYPE_UNKNOWN;
  uint64_t length = 0;
  // Identifying a clip start sets the measuring flag, which stays set after the call.
  IdentifyAndMeasure(clip.data(), kSector, 10, 0, 100, -1, 0, nullptr, kSector, name, type, length);
  EXPECT_EQ(type, FILE_TYPE_MTS);
  // While a clip is being measured, a packet with a running time code belongs to it and is not a
  // new file. A zero time code still counts as a start, as the next check shows.
  EXPECT_EQ(DetectFileType(later.data(), kSector), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(DetectFileType(clip.data(), kSector), FILE_TYPE_MTS);
  // Another identification clears the flag.
  std::vector<uint8_t> png = Bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
  IdentifyAndMeasure(png.data(), kSector, 11, 0, 100, -1, 0, nullptr, kSector, name, type, length);
  // The bytes refused above are now accepted, so the flag alone made the difference.
  EXPECT_EQ(DetectFileType(later.data(), kSector), FILE_TYPE_MTS);
}

TEST(FileTypeLibraryTest, LockKeepsConcurrentCallersApart) {
  // Each thread verifies compound files through its own reader: with shared,
  // unlocked state one thread's reader or sector would leak into another's call.
  TempDir dir;
  // The first sectors of the two files are equal. Only the stream start, read through the reader,
  // tells them apart, so a reader mixed up between threads would give a wrong answer.
  const std::vector<uint8_t> word = CompoundFile({0xEC, 0xA5}, {}, {});
  const std::vector<uint8_t> excel = CompoundFile({0x09, 0x08, 0x10, 0x00, 0x00, 0x06}, {}, {});
  test::WriteFile(dir / "w", std::string(word.begin(), word.end()));
  test::WriteFile(dir / "x", std::string(excel.begin(), excel.end()));
  int wrong = 0;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop changes it. Everything else is shared by
    // reference and outlives the threads, which are joined before the function ends.
    threads.emplace_back([&, t] {
      CFileTypeParser parser;
      CSectorReader reader;
      // Threads 0 and 2 take the Word file, 1 and 3 the Excel file, so both kinds are in flight
      // together.
      const bool is_word = t % 2 == 0;
      reader.OpenImageFile(dir / (is_word ? "w" : "x"));
      const std::vector<uint8_t>& f = is_word ? word : excel;
      // Counted locally and added once at the end, so the threads do not wait on the test's own
      // mutex between calls.
      int bad = 0;
      for (int i = 0; i < 300; ++i) {
        // Each pass adds one for a wrong answer: the file's own extension must be accepted and the
        // other one refused. Over all threads this makes 4 x 300 x 2 = 2400 verifications.
        bad += parser.VerifyFileType(f.data(), kSector, is_word ? "doc" : "xls", &reader, kSector,
                                     0) != 1;
        bad += parser.VerifyFileType(f.data(), kSector, is_word ? "xls" : "doc", &reader, kSector,
                                     0) != 0;
      }
      std::lock_guard<std::mutex> g(m);
      wrong += bad;
    });
  }
  // All threads must have finished before the total is read without the mutex.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace halvo

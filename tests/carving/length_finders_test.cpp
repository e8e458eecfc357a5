// The length finders on small images whose bytes each case lays out by hand.
#include "carving/length_finders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "carving/file_type_state.h"
#include "carving/file_types.h"
#include "common/sector_reader.h"
#include "tests/carving/carving_media.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {
namespace {

// Sector size of the images, in bytes. Expected lengths are written as multiples of it, but
// Identify passes a literal 512 to the reader and the parser, so the two have to change together.
constexpr uint64_t B = 512;

// Outputs of one Identify call. rc starts at -1 so that an unset result can't pass for success.
struct Measured {
  int rc = -1;
  std::string name;
  FileTypeId type = FILE_TYPE_UNKNOWN;
  uint64_t length = 0;
};

// Progress reports seen during one identification.
struct Reports {
  std::vector<int32_t> percents;
  std::vector<uint64_t> done;
  // Static so that it can be passed as a plain function pointer; the fixture's Reports arrives
  // through ctx. The weight must come back as the 90 that SetUp registered.
  static int Callback(void* ctx, int32_t percent, int32_t weight, int32_t, uint64_t done,
                      uint64_t, uint64_t, int32_t) {
    auto* self = static_cast<Reports*>(ctx);
    EXPECT_EQ(weight, 90);
    self->percents.push_back(percent);
    self->done.push_back(done);
    return 0;
  }
};

class LengthFinders : public ::testing::Test {
 protected:
  // The carved transport stream ranges are global and outlive a test. Without clearing them, a
  // range left by an earlier case would make the same sectors be refused here.
  void SetUp() override {
    ClearCarvedTsRanges();
    SetMeasureCallbacks(&Reports::Callback, nullptr, &reports_, 90);
  }
  // The registered context points into this fixture, so it is withdrawn before the fixture is
  // destroyed.
  void TearDown() override { SetMeasureCallbacks(nullptr, nullptr, nullptr, 0); }

  // The image is sparse: `sectors` long, with the given bytes laid in.
  void Image(uint64_t sectors, const std::map<uint64_t, std::string>& at) {
    // Unwritten sectors read as zeros. The map is walked in ascending sector order, so where two
    // entries overlap the one that starts later wins; cases use this to lay a file start over a
    // longer body. The reader is opened last, once the file has its final size and content.
    path_ = dir_ / "m.img";
    std::string dummy;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(sectors * B)), 0);
    for (const auto& [sector, data] : at)
      ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(sector * B)),
                static_cast<ssize_t>(data.size()));
    ::close(fd);
    ASSERT_EQ(reader_.OpenImageFile(path_), 0);
  }

  // Reads the one sector at which a file may start and hands it to the parser together with the
  // reader, through which later sectors can be fetched. The sectors_done and total arguments
  // matter to the case that checks progress reports; the others keep the defaults.
  Measured Identify(uint64_t sector, uint64_t sectors_done = 1000, uint64_t total = 100000) {
    uint8_t buf[512];
    uint32_t got = 0;
    EXPECT_EQ(reader_.ReadSectors(buf, 1, sector, 512, got), 0);
    Measured m;
    m.rc = parser_.IdentifyAndMeasure(buf, 512, sector, sectors_done, total, 33, 4, &reader_, 512,
                                      m.name, m.type, m.length);
    return m;
  }

  TempDir dir_;
  std::string path_;
  CSectorReader reader_;
  CFileTypeParser parser_;
  Reports reports_;
};

// Pads the head to one sector, or cuts it there. The fill matters: zeros after an end marker help
// to confirm it, so heads without a marker are mostly filled with a letter instead.
std::string Sector(std::string head, char fill = '\0') {
  head.resize(B, fill);
  return head;
}
// The explicit lengths here and below keep the embedded zero bytes, at which a plain C string
// would stop.
const std::string kJfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
const std::string kPngHead("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);

// Random bytes without the given byte, so that no marker appears by chance.
std::string Noise(size_t n, uint32_t seed, char avoid1 = '\xFF', char avoid2 = '\0') {
  // Zero is avoided by default as well, so a run of zeros after a marker exists just where a case
  // writes one.
  std::string s = RandomBytes(n, seed);
  for (char& c : s)
    if (c == avoid1 || c == avoid2) c = '\x5A';
  return s;
}

TEST_F(LengthFinders, JpegEndMarkers) {
  // End in the first sector, followed by zeros: exactly there, with no read-ahead.
  std::string first = kJfif + Noise(300, 1) + "\xFF\xD9";
  // The head takes 11 bytes, the noise 300 and the marker 2, so the end is at 313 and zeros fill
  // the rest of the sector. The noise in sector 5 must not be added.
  Image(64, {{4, Sector(first)}, {5, Noise(512, 2)}});
  Measured m = Identify(4);
  EXPECT_EQ(m.rc, 0);
  EXPECT_EQ(m.name, "4.jpg");
  EXPECT_EQ(m.type, FILE_TYPE_JPEG);
  EXPECT_EQ(m.length, first.size());
  EXPECT_TRUE(reports_.percents.empty());

  // No marker in the first sector; the step's first FF D9 is followed by data, a
  // later one by zeros: that step gives no end, and the PNG at S + 11 ends it.
  std::string body = Noise(6 * B, 3);
  body.replace(1000, 2, "\xFF\xD9");
  body.replace(3000, 2, "\xFF\xD9");
  std::memset(body.data() + 3002, 0, 3072 - 3002);
  // The body covers sectors 11 to 16 and the PNG starts at 21. The zero sectors between them count
  // towards the JPEG, giving 11 sectors or 5632 bytes.
  Image(64, {{10, Sector(kJfif, 'A')}, {11, body}, {21, Sector(kPngHead)}});
  m = Identify(10);
  EXPECT_EQ(m.length, 11 * B);

  // A step whose first FF D9 counts ends the file there, before the next file start.
  body = Noise(3 * B, 4);
  body.replace(700, 2, "\xFF\xD9");
  std::memset(body.data() + 702, 0, 1024 - 702);
  // The marker ends at body offset 702 and zeros run to the sector's end at 1024. The length is
  // 512 + 702 = 1214, although the PNG lies further on in the same step.
  Image(64, {{10, Sector(kJfif, 'A')}, {11, body}, {20, Sector(kPngHead)}});
  EXPECT_EQ(Identify(10).length, B + 702);
}

TEST_F(LengthFinders, GifTrailerAtASectorBoundaryCountsWithoutZeroTest) {
  std::string body = Noise(2 * B, 5, ';');
  // The trailer pair 00 3B fills the last two bytes of sector 4, and noise follows in sector 5. A
  // test for zeros after it would fail, yet the file ends at 1024. The noise holds neither byte,
  // so the pair can't occur earlier.
  body[B - 2] = '\0';
  body[B - 1] = ';';
  Image(64, {{3, Sector("GIF89a", 'g')}, {4, body}});
  Measured m = Identify(3);
  EXPECT_EQ(m.type, FILE_TYPE_GIF);
  EXPECT_EQ(m.length, 2 * B);
}

TEST_F(LengthFinders, PngBeforeUnreadableSectorsKeepsWhatWasRead) {
  Image(1000, {{0, Sector(kPngHead, 'p')}, {1, Noise(400 * B, 6)}});
  // The medium shrinks under the open reader: the second step's read fails.
  ASSERT_EQ(::truncate(path_.c_str(), 200 * B), 0);
  // The first step covers sectors 1 to 128 and succeeds. The second would need sectors up to 256,
  // but 200 are left. The whole step is dropped, including its readable part, and the call still
  // succeeds with 129 sectors.
  Measured m = Identify(0);
  EXPECT_EQ(m.rc, 0);
  EXPECT_EQ(m.length, (1 + 128) * B);
}

TEST_F(LengthFinders, HeaderLengthsAreCappedAndBoundedByTheMedium) {
  // Copies the value's bytes in host order, so the fields are little-endian on a little-endian
  // machine.
  auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le64 = [](uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  const std::string asf_guid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  const std::string props("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
  // Places the properties object at a chosen offset, with the file size 40 bytes into it and the
  // flags 88 bytes in. The guards keep the sector at 512 bytes: at offset 440 the size still fits,
  // ending at 488, but the flags would end at 532 and are left out.
  auto asf = [&](size_t at, uint64_t size, uint32_t flags) {
    std::string s = Sector(asf_guid + std::string(14, '\x01'));
    s.replace(at, 16, props);
    if (at + 48 <= B) s.replace(at + 40, 8, le64(size));
    if (at + 92 <= B) s.replace(at + 88, 4, le32(flags));
    return s;
  };
  std::string bmp = Sector("BM" + le32(0xFFFFFFFF) + std::string(8, '\0') + le32(40));
  // When the header gives no usable length, one sector is expected. That holds for a compressed
  // SWF, whose field gives the unpacked size, and for an ASF with the low flag bit set. In the
  // MIDI rows the track length sits at offset 18, after a 14-byte header and the track's tag; 14 +
  // 8 + 100 gives 122.
  struct Case {
    const char* what;
    std::string sector;
    uint64_t length;
  } cases[] = {
      {"uncompressed SWF claiming 512 MiB", Sector("FWS\x05" + le32(512u << 20)), 256 * kMiB},
      {"compressed SWF", Sector("CWS\x0A" + le32(5000)), B},
      {"ASF", asf(30, 5000, 2), 5000},
      {"ASF claiming 2^60 bytes", asf(40, 1ull << 60, 2), 256 * kMiB},
      {"broadcast ASF", asf(30, 5000, 3), B},
      {"ASF whose properties run past the sector", asf(440, 5000, 2), B},
      {"bitmap claiming 4 GiB", bmp, 128 * kMiB},
      {"MIDI track claiming 4 GiB", Sector(MakeMidi({8}).replace(18, 4, "\xFF\xFF\xFF\xFF")),
       B + 8 * kMiB},
      {"MIDI with one track of 100 bytes", Sector(MakeMidi({100})), 122},
      {"WAVE claiming 4 GiB", Sector("RIFF" + le32(0xFFFFFFF0) + "WAVEfmt "), 600 * kMiB},
  };
  // 600 MiB, sparse: room for every cap.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports_ = {};
    Image(600 * kMiB / B, {{0, c.sector}});
    Measured m = Identify(0);
    EXPECT_EQ(m.rc, 0);
    EXPECT_EQ(m.length, c.length);
    // No report means that the length came from the first sector alone.
    EXPECT_TRUE(reports_.percents.empty()) << "read ahead";
  }
  // In a 1 MiB medium every one of them ends at the medium's end at most.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting at sector 1000 of 2048 leaves 1048 sectors. Lengths such as 5000 or 122 fit and
    // stay as they were; the capped ones shrink to what is left.
    Image(2048, {{1000, c.sector}});
    EXPECT_EQ(Identify(1000).length, std::min<uint64_t>(c.length, 1048 * B));
  }
}

TEST_F(LengthFinders, IconDirectoryEndsAtItsLastImage) {
  auto le16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // A 6-byte header and two 16-byte entries put the first image at 38. It is 1000 bytes long, so
  // the second starts at 1038 and, with 3000 bytes, ends at 4038.
  std::string ico = std::string("\0\0\1\0", 4) + le16(2);
  ico += std::string("\x10\x10\x00\x00\x01\x00\x20\x00", 8) + le32(1000) + le32(38);
  ico += std::string("\x20\x20\x00\x00\x01\x00\x20\x00", 8) + le32(3000) + le32(1038);
  Image(64, {{2, Sector(ico)}});
  EXPECT_EQ(Identify(2).length, 4038u);
  // A last image said to be 4 GiB long ends at the medium's end.
  ico.replace(6 + 16 + 8, 4, le32(0xFFFFFFF0));
  Image(64, {{2, Sector(ico)}});
  EXPECT_EQ(Identify(2).length, 62 * B);
}

TEST_F(LengthFinders, Mp3EndsAfterItsLastTag) {
  std::string id3("ID3\x03\x00\x00\x00\x00\x01\x00", 10);
  std::string body = Noise(6 * B, 7);
  body.replace(2000, 3, "TAG");
  Image(64, {{0, Sector(id3, 'm')}, {1, body}, {12, Sector(kPngHead)}});
  // The tag at body offset 2000 is 128 bytes long and belongs to the file, so the end is 512 +
  // 2000 + 128 = 2640, well before the PNG at sector 12.
  EXPECT_EQ(Identify(0).length, B + 2000 + 128);
}

// The PNG lies at byte 1024 of the image. The RealMedia and MP4 markers come after it and must
// still decide the length, so the search for an end marker has to take precedence over the search
// for a file start.
TEST_F(LengthFinders, StreamEndMarkersWinOverAFileStartInTheSameStep) {
  std::string rm_end("INDX\x00\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00", 20);
  std::string rm_body = Noise(8 * B, 8);
  rm_body.replace(3000, 20, rm_end);
  std::string mp4_body = Noise(8 * B, 9);
  mp4_body.replace(1500, 31, std::string("freeIsoMedia File Produced by x", 31));
  // The text fills offsets 1500 to 1530. The file ends at the zero after it, which isn't counted:
  // 512 + 1531 = 2043.
  mp4_body[1531] = '\0';
  std::string ape_body = Noise(8 * B, 10);
  ape_body.replace(100, 10, std::string("APETAGEX\xD0\x07", 10));
  // The second tag block is the footer. It takes 32 bytes, so the file ends at 512 + 300 + 32 =
  // 844.
  ape_body.replace(300, 10, std::string("APETAGEX\xD0\x07", 10));
  struct Case {
    const char* what;
    std::string head;
    std::string body;
    uint64_t length;
  } cases[] = {
      {"RealMedia", Sector(".RMF", 'r'), rm_body, B + 3000 + 20},
      {"MP4", Sector(std::string("\0\0\0\x20" "ftypisom", 12), 'm'), mp4_body, B + 1531},
      {"Monkey's Audio", Sector("MAC ", 'a'), ape_body, B + 300 + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A PNG starts in the same step, before the end marker.
    Image(64, {{0, c.head}, {1, c.body}, {2, Sector(kPngHead)}});
    EXPECT_EQ(Identify(0).length, c.length);
  }
  // A tag header without its footer in the step ends the file with the step.
  std::string lone = Noise(200 * B, 11);
  lone.replace(100, 10, std::string("APETAGEX\xD0\x07", 10));
  Image(400, {{0, Sector("MAC ", 'a')}, {1, lone}});
  // The body has 200 sectors, but the file stops after the first step of 128, plus its own first
  // sector.
  EXPECT_EQ(Identify(0).length, B + 128 * B);
}

TEST_F(LengthFinders, MpegStreamsIgnoreTheirOwnPackHeaders) {
  const std::string pack("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8\x00\x00\x01\xBB",
                         18);
  std::string body = Noise(10 * B, 12);
  // The pack header starts a sector just as a new stream would, so taking it for a file start
  // would cut the length to 4 sectors. The end code at 7 * B - 4 counts despite the noise behind
  // it, because it closes a sector; with the first sector that makes 8.
  body.replace(3 * B, pack.size(), pack);  // a pack header at a sector start inside
  body.replace(2000, 4, std::string("\x00\x00\x01\xB9", 4));  // followed by data: no end
  body.replace(7 * B - 4, 4, std::string("\x00\x00\x01\xB9", 4));  // at a sector's end
  Image(64, {{0, Sector(pack, 'v')}, {1, body}});
  EXPECT_EQ(Identify(0).length, 8 * B);

  // An elementary video stream ends with a sequence end code instead.
  const std::string seq("\x00\x00\x01\xB3\x04\x00\x30\x13\xFF\xFF\xE0\x18\x00\x00\x01\xB8", 16);
  body = Noise(4 * B, 13);
  body.replace(900, 4, std::string("\x00\x00\x01\xB7", 4));
  std::memset(body.data() + 904, 0, 1024 - 904);
  Image(64, {{0, Sector(seq, 'e')}, {1, body}});
  EXPECT_EQ(Identify(0).length, B + 904);
}

// A transport stream of `good` packets followed by a packet without its sync byte.
std::string TransportStream(size_t good, uint32_t seed) {
  std::string s;
  for (size_t i = 0; i < good; ++i) {
    // The payload has no 0x47, so sync bytes stand at packet starts and nowhere else. Four header
    // bytes and 184 of payload make 188.
    std::string p = std::string("\x47\x41\x00\x10", 4) + Noise(184, seed + static_cast<uint32_t>(i), '\x47');
    s += p;
  }
  return s + std::string(188, '\0');
}

// The first sector and one step of 128 end at byte 66048. With 351 packets the stream ends at
// 65988, so the packet lacking its sync byte lies across that boundary; with 352 it ends at 66176,
// in the next step. A packet split between two reads must therefore be checked correctly.
TEST_F(LengthFinders, TransportStreamWalksItsPackets) {
  struct Case {
    const char* what;
    size_t packets;
  } cases[] = {
      {"sync bytes stop in the middle of the fifth step", 1571},
      {"the stream ends at the packet that straddles the first step's end", 351},
      {"one packet past it", 352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases start at sector 100, so the range recorded by the previous one would get this
    // stream refused.
    ClearCarvedTsRanges();
    reports_ = {};
    const std::string ts = TransportStream(c.packets, 20);
    Image(2000, {{100, ts}});
    const Measured m = Identify(100);
    EXPECT_EQ(m.rc, 0);
    EXPECT_EQ(m.type, FILE_TYPE_TS);
    EXPECT_EQ(m.length, c.packets * 188);
    ASSERT_EQ(g_carvedTsRanges.size(), 1u);
    EXPECT_EQ(g_carvedTsRanges[0].FirstSector, 100u);
    // LastSector is inclusive and a partly used sector counts. For 351 packets, 65988 bytes take
    // 129 sectors, so the range is 100 to 228.
    EXPECT_EQ(g_carvedTsRanges[0].LastSector, 100 + (c.packets * 188 + B - 1) / B - 1);
    // Once measured, its sectors are not taken for the start of a stream.
    EXPECT_EQ(Identify(100).rc, ERROR_INVALID_PARAMETER);
  }
}

// An FLV file: the header, then tags of the given data sizes (video, audio and
// script tags in turn), each followed by its size; `bad_trailer` spoils the size
// after that tag (counted from 0).
std::string Flv(const std::vector<uint32_t>& data_sizes, size_t bad_trailer = SIZE_MAX) {
  std::string s("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
  for (size_t i = 0; i < data_sizes.size(); ++i) {
    const uint32_t n = data_sizes[i];
    const char types[3] = {9, 8, 18};
    s.push_back(types[i % 3]);
    s.push_back(static_cast<char>(n >> 16));
    s.push_back(static_cast<char>(n >> 8));
    s.push_back(static_cast<char>(n));
    s.append(std::string("\x00\x00\x21\x00\x00\x00\x00", 7));  // time stamp, stream id 0
    s += Noise(n, static_cast<uint32_t>(40 + i));
    const uint32_t size = n + 11 + (i == bad_trailer ? 1 : 0);
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>(size >> (8 * k)));
  }
  return s;
}

TEST_F(LengthFinders, FlvFollowsItsTags) {
  const std::string small = Flv({300, 40, 120});
  const std::string big = Flv({90000, 7, 130000, 64000, 5});  // tags straddle the steps
  const std::string spoilt = Flv({2000, 3000, 4000, 500}, 2);
  std::string with_png = Flv({40000, 20});
  with_png.replace(4 * B, kPngHead.size(), kPngHead);  // a PNG header at a sector start inside
  struct Case {
    const char* what;
    std::string flv;
    uint64_t length;
  } cases[] = {
      {"all its tags lie in the first sector", small, small.size()},
      {"tags larger than a step, followed by free space", big, big.size()},
      {"a tag whose trailing size is wrong ends it", spoilt, 13 + 2011 + 4 + 3011 + 4},
      {"another file's header inside a tag does not end it", with_png, with_png.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeros follow, as on free space: nothing else would end the file for 16 MiB.
    Image(40000, {{100, c.flv}});
    const Measured m = Identify(100);
    EXPECT_EQ(m.rc, 0);
    EXPECT_EQ(m.type, FILE_TYPE_FLV);
    EXPECT_EQ(m.name, "100.flv");
    EXPECT_EQ(m.length, c.length);
  }
  // Cut by the end of the medium: what the medium holds.
  Image(100 + 200, {{100, big.substr(0, 200 * B)}});
  EXPECT_EQ(Identify(100).length, 200 * B);
}

TEST_F(LengthFinders, ReadAheadReportsEveryStep) {
  // Steps cover sectors 1 to 128, 129 to 256 and 257 to 384, and the PNG at 300 is found in the
  // third.
  Image(1000, {{0, Sector("8BPS", 'p')}, {1, Noise(299 * B, 14)}, {300, Sector(kPngHead)}});
  const Measured m = Identify(0, 5000, 20000);
  EXPECT_EQ(m.name, "0.psd");
  EXPECT_EQ(m.length, 300 * B);
  // Whole steps are counted on top of the 5000 sectors already done, so the last report says 5384
  // although the file ends after 300 sectors. As whole percentages of 20000 these counts are 25,
  // 26 and 26; the expected figures lie ten higher.
  EXPECT_EQ(reports_.done, (std::vector<uint64_t>{5128, 5256, 5384}));
  EXPECT_EQ(reports_.percents, (std::vector<int32_t>{35, 36, 36}));
}

// The first sector of a folder: its "." and ".." entries, then end of entries.
std::string FolderStartSector() {
  std::string s(B, '\0');
  s.replace(0, 11, ".          ");
  s.replace(32, 11, "..         ");
  for (size_t at : {size_t{0}, size_t{32}}) {
    s[at + 11] = 0x10;
    s[at + 16] = 0x21;  // 2010-01-01 as created, accessed and written
    s[at + 17] = 0x3C;
    s[at + 18] = 0x21;
    s[at + 19] = 0x3C;
    s[at + 24] = 0x21;
    s[at + 25] = 0x3C;
    s[at + 26] = static_cast<char>(at == 0 ? 41 : 0);  // the folder's cluster; ".." the root
  }
  return s;
}

TEST_F(LengthFinders, ReadAheadStopsAtAFoldersFirstSector) {
  // Its sector must reach the FAT rebuilder, not end inside the carve.
  Image(1000, {{0, Sector("8BPS", 'p')}, {1, Noise(40 * B, 15)}, {41, FolderStartSector()}});
  const Measured m = Identify(0);
  EXPECT_EQ(m.name, "0.psd");
  EXPECT_EQ(m.length, 41 * B);
}

// Both a PDF head and an all-zero sector are refused, and the name stays empty for the PDF.
TEST_F(LengthFinders, NothingToCarve) {
  Image(64, {{3, Sector("%PDF-1.7\n")}, {4, Sector("")}});
  Measured m = Identify(3);
  EXPECT_EQ(m.rc, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(m.name.empty());
  EXPECT_EQ(Identify(4).rc, ERROR_INVALID_PARAMETER);
}

TEST(FileSystemSectors, StructuresThatEndAFile) {
  auto sector = [](std::string head, size_t at = 0, const std::string& more = "") {
    std::string s(512, '\x33');
    s.replace(0, head.size(), head);
    if (!more.empty()) s.replace(at, more.size(), more);
    return s;
  };
  const std::string ntfs16("N\0T\0F\0S\0", 8);
  struct Case {
    const char* what;
    std::string bytes;
    int is_fs;
  } cases[] = {
      {"NTFS file record", sector("FILE0"), 1},
      {"log restart page naming NTFS", sector("RSTR", 300, ntfs16), 1},
      {"restart page without the name", sector("RSTR"), 0},
      {"index buffer", sector("INDX"), 1},
      {"attribute definition table", sector(std::string("$\0S\0T\0A\0", 8)), 1},
      {"NTFS boot sector", sector("\xEB\x52\x90NTFS    "), 1},
      {"FAT32 boot sector", sector("\xEB\x58\x90MSWIN4.1"), 1},
      {"exFAT boot sector", sector("\xEB\x76\x90" "EXFAT   "), 1},
      {"a FAT folder's first sector", FolderStartSector(), 1},
      {"boot sector of another maker", sector("\xEB\x58\x90mkfs.fat"), 0},
      {"random data", RandomBytes(512, 3), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsFileSystemSector(reinterpret_cast<const uint8_t*>(c.bytes.data()), 512), c.is_fs);
  }
  EXPECT_EQ(IsFileSystemSector(reinterpret_cast<const uint8_t*>("FILE"), 31), 0);
  const uint8_t zeros[8] = {};
  EXPECT_EQ(IsAllZero(zeros, 8), 1);
  EXPECT_EQ(IsAllZero(zeros, 0), 1);
  const uint8_t one[3] = {0, 1, 0};
  EXPECT_EQ(IsAllZero(one, 3), 0);
}

}  // namespace
}  // namespace halvo::test

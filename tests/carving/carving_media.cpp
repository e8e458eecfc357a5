/*
 * Builds the sample files and disk images the carving tests search, and drives the carver over
 * them. CarvableCases() pairs each format's label, extension and length rule with a maker
 * function, which either runs an external tool through MakeWithTool() or assembles the bytes by
 * hand with the small Put and Set helpers. An empty string from a tool-run maker means failure and
 * is passed on unchanged, so a test can check for it before laying the bytes into a DiskImage.
 * SweepSectors() then feeds an image to the engine, while ScopedDataHome keeps the user data
 * folder temporary.
 */
#include "tests/carving/carving_media.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "catalogue/scan_session.h"
#include "tests/support/media_files.h"

namespace halvo::test {
namespace {

void PutBe16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
// Shifting makes the byte order independent of the host: 486 is 0x1E6 and is appended as 00 00 01
// E6.
void PutBe32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void PutLe16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v));
  s.push_back(static_cast<char>(v >> 8));
}
// Low byte first, as RIFF and APE fields need it: 44100 is 0xAC44 and is appended as 44 AC 00 00.
void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// Overwrites four bytes in place instead of appending, so the string must already reach at + 4.
void SetLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// CRC-32 of MPEG-2 sections (polynomial 04C11DB7, not reflected).
uint32_t MpegCrc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    // The sum is not reflected, so each byte enters at the top and the bits leave from bit 31.
    crc ^= static_cast<uint32_t>(p[i]) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  // There is no final inversion; zero bytes of input give the start value FFFFFFFF.
  return crc;
}

std::string Ffmpeg(const std::string& args) { return std::string(kFfmpeg) + " " + args; }
std::string Convert(const std::string& args) { return std::string(kConvert) + " " + args; }

// The fixed seed keeps the plasma picture the same from run to run. The makers use different file
// names, so one directory can hold the output of them all.
std::string Jpeg(const TempDir& d) {
  return MakeWithTool(d, "a.jpg", Convert("-seed 1 -size 64x48 plasma:fractal -strip {out}"));
}
std::string Gif(const TempDir& d) {
  return MakeWithTool(d, "a.gif", Convert("-seed 2 -size 64x48 plasma:fractal {out}"));
}
std::string Png(const TempDir& d) {
  return MakeWithTool(d, "a.png", Convert("-seed 3 -size 64x48 plasma:fractal -strip {out}"));
}
// The Windows 3 form (a 40-byte info header), ImageMagick's default (124 bytes,
// the fifth version) and the OS/2 form (12 bytes).
std::string Bmp(const TempDir& d) {
  return MakeWithTool(d, "a.bmp", Convert("-seed 4 -size 40x30 plasma:fractal BMP3:{out}"));
}
std::string BmpV5(const TempDir& d) {
  return MakeWithTool(d, "v5.bmp", Convert("-seed 14 -size 36x20 plasma:fractal {out}"));
}
std::string BmpOs2(const TempDir& d) {
  return MakeWithTool(d, "os2.bmp", Convert("-seed 24 -size 30x22 plasma:fractal BMP2:{out}"));
}
std::string Ico(const TempDir& d) {
  return MakeWithTool(d, "a.ico", Convert("-seed 5 -size 32x32 plasma:fractal {out}"));
}
std::string Psd(const TempDir& d) {
  return MakeWithTool(d, "a.psd", Convert("-seed 6 -size 64x48 plasma:fractal {out}"));
}
std::string Tiff(const TempDir& d) {
  return MakeWithTool(d, "a.tif", Convert("-seed 7 -size 64x48 plasma:fractal {out}"));
}
std::string Avi(const TempDir& d) {
  return MakeWithTool(d, "a.avi",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio + " -shortest {out}"));
}
std::string Wav(const TempDir& d) {
  // Half a second at 8000 samples of 2 bytes gives 8000 bytes of sound after the header.
  return MakeWithTool(d, "a.wav", "sox -n -r 8000 -c 1 -b 16 {out} synth 0.5 sine 440");
}
// ffmpeg writes version 4 (uncompressed) unless the video is FLV1, and fills in
// the length field only when there is video.
std::string Swf(const TempDir& d) {
  return MakeWithTool(d, "a.swf",
                      Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=1 " +
                             std::string(kFfmpegAudio) +
                             " -c:v mjpeg -c:a mp3 -shortest -f swf {out}"));
}
std::string Wmv(const TempDir& d) {
  return MakeWithTool(d, "a.wmv",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio + " -shortest {out}"));
}
std::string Mp4(const TempDir& d) {
  return MakeWithTool(d, "a.mp4",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio + " -shortest {out}"));
}
std::string Mov(const TempDir& d) {
  return MakeWithTool(d, "a.mov",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio + " -shortest {out}"));
}
// H.263 in 3GP takes only its standard picture sizes.
std::string ThreeGp(const TempDir& d) {
  return MakeWithTool(d, "a.3gp",
                      Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=10:duration=1 " +
                             std::string(kFfmpegAudio) +
                             " -ar 8000 -ac 1 -c:a aac -shortest {out}"));
}
std::string Mkv(const TempDir& d) {
  return MakeWithTool(d, "a.mkv",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio + " -shortest {out}"));
}
std::string Flv(const TempDir& d) {
  return MakeWithTool(d, "a.flv",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio + " -shortest {out}"));
}
// The audio is resampled because ffmpeg's MXF writer accepts only 48 kHz.
std::string Mxf(const TempDir& d) {
  return MakeWithTool(d, "a.mxf",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio +
                             " -c:v mpeg2video -ar 48000 -shortest {out}"));
}
std::string RealMedia(const TempDir& d) {
  return MakeWithTool(d, "a.rm",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio + " -shortest {out}"));
}
// ffmpeg leaves out the program end code ("not needed by decoders"); it is put
// back as DVD and camcorder streams carry it.
std::string Mpeg(const TempDir& d) {
  std::string s = MakeWithTool(d, "a.mpg",
                               Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio +
                                      " -c:v mpeg1video -c:a mp2 -shortest -f mpeg {out}"));
  // An empty result stays empty: with the end code added, a failed tool run would look like a
  // 4-byte file. The explicit length is needed because the code begins with zero bytes, where a
  // plain C string would end.
  return s.empty() ? s : s + std::string("\x00\x00\x01\xB9", 4);
}
// As ffmpeg writes it, without an end code: measured up to the next file.
std::string Vob(const TempDir& d) {
  return MakeWithTool(d, "a.vob",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio +
                             " -c:v mpeg2video -c:a mp2 -shortest -f vob {out}"));
}
std::string Ts(const TempDir& d) {
  return MakeWithTool(d, "a.ts",
                      Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio +
                             " -shortest -f mpegts {out}"));
}
// Camcorder streams (AVCHD) open with a program association table that also
// names the network table, carried in a 192-byte packet with a zero time code;
// ffmpeg's M2TS starts with its service table instead, so that packet is put in
// front of ffmpeg's stream.
std::string Mts(const TempDir& d) {
  std::string body = MakeWithTool(d, "a.m2ts",
                                  Ffmpeg(std::string(kFfmpegVideo) + " " + kFfmpegAudio +
                                         " -shortest -f mpegts -mpegts_m2ts_mode 1 {out}"));
  // Without this return the handmade packet alone would hide the failure of the tool.
  if (body.empty()) return body;
  // The section fills only the start of the packet; the FF bytes left after it are stuffing.
  std::string pkt(192, '\xFF');
  // These 25 bytes stop just before the CRC. The section length counts what follows it: 5 bytes of
  // table fields, two program entries of 4 bytes and the 4-byte CRC, which makes 17.
  const uint8_t head[] = {0x00, 0x00, 0x00, 0x00,  // time code
                          0x47, 0x40, 0x00, 0x10,  // PID 0, payload start
                          0x00,                    // pointer field
                          0x00, 0xB0, 0x11,        // table 0, section length 17
                          0x00, 0x00, 0xC1, 0x00, 0x00,
                          0x00, 0x00, 0xE0, 0x1F,   // program 0: network table PID 0x1F
                          0x00, 0x01, 0xF0, 0x00};  // program 1: PMT PID 0x1000
  std::memcpy(pkt.data(), head, sizeof head);
  // The CRC covers the section from its table number at offset 9 to the last program entry at
  // offset 24. The time code, packet header and pointer field lie outside it, and a change to the
  // entries changes the 16.
  const uint32_t crc = MpegCrc32(reinterpret_cast<const uint8_t*>(pkt.data()) + 9, 16);
  // The CRC goes in high byte first, at offsets 25 to 28.
  for (int i = 0; i < 4; ++i) pkt[25 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return pkt + body;
}
// ffmpeg writes an ID3v1 tag only when there is something to put in it.
std::string Mp3(const TempDir& d) {
  return MakeWithTool(d, "a.mp3",
                      Ffmpeg(std::string(kFfmpegAudio) + " -write_id3v1 1 -id3v2_version 3 -metadata title=carved {out}"));
}
// The rule knows the MPEG-1 layer II header FF FD E4 00 (384 kbit/s, 48 kHz,
// stereo); ffmpeg sets the "original" bit in it, which is cleared here.
std::string Mp2(const TempDir& d) {
  std::string s = MakeWithTool(
      d, "a.mp2", Ffmpeg(std::string(kFfmpegAudio) + " -ar 48000 -ac 2 -b:a 384k {out}"));
  // The size test also covers the empty string of a failed run. Only the first frame's header is
  // changed; later frames keep the bit as ffmpeg set it.
  if (s.size() > 4) s[3] = static_cast<char>(s[3] & ~0x04);
  return s;
}
std::string Midi(const TempDir&) {
  // The second track's header straddles the first sector's end, the third's the
  // end of the first read-ahead step.
  return MakeMidi({486, 65528, 1000});
}
std::string Ape(const TempDir&) { return MakeApe(20000, 11); }
std::string Mmf(const TempDir&) { return MakeMmf(5000, 12); }
std::string Fla(const TempDir&) { return MakeCompoundFile(9000, 13); }

}  // namespace

std::string MakeWithTool(const TempDir& dir, const std::string& name, const std::string& command) {
  // An empty path is how a failed command shows here; it becomes an empty string and no file is
  // read.
  const std::string path = MakeMedia(dir, name, command);
  return path.empty() ? std::string() : ReadFile(path);
}

std::string RandomBytes(size_t n, uint32_t seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes everywhere and a
  // failing image can be made again.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 4) {
    const uint32_t v = gen();
    // The last word may be used in part: for n = 6 the second word supplies only bytes 4 and 5.
    for (size_t k = 0; k < 4 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

const std::vector<MediaCase>& CarvableCases() {
  using R = LengthRule;
  // Built once and kept for the whole program, so callers may hold pointers to the cases. The
  // table stores the makers without running them. Several cases share an extension, and a search
  // by extension that takes the first match depends on their order.
  static const std::vector<MediaCase> cases = {
      {"JPEG", "jpg", R::kExact, Jpeg},
      {"GIF", "gif", R::kExact, Gif},
      {"PNG", "png", R::kExact, Png},
      {"bitmap", "bmp", R::kExact, Bmp},
      {"bitmap with a 124-byte header", "bmp", R::kExact, BmpV5},
      {"OS/2 bitmap", "bmp", R::kExact, BmpOs2},
      {"icon", "ico", R::kExact, Ico},
      {"Photoshop", "psd", R::kToNextStart, Psd},
      {"TIFF", "tif", R::kToNextStart, Tiff},
      {"AVI", "avi", R::kExact, Avi},
      {"WAVE", "wav", R::kExact, Wav},
      {"Flash movie", "swf", R::kExact, Swf},
      {"ASF", "wmv", R::kExact, Wmv},
      {"MP4", "mp4", R::kToNextStart, Mp4},
      {"QuickTime", "mov", R::kToNextStart, Mov},
      {"3GP", "3gp", R::kToNextStart, ThreeGp},
      {"Matroska", "mkv", R::kToNextStart, Mkv},
      {"FLV", "flv", R::kExact, Flv},
      {"MXF", "mxf", R::kToNextStart, Mxf},
      {"RealMedia", "rmvb", R::kToNextStart, RealMedia},
      {"MPEG program stream with its end code", "mpeg", R::kExact, Mpeg},
      {"DVD video object without an end code", "mpeg", R::kToNextStart, Vob},
      {"transport stream", "ts", R::kExact, Ts},
      {"MTS", "mts", R::kToNextStart, Mts},
      {"MP3 with ID3v1 tag", "mp3", R::kExact, Mp3},
      {"MPEG audio layer II", "mp2", R::kToNextStart, Mp2},
      {"MIDI", "mid", R::kExact, Midi},
      {"Monkey's Audio", "ape", R::kExact, Ape},
      {"MMF ringtone", "mmf", R::kToNextStart, Mmf},
      {"compound file (Flash source)", "fla", R::kToNextStart, Fla},
  };
  return cases;
}

std::string MakeMidi(const std::vector<uint32_t>& track_lengths) {
  std::string s = "MThd";
  PutBe32(s, 6);
  PutBe16(s, 1);  // format 1
  PutBe16(s, static_cast<uint16_t>(track_lengths.size()));
  PutBe16(s, 96);  // ticks per quarter note
  for (uint32_t length : track_lengths) {
    // A text event takes up length mod 4, note events of 4 bytes the rest, and
    // the end-of-track event closes the chunk.
    EXPECT_GE(length, 8u);
    s += "MTrk";
    PutBe32(s, length);
    const uint32_t body = length - 4;
    // For length 486 the body is 482 and the text 2 bytes. The text event then takes 6 bytes, 119
    // note events take 476 and the closing event 4, which is 486 again.
    const uint32_t text = body % 4;
    s += std::string("\x00\xFF\x01", 3);
    // The text is at most 3 bytes long, so its variable-length size fits in one byte.
    s.push_back(static_cast<char>(text));
    s.append(text, 'x');
    for (uint32_t i = 0, notes = (body - 4 - text) / 4; i < notes; ++i) {
      // Even events switch the note on at once, odd ones switch it off 16 ticks later.
      const char ev[4] = {static_cast<char>(i % 2 ? 0x10 : 0x00),
                          static_cast<char>(i % 2 ? 0x80 : 0x90), 0x3C,
                          static_cast<char>(i % 2 ? 0x00 : 0x40)};
      s.append(ev, 4);
    }
    s += std::string("\x00\xFF\x2F\x00", 4);
  }
  return s;
}

std::string MakeApe(size_t frame_bytes, uint32_t seed) {
  std::string s = "MAC ";
  PutLe16(s, 3990);  // version
  PutLe16(s, 0);
  // The sizes declared here must match what is appended: the descriptor up to the MD5 is 52 bytes,
  // the header up to the sample rate 24, the seek table one entry and the WAV header 44.
  PutLe32(s, 52);  // descriptor bytes
  PutLe32(s, 24);  // header bytes
  PutLe32(s, 4);   // seek table bytes
  PutLe32(s, 44);  // WAV header bytes
  PutLe32(s, static_cast<uint32_t>(frame_bytes));
  PutLe32(s, 0);
  PutLe32(s, 0);  // terminating data bytes
  s.append(16, '\0');  // MD5
  PutLe16(s, 2000);  // compression level
  PutLe16(s, 0);
  PutLe32(s, 73728);  // blocks per frame
  PutLe32(s, 4000);   // blocks in the final frame
  PutLe32(s, 1);      // frames
  PutLe16(s, 16);
  PutLe16(s, 2);
  PutLe32(s, 44100);
  // The frame data starts behind all four parts, at offset 124.
  PutLe32(s, 52 + 24 + 4 + 44);  // seek table: the one frame
  std::string wav = "RIFF";
  // The 16000 bytes of sound are the 4000 blocks declared above, at 4 bytes for each stereo 16-bit
  // block.
  PutLe32(wav, 36 + 16000);
  wav += "WAVEfmt ";
  PutLe32(wav, 16);
  PutLe16(wav, 1);
  PutLe16(wav, 2);
  PutLe32(wav, 44100);
  PutLe32(wav, 44100 * 4);
  PutLe16(wav, 4);
  PutLe16(wav, 16);
  wav += "data";
  PutLe32(wav, 16000);
  s += wav;
  s += RandomBytes(frame_bytes, seed);
  // APEv2 tag: header, one item, footer.
  std::string item;
  PutLe32(item, 4);
  PutLe32(item, 0);
  item += std::string("Title\0", 6) + "test";
  auto tag_block = [&](bool header) {
    std::string t = "APETAGEX";
    PutLe32(t, 2000);
    // The tag size counts the items and the footer but not the header: 18 + 32 = 50 here, although
    // the whole tag takes 82 bytes.
    PutLe32(t, static_cast<uint32_t>(item.size() + 32));
    PutLe32(t, 1);
    // The top bit says that the tag has a header, and the second flag marks the block that is the
    // header.
    PutLe32(t, 0x80000000u | (header ? 0x20000000u : 0));
    t.append(8, '\0');
    return t;
  };
  s += tag_block(true) + item + tag_block(false);
  return s;
}

std::string MakeMmf(size_t bytes, uint32_t seed) {
  std::string body = "CNTI";
  PutBe32(body, 5);
  body += std::string("\x00\x01\x02\x03\x00", 5);
  body += "MTR";
  body.push_back('\x05');
  // For 5000 bytes the track gets 5000 - 17 - 16 = 4967, and the finished file has 4998. Requests
  // of 33 bytes or fewer get a 64-byte track instead.
  const size_t track = bytes > body.size() + 16 ? bytes - body.size() - 16 : 64;
  PutBe32(body, static_cast<uint32_t>(track));
  body += RandomBytes(track, seed);
  std::string s = "MMMD";
  // The length counts the two CRC bytes as well as the body, but not the 8 bytes before them.
  PutBe32(s, static_cast<uint32_t>(body.size() + 2));
  s += body;
  PutBe16(s, 0);  // CRC
  return s;
}

std::string MakeCompoundFile(size_t stream_bytes, uint32_t seed) {
  const uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFat = 0xFFFFFFFD;
  // Rounded up to whole sectors: 9000 bytes take 18. The single FAT sector has 128 entries, two of
  // them used by the FAT and the directory, so the stream can be at most 126 sectors, or 64512
  // bytes.
  const size_t data_sectors = (stream_bytes + 511) / 512;
  std::string h(512, '\0');
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h.data(), magic, 8);
  h[24] = 0x3E;
  h[26] = 0x03;
  h[28] = '\xFE';
  h[29] = '\xFF';
  h[30] = 0x09;  // 512-byte sectors
  h[32] = 0x06;  // 64-byte mini sectors
  SetLe32(h, 44, 1);  // one FAT sector
  SetLe32(h, 48, 1);  // directory at sector 1
  // Streams shorter than this belong in the mini stream, which this file does not have, so
  // stream_bytes should be at least 4096.
  SetLe32(h, 56, 4096);
  SetLe32(h, 60, kEnd);
  SetLe32(h, 68, kEnd);
  SetLe32(h, 76, 0);  // the FAT is sector 0
  // The header has room for 109 FAT sector numbers, which fill it exactly to byte 512; the unused
  // ones must read as free.
  for (size_t i = 1; i < 109; ++i) SetLe32(h, 76 + 4 * i, kFree);
  std::string fat(512, '\0');
  for (size_t i = 0; i < 128; ++i) SetLe32(fat, 4 * i, kFree);
  SetLe32(fat, 0, kFat);
  SetLe32(fat, 4, kEnd);
  // Links the stream's sectors into a chain from sector 2. With 18 sectors, entry 2 names 3 and so
  // on up to entry 18, which names 19, and entry 19 ends the chain.
  for (size_t i = 0; i < data_sectors; ++i)
    SetLe32(fat, 4 * (2 + i), i + 1 == data_sectors ? kEnd : static_cast<uint32_t>(3 + i));
  std::string dir(512, '\0');
  auto entry = [&](size_t index, const char* name, uint8_t type, uint32_t child, uint32_t start,
                   uint32_t size) {
    const size_t at = index * 128;
    size_t n = 0;
    // Names are UTF-16; the high bytes are already zero from the fill.
    for (; name[n]; ++n) dir[at + 2 * n] = name[n];
    // The name length is in bytes and includes the terminator: "Contents" gives 18.
    dir[at + 64] = static_cast<char>(2 * (n + 1));
    dir[at + 66] = static_cast<char>(type);
    dir[at + 67] = 1;  // black
    SetLe32(dir, at + 68, kFree);
    SetLe32(dir, at + 72, kFree);
    SetLe32(dir, at + 76, child);
    SetLe32(dir, at + 116, start);
    SetLe32(dir, at + 120, size);
  };
  // The root's child is entry 1, the stream, whose data starts at sector 2, right behind the
  // directory.
  entry(0, "Root Entry", 5, 1, kEnd, 0);
  entry(1, "Contents", 2, kFree, 2, static_cast<uint32_t>(stream_bytes));
  for (size_t i = 2; i < 4; ++i) {
    SetLe32(dir, i * 128 + 68, kFree);
    SetLe32(dir, i * 128 + 72, kFree);
    SetLe32(dir, i * 128 + 76, kFree);
  }
  std::string data = RandomBytes(stream_bytes, seed);
  // The last sector is padded with zeros so that the file ends on a sector boundary.
  data.resize(data_sectors * 512, '\0');
  return h + fat + dir + data;
}

// The range must end inside the image, or the string would grow and the sector count with it.
void DiskImage::Random(uint64_t sector, uint64_t count, uint32_t seed) {
  const std::string r = RandomBytes(count * kSector, seed);
  bytes_.replace(sector * kSector, r.size(), r);
}

// Nothing is clipped here, unlike in Put(), so the caller must keep the range inside the image.
void DiskImage::Zero(uint64_t sector, uint64_t count) {
  std::memset(bytes_.data() + sector * kSector, 0, count * kSector);
}

uint64_t DiskImage::Put(uint64_t sector, const std::string& data) {
  const uint64_t at = sector * kSector;
  if (at >= bytes_.size()) return Sectors();
  const uint64_t n = std::min<uint64_t>(data.size(), bytes_.size() - at);
  std::memcpy(bytes_.data() + at, data.data(), n);
  // Rounds up to a sector boundary: 700 bytes at sector 10 end at byte 5820, the zeros run to 6144
  // and the result is 12. The image is a whole number of sectors, so this cannot pass its end.
  const uint64_t end = (at + n + kSector - 1) / kSector * kSector;
  std::memset(bytes_.data() + at + n, 0, end - at - n);
  return end / kSector;
}

void DiskImage::Save(const std::string& path) const { WriteFile(path, bytes_); }

SweepResult SweepSectors(CFileTypeRecovery& engine, CSectorReader& reader, uint64_t first,
                         uint64_t end, uint64_t files_found) {
  SweepResult out;
  out.files_found = files_found;
  uint8_t sector[512];
  uint64_t s = first;
  while (s < end) {
    uint32_t got = 0;
    // An unreadable sector is stepped over and does not end the sweep.
    if (reader.ReadSectors(sector, 1, s, 512, got) != 0) {
      ++s;
      continue;
    }
    // Set anew for each sector, so a skip asked for by an earlier file is not applied twice.
    uint64_t skip = 1;
    const int rc = engine.CarveSector(sector, 512, s, s - first, end - first, -1, &reader, 512,
                                      skip, out.files_found);
    if (rc == RECOVERY_CANCELLED) {
      out.result = rc;
      // The position is not advanced, so a resumed sweep offers the same sector again and the file
      // being measured is not lost.
      out.next = s;
      return out;
    }
    // Other return codes do not stop the sweep. A skip can carry the position beyond end, and next
    // then reports that.
    s += skip;
  }
  out.next = s;
  return out;
}

ScopedDataHome::ScopedDataHome() {
  if (const char* old = std::getenv("XDG_DATA_HOME")) {
    // The flag tells a variable that was set but empty from one that was not set, and the text is
    // copied because setenv may invalidate the old pointer.
    had_old_ = true;
    old_ = old;
  }
  ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  // Comes after the change of the variable, so a folder looked up from here on sees the temporary
  // one.
  ResetScanSessionManager(DefaultStoreFolder());
}

ScopedDataHome::~ScopedDataHome() {
  if (had_old_)
    ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  // The members are destroyed after this body, so the session manager is reset while the temporary
  // folder object still exists.
  ResetScanSessionManager();
}

}  // namespace halvo::test

#pragma once
// The length finders of the rule table's carvable formats. Each takes the file's
// first sector (buffer, length) and returns its length in bytes, measured from
// the first byte of that sector. A finder either reads the length from the
// file's header or reads ahead from the medium in 64 KiB steps (through the
// library state, under the library lock) until an end marker, the start of
// another file or file-system structure, or the format's cap.
//
// Every length a finder returns is bounded by the format's cap and by the end of
// the medium, so that no header value can make a carved file reach past the
// medium or drive an unbounded read.
#include <cstdint>

#include "carving/file_types.h"

namespace halvo {

// Read-ahead caps in bytes (the loop measures at most the first sector plus the cap).
constexpr uint64_t kMiB = 1024ull * 1024;
constexpr uint64_t kGiB = 1024ull * kMiB;
constexpr uint64_t kCapPicture = 128 * kMiB;   // jpg, gif, png, psd, tif, bmp
constexpr uint64_t kCapSmallMedia = 256 * kMiB;  // mp2, mmf, fla, swf, asf
constexpr uint64_t kCapStream = 6 * kGiB;      // flv, 3gp, mts, mxf, mov, rm, mp4, mpeg
constexpr uint64_t kCapLargeStream = 64 * kGiB;  // mkv, ts
constexpr uint64_t kCapAudio = 2 * kGiB;       // mp3, ape
constexpr uint64_t kCapMidi = 8 * kMiB;

uint64_t MeasureMpeg(const uint8_t* b, int32_t n);
uint64_t MeasureMp4(const uint8_t* b, int32_t n);
uint64_t MeasureRealMedia(const uint8_t* b, int32_t n);
uint64_t MeasureAsf(const uint8_t* b, int32_t n);
uint64_t MeasureSwf(const uint8_t* b, int32_t n);
uint64_t MeasureAvi(const uint8_t* b, int32_t n);
uint64_t MeasureStream(const uint8_t* b, int32_t n);
// FLV: follows its tags to the first that does not hold together (capped as a stream).
uint64_t MeasureFlv(const uint8_t* b, int32_t n);
uint64_t MeasureMkv(const uint8_t* b, int32_t n);
uint64_t MeasureTs(const uint8_t* b, int32_t n);
uint64_t MeasureMp3(const uint8_t* b, int32_t n);
uint64_t MeasureMidi(const uint8_t* b, int32_t n);
uint64_t MeasureApe(const uint8_t* b, int32_t n);
uint64_t MeasureWav(const uint8_t* b, int32_t n);
uint64_t MeasureMmf(const uint8_t* b, int32_t n);
uint64_t MeasureFla(const uint8_t* b, int32_t n);
uint64_t MeasureGif(const uint8_t* b, int32_t n);
uint64_t MeasureBmp(const uint8_t* b, int32_t n);
uint64_t MeasureJpeg(const uint8_t* b, int32_t n);
uint64_t MeasurePng(const uint8_t* b, int32_t n);
uint64_t MeasureUntilNextFile(const uint8_t* b, int32_t n);
uint64_t MeasureIco(const uint8_t* b, int32_t n);

// 1 when a whole sector of the buffer starts another file or a file-system
// structure, after adding that sector's byte offset in the buffer to `length`;
// else 0. The buffer is the block that follows the library state's current
// sector: the current sector is advanced by one before each sector is tested, so
// that the checks that read further sectors read the right ones.
int FindNextFileStart(const uint8_t* buffer, int32_t length, uint64_t& io_length);
// The same, except that an MPEG pack or sequence header counts as no file start
// (an MPEG stream is full of them).
int FindNextFileStartNoMpeg(const uint8_t* buffer, int32_t length, uint64_t& io_length);

// Some formats' end markers win over another file that starts before them (the
// file is measured past it); the sweep must still stop at that other file. These
// give the offset, from the measured file's first byte, of the first file start
// the read-ahead met since the last ForgetFileStartSeen; UINT64_MAX when none.
void ForgetFileStartSeen();
uint64_t FileStartSeen();

// 1 for a sector that belongs to a file system's own structures: an NTFS file
// record, log restart page, index buffer or attribute definition table, a FAT,
// NTFS or exFAT boot sector, a FAT folder's first sector (its "." and ".."
// entries) or a block of FAT directory entries. Needs 32 bytes.
int IsFileSystemSector(const uint8_t* buffer, int32_t length);
// 1 when every byte is zero (also for length 0).
int IsAllZero(const uint8_t* buffer, int32_t length);

// End markers. A marker counts only when the byte after it starts a new sector
// (of the library state's size) or every byte from there to the end of its sector
// is zero. 1 with the offset just past the marker, else 0.
// JPEG: only the first FF D9 is tested.
int FindJpegEnd(const uint8_t* buffer, int32_t length, uint64_t& offset);
// GIF: every 00 3B in turn; the first that counts.
int FindGifEnd(const uint8_t* buffer, int32_t length, uint64_t& offset);
// PNG: every "IEND" AE 42 60 82 in turn; the first that counts.
int FindPngEnd(const uint8_t* buffer, int32_t length, uint64_t& offset);

}  // namespace halvo

#pragma once
// Real media made at test time with the packaged tools (ImageMagick, ffmpeg, sox,
// dosfstools, mtools, ntfs-3g, e2fsprogs ...), inside a TempDir.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace halvo::test {

// ImageMagick's converter; /usr/local/bin/convert on this machine is a stand-in.
extern const char* const kConvert;
// ffmpeg quiet and overwriting, and its two test sources (1 s of picture, of tone).
extern const char* const kFfmpeg;
extern const char* const kFfmpegVideo;
extern const char* const kFfmpegAudio;

// Runs `command` with every "{out}" replaced by dir/name (quoted). Returns that
// path, or "" after adding a test failure that shows the command, when the
// command failed or made no file.
std::string MakeMedia(const TempDir& dir, const std::string& name, const std::string& command);

// The first `size` bytes of a file, zero-padded when the file is shorter.
std::vector<uint8_t> ReadFileHead(const std::string& path, size_t size);
// `size` bytes at `offset` of a file, zero-padded past its end.
std::vector<uint8_t> ReadFileAt(const std::string& path, uint64_t offset, size_t size);

// A copy of the file followed by zeros up to at least min_bytes (whole 512-byte
// sectors), as if it lay at the start of a disk: checks that read sectors beyond
// a short file then read the zeros that follow it.
std::string PadToImage(const std::string& path, uint64_t min_bytes);

}  // namespace halvo::test

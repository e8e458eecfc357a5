#pragma once
// Names read from a disk become output paths only through these helpers, so that
// a recovered file can never be written outside the destination folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvo {

constexpr size_t kMaxNameBytes = 255;  // what Linux file systems take in one component

// One safe path component from a name found on a disk: the name ends at a NUL;
// "/", "\" and control characters become "_"; "", "." and ".." become "_",
// "_" and "__"; a name longer than 255 bytes is shortened keeping its extension.
std::string CleanNameComponent(std::string_view raw);

// Shortens a name to max_bytes on a character boundary, keeping its extension
// (the text from its last dot) when the extension itself is short enough.
std::string ShortenNameKeepingExtension(std::string_view name, size_t max_bytes = kMaxNameBytes);

// The path itself when nothing exists there; else "base(n).ext" for the first
// n = 1, 2, ... that does not exist, shortening the base so the name stays within
// 255 bytes. Empty when no free name can be found.
std::string MakeUniquePath(const std::string& path);

// Every copy out of a medium asks this before it writes: ERROR_DISK_FULL when
// the file system that is to hold `path` has no room for `bytes`, so that no
// partial file is left; 0 when it fits or when its room cannot be told (the
// writes themselves then report a full disk).
int CheckRoomForOutput(const std::string& path, uint64_t bytes);

}  // namespace halvo

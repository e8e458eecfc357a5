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

constexpr unsigned kMaxNameRepeats = 1000000;  // "(n)" names tried for one name

// The path itself when nothing exists there; else "base(n).ext" for a free n of at
// most max_repeats, shortening the base so the name stays within 255 bytes. With
// "base(1)" to "base(k)" taken the answer is "base(k+1)", found in a number of
// probes that grows with log k (the last n given for a name is tried first).
// Empty when no free name can be found.
std::string MakeUniquePath(const std::string& path, unsigned max_repeats = kMaxNameRepeats);

class PlatformFile;

// Creates a new file for an output at `wanted`, or at its "(n)" name when something
// (a file, a folder, a link) is already there: an existing file is never opened and
// a link never followed. `used` is the path written. 0, ERROR_FILE_EXISTS when no
// free name is left, or the system's error.
int CreateNewOutputFile(const std::string& wanted, PlatformFile& file, std::string& used);

// The folder for an output folder at `wanted`: that folder when it is a folder (not
// a link) or nothing is there, else its "(n)" name; made with its missing parents.
// `used` is the folder written into. 0, ERROR_FILE_EXISTS or the system's error.
int MakeOutputFolder(const std::string& wanted, std::string& used);

// Every copy out of a medium asks this before it writes: ERROR_DISK_FULL when
// the file system that is to hold `path` has no room for `bytes`, so that no
// partial file is left; 0 when it fits or when its room cannot be told (the
// writes themselves then report a full disk).
int CheckRoomForOutput(const std::string& path, uint64_t bytes);

}  // namespace halvo

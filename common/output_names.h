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

// The folder a person chose for an output at output_path: the part of the path
// before its (base_separator_count + 1)th separator, as the recovery window counts
// them (CountPathSeparators of the chosen folder). A count of 0 or one that leaves
// no folder below names the output's own folder.
std::string ChosenFolderOf(const std::string& output_path, int32_t base_separator_count);

// The folders of an output path below `chosen` (the folder the person picked; empty:
// the output's own folder) are made one by one from their parent's descriptor and
// never through a link: where a link or anything but a folder stands at a name,
// the first "name(n)" that is or can be made a folder is taken instead. The chosen
// folder itself is made when missing.

// Creates a new file for an output at `wanted`, or at its "(n)" name when something
// (a file, a folder, a link) is already there: an existing file is never opened and
// a link never followed. `used` is the path written. 0, ERROR_FILE_EXISTS when no
// free name is left, or the system's error.
int CreateNewOutputFile(const std::string& wanted, PlatformFile& file, std::string& used,
                        const std::string& chosen = {});

// The folder for an output folder at `wanted`: that folder when it is a folder (not
// a link) or nothing is there, else its "(n)" name; made with its missing parents.
// `used` is the folder written into. 0, ERROR_FILE_EXISTS or the system's error.
int MakeOutputFolder(const std::string& wanted, std::string& used, const std::string& chosen = {});

// Ends the copy into a recovered file whose result so far is rc: closes the file (a
// failed close fails the copy) and removes it when the copy failed before a byte
// stayed in it and `path` still names it. The copy's result; its final report
// goes out after this.
int CloseOutputFile(PlatformFile& file, const std::string& path, int rc);

// Every copy out of a medium asks this before it writes: ERROR_DISK_FULL when
// the file system that is to hold `path` has no room for `bytes`, so that no
// partial file is left; 0 when it fits or when its room cannot be told (the
// writes themselves then report a full disk).
int CheckRoomForOutput(const std::string& path, uint64_t bytes);

}  // namespace halvo

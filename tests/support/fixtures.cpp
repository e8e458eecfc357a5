/*
 * Builds disk image fixtures by running make_fixture.sh and loads the tab-separated manifest from
 * the output folder into a Fixture. BuildFixture turns the script's exit status into a missing
 * tool, a failure with the end of the log, or a call to ParseFixtureManifest. The lookups on
 * Fixture search the parsed lists in manifest order and return pointers into them, which hold only
 * while the Fixture lives and its lists are not changed.
 */
#include "tests/support/fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fs.h"
#include "tests/support/command.h"
#include "tests/support/temp_dir.h"

#ifndef HALVO_FIXTURES_DIR
#error "HALVO_FIXTURES_DIR must name tests/fixtures"
#endif
#ifndef HALVO_NTFS_TOOL
#define HALVO_NTFS_TOOL ""
#endif

namespace halvo::test {
namespace {

// The exit status BuildFixture takes to mean that a tool is not installed, as opposed to a build
// that went wrong; the script has to use the same number.
constexpr int kExitMissingTool = 77;

// Empty fields are kept, so two tabs in a row give an empty string between them. The result has at
// least one element, which lets the parser read f[0] without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (true) {
    size_t tab = line.find('\t', pos);
    fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  return fields;
}

bool ParseNumber(const std::string& s, uint64_t& out) {
  // Nineteen digits at most reach 9999999999999999999, which is below 2^64, so the sum below
  // cannot overflow. On failure `out` is left untouched.
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  out = v;
  return true;
}

bool ParseYesNo(const std::string& s, bool& out) {
  if (s == "yes") {
    out = true;
    return true;
  }
  if (s == "no") {
    out = false;
    return true;
  }
  return false;
}

std::string LastLines(const std::string& text, size_t lines) {
  size_t pos = text.size();
  while (lines > 0 && pos > 0) {
    // Searching from pos - 1 steps past the newline found last time; from pos it would be found
    // again. Text with too few newlines is returned whole.
    pos = text.rfind('\n', pos - 1);
    if (pos == std::string::npos) return text;
    --lines;
  }
  return text.substr(pos);
}

}  // namespace

// The name goes unquoted into the shell command as the script's argument, so it must be a plain
// word that the script knows.
const char* FixtureKindName(FixtureKind kind) {
  switch (kind) {
    case FixtureKind::kFat12: return "fat12";
    case FixtureKind::kFat16: return "fat16";
    case FixtureKind::kFat32: return "fat32";
    case FixtureKind::kFat32Sector4K: return "fat32_4k";
    case FixtureKind::kNtfs: return "ntfs";
    case FixtureKind::kNtfsSector4K: return "ntfs_4k";
    case FixtureKind::kNtfsCluster64K: return "ntfs_64k";
    case FixtureKind::kNtfsRecord4K: return "ntfs_4krec";
    case FixtureKind::kNtfsDisk: return "ntfs_disk";
    case FixtureKind::kExt4: return "ext4";
    case FixtureKind::kMbrDisk: return "mbr_disk";
    case FixtureKind::kMixedDisk: return "mixed_disk";
    case FixtureKind::kFat32Reformat: return "fat32_reformat";
  }
  return "?";
}

const std::vector<FixtureKind>& AllFixtureKinds() {
  // kFat32Reformat has a name but is not in this list, so a test that wants it must ask for it
  // directly.
  static const std::vector<FixtureKind> kinds = {
      FixtureKind::kFat12,         FixtureKind::kFat16,         FixtureKind::kFat32,
      FixtureKind::kFat32Sector4K, FixtureKind::kNtfs,          FixtureKind::kNtfsSector4K,
      FixtureKind::kNtfsCluster64K, FixtureKind::kNtfsRecord4K, FixtureKind::kNtfsDisk,
      FixtureKind::kExt4,          FixtureKind::kMbrDisk,       FixtureKind::kMixedDisk,
  };
  return kinds;
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixtureKind; messages then show the name and not a raw value.
void PrintTo(FixtureKind kind, std::ostream* os) { *os << FixtureKindName(kind); }

bool FixtureFile::HasTag(const std::string& tag) const {
  for (const auto& t : tags)
    if (t == tag) return true;
  return false;
}

// A negative `volume` matches any volume, and the first match wins; pass a number where the same
// path lies on several volumes. Null when nothing matches.
const FixtureFile* Fixture::Find(const std::string& image_path, int volume) const {
  for (const auto& f : files)
    if (f.image_path == image_path && (volume < 0 || f.volume == volume)) return &f;
  return nullptr;
}

std::vector<const FixtureFile*> Fixture::DeletedFiles() const {
  std::vector<const FixtureFile*> out;
  for (const auto& f : files)
    if (f.deleted) out.push_back(&f);
  return out;
}

std::vector<const FixtureFile*> Fixture::LiveFiles() const {
  std::vector<const FixtureFile*> out;
  for (const auto& f : files)
    if (!f.deleted) out.push_back(&f);
  return out;
}

// Goes by the number in the manifest, not by the position in the list.
const FixtureVolume* Fixture::Volume(int number) const {
  for (const auto& v : volumes)
    if (v.number == number) return &v;
  return nullptr;
}

std::string NtfsToolPath() { return HALVO_NTFS_TOOL; }

bool ParseFixtureManifest(const std::string& manifest_path, Fixture& out, std::string& error) {
  std::ifstream in(manifest_path, std::ios::binary);
  if (!in) {
    error = "cannot read " + manifest_path;
    return false;
  }
  // Drops whatever an earlier parse left. When a later line fails, `out` keeps what was read up to
  // there, so use it only after true.
  out = Fixture{};
  out.folder = ParentPath(manifest_path);
  std::string line;
  int line_no = 0;
  // Captures by reference, so the message carries the number of the line being read when it is
  // called. It returns false so that callers can return its result directly.
  auto fail = [&](const std::string& why) {
    error = manifest_path + ":" + std::to_string(line_no) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitTabs(line);
    const std::string& key = f[0];
    uint64_t n = 0;
    // The field count is part of each match: a known key with a field too many or too few ends up
    // as an unknown line.
    if (key == "kind" && f.size() == 2) {
      out.kind = f[1];
    } else if (key == "image" && f.size() == 2) {
      out.image = JoinPath(out.folder, f[1]);
    } else if (key == "volume" && f.size() == 7) {
      FixtureVolume v;
      uint64_t num = 0, ss = 0, cs = 0;
      // The limits are checked before the narrowing casts below, so no value is cut short by them.
      // The file system name in f[4] is taken as it stands.
      if (!ParseNumber(f[1], num) || !ParseNumber(f[2], v.offset) || !ParseNumber(f[3], v.length) ||
          !ParseNumber(f[5], ss) || !ParseNumber(f[6], cs) || num > 128 || ss > 65536 ||
          cs > (1u << 24))
        return fail("bad volume line");
      v.number = static_cast<int>(num);
      v.fs = f[4];
      v.sector_size = static_cast<uint32_t>(ss);
      v.cluster_size = static_cast<uint32_t>(cs);
      out.volumes.push_back(v);
    } else if (key == "dir" && f.size() == 4) {
      FixtureFolder d;
      d.image_path = f[1];
      if (!ParseYesNo(f[2], d.deleted) || !ParseNumber(f[3], n) || n > 128)
        return fail("bad dir line");
      d.volume = static_cast<int>(n);
      out.folders.push_back(d);
    } else if (key == "file" && f.size() == 7) {
      FixtureFile file;
      file.image_path = f[1];
      // Paths in the manifest are relative to its own folder.
      file.original = JoinPath(out.folder, f[3]);
      if (!ParseYesNo(f[2], file.deleted) || !ParseNumber(f[4], file.size) ||
          !ParseNumber(f[5], n) || n > 128)
        return fail("bad file line");
      file.volume = static_cast<int>(n);
      // A lone dash stands for no tags. Empty pieces are dropped, so "a,,b" gives two tags.
      if (f[6] != "-") {
        std::stringstream tags(f[6]);
        std::string tag;
        while (std::getline(tags, tag, ','))
          if (!tag.empty()) file.tags.push_back(tag);
      }
      out.files.push_back(file);
    } else {
      return fail("unknown line: " + line);
    }
  }
  // Folders and files may be absent, but an image and at least one volume are required.
  if (out.image.empty()) return fail("no image line");
  if (out.volumes.empty()) return fail("no volume line");
  return true;
}

FixtureStatus BuildFixture(FixtureKind kind, const std::string& out_dir, Fixture& out) {
  FixtureStatus status;
  out = Fixture{};
  if (CreateDirectories(out_dir) != 0) {
    status.message = "cannot make " + out_dir;
    return status;
  }
  const std::string log = JoinPath(out_dir, "build.log");
  // Output is sent to the log before 2>&1, so that errors land there too. Reading from /dev/null
  // keeps a tool from waiting for an answer.
  const std::string command = "HALVO_NTFS_TOOL=" + ShellQuote(NtfsToolPath()) + " bash " +
                              ShellQuote(std::string(HALVO_FIXTURES_DIR) + "/make_fixture.sh") +
                              " " + FixtureKindName(kind) + " " + ShellQuote(out_dir) + " > " +
                              ShellQuote(log) + " 2>&1 < /dev/null";
  const int rc = RunCommand(command);
  std::string log_text;
  ReadWholeFile(log, log_text, 1 << 20);
  if (rc == kExitMissingTool) {
    status.code = FixtureStatus::kMissingTool;
    const size_t at = log_text.find("missing tool: ");
    // 14 is the length of "missing tool: ", so "missing tool: mkntfs" leaves "mkntfs" once the
    // next line cuts the text at the newline. Without the marker the first line of the log is
    // used.
    status.message = at == std::string::npos ? log_text : log_text.substr(at + 14);
    status.message = status.message.substr(0, status.message.find('\n'));
    return status;
  }
  if (rc != 0) {
    status.message = std::string("building ") + FixtureKindName(kind) + " failed (exit " +
                     std::to_string(rc) + "):\n" + LastLines(log_text, 20);
    return status;
  }
  std::string error;
  if (!ParseFixtureManifest(JoinPath(out_dir, "manifest.txt"), out, error)) {
    status.message = error;
    return status;
  }
  // Set only here, once the script has succeeded and its manifest has been parsed.
  status.code = FixtureStatus::kOk;
  return status;
}

}  // namespace halvo::test

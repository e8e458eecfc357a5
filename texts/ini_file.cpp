/*
 * Parses ini text into sections of entry lines, answers lookups from them, and rewrites single
 * keys in a file. Load and Parse decode the bytes to one narrow encoding, cut them into lines and
 * keep only entries that follow a section header. Lookups go through Find, so the first of several
 * sections with the same name answers. WriteString does not use the parsed form: it works on the
 * raw lines of the file, which is how comments, blank lines and order survive a change.
 */
#include "texts/ini_file.h"

#include <cstdint>

#include "common/text.h"
#include "platform/fs.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

// 4u << 20 is 4 MiB. Load and WriteString pass the same cap, so reading and rewriting go by one
// limit.
constexpr uint64_t kMaxIniBytes = 4u << 20;  // far above any real language file

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

// Returns a view into its argument, so the text behind it must outlive the result.
std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string_view TrimLeft(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}

size_t Utf16Units(std::string_view s) { return AnsiToWide(s).size(); }

// The longest prefix of s that fits into `units` UTF-16 units, cut on a character boundary.
std::string CutToUnits(std::string_view s, size_t units) {
  // The length is measured in UTF-16 but the text is kept in narrow form, hence the way there and
  // back. With 3 units allowed, "ab" followed by a surrogate pair has 4; the third unit is the
  // first half of the pair, so the cut moves back to "ab".
  std::u16string w = AnsiToWide(s);
  if (w.size() <= units) return std::string(s);
  size_t n = units;
  if (n > 0 && w[n - 1] >= 0xD800 && w[n - 1] < 0xDC00) --n;  // never half a surrogate pair
  return WideToAnsi(std::u16string_view(w).substr(0, n));
}

std::string Decode(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xFE) {
    std::u16string w;
    w.reserve(bytes.size() / 2);
    // Low byte first. The condition i + 1 < size drops an odd last byte instead of reading past
    // the end.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      w.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                        (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return WideToAnsi(w);
  }
  // Left in place, the mark would stand before the "[" of the first header, and that section would
  // not be recognised.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return std::string(bytes);
}

// Calls fn once per line with a view into text, without the line end. Text that ends in a newline
// yields one more, empty line: "a\n" gives "a" and "". Empty text gives a single empty line.
template <class Fn>
void ForEachLine(std::string_view text, Fn fn) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
}

// Whatever follows the first "]" is ignored, so "[A] x" opens section "A". name is set only when
// the result is true and points into line.
bool SectionHeader(std::string_view line, std::string_view& name) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// A line without "=" is its own key; GetString and WriteString test for "=" themselves, so such a
// line never matches there.
std::string_view KeyOf(std::string_view line) {
  size_t eq = line.find('=');
  return Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
  std::string bytes;
  if (ReadWholeFile(path, bytes, kMaxIniBytes) != 0) return IniFile{};
  return Parse(bytes);
}

IniFile IniFile::Parse(std::string_view bytes) {
  IniFile ini;
  std::string text = Decode(bytes);
  // Null until the first header, which drops entries that stand before any section. It points into
  // the vector, which may move its elements on push_back, so it is set anew right after each one.
  Section* current = nullptr;
  ForEachLine(text, [&](std::string_view line) {
    std::string_view name;
    if (SectionHeader(line, name)) {
      ini.sections_.push_back(Section{std::string(name), {}});
      current = &ini.sections_.back();
      return;
    }
    std::string_view entry = TrimLeft(line);
    // Trailing blanks are kept: a text may be followed directly by a figure.
    while (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
    if (!current || entry.empty() || entry.front() == ';') return;
    current->lines.emplace_back(entry);
  });
  return ini;
}

// The pointer refers into sections_ and is good only while that vector is unchanged.
const IniFile::Section* IniFile::Find(std::string_view section) const {
  for (const Section& s : sections_)
    if (EqualNoCase(s.name, section)) return &s;
  return nullptr;
}

// A key that is present with nothing after "=" gives an empty text, not the fallback. Blanks are
// trimmed before the quotes come off, so blanks inside quotes survive. The limit cuts the fallback
// as well, and 0 is handled apart because limit - 1 would wrap around.
std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback, size_t limit) const {
  std::string_view value = fallback;
  if (const Section* s = Find(section)) {
    for (const std::string& line : s->lines) {
      size_t eq = line.find('=');
      if (eq == std::string::npos || !EqualNoCase(KeyOf(line), key)) continue;
      value = Trim(std::string_view(line).substr(eq + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      break;
    }
  }
  return limit == 0 ? std::string{} : CutToUnits(value, limit - 1);
}

std::vector<std::string> IniFile::GetSectionLines(std::string_view section, size_t limit) const {
  std::vector<std::string> out;
  const Section* s = Find(section);
  if (!s) return out;
  size_t used = 1;  // the list's closing terminator
  for (const std::string& line : s->lines) {
    size_t need = Utf16Units(line) + 1;
    // Stops at the first line that does not fit, even if a later one is shorter. With limit 10 and
    // three lines "a=1" of 4 units each, used goes 1, 5, 9, and the third is left out.
    if (used + need > limit) break;
    used += need;
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> IniFile::GetSectionNames(size_t limit) const {
  std::vector<std::string> out;
  size_t used = 1;
  for (const Section& s : sections_) {
    size_t need = Utf16Units(s.name) + 1;
    if (used + need > limit) break;
    used += need;
    out.push_back(s.name);
  }
  return out;
}

int IniFile::WriteString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view value) {
  std::string old;
  int rc = ReadWholeFile(path, old, kMaxIniBytes);
  // A missing file starts out empty. Any other read error returns here, before the write, so a
  // file that could not be read is not replaced by one holding a single key.
  if (rc != 0 && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND) return rc;
  std::string text = Decode(old);

  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  // Drops the empty line that stands for the final newline; otherwise every save would add a blank
  // line at the end.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();

  const std::string entry = std::string(key) + "=" + std::string(value);
  bool in_section = false, done = false;
  // Index of the last entry, or of the header if there is none. Blank lines and comments do not
  // move it: with "[A]", "x=1", "", "[B]" it is 1, and a new key goes in at 2, above the blank
  // line.
  size_t last_of_section = 0;
  bool found_section = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string_view name;
    if (SectionHeader(lines[i], name)) {
      if (in_section) break;  // key missing from the first matching section
      in_section = EqualNoCase(name, section);
      if (in_section) {
        found_section = true;
        last_of_section = i;
      }
      continue;
    }
    if (!in_section) continue;
    std::string_view t = TrimLeft(lines[i]);
    if (t.empty() || t.front() == ';') continue;
    last_of_section = i;
    // The whole line is replaced, so the key takes the caller's spelling and blanks around "="
    // disappear.
    if (t.find('=') != std::string_view::npos && EqualNoCase(KeyOf(t), key)) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (found_section) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_of_section) + 1, entry);
    } else {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }
  std::string out;
  // Line ends become "\n" whatever they were before, and a byte-order mark removed by Decode is
  // not written back.
  for (const std::string& l : lines) out += l + "\n";
  return WriteFileAtomically(path, out.data(), out.size());
}

}  // namespace halvo

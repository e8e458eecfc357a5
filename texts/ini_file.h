#pragma once
// A small reader and writer of "ini" files with the semantics the language
// files and config.ini rely on: case-insensitive section and key names, the
// first of repeated names wins, and size limits counted in UTF-16 units the
// way fixed buffers of the original profile functions count them. Files may
// be UTF-8 (with or without a byte-order mark) or UTF-16LE with its mark.
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

class IniFile {
 public:
  // An unreadable or missing file reads as empty.
  static IniFile Load(const std::string& path);
  static IniFile Parse(std::string_view bytes);

  // The value of key in section, trimmed, without surrounding quotes; fallback
  // when absent. At most limit - 1 UTF-16 units are kept.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view fallback, size_t limit) const;
  // The entry lines of a section (comments and blank lines left out), whole
  // lines only while they fit into limit units with a terminator each.
  std::vector<std::string> GetSectionLines(std::string_view section, size_t limit) const;
  // Section names in file order, the same way limited.
  std::vector<std::string> GetSectionNames(size_t limit) const;

  // Sets key in section (adding either when missing) and writes the file
  // atomically. 0 or a Windows error number.
  static int WriteString(const std::string& path, std::string_view section,
                         std::string_view key, std::string_view value);

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };
  const Section* Find(std::string_view section) const;
  std::vector<Section> sections_;
};

}  // namespace halvo

#pragma once
// The texts the program shows, looked up by key in the chosen language's file
// beside the program ("Languages/<name>.ini"), with the choice and the list of
// languages in "config.ini".
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

using TextTable = std::map<std::string, std::string>;

struct LanguageEntry {
  std::string name;
  std::string display;
};

class CLanguageManager {
 public:
  // program_dir ends with "/" (GetProgramDir()).
  explicit CLanguageManager(const std::string& program_dir);

  // A missing section is an empty table; a missing key gives an empty text.
  TextTable GetSection(std::string_view name) const;
  const std::vector<LanguageEntry>& GetLanguages() const { return languages_; }
  std::string GetCurrentLanguage() const { return current_; }
  // Stores the choice in config.ini, reads it back and loads that language. Returns 1.
  int SetLanguage(const std::string& name);

  const std::string& ConfigPath() const { return config_path_; }

 private:
  void LoadLanguageFile();

  std::string config_path_;
  std::string languages_folder_;
  std::string current_;
  std::vector<LanguageEntry> languages_;
  std::map<std::string, TextTable> sections_;
};

// Created and loaded on first use from the program's folder; lives to exit.
CLanguageManager& GetLanguageManager();

// Texts of "Messages" that are printf formats: each must carry exactly these
// conversions, in order, or the built-in English text stands in for it.
struct FormatKey {
  const char* key;
  const char* conversions;  // e.g. "sd" for "%s ... %d"
  const char* english;
};
const std::vector<FormatKey>& FormatKeys();
// The conversion letters of a printf format ("%%" skipped), or false when it
// holds anything but plain %c, %d and %s (flags and widths allowed).
bool FormatConversions(std::string_view text, std::string& letters);

}  // namespace halvo

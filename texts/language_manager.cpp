#include "texts/language_manager.h"

#include <cctype>

#include "common/paths.h"
#include "texts/ini_file.h"

namespace halvo {
namespace {

// Read limits, in UTF-16 units, of the buffers the texts were written for:
// content beyond them is not seen.
constexpr size_t kLanguageNameLimit = 64;
constexpr size_t kLanguagesLimit = 10240;
// All section names together share this space, one terminator each; sections whose names no longer
// fit are not loaded.
constexpr size_t kSectionNamesLimit = 1024;
constexpr size_t kSectionLimit = 10240;

// Splits at the first "=" only: "a = b=c" gives "a" and "b=c". Blanks at the end of the text stay,
// since some texts are followed directly by a value.
std::pair<std::string, std::string> SplitEntry(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, line};
  std::string key = line.substr(0, eq);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
  size_t b = line.find_first_not_of(" \t", eq + 1);
  return {key, b == std::string::npos ? std::string{} : line.substr(b)};
}

// A language name becomes part of a path: it must stay a plain file name.
bool IsPlainName(const std::string& name) {
  // Both slash kinds are refused, and a NUL too, because the system's file calls would end the
  // path there and drop the ".ini".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

const std::vector<FormatKey>& FormatKeys() {
  static const std::vector<FormatKey> keys = {
      {"MSG0701", "c", "Scanning drive %c:"},
      {"MSG0702", "d", "Scanning volume %d"},
      {"MSG0711", "s",
       "The scan is finished, but %s sectors could not be read. Files that lay on them may be missing or damaged."},
      {"MSG0802", "s", "Files found: %s. Tick the files you want back, then click Recover."},
      {"MSG0804", "sd", "Selected: %s, files: %d"},
      {"MSG1102", "dddd", "Files processed: %d of %d (recovered: %d, failed: %d)"},
      {"MSG1201", "c", "Collecting the files found on drive %c:"},
      {"MSG1202", "d", "Collecting the files found on volume %d"},
      {"MSG1203", "s", "Collecting the files found in %s"},
  };
  return keys;
}

// Walks "100%% of %5s" like this: "%%" is skipped, the width 5 is passed over, and "s" is the one
// letter collected. A "%" at the very end fails, and so does a precision, because "." is no
// accepted letter. After false, letters may hold those found so far.
bool FormatConversions(std::string_view text, std::string& letters) {
  letters.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    ++i;
    if (i < text.size() && text[i] == '%') continue;
    while (i < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == ' ' || text[i] == '0' ||
                               text[i] == '#'))
      ++i;
    for (int digits = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
      if (++digits > 3) return false;  // no absurd widths
    if (i >= text.size()) return false;
    char c = text[i];
    if (c != 'c' && c != 'd' && c != 's') return false;  // no length modifiers, %n, '*', ...
    letters.push_back(c);
  }
  return true;
}

CLanguageManager::CLanguageManager(const std::string& program_dir)
    : config_path_(program_dir + "config.ini"), languages_folder_(program_dir + "Languages/") {
  IniFile config = IniFile::Load(config_path_);
  current_ = config.GetString("DefaultLanguage", "Default", "English", kLanguageNameLimit);
  // The list is read only here; SetLanguage does not refresh it.
  for (const std::string& line : config.GetSectionLines("Languages", kLanguagesLimit)) {
    auto [name, display] = SplitEntry(line);
    languages_.push_back({name, display});
  }
  LoadLanguageFile();
}

void CLanguageManager::LoadLanguageFile() {
  // Cleared before any check, so a refused name or a missing file leaves no texts of the previous
  // language.
  sections_.clear();
  if (!IsPlainName(current_)) return;  // a name like "../x" never reads another file
  IniFile file = IniFile::Load(languages_folder_ + current_ + ".ini");
  for (const std::string& section : file.GetSectionNames(kSectionNamesLimit)) {
    // Creates the table even when the section has no entries.
    TextTable& table = sections_[section];
    for (const std::string& line : file.GetSectionLines(section, kSectionLimit)) {
      auto [key, text] = SplitEntry(line);
      table.emplace(key, text);  // a repeated key keeps its first text
    }
  }
  // Names in this map match by exact case, unlike lookups in IniFile.
  auto messages = sections_.find("Messages");
  if (messages == sections_.end()) return;
  for (const FormatKey& f : FormatKeys()) {
    auto it = messages->second.find(f.key);
    if (it == messages->second.end()) continue;
    std::string letters;
    // A format from a file reaches printf only when it asks for exactly what is passed.
    if (!FormatConversions(it->second, letters) || letters != f.conversions) it->second = f.english;
  }
}

// Returns a copy, so a table a caller holds keeps its old texts after SetLanguage.
TextTable CLanguageManager::GetSection(std::string_view name) const {
  auto it = sections_.find(std::string(name));
  return it == sections_.end() ? TextTable{} : it->second;
}

int CLanguageManager::SetLanguage(const std::string& name) {
  IniFile::WriteString(config_path_, "DefaultLanguage", "Default", name);  // failures are not reported
  // Reading back makes the file decide: if the write failed, the language stored before is loaded
  // again, and the name is trimmed and cut just as at the next start.
  current_ = IniFile::Load(config_path_).GetString("DefaultLanguage", "Default", "English",
                                                   kLanguageNameLimit);
  LoadLanguageFile();
  return 1;
}

CLanguageManager& GetLanguageManager() {
  // A local static is constructed once even if several threads arrive together; SetLanguage takes
  // no lock afterwards.
  static CLanguageManager instance(GetProgramDir());
  return instance;
}

}  // namespace halvo

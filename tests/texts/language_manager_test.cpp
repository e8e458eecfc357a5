/*
 * Checks how the language manager picks a language, loads its texts and guards the ones used as
 * printf formats. The fixture tests write a small config.ini and language files into a temporary
 * program folder and then build a manager on it. The last two tests stand apart: one feeds bytes
 * straight to the ini parser, the other reads the real English file, so editing that file can fail
 * it.
 */
#include "texts/language_manager.h"

#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "tests/support/temp_dir.h"
#include "texts/ini_file.h"

namespace halvo {
namespace {

using test::TempDir;
using test::WriteFile;

class LanguageManagerTest : public ::testing::Test {
 protected:
  // Only the empty Languages folder is made here, since WriteFile needs it; a test that writes
  // nothing therefore runs with no config.ini and no language file.
  void SetUp() override { ASSERT_EQ(mkdir((dir_ / "Languages").c_str(), 0755), 0); }
  // The manager is given its folder with the slash at the end, as in the shipped files test.
  std::string ProgramDir() const { return dir_.path() + "/"; }
  void Config(const std::string& text) { WriteFile(dir_ / "config.ini", text); }
  void Language(const std::string& name, const std::string& text) {
    WriteFile(dir_ / ("Languages/" + name + ".ini"), text);
  }
  TempDir dir_;
};

TEST_F(LanguageManagerTest, LoadsTheChosenLanguageAndTheListInOrder) {
  // The literal is split after \xA7 because the "a" of "ais" is a hex digit and would be read as
  // part of the escape.
  Config("[DefaultLanguage]\nDefault=Deutsch\n[Languages]\nEnglish=English\nDeutsch=Deutsch (German)\nFrancais=Fran\xC3\xA7" "ais\n");
  Language("Deutsch",
           "[Messages]\nMSG0301=Fertig:\nMSG0401=Fehler\nMSG0401=zweiter\n"
           "[ScanWnd]\nTitle\ncancelbtn = Abbrechen\n");
  CLanguageManager m(ProgramDir());
  EXPECT_EQ(m.GetCurrentLanguage(), "Deutsch");
  ASSERT_EQ(m.GetLanguages().size(), 3u);
  EXPECT_EQ(m.GetLanguages()[1].name, "Deutsch");
  EXPECT_EQ(m.GetLanguages()[1].display, "Deutsch (German)");
  EXPECT_EQ(m.GetLanguages()[2].name, "Francais");

  TextTable msgs = m.GetSection("Messages");
  EXPECT_EQ(msgs["MSG0401"], "Fehler");  // a repeated key keeps its first text
  char shown[64];
  std::snprintf(shown, sizeof shown, "%s %d%%", msgs["MSG0301"].c_str(), 42);
  EXPECT_STREQ(shown, "Fertig: 42%");
  EXPECT_EQ(msgs["MSG9999"], "");

  TextTable scan = m.GetSection("ScanWnd");
  EXPECT_EQ(scan["Title"], "Title");  // a line without "=" names itself
  // Spaces around "=" belong to neither the key nor the text.
  EXPECT_EQ(scan["cancelbtn"], "Abbrechen");
  EXPECT_TRUE(m.GetSection("NoSuchWnd").empty());
}

TEST_F(LanguageManagerTest, MissingFilesGiveEnglishAndEmptyTexts) {
  CLanguageManager m(ProgramDir());
  EXPECT_EQ(m.GetCurrentLanguage(), "English");
  EXPECT_TRUE(m.GetLanguages().empty());
  // No built-in English text fills in for a missing file; the fallback tested next replaces only a
  // key that is present with the wrong placeholders.
  EXPECT_TRUE(m.GetSection("Messages").empty());
}

TEST_F(LanguageManagerTest, FormatTextsWithOtherPlaceholdersFallBackToEnglish) {
  Language("English",
           "[Messages]\n"
           "MSG0701=Drive %c is scanned\n"           // as expected
           "MSG0702=Volume %s\n"                     // %s where %d is passed
           "MSG0804=%d files, %s\n"                  // swapped
           "MSG1102=%d/%d ok %d bad %d %n\n"         // %n writes memory
           "MSG1203=%s%s\n"                          // one too many
           "MSG0802=100%% of %5s\n"                  // literal percent and a width are fine
           "MSG1201=%lc\n");                         // length modifier
  CLanguageManager m(ProgramDir());
  TextTable msgs = m.GetSection("Messages");
  EXPECT_EQ(msgs["MSG0701"], "Drive %c is scanned");
  EXPECT_EQ(msgs["MSG0802"], "100%% of %5s");
  for (const FormatKey& f : FormatKeys()) {
    if (!msgs.count(f.key)) continue;  // a missing key stays empty, which formats to nothing
    std::string letters;
    // FormatConversions collects the conversion letters in order. "%%" takes no argument and a
    // width is no letter, so "100%% of %5s" comes down to one conversion, s.
    ASSERT_TRUE(FormatConversions(msgs[f.key], letters)) << f.key;
    EXPECT_EQ(letters, f.conversions) << f.key << ": " << msgs[f.key];
  }
  // The whole text is replaced, not just its placeholder: "Volume %s" would make printf take an
  // int for a pointer.
  EXPECT_EQ(msgs["MSG0702"], "Scanning volume %d");
}

TEST_F(LanguageManagerTest, SetLanguageStoresTheChoiceAndLoadsItsFile) {
  Config("; chosen in the menu\n[DefaultLanguage]\nDefault=English\n\n[Languages]\nEnglish=English\nDeutsch=Deutsch\n");
  Language("English", "[Messages]\nMSG0401=Error\n");
  Language("Deutsch", "[Messages]\nMSG0401=Fehler\n");
  CLanguageManager m(ProgramDir());
  EXPECT_EQ(m.GetSection("Messages")["MSG0401"], "Error");
  EXPECT_EQ(m.SetLanguage("Deutsch"), 1);
  EXPECT_EQ(m.GetSection("Messages")["MSG0401"], "Fehler");
  // A second manager reads config.ini afresh, which proves the choice reached the disk and not
  // just the first object. The two checks below show that the rewrite keeps comments and the
  // language list.
  EXPECT_EQ(CLanguageManager(ProgramDir()).GetCurrentLanguage(), "Deutsch");
  std::string config = test::ReadFile(dir_ / "config.ini");
  EXPECT_NE(config.find("; chosen in the menu"), std::string::npos);
  EXPECT_NE(config.find("Deutsch=Deutsch"), std::string::npos);

  // A language without a file: empty texts, the choice still stored.
  EXPECT_EQ(m.SetLanguage("Klingon"), 1);
  // The German texts must not linger after the switch.
  EXPECT_TRUE(m.GetSection("Messages").empty());
  EXPECT_EQ(m.GetCurrentLanguage(), "Klingon");
}

TEST_F(LanguageManagerTest, ALanguageNameNeverLeadsOutOfTheLanguagesFolder) {
  // This file lies exactly where Languages/../secret.ini leads and has a valid section, so the
  // empty result below cannot come from a missing file.
  WriteFile(dir_ / "secret.ini", "[Messages]\nMSG0401=leaked\n");
  Config("[DefaultLanguage]\nDefault=../secret\n");
  CLanguageManager m(ProgramDir());
  EXPECT_TRUE(m.GetSection("Messages").empty());
}

TEST_F(LanguageManagerTest, ContentBeyondTheReadLimitsIsNotSeen) {
  std::string big = "[Messages]\n";
  // Each line is 49 bytes (8 for "KEY1000=", 40 for the x's, 1 for the newline), so 400 of them
  // with the header make 19611 bytes.
  for (int i = 0; i < 400; ++i) big += "KEY" + std::to_string(1000 + i) + "=" + std::string(40, 'x') + "\n";
  Language("English", big);
  Config("[DefaultLanguage]\nDefault=" + std::string(100, 'E') + "\n");
  CLanguageManager m(ProgramDir());
  // The name of 100 letters is cut to 63, not refused.
  EXPECT_EQ(m.GetCurrentLanguage().size(), 63u);
  // An empty config brings back the default, English, so that the big file is the one read.
  Config("");
  CLanguageManager english(ProgramDir());
  TextTable msgs = english.GetSection("Messages");
  // The bounds show that the end was cut off while more than half was kept, without tying the test
  // to the exact limit.
  EXPECT_LT(msgs.size(), 400u);
  EXPECT_GT(msgs.size(), 200u);
  EXPECT_EQ(msgs.count("KEY1000"), 1u);
}

TEST(IniFile, ReadsUtf16FilesAndQuotedValues) {
  // FF FE is the byte order mark of little-endian UTF-16, in which an ASCII character is its own
  // byte followed by a zero byte.
  std::string bytes = "\xFF\xFE";
  for (char c : std::string("[DefaultLanguage]\r\nDefault = \"English\"\r\n")) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  IniFile ini = IniFile::Parse(bytes);
  // Section and key are found whatever their letter case, and the quotes are not part of the
  // value. A failed lookup would give "x".
  EXPECT_EQ(ini.GetString("defaultlanguage", "DEFAULT", "x", 64), "English");
  EXPECT_EQ(ini.GetString("DefaultLanguage", "Missing", "fallback", 64), "fallback");
}

TEST(ShippedLanguageFiles, EnglishHasEveryMessageWithItsPlaceholders) {
  // The build copies them beside the program.
  CLanguageManager m(GetProgramDir() + "../app/");
  ASSERT_EQ(m.GetCurrentLanguage(), "English");
  ASSERT_FALSE(m.GetLanguages().empty());
  TextTable msgs = m.GetSection("Messages");
  // An exact count: adding or removing a message in the shipped file means changing this number
  // too.
  EXPECT_EQ(msgs.size(), 77u);
  for (const auto& [key, text] : msgs) EXPECT_FALSE(text.empty()) << key;
  for (const FormatKey& f : FormatKeys()) {
    std::string letters;
    ASSERT_TRUE(FormatConversions(msgs[f.key], letters));
    EXPECT_EQ(letters, f.conversions) << f.key;
    // The loop over msgs sees only keys that exist; this catches a format key missing from the
    // file, whose lookup gives "".
    EXPECT_NE(msgs[f.key], "") << f.key;
  }
  EXPECT_EQ(msgs["MSG0708"].back(), ' ');  // the time follows directly

  // Counts read right for one file as for many.
  char buf[512];
  // The arguments must follow the order of the placeholders, here a size text and then a count.
  // With a count of 1, a wording such as "%d files" would print "1 files" and fail.
  std::snprintf(buf, sizeof buf, msgs["MSG0804"].c_str(), "79.24 KB", 1);
  EXPECT_EQ(std::string(buf).find("1 files"), std::string::npos) << buf;
  std::snprintf(buf, sizeof buf, msgs["MSG1102"].c_str(), 1, 1, 1, 0);
  EXPECT_EQ(std::string(buf).find("1 files"), std::string::npos) << buf;
  // This message takes its count as text, hence "1" in quotes.
  std::snprintf(buf, sizeof buf, msgs["MSG0802"].c_str(), "1");
  EXPECT_EQ(std::string(buf).find("1 files"), std::string::npos) << buf;
}

}  // namespace
}  // namespace halvo

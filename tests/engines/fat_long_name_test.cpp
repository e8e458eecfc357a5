// Long names of 248 to 255 characters take twenty pieces, the most a FAT name
// may have: both FAT engines list such a file, and the files after it in its
// folder, with their full names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>
#include <string>

#include "engines/fast_fat_recovery.h"
#include "engines/professional_fat_recovery.h"
#include "platform/file.h"
#include "tests/engines/fat_sector_builder.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/command.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {
namespace {

// Names of 18, 19 and 20 pieces, each followed by a short one, in a folder
// and at the root; every file then deleted.
struct LongNameImage {
  std::string path;
  std::set<std::string> names;  // as the engines name the deleted files
  std::set<std::string> live;   // names of live files
};

bool MakeLongNameImage(const TempDir& dir, LongNameImage& out) {
  out.path = dir / "names.img";
  const std::string src = dir / "data.txt";
  WriteFile(src, "some text\n");
  const std::string img = ShellQuote(out.path);
  if (RunCommand("mkfs.fat -C " + img + " 16384 -F 16 >/dev/null 2>&1") != 0) return false;
  if (RunCommand("mmd -i " + img + " ::/Folder ::/Live") != 0) return false;
  int n = 0;
  std::vector<std::string> written;
  for (const std::string& folder : {std::string("/"), std::string("/Folder/")}) {
    for (size_t length : {234u, 247u, 250u, 255u}) {
      std::string name = "L" + std::to_string(n++);
      name += std::string(length - 4 - name.size(), 'x') + ".txt";
      const std::string after = "after" + std::to_string(n) + ".txt";
      for (const std::string& file : {name, after}) {
        if (RunCommand("mcopy -i " + img + " " + ShellQuote(src) + " " +
                       ShellQuote("::" + folder + file)) != 0)
          return false;
        written.push_back(folder + file);
      }
      out.names.insert(folder.substr(1) + name);
      out.names.insert(folder.substr(1) + "!fter" + std::to_string(n) + ".txt");
    }
  }
  // Deleted last, so that no entry is written over another's place.
  for (const std::string& file : written)
    if (RunCommand("mdel -i " + img + " " + ShellQuote("::" + file)) != 0) return false;
  // And two live ones in a folder of their own, which the deep engine lists too.
  for (size_t length : {250u, 255u}) {
    std::string name = "V" + std::to_string(length);
    name += std::string(length - 4 - name.size(), 'y') + ".txt";
    if (RunCommand("mcopy -i " + img + " " + ShellQuote(src) + " " + ShellQuote("::/Live/" + name)) != 0)
      return false;
    out.live.insert(name);
  }
  return true;
}

// Short texts of what is missing or extra, so that a failure stays readable.
std::string Differences(const std::set<std::string>& found, const std::set<std::string>& want) {
  std::string out;
  auto brief = [](const std::string& p) { return p.substr(0, 16) + "..(" + std::to_string(p.size()) + ")"; };
  for (const std::string& w : want)
    if (!found.count(w)) out += " missing " + brief(w);
  for (const std::string& f : found)
    if (!want.count(f)) out += " extra " + brief(f);
  return out;
}

std::set<std::string> FoundPaths(IFileRecoveryParse& engine) {
  std::vector<FoundEntry> files, folders;
  WalkFoundTree(engine, files, folders);
  std::set<std::string> out;
  for (const FoundEntry& e : files) out.insert(e.path);
  return out;
}

TEST(FatLongNames, TwentyPiecesAreAName) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools or mkfs.fat missing";
  PrivateStore store;
  TempDir dir;
  LongNameImage image;
  ASSERT_TRUE(MakeLongNameImage(dir, image));

  CFastFatRecovery fast;
  ASSERT_EQ(fast.OpenImage(image.path, 1001), 0);
  ASSERT_EQ(fast.Scan(nullptr), 0);
  std::set<std::string> found;
  for (const std::string& p : FoundPaths(fast)) found.insert(p.rfind("folder/", 0) == 0 ? "Folder/" + p.substr(7) : p);
  EXPECT_EQ(Differences(found, image.names), "");

  CProfessionalFatRecovery deep;
  ASSERT_EQ(deep.OpenImage(image.path, 1001), 0);
  ASSERT_EQ(deep.BeginScan(nullptr), 0);
  ASSERT_EQ(deep.ReadBootSector(), 0);
  PlatformFile f;
  ASSERT_EQ(f.OpenReadOnly(image.path), 0);
  std::vector<uint8_t> sector(512);
  for (uint64_t s = 0; s < deep.SectorCount(); ++s) {
    size_t got = 0;
    ASSERT_EQ(f.ReadAt(s * 512, sector.data(), 512, got), 0);
    HandToFatRebuilder(deep, sector.data(), s, 512);
  }
  ASSERT_EQ(deep.FinishScan(), 0);
  // The deep engine cannot tell which folder a folder's second cluster belongs
  // to when nothing in it names its folder: the names are what is looked at.
  auto base = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
  std::set<std::string> found_names, want_names;
  for (const std::string& p : FoundPaths(deep)) found_names.insert(base(p));
  for (const std::string& p : image.names) want_names.insert(base(p));
  want_names.insert(image.live.begin(), image.live.end());
  EXPECT_EQ(Differences(found_names, want_names), "");
}

// A deleted folder whose entries stayed live (only its own entry was marked),
// where the first piece of a file's long name was written over: the fast walk
// lists the file under its short name, extension and all, not under the start
// of its long name.
TEST(FatLongNames, TheFastWalkTakesOnlyAWholeRun) {
  if (!HaveTool("mkfs.fat") || !HaveTool("mcopy")) GTEST_SKIP() << "mtools or mkfs.fat missing";
  PrivateStore store;
  TempDir dir;
  const std::string path = dir / "bells.img";
  const std::string img = ShellQuote(path);
  const std::string src = dir / "chime.wav";
  WriteFile(src, std::string(700, 'c'));
  ASSERT_EQ(RunCommand("mkfs.fat -C -F 32 -s 1 " + img + " 40960 >/dev/null 2>&1"), 0);
  ASSERT_EQ(RunCommand("mmd -i " + img + " ::/BELLS"), 0);
  for (const char* name : {"doorbell_chime_2.wav", "Kitchen timer beep.wav"})
    ASSERT_EQ(RunCommand("mcopy -i " + img + " " + ShellQuote(src) + " " + ShellQuote(std::string("::/BELLS/") + name)), 0);
  std::string bytes = ReadFile(path);
  const size_t folder = bytes.find(std::string("BELLS      \x10", 12));
  const size_t bell = bytes.find("DOORBE~1WAV");
  ASSERT_NE(folder, std::string::npos);
  ASSERT_NE(bell, std::string::npos);
  ASSERT_EQ(static_cast<uint8_t>(bytes[bell - 64]), 0x42) << "the piece marked last";
  // The folder's entry deleted; the name's first piece becomes a deleted file of its own.
  bytes[folder] = static_cast<char>(kFatEntryDeleted);
  std::string other = bytes.substr(bell, 32);
  other.replace(0, 11, "\xE5THER   TXT");
  std::memset(other.data() + 20, 0, 2);
  std::memset(other.data() + 26, 0, 6);
  bytes.replace(bell - 64, 32, other);
  WriteFile(path, bytes);

  CFastFatRecovery fast;
  ASSERT_EQ(fast.OpenImage(path, 1001), 0);
  ASSERT_EQ(fast.Scan(nullptr), 0);
  const std::set<std::string> want{"!ells/!ther.txt", "!ells/doorbe~1.wav", "!ells/Kitchen timer beep.wav"};
  EXPECT_EQ(Differences(FoundPaths(fast), want), "");
}

}  // namespace
}  // namespace halvo::test

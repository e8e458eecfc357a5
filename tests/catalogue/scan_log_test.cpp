#include "catalogue/scan_log.h"

#include <gtest/gtest.h>

#include <set>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <unistd.h>
#include <cctype>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "common/text.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr uint64_t kRec = 346;

uint64_t SizeOf(const std::string& path) {
  uint64_t size = 0;
  EXPECT_EQ(GetFileSize(path, size), 0) << path;
  return size;
}

std::vector<std::string> Names(const FoundFileList& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(FieldToString(r.Name, sizeof r.Name));
  return out;
}

struct Entry {
  const char* name;
  bool folder;
  int32_t header_ok;
};

class ScanLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(log_.OpenInFolder(dir_ / "7/", "Fast_0_202451012"), 0); }

  // A record filed under (depth, parent); folders take object_id as their id.
  uint32_t Add(uint32_t depth, uint32_t parent, const char* name, bool folder = false,
               uint32_t object_id = 0, int32_t header_ok = 1) {
    FoundFileRecord* r = log_.AllocRecord();
    EXPECT_NE(r, nullptr);
    if (!r) return 0;
    r->EngineCode = ENGINE_FAST_FAT;
    r->IsFolder = folder ? 1 : 0;
    r->HeaderOk = header_ok;
    r->ObjectId = object_id;
    CopyToField(r->Name, sizeof r->Name, name);
    log_.AddChild(parent, depth, r->RecordNumber, object_id, folder ? name : nullptr);
    return r->RecordNumber;
  }

  void AddFiles(int n, const char* ext = "dat") {
    for (int i = 0; i < n; ++i) {
      std::string name = "f" + std::to_string(i) + "." + ext;
      Add(0, 2, name.c_str());
    }
  }

  void Reopen() {
    ASSERT_EQ(log_.Close(), 0);
    ASSERT_EQ(log_.OpenInFolder(dir_ / "7/", "Fast_0_202451012"), 0);
  }

  FoundFileRecord ReadBack(uint32_t n) {
    FoundFileRecord r = MakeEmptyRecord();
    std::string data = ReadFile(log_.RecordPath());
    EXPECT_GE(data.size(), n * kRec);
    if (data.size() >= n * kRec) std::memcpy(&r, data.data() + (n - 1) * kRec, kRec);
    return r;
  }

  TempDir dir_;
  CScanLog log_;
};

TEST_F(ScanLogTest, RecordsGoOutTwoHundredAtATimeAtTheirOwnPlace) {
  AddFiles(200);
  EXPECT_EQ(SizeOf(log_.RecordPath()), 0u);
  AddFiles(1);  // the 201st empties the full buffer first
  EXPECT_EQ(SizeOf(log_.RecordPath()), 69200u);
  AddFiles(249);
  EXPECT_EQ(log_.GetRecordCount(), 450u);
  ASSERT_EQ(log_.Flush(), 0);
  EXPECT_EQ(SizeOf(log_.RecordPath()), 155700u);
  struct Case {
    uint32_t number;
    const char* name;
  } cases[] = {{1, "f0.dat"}, {200, "f199.dat"}, {201, "f0.dat"}, {450, "f248.dat"}};
  for (const Case& c : cases) {
    FoundFileRecord r = ReadBack(c.number);
    EXPECT_EQ(+r.RecordNumber, c.number);
    EXPECT_EQ(FieldToString(r.Name, 260), c.name);
  }
}

// Damaged folder links leave keys the tree does not reach: files filed at a
// depth their folder is not listed at, files of a folder no record names, and
// two folders each filed under the other. Afterwards the walk from the top
// lists every record, each once.
TEST_F(ScanLogTest, AttachUnreachableLeavesNoRecordOutOfTheTree) {
  Add(0, 0, "top.dat");
  Add(0, 0, "Photos", true, 5);
  Add(3, 5, "deep.jpg");        // Photos lists its children at depth 1
  Add(2, 9, "stray.dat");       // no folder 9
  Add(1, 7, "Eight", true, 8);  // 7 and 8 under each other
  Add(2, 8, "Seven", true, 7);
  Add(2, 8, "in8.dat");
  Add(1, 7, "in7.dat");
  log_.AttachUnreachable();
  std::multiset<std::string> listed;
  std::vector<std::pair<const FoundFileRecord*, int32_t>> todo{{nullptr, 0}};
  std::vector<FoundFileRecord> keep;
  keep.reserve(64);
  for (size_t guard = 0; !todo.empty() && guard < 64; ++guard) {
    auto [folder, depth] = todo.back();
    todo.pop_back();
    FoundFileList items;
    ASSERT_EQ(log_.ListChildren(folder ? MakeFolderKey(static_cast<uint32_t>(depth), folder->ObjectId) : 0, items), 0);
    for (const FoundFileRecord& r : items) {
      listed.insert(FieldToString(r.Name, sizeof r.Name));
      if (r.IsFolder) {
        keep.push_back(r);
        todo.push_back({&keep.back(), depth + 1});
      }
    }
  }
  EXPECT_EQ(listed, (std::multiset<std::string>{"top.dat", "Photos", "deep.jpg", "stray.dat", "Eight",
                                                 "Seven", "in8.dat", "in7.dat"}));
}

TEST_F(ScanLogTest, ReopenKeepsNumbersRelationsAndNames) {
  uint32_t top = Add(0, 2, "DCIM", true, 100);
  uint32_t sub = Add(1, 100, "Camera", true, 200);
  Add(2, 200, "a.jpg");
  AddFiles(447);
  ASSERT_EQ(log_.GetRecordCount(), 450u);
  ASSERT_EQ(log_.Flush(), 0);
  const auto relations = log_.Relations();
  const auto names = log_.FolderNames();

  Reopen();
  EXPECT_EQ(log_.GetRecordCount(), 450u);
  EXPECT_EQ(log_.Relations(), relations);
  ASSERT_EQ(log_.FolderNames().size(), names.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(std::memcmp(&log_.FolderNames()[i], &names[i], sizeof names[i]), 0);
  EXPECT_EQ(Add(0, 2, "next.txt"), 451u);
  ASSERT_EQ(log_.Flush(), 0);
  EXPECT_EQ(SizeOf(log_.RecordPath()), 451 * kRec);
  EXPECT_EQ(+ReadBack(451).RecordNumber, 451u);
  EXPECT_EQ(+ReadBack(top).RecordNumber, top);
  EXPECT_EQ(FieldToString(ReadBack(sub).Name, 260), "Camera");
}

TEST_F(ScanLogTest, CutToGivesBackTheCatalogueOfThatMoment) {
  // A resumed scan takes its catalogue back to the count its state was saved
  // with: whatever came later (some of it already in the file, some still in the
  // buffer, folders and their names among it) goes, on disk too.
  Add(0, 2, "DCIM", true, 100);
  AddFiles(10);
  struct Case {
    const char* what;
    int later_files;
    bool flushed;
  } cases[] = {
      {"later records still in the buffer", 5, false},
      {"later records flushed", 5, true},
      {"later records partly in the file", 450, false},
  };
  ASSERT_EQ(log_.Flush(), 0);
  const auto relations = log_.Relations();
  const auto names = log_.FolderNames();
  const std::string records = ReadFile(log_.RecordPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Add(0, 2, "Later", true, 300);
    Add(1, 300, "in_later.jpg");
    Add(1, 100, "in_dcim.jpg");
    AddFiles(c.later_files);
    if (c.flushed) ASSERT_EQ(log_.Flush(), 0);
    ASSERT_EQ(log_.CutTo(11), 0);
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(log_.GetRecordCount(), 11u);
      EXPECT_EQ(log_.Relations(), relations);
      ASSERT_EQ(log_.FolderNames().size(), names.size());
      EXPECT_EQ(ReadFile(log_.RecordPath()), records);
      Reopen();  // the same from disk
    }
    EXPECT_EQ(Add(0, 2, "next.txt"), 12u) << "numbering goes on from the count";
    ASSERT_EQ(log_.CutTo(11), 0);
  }
  EXPECT_EQ(log_.CutTo(12), ERROR_INVALID_PARAMETER) << "more than it holds";
  EXPECT_EQ(log_.CutTo(11), 0);
  EXPECT_EQ(log_.GetRecordCount(), 11u);
}

TEST_F(ScanLogTest, RelationAndFolderNameFilesKeepTheirLayout) {
  for (int i = 0; i < 5; ++i) log_.AllocRecord();
  log_.AddChild(0, 0, 1, 0, nullptr);
  log_.AddChild(0, 0, 2, 0, nullptr);
  log_.AddChild(0, 0, 3, 0, nullptr);
  log_.AddChild(5, 1, 4, 0, nullptr);
  log_.AddChild(5, 1, 5, 9, "Folder");
  ASSERT_EQ(log_.Flush(), 0);
  const std::string text = ReadFile(log_.RelationPath());
  EXPECT_EQ(text, " | 0 - [1,2,3] | 4294967301 - [4,5]");
  EXPECT_EQ(text.size(), 35u);

  const std::string names = ReadFile(log_.DirInfoPath());
  ASSERT_EQ(names.size(), 268u);
  uint32_t id = 0, number = 0;
  std::memcpy(&id, names.data(), 4);
  std::memcpy(&number, names.data() + 4, 4);
  EXPECT_EQ(id, 9u);
  EXPECT_EQ(number, 5u);
  EXPECT_EQ(std::string(names.data() + 8), "Folder");
}

TEST_F(ScanLogTest, ListingLeavesOutPicturesThatFailedTheirCheck) {
  const uint32_t kTop = 2;
  Add(0, kTop, "b.jpg", false, 0, 0);
  Add(0, kTop, "c.jpg", false, 0, 1);
  Add(0, kTop, "readme", false, 0, 0);
  Add(0, kTop, "Z", true, 30);
  Add(0, kTop, "x.if", false, 0, 0);   // "if" occurs inside "gif": a picture
  Add(0, kTop, "y.txt", false, 0, 0);  // not a picture: kept whatever its check
  Add(0, kTop, "B.JPG", false, 0, 0);  // the extension is compared lower-cased
  ASSERT_EQ(log_.Flush(), 0);
  FoundFileList out;
  ASSERT_EQ(log_.ListChildren(0, out), 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"c.jpg", "readme", "y.txt", "Z"}));

  // Listing never adds keys.
  const size_t keys = log_.Relations().size();
  out.clear();
  EXPECT_EQ(log_.ListChildren(MakeFolderKey(4, 4), out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(log_.Relations().size(), keys);
}

TEST(PictureRule, SubstringOfTheList) {
  struct Case {
    const char* name;
    bool picture;
  } cases[] = {{"a.jpg", true},  {"a.JPEG", true}, {"a.if", true},   {"a.thm", true},
               {"a.mp4", false}, {"a.txt", false}, {"readme", false}, {"a.", false},
               {"a.b.png", true}, {"a.png.txt", false}};
  for (const Case& c : cases) EXPECT_EQ(IsPictureName(c.name), c.picture) << c.name;
}

TEST_F(ScanLogTest, SearchMatchesExtensionsAsSubstringsOfThePattern) {
  const char* files[] = {"a.jpg", "b.mp4", "c.jp", "d.pg", "e.4", "F.JPG",
                         "g.txt", "noext", "h.",   "i.jpeg"};
  for (const char* f : files) Add(0, 2, f);
  Add(0, 2, "folder.jpg", true, 40);
  Add(0, 2, "bad.jpg", false, 0, 0);  // a picture whose check failed
  Add(0, 2, "k.mp4", false, 0, 0);    // not a picture: its check does not matter
  FoundFileList out;
  EXPECT_EQ(log_.SearchByExtension(".\\.jpg|.\\.mp4|", out), 1);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.jpg", "b.mp4", "c.jp", "d.pg", "e.4",
                                                  "F.JPG", "k.mp4"}));
}

int g_last_percent = -1;
int g_calls = 0;
int RecordPercent(void*, int32_t percent, int32_t) {
  EXPECT_GE(percent, g_last_percent);
  EXPECT_LE(percent, 100);
  g_last_percent = percent;
  ++g_calls;
  return 0;
}
int CancelAtOnce(void* context, int32_t, int32_t) {
  ++*static_cast<int*>(context);
  return RECOVERY_CANCELLED;
}

TEST_F(ScanLogTest, SearchReportsProgressIn64BitsAndStopsWhenAsked) {
  // 70,000 records are 24 MB: 100 x bytes no longer fits in 32 bits.
  for (int i = 0; i < 70000; ++i) {
    FoundFileRecord* r = log_.AllocRecord();
    ASSERT_NE(r, nullptr);
    CopyToField(r->Name, sizeof r->Name, i % 2 ? "x.mp4" : "x.doc");
  }
  g_last_percent = -1;
  g_calls = 0;
  log_.SetProgressCallback(RecordPercent, nullptr);
  FoundFileList out;
  EXPECT_EQ(log_.SearchByExtension("mp4", out), 1);
  EXPECT_EQ(out.size(), 35000u);
  EXPECT_EQ(g_calls, 350);
  EXPECT_EQ(g_last_percent, 100);

  int calls = 0;
  log_.SetProgressCallback(CancelAtOnce, &calls);
  out.clear();
  EXPECT_EQ(log_.SearchByExtension("mp4", out), RECOVERY_CANCELLED);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(out.size(), 100u);  // the first chunk of 200 records only
}

TEST_F(ScanLogTest, CountFilesWalksTheWholeTree) {
  // The top level holds two files and a chain of 40 nested folders, two files each.
  Add(0, 2, "top1.txt");
  Add(0, 2, "top2.txt");
  uint32_t parent = 2;
  for (uint32_t d = 0; d < 40; ++d) {
    const uint32_t id = 1000 + d;
    Add(d, parent, ("dir" + std::to_string(d)).c_str(), true, id);
    Add(d + 1, id, "a.jpg", false, 0, 0);  // counted: the listing rule does not apply
    Add(d + 1, id, "b.txt");
    parent = id;
  }
  ASSERT_EQ(log_.Flush(), 0);
  int32_t count = -1;
  EXPECT_EQ(log_.CountFiles(0, count), 0);
  EXPECT_EQ(count, 2 + 80);
  EXPECT_EQ(log_.CountFiles(MakeFolderKey(30, 1029), count), 0);  // dir29 and below
  EXPECT_EQ(count, 2 * 11);
  EXPECT_EQ(log_.CountFiles(MakeFolderKey(3, 3), count), 0);  // no such folder
  EXPECT_EQ(count, 0);
}

TEST_F(ScanLogTest, CountFilesWalksSharedFolderIdsOnce) {
  // Thirty folders at every level share one id (lost folders of a deep scan): the
  // walk must not multiply at each level.
  for (uint32_t d = 0; d < 20; ++d) {
    for (int k = 0; k < 30; ++k) Add(d, d == 0 ? 2 : 77, "lost", true, 77);
    Add(d + 1, 77, "f.txt");
  }
  int32_t count = -1;
  EXPECT_EQ(log_.CountFiles(0, count), 0);
  EXPECT_EQ(count, 20);
}

TEST_F(ScanLogTest, FullPathNamesTheFoldersFromTheTopDown) {
  Add(0, 2, "other.txt");
  Add(0, 2, "Top", true, 10);
  Add(1, 10, "Parent", true, 20);
  const uint32_t file = Add(2, 20, "photo.jpg");
  // A folder whose name entry is missing is found in the record file instead.
  FoundFileRecord* unnamed = log_.AllocRecord();
  unnamed->IsFolder = 1;
  unnamed->ObjectId = 30;
  CopyToField(unnamed->Name, sizeof unnamed->Name, "NoEntry");
  log_.AddChild(20, 2, unnamed->RecordNumber, 30, nullptr);
  const uint32_t deep = Add(3, 30, "deep.txt");
  ASSERT_EQ(log_.Flush(), 0);

  struct Case {
    uint32_t number;
    const char* path;
  } cases[] = {{file, "Top/Parent/"}, {1, ""}, {deep, "Top/Parent/NoEntry/"}};
  for (const Case& c : cases) {
    FoundFileRecord r = ReadBack(c.number);
    std::string path = "unset";
    EXPECT_EQ(log_.GetFullPath(&r, path), 0);
    EXPECT_EQ(path, c.path) << c.number;
  }
  std::string path;
  EXPECT_EQ(log_.GetFullPath(nullptr, path), ERROR_INVALID_PARAMETER);
  FoundFileList out;
  EXPECT_EQ(log_.GetAncestors(nullptr, out), ERROR_INVALID_PARAMETER);
}

TEST_F(ScanLogTest, AncestorsOfALoopInFolderDataEnd) {
  for (int i = 0; i < 4; ++i) log_.AllocRecord();
  log_.AddChild(0, 0, 4, 0, nullptr);      // the top level
  log_.AddChild(20, 1, 1, 10, "A");        // A (record 1) lies in the folder of id 20 ...
  log_.AddChild(10, 1, 2, 20, "B");        // ... which is B (record 2), inside A
  log_.AddChild(30, 1, 3, 30, "Self");     // a folder inside itself
  FoundFileRecord a = MakeEmptyRecord();
  a.RecordNumber = 1;
  FoundFileList out;
  EXPECT_EQ(log_.GetAncestors(&a, out), 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"B", "A"}));

  FoundFileRecord self = MakeEmptyRecord();
  self.RecordNumber = 3;
  out.clear();
  EXPECT_EQ(log_.GetAncestors(&self, out), 0);
  EXPECT_TRUE(out.empty());
  std::string path;
  EXPECT_EQ(log_.GetFullPath(&a, path), 0);
  EXPECT_EQ(path, "A/B/");
}

TEST_F(ScanLogTest, FindFolderRecordWantsAFolder) {
  Add(0, 2, "file", false, 55);
  Add(0, 2, "folder", true, 66);
  AddFiles(300);  // the folder lies in the first chunk, the scan reads several
  Add(0, 2, "late", true, 77);
  ASSERT_EQ(log_.Flush(), 0);
  FoundFileRecord r;
  EXPECT_EQ(log_.FindFolderRecord(55, r), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(log_.FindFolderRecord(66, r), 0);
  EXPECT_EQ(FieldToString(r.Name, 260), "folder");
  ASSERT_EQ(log_.FindFolderRecord(77, r), 0);
  EXPECT_EQ(+r.RecordNumber, 303u);
}

class NoBufferLog : public CScanLog {
 protected:
  std::unique_ptr<unsigned char[]> AllocateWriteBuffer(size_t) override { return nullptr; }
};

TEST(ScanLogOpen, FailsWhenTheWriteBufferCannotBeHad) {
  TempDir dir;
  NoBufferLog log;
  EXPECT_EQ(log.OpenInFolder(dir.path(), "Pro_Fat_0_1"), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.AllocRecord(), nullptr);
  EXPECT_EQ(log.Flush(), 0);
}

TEST(ScanLogOpen, RefusesNamesThatAreNotPlainFileNames) {
  TempDir dir;
  CScanLog log;
  for (const char* name : {"", ".", "..", "../x", "a/b"})
    EXPECT_EQ(log.OpenInFolder(dir.path(), name), ERROR_INVALID_PARAMETER) << name;
  EXPECT_FALSE(PathExists(dir / "x"));
}

TEST(ScanLogOpen, OpensInTheCurrentSessionFolder) {
  TempDir dir;
  ResetScanSessionManager(dir / "ScanLog");
  GetScanSessionManager().NewSessionFolder();
  {
    CScanLog log;
    ASSERT_EQ(log.Open("Fast_0_1"), 0);
    EXPECT_EQ(log.RecordPath(), dir / "ScanLog/1/Fast_0_1");
  }
  EXPECT_TRUE(IsRegularFile(dir / "ScanLog/1/Fast_0_1"));
  EXPECT_TRUE(IsRegularFile(dir / "ScanLog/1/Fast_0_1_Relation"));
  EXPECT_TRUE(IsRegularFile(dir / "ScanLog/1/Fast_0_1_DirInfo"));
  // Leave the store in a folder that no longer exists rather than in the user's own.
  ResetScanSessionManager(dir / "gone");
}

TEST(CatalogueName, CarriesStartSectorAndLocalTime) {
  const std::string name = MakeCatalogueName(kCatalogueProNtfs, 2048);
  const std::string prefix = "Pro_Ntfs_2048_";
  ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
  // Year, month, day and hour unpadded (6 to 10 digits), then a blank-padded minute.
  const std::string rest = name.substr(prefix.size());
  ASSERT_GE(rest.size(), 8u) << name;
  ASSERT_LE(rest.size(), 12u) << name;
  for (size_t i = 0; i < rest.size(); ++i) {
    const bool blank_ok = i == rest.size() - 2;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(rest[i])) || (blank_ok && rest[i] == ' '))
        << name;
  }
}

// A new catalogue never opens or removes what is in the folder; the prefix lookup
// of a resumed scan still finds the first catalogue of the folder.
TEST(CatalogueName, ANewCatalogueTakesANameOfItsOwn) {
  TempDir dir;
  CScanLog first;
  ASSERT_EQ(first.OpenNewInFolder(dir.path(), kCatalogueFast, 0), 0);
  for (int i = 0; i < 3; ++i) ASSERT_NE(first.AllocRecord(), nullptr);
  first.AddChild(5, 0, 1, 1, nullptr);
  ASSERT_EQ(first.Flush(), 0);
  const std::string relation = ReadFile(first.RelationPath());

  CScanLog second;
  ASSERT_EQ(second.OpenNewInFolder(dir.path(), kCatalogueFast, 0), 0);
  EXPECT_NE(second.RecordPath(), first.RecordPath());
  EXPECT_EQ(second.GetRecordCount(), 0u);
  ASSERT_NE(second.AllocRecord(), nullptr);
  ASSERT_EQ(second.Flush(), 0);
  EXPECT_EQ(SizeOf(first.RecordPath()), 3 * kRec);
  EXPECT_EQ(ReadFile(first.RelationPath()), relation);

  // A name whose index files alone are left is not taken either.
  const std::string base = first.RecordPath().substr(dir.path().size() + 1);
  WriteFile(dir / (base + "_3_Relation"), " | 0 - [9]");
  CScanLog third;
  ASSERT_EQ(third.OpenNewInFolder(dir.path(), kCatalogueFast, 0), 0);
  EXPECT_EQ(third.GetRecordCount(), 0u);
  EXPECT_TRUE(third.Relations().empty());
  EXPECT_EQ(ReadFile(dir / (base + "_3_Relation")), " | 0 - [9]");

  std::string found;
  ASSERT_EQ(CScanSessionManager::FindFileInFolder(dir.path(), "Fast_", found), 0);
  // (The three were named in one minute unless the clock turned over between them.)
  if (second.RecordPath().rfind(first.RecordPath(), 0) == 0) {
    EXPECT_EQ(second.RecordPath(), first.RecordPath() + "_2");
    EXPECT_EQ(found, base);
  }
}

// Makes writes past the first byte fail, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_;
  sighandler_t old_handler_;
};

TEST_F(ScanLogTest, AFailedBufferWriteKeepsLaterRecordsInPlaceAndIsReported) {
  AddFiles(200);
  {
    FileSizeLimit full(0);
    AddFiles(1);  // records 1..200 cannot be written
  }
  EXPECT_EQ(SizeOf(log_.RecordPath()), 0u);
  AddFiles(249);
  EXPECT_NE(log_.Flush(), 0);  // the lost buffer is reported
  EXPECT_EQ(log_.Flush(), 0);  // once
  EXPECT_EQ(SizeOf(log_.RecordPath()), 450 * kRec);
  for (uint32_t n : {201u, 300u, 450u}) EXPECT_EQ(+ReadBack(n).RecordNumber, n);

  // The lost records are a hole: listings pass over it instead of showing empty files.
  FoundFileList out;
  ASSERT_EQ(log_.ListChildren(0, out), 0);
  EXPECT_EQ(out.size(), 250u);
  int32_t count = 0;
  EXPECT_EQ(log_.CountFiles(0, count), 0);
  EXPECT_EQ(count, 250);
}

TEST_F(ScanLogTest, AFailedFlushIsReported) {
  AddFiles(10);
  FileSizeLimit full(0);
  EXPECT_NE(log_.Flush(), 0);
}

TEST_F(ScanLogTest, ARecordCutShortIsCutOffOnOpen) {
  AddFiles(450);
  ASSERT_EQ(log_.Close(), 0);
  const std::string path = dir_ / "7/Fast_0_202451012";
  WriteFile(path, ReadFile(path) + std::string(100, 'x'));  // a crash in the next record
  ASSERT_EQ(log_.OpenInFolder(dir_ / "7/", "Fast_0_202451012"), 0);
  EXPECT_EQ(SizeOf(log_.RecordPath()), 450 * kRec);
  EXPECT_EQ(log_.GetRecordCount(), 450u);
  EXPECT_EQ(Add(0, 2, "after.txt"), 451u);
  ASSERT_EQ(log_.Flush(), 0);
  EXPECT_EQ(FieldToString(ReadBack(451).Name, 260), "after.txt");
}

TEST_F(ScanLogTest, AKillInTheMiddleOfAFlushLosesOnlyWhatWasNotFlushed) {
  Add(0, 2, "Folder", true, 9);
  AddFiles(449);
  ASSERT_EQ(log_.Flush(), 0);
  const std::string relation_before = ReadFile(log_.RelationPath());
  const std::string names_before = ReadFile(log_.DirInfoPath());
  AddFiles(350);  // 451..650 go out with the 651st, 651..800 wait in the buffer
  const std::string record_path = log_.RecordPath();
  const std::string relation_path = log_.RelationPath();
  ASSERT_EQ(SizeOf(record_path), 650 * kRec);
  // Simulate the kill: the process dies while writing records and the new index.
  // Nothing was flushed on the way out (the object is gone without its destructor).
  std::string data = ReadFile(record_path);
  ASSERT_EQ(data.size(), 650 * kRec);
  std::string cut = data.substr(0, 519 * kRec + 123);
  std::string relation_tmp = ReadFile(relation_path).substr(0, 17);

  TempDir copy;
  WriteFile(copy / "Fast_0_202451012", cut);
  WriteFile(copy / "Fast_0_202451012_Relation", relation_before);
  WriteFile(copy / "Fast_0_202451012_Relation.tmp", relation_tmp);
  WriteFile(copy / "Fast_0_202451012_DirInfo", names_before);

  CScanLog reopened;
  ASSERT_EQ(reopened.OpenInFolder(copy.path(), "Fast_0_202451012"), 0);
  EXPECT_EQ(reopened.GetRecordCount(), 519u);
  std::string now = ReadFile(copy / "Fast_0_202451012");
  ASSERT_EQ(now.size(), 519 * kRec);
  EXPECT_EQ(now, data.substr(0, 519 * kRec));  // the records before the cut are intact
  FoundFileList out;
  ASSERT_EQ(reopened.ListChildren(0, out), 0);
  EXPECT_EQ(out.size(), 450u);  // what the last flush filed
  EXPECT_EQ(reopened.FolderNames().size(), 1u);
  std::string name;
  EXPECT_EQ(CScanSessionManager::FindFileInFolder(copy.path(), "Fast_", name), 0);
  EXPECT_EQ(name, "Fast_0_202451012");
}

TEST_F(ScanLogTest, IndexesAreRewrittenWithoutAStaleTail) {
  AddFiles(3);
  ASSERT_EQ(log_.Close(), 0);
  const std::string folder = dir_ / "7";
  // An older, longer index, and numbers past the records the file holds.
  WriteFile(folder + "/Fast_0_202451012_Relation",
            " | 2 - [1,2,3,4000] | 99 - [1,2,3,4,5,6,7,8,9,10,11,12,13] | 7 - [2,3");
  ASSERT_EQ(log_.OpenInFolder(folder, "Fast_0_202451012"), 0);
  // 7's list is cut off by the end of the text: its last number may have lost digits.
  const std::map<FolderKey, std::vector<uint32_t>> expect = {
      {2, {1, 2, 3}}, {7, {2}}, {99, {1, 2, 3}}};
  EXPECT_EQ(log_.Relations(), expect);
  ASSERT_EQ(log_.Flush(), 0);
  EXPECT_EQ(ReadFile(log_.RelationPath()), " | 2 - [1,2,3] | 7 - [2] | 99 - [1,2,3]");
  EXPECT_FALSE(PathExists(log_.RelationPath() + ".tmp"));
}

TEST_F(ScanLogTest, NamesReadBackWithoutTheirNulAreBounded) {
  Add(0, 2, "Top", true, 10);
  const uint32_t file = Add(1, 10, "x.txt");
  ASSERT_EQ(log_.Close(), 0);
  const std::string folder = dir_ / "7";
  // Fill both names to the end of their fields, without a NUL.
  std::string names = ReadFile(folder + "/Fast_0_202451012_DirInfo");
  ASSERT_EQ(names.size(), 268u);
  std::memset(names.data() + 8, 'A', 260);
  WriteFile(folder + "/Fast_0_202451012_DirInfo", names);
  std::string records = ReadFile(folder + "/Fast_0_202451012");
  std::memset(records.data() + (file - 1) * kRec + 86, 'B', 260);
  WriteFile(folder + "/Fast_0_202451012", records);

  ASSERT_EQ(log_.OpenInFolder(folder, "Fast_0_202451012"), 0);
  FoundFileList out;
  ASSERT_EQ(log_.ListChildren(MakeFolderKey(1, 10), out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::strlen(out[0].Name), 259u);
  std::string path;
  ASSERT_EQ(log_.GetFullPath(&out[0], path), 0);
  EXPECT_EQ(path, std::string(259, 'A') + "/");
  out.clear();
  EXPECT_EQ(log_.SearchByExtension("txt", out), 1);
  EXPECT_TRUE(out.empty());  // the name lost its extension to the B's
}

TEST(ScanLogFolder, ACatalogueWhoseFolderWasDeletedLeavesItsSuccessorAlone) {
  // A new scan that gives its folder number back leaves its catalogue open; the next
  // new scan deletes that folder and opens a catalogue of the same name in it.
  TempDir dir;
  const std::string folder = dir / "1/";
  const char* kName = "Fast_2048_2024511 3";
  CScanLog old_log;
  ASSERT_EQ(old_log.OpenInFolder(folder, kName), 0);
  for (int i = 0; i < 3; ++i) {
    FoundFileRecord* r = old_log.AllocRecord();
    ASSERT_NE(r, nullptr);
    old_log.AddChild(5, 0, r->RecordNumber, 9, "OldFolder");
  }
  ASSERT_EQ(DeleteTree(dir / "1"), 0);

  CScanLog log;
  ASSERT_EQ(log.OpenInFolder(folder, kName), 0);
  FoundFileRecord* r = log.AllocRecord();
  ASSERT_NE(r, nullptr);
  CopyToField(r->Name, sizeof r->Name, "new.jpg");
  r->HeaderOk = 1;
  log.AddChild(0, 0, r->RecordNumber, 0, nullptr);
  ASSERT_EQ(log.Flush(), 0);
  const std::string relation = ReadFile(log.RelationPath());
  const std::string names = ReadFile(log.DirInfoPath());
  ASSERT_EQ(relation, " | 0 - [1]");

  EXPECT_NE(old_log.Close(), 0);  // its files are gone: reported, and nothing written by name
  EXPECT_EQ(ReadFile(log.RelationPath()), relation);
  EXPECT_EQ(ReadFile(log.DirInfoPath()), names);
  ASSERT_EQ(log.Close(), 0);
  CScanLog reopened;
  ASSERT_EQ(reopened.OpenInFolder(folder, kName), 0);
  FoundFileList out;
  ASSERT_EQ(reopened.ListChildren(0, out), 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"new.jpg"}));
  EXPECT_TRUE(reopened.FolderNames().empty());
}

TEST_F(ScanLogTest, PendingRecordsAreListedBeforeAFlush) {
  Add(0, 2, "a.txt");
  Add(0, 2, "b.txt");
  FoundFileList out;
  ASSERT_EQ(log_.ListChildren(0, out), 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.txt", "b.txt"}));
}


// Listings read records in batches: any order of numbers, runs longer than a
// batch, records still pending and a record file cut short under the catalogue.
TEST_F(ScanLogTest, ListingsReadRecordsInBatchesInAnyOrder) {
  constexpr uint32_t kFiles = 1300;  // 1,200 written out, 100 pending
  std::vector<uint32_t> numbers;
  for (uint32_t i = 0; i < kFiles; ++i) {
    FoundFileRecord* r = log_.AllocRecord();
    ASSERT_NE(r, nullptr);
    r->HeaderOk = 1;
    char name[16];
    std::snprintf(name, sizeof name, "f%04u.dat", i);
    CopyToField(r->Name, sizeof r->Name, name);
    numbers.push_back(+r->RecordNumber);
  }
  // Folder 2 takes a scattered order, folder 3 one long ascending run.
  std::mt19937 rng(7);
  std::vector<uint32_t> scattered(numbers.begin(), numbers.begin() + 700);
  std::shuffle(scattered.begin(), scattered.end(), rng);
  for (uint32_t n : scattered) log_.AddChild(2, 0, n, 0, nullptr);
  for (size_t i = 700; i < numbers.size(); ++i) log_.AddChild(3, 0, numbers[i], 0, nullptr);
  struct Case {
    FolderKey key;
    uint32_t first, count;
  } cases[] = {{2, 0, 700}, {3, 700, 600}};
  for (const Case& c : cases) {
    FoundFileList out;
    ASSERT_EQ(log_.ListChildren(c.key, out), 0);
    ASSERT_EQ(out.size(), c.count);
    for (uint32_t i = 0; i < c.count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%04u.dat", c.first + i);
      EXPECT_EQ(FieldToString(out[i].Name, sizeof out[i].Name), name);
      EXPECT_EQ(+out[i].RecordNumber, c.first + i + 1);
    }
    int32_t count = 0;
    ASSERT_EQ(log_.CountFiles(c.key, count), 0);
    EXPECT_EQ(count, static_cast<int32_t>(c.count));
  }
  // Cut under the open catalogue: the records that are gone are a failed read.
  ASSERT_EQ(log_.Flush(), 0);
  ASSERT_EQ(::truncate(log_.RecordPath().c_str(), 1000 * kRec), 0);
  FoundFileList out;
  EXPECT_EQ(log_.ListChildren(3, out), ERROR_READ_FAULT);
  int32_t count = 0;
  EXPECT_EQ(log_.CountFiles(3, count), ERROR_READ_FAULT);
}

// The relation index is parsed a piece at a time: an entry split across the
// pieces anywhere reads back whole, and junk before it still leaves the index
// as it stands (nothing to rewrite).
TEST_F(ScanLogTest, RelationEntriesSplitBetweenReadPiecesReadBackWhole) {
  AddFiles(9000);  // enough records that the whole text is read (a damaged index is not)
  ASSERT_EQ(log_.Close(), 0);
  const std::string folder = dir_ / "7";
  const std::string entry = " | 2 - [1, +2,3] | 9 - [3]";
  const std::map<FolderKey, std::vector<uint32_t>> expect = {{2, {1, 2, 3}}, {9, {3}}};
  constexpr size_t kPiece = 256 * 1024;
  for (size_t split = 0; split <= entry.size(); ++split) {
    const std::string text = std::string(kPiece - split, 'x') + entry;
    WriteFile(folder + "/Fast_0_202451012_Relation", text);
    ASSERT_EQ(log_.OpenInFolder(folder, "Fast_0_202451012"), 0);
    EXPECT_EQ(log_.Relations(), expect) << "split " << split;
    ASSERT_EQ(log_.Close(), 0);
    EXPECT_TRUE(ReadFile(folder + "/Fast_0_202451012_Relation") == text) << "split " << split;
  }
  // One list longer than a piece.
  ASSERT_EQ(log_.OpenInFolder(folder, "Fast_0_202451012"), 0);
  std::string big = " | 5 - [";
  for (int i = 0; i < 180000; ++i) big += i ? ",1" : "1";
  big += "]";
  ASSERT_GT(big.size(), kPiece);
  ASSERT_EQ(log_.Close(), 0);
  WriteFile(folder + "/Fast_0_202451012_Relation", big);
  ASSERT_EQ(log_.OpenInFolder(folder, "Fast_0_202451012"), 0);
  ASSERT_EQ(log_.Relations().size(), 1u);
  EXPECT_EQ(log_.Relations().at(5), std::vector<uint32_t>(180000, 1));
}


// A listing appends to the list it is given and sorts the whole of it: a list
// reused after a longer listing shows nothing of that one, and records already
// in the list are sorted in with the new ones.
TEST_F(ScanLogTest, AListingAppendsToTheListItIsGiven) {
  for (int i = 0; i < 600; ++i) Add(0, 2, ("big" + std::to_string(1000 + i) + ".dat").c_str());
  Add(1, 3, "c.dat");
  Add(1, 3, "bad.jpg", false, 0, 0);  // left out by the listing rule
  Add(1, 3, "a.dat");
  ASSERT_EQ(log_.Flush(), 0);
  FoundFileRecord earlier = MakeEmptyRecord();
  CopyToField(earlier.Name, sizeof earlier.Name, "b.dat");
  struct Case {
    const char* what;
    bool after_long_listing;
    bool holds_one;
    std::vector<std::string> expect;
  } cases[] = {
      {"new list", false, false, {"a.dat", "c.dat"}},
      {"reused list", true, false, {"a.dat", "c.dat"}},
      {"list holding a record", false, true, {"a.dat", "b.dat", "c.dat"}},
      {"reused list holding a record", true, true, {"a.dat", "b.dat", "c.dat"}},
  };
  for (const Case& c : cases) {
    FoundFileList out;
    if (c.after_long_listing) {
      ASSERT_EQ(log_.ListChildren(0, out), 0);
      ASSERT_EQ(out.size(), 600u);
      out.clear();
    }
    if (c.holds_one) out.push_back(earlier);
    ASSERT_EQ(log_.ListChildren(MakeFolderKey(1, 3), out), 0) << c.what;
    EXPECT_EQ(Names(out), c.expect) << c.what;
  }
}

// Names that compare equal keep the order a sort of the records themselves gives.
TEST_F(ScanLogTest, ListingOrdersTiesAsASortOfTheRecords) {
  // Short names, names alike in their first 16 bytes, and bytes beyond ASCII.
  static const char* const kNames[] = {"a.jpg",
                                       "A.JPG",
                                       "b.jpg",
                                       "B.jpg",
                                       "IMG_000000000001.jpg",
                                       "img_000000000001.JPG",
                                       "IMG_000000000002.jpg",
                                       "IMG_00000000000",
                                       "\xC3\xA9t\xC3\xA9.jpg",
                                       "\xC3\x89t\xC3\xA9.jpg",
                                       "e\xCC\x81t.jpg"};
  constexpr uint32_t kKinds = sizeof kNames / sizeof kNames[0];
  FoundFileList expect;
  std::mt19937 rng(3);
  for (uint32_t i = 0; i < 400; ++i) {
    FoundFileRecord* r = log_.AllocRecord();
    ASSERT_NE(r, nullptr);
    r->HeaderOk = 1;
    r->FileSize = i;
    r->IsFolder = rng() % 7 == 0;
    CopyToField(r->Name, sizeof r->Name, kNames[rng() % kKinds]);
    log_.AddChild(2, 0, r->RecordNumber, 0, nullptr);
    expect.push_back(*r);
  }
  std::sort(expect.begin(), expect.end(), CompareFoundFiles);
  FoundFileList out;
  ASSERT_EQ(log_.ListChildren(0, out), 0);
  ASSERT_EQ(out.size(), expect.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(+out[i].FileSize, +expect[i].FileSize) << i;
}

}  // namespace
}  // namespace halvo

/*
 * Runs the store of saved scans against real files in a temporary folder. A test writes index
 * bytes to the file config, or lets a store object save them, and then compares the records in
 * memory with the index on disk and the numbered folders beside it. Constructing a store already
 * loads the index, so a second store object serves as proof that a change reached the disk. The
 * counter in the index supplies the number of the next folder, and a lookup is not a pure read: it
 * can change the current folder, drop records and delete catalogues.
 */
#include "catalogue/scan_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The zero fill matters as much as the fields set here: it leaves the image path empty, the write
// time 0 and a NUL behind a folder name that is shorter than its field. Names are cut at 259
// UTF-16 units, two bytes each, the same bound the store keeps when it reads them.
ScanSessionRecord MakeRecord(int32_t disk, uint64_t start, uint64_t count,
                             const std::string& folder, uint64_t free_bytes = 0) {
  ScanSessionRecord r;
  std::memset(&r, 0, sizeof r);
  r.DiskNumber = disk;
  r.StartSector = start;
  r.SectorCount = count;
  r.VolumeFreeBytes = free_bytes;
  const std::u16string w = AnsiToWide(folder);
  std::memcpy(r.SessionFolder, w.data(), std::min<size_t>(w.size(), 259) * 2);
  return r;
}

// Builds the index as it lies on disk: an 8-byte counter, then the records back to back without a
// separator. Three records give 8 + 3 * 1120 = 3368 bytes. The buffer is sized by sizeof and
// filled by the literal 1120, so the two must stay equal; a change of the record's size is a
// change of the file format.
std::string IndexBytes(uint64_t counter, const std::vector<ScanSessionRecord>& records) {
  std::string data(8 + records.size() * sizeof(ScanSessionRecord), '\0');
  std::memcpy(data.data(), &counter, 8);
  if (!records.empty()) std::memcpy(data.data() + 8, records.data(), records.size() * 1120);
  return data;
}

// Sets access and write time to a whole second, so a test can move a file's time by a known step
// instead of waiting. A failed assertion leaves just this helper; the calling test runs on.
void SetWriteTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateDirectories(store_), 0); }
  // A folder of the store with one catalogue file in it.
  std::string MakeSessionFolder(uint64_t number) {
    const std::string folder = store_ + "/" + std::to_string(number);
    EXPECT_EQ(CreateDirectories(folder), 0);
    WriteFile(folder + "/Fast_0_1", "x");
    // The trailing slash is part of the form in which records name their folder and in which
    // GetSessionFolder answers, so the strings can be compared directly.
    return folder + "/";
  }

  TempDir dir_;
  // Must stay declared after dir_, because members are initialised in order of declaration and
  // this path is built from it.
  std::string store_ = dir_ / "Quenmar Halvo Video Recovery/ScanLog";
};

// A partial entry at the end is dropped without an error. The cut file has 8 + 2 * 1120 + 500 =
// 2748 bytes, which holds two whole entries and 500 bytes that are ignored. A file too short for
// the counter is an error, and its five bytes must not leak into Counter().
TEST_F(SessionStoreTest, LoadsWholeEntriesOfTheIndex) {
  const std::vector<ScanSessionRecord> three = {MakeRecord(1, 2048, 100, store_ + "/1/"),
                                                MakeRecord(1, 4096, 100, store_ + "/2/"),
                                                MakeRecord(2, 0, 50, store_ + "/3/")};
  struct Case {
    const char* what;
    std::string bytes;
    size_t records;
    uint64_t counter;
    int result;
  } cases[] = {
      {"three entries", IndexBytes(3, three), 3, 3, 0},
      {"an entry cut short", IndexBytes(3, three).substr(0, 8 + 2 * 1120 + 500), 2, 3, 0},
      {"a counter cut short", std::string(5, '\x01'), 0, 0, ERROR_READ_FAULT},
      {"empty", std::string(), 0, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    WriteFile(store_ + "/config", c.bytes);
    CScanSessionManager store(store_);
    // The constructor has loaded the index once already, so this second load must replace the
    // records; appending would give 6 instead of 3.
    EXPECT_EQ(store.LoadSessions(), c.result) << c.what;
    EXPECT_EQ(store.Sessions().size(), c.records) << c.what;
    EXPECT_EQ(store.Counter(), c.counter) << c.what;
    if (c.records) {
      EXPECT_EQ(SessionFolderOf(store.Sessions()[0]), store_ + "/1/") << c.what;
      // The unary plus passes a copy of the value. EXPECT_EQ takes its arguments by reference,
      // which is unsuitable for a field of an on-disk record that may be unaligned.
      EXPECT_EQ(+store.Sessions()[1].StartSector, 4096u) << c.what;
    }
  }
}

// No method is called between construction and the checks, so the constructor itself has to turn
// config.tmp into config.
TEST_F(SessionStoreTest, ATemporaryIndexAloneIsTakenAsTheIndex) {
  WriteFile(store_ + "/config.tmp", IndexBytes(5, {MakeRecord(1, 0, 10, store_ + "/5/")}));
  CScanSessionManager store(store_);
  EXPECT_EQ(store.Counter(), 5u);
  EXPECT_EQ(store.Sessions().size(), 1u);
  EXPECT_TRUE(IsRegularFile(store_ + "/config"));
  EXPECT_FALSE(PathExists(store_ + "/config.tmp"));
}

TEST_F(SessionStoreTest, AHalfWrittenTemporaryIndexBesideTheIndexIsIgnored) {
  WriteFile(store_ + "/config", IndexBytes(2, {MakeRecord(1, 0, 10, store_ + "/2/")}));
  // Read as an index, these 20 bytes would give a huge counter and 12 bytes of a partial entry, so
  // a counter of 2 with one record shows that config was the file used.
  WriteFile(store_ + "/config.tmp", std::string(20, '\x7f'));
  CScanSessionManager store(store_);
  EXPECT_EQ(store.Counter(), 2u);
  ASSERT_EQ(store.Sessions().size(), 1u);
}

TEST_F(SessionStoreTest, NamesAreBoundedToTheirFields) {
  ScanSessionRecord r = MakeRecord(1, 0, 10, "");
  // With each unit of the field filled, a reader that looks for a terminator would run on into the
  // bytes behind it. The expected 259 characters show that the length of the field ends the name.
  for (char16_t& c : r.SessionFolder) c = u'A';  // no NUL anywhere
  for (char16_t& c : r.ImagePath) c = u'B';
  WriteFile(store_ + "/config", IndexBytes(1, {r}));
  CScanSessionManager store(store_);
  ASSERT_EQ(store.Sessions().size(), 1u);
  EXPECT_EQ(SessionFolderOf(store.Sessions()[0]), std::string(259, 'A'));
  EXPECT_EQ(ImagePathOf(store.Sessions()[0]), std::string(259, 'B'));
  // Not a folder of the store: found as nothing, and dropped.
  EXPECT_EQ(store.FindSessionByDisk(1, 0, 10, 0, nullptr), 0);
  EXPECT_TRUE(store.Sessions().empty());
}

TEST_F(SessionStoreTest, SavesAddsUpdatesAndWritesTheLayout) {
  CScanSessionManager store(store_);
  store.NewSessionFolder();
  const std::string folder = store.GetSessionFolder();
  EXPECT_EQ(folder, store_ + "/1/");
  const uint16_t kNoVolume = 3;  // an entry without a mounted volume: free bytes 0
  // After the volume key come disk, start sector, sector count, then extent start, length and
  // offset, sectors done, files found, the session folder and the image path, which is empty for a
  // disk scan. The distinct numbers would expose two swapped arguments in the checks below.
  EXPECT_EQ(store.SaveSession(kNoVolume, 2, 2048, 81920, 100, 500, 7, 107, 12, folder, ""), 0);
  std::string bytes = ReadFile(store_ + "/config");
  ASSERT_EQ(bytes.size(), 8u + 1120u);
  uint64_t counter = 0;
  std::memcpy(&counter, bytes.data(), 8);
  EXPECT_EQ(counter, 1u);
  ScanSessionRecord r;
  // Copied out instead of cast, since offset 8 of a string's buffer carries no promise of the
  // alignment the record type wants.
  std::memcpy(&r, bytes.data() + 8, sizeof r);
  EXPECT_EQ(+r.DiskNumber, 2);
  EXPECT_EQ(+r.Reserved, 0u);
  EXPECT_EQ(+r.StartSector, 2048u);
  EXPECT_EQ(+r.SectorCount, 81920u);
  EXPECT_EQ(+r.ExtentStart, 100u);
  EXPECT_EQ(+r.ExtentLength, 500u);
  EXPECT_EQ(+r.ExtentOffset, 7u);
  EXPECT_EQ(+r.SectorsDone, 107u);
  EXPECT_EQ(+r.FilesFound, 12u);
  EXPECT_EQ(+r.VolumeFreeBytes, 0u);
  EXPECT_EQ(+r.ImageWriteTime, 0u);
  EXPECT_EQ(+r.ImagePath[0], 0);
  EXPECT_EQ(SessionFolderOf(r), folder);

  // The same scan saved again (a resumed scan that finished): updated in place.
  EXPECT_EQ(store.SaveSession(kNoVolume, 2, 2048, 81920, 900, 0, 0, 81920, 40, folder, ""), 0);
  // A fresh store reads the index from disk, so one record with the new values shows both that the
  // save was written out and that it did not append a second entry.
  CScanSessionManager again(store_);
  ASSERT_EQ(again.Sessions().size(), 1u);
  EXPECT_EQ(+again.Sessions()[0].ExtentStart, 900u);
  EXPECT_EQ(+again.Sessions()[0].ExtentLength, 0u);
  EXPECT_EQ(+again.Sessions()[0].FilesFound, 40u);

  ScanSessionRecord found;
  EXPECT_EQ(again.LookupDiskSession(kNoVolume, 2, 2048, 81920, found), 1);
  EXPECT_EQ(+found.SectorsDone, 81920u);
  // One sector more in the count makes it another source: disk, start and count must match
  // exactly.
  EXPECT_EQ(again.LookupDiskSession(kNoVolume, 2, 2048, 81921, found), 0);
}

// The free bytes serve as a fingerprint of the volume. The record holds 5000, so a lookup with
// 5000 finds it, while 4096 for the same disk and range marks it stale and removes record and
// folder. The successful lookup has to come first, because the second one destroys what it would
// find.
TEST_F(SessionStoreTest, AVolumeThatChangedMakesItsRecordStale) {
  const std::string folder = MakeSessionFolder(4);
  WriteFile(store_ + "/config", IndexBytes(4, {MakeRecord(1, 2048, 100, folder, 5000)}));
  CScanSessionManager store(store_);
  ScanSessionRecord out;
  EXPECT_EQ(store.FindSessionByDisk(1, 2048, 100, 5000, &out), 1);
  EXPECT_EQ(store.FindSessionByDisk(1, 2048, 100, 4096, &out), 0);  // free space moved
  EXPECT_TRUE(store.Sessions().empty());
  EXPECT_FALSE(PathExists(store_ + "/4"));
  EXPECT_TRUE(CScanSessionManager(store_).Sessions().empty());  // the index was rewritten
}

TEST_F(SessionStoreTest, LookupMakesTheFoundFolderCurrent) {
  const uint16_t kKey = 'G';
  SetKeyMountPoint(kKey, "/proc");  // a volume whose free space never moves
  uint64_t free_bytes = 1;
  ASSERT_EQ(GetFreeBytesOfMount("/proc", free_bytes), 0);
  const std::string folder = MakeSessionFolder(2);
  WriteFile(store_ + "/config", IndexBytes(9, {MakeRecord(1, 63, 1000, folder, free_bytes)}));
  CScanSessionManager store(store_);
  // Before a lookup the current folder follows the counter, here 9, although the one record lives
  // in folder 2.
  EXPECT_EQ(store.GetSessionFolder(), store_ + "/9/");
  ScanSessionRecord out;
  ASSERT_EQ(store.LookupDiskSession(kKey, 1, 63, 1000, out), 1);
  EXPECT_EQ(store.GetSessionFolder(), folder);
  EXPECT_EQ(+out.SectorCount, 1000u);
  // A miss must also undo the choice made by the hit before it. Otherwise a new scan would write
  // its catalogues into folder 2, which belongs to the saved one.
  EXPECT_EQ(store.LookupDiskSession(kKey, 1, 64, 1000, out), 0);
  EXPECT_EQ(store.GetSessionFolder(), store_ + "/9/");
  // The mapping is set through free functions and does not end with the store object, so it is
  // taken back here to keep other tests from seeing it.
  ClearKeyMountPoint(kKey);
}

// For an image the file's write time plays the part that free bytes play for a disk: the record
// stores 0 free bytes and a nonzero write time. The time is pinned first, so the later step of 100
// seconds is certain to differ.
TEST_F(SessionStoreTest, ARewrittenImageMakesItsRecordStale) {
  const std::string image = dir_ / "card.img";
  WriteFile(image, std::string(4096, '\0'));
  SetWriteTime(image, 1600000000);
  CScanSessionManager store(store_);
  store.NewSessionFolder();
  const std::string folder = MakeSessionFolder(1);
  ASSERT_EQ(store.SaveSession(1001, 128, 0, 8, 0, 8, 3, 3, 0, folder, image), 0);
  ASSERT_EQ(store.Sessions().size(), 1u);
  EXPECT_EQ(ImagePathOf(store.Sessions()[0]), image);
  EXPECT_EQ(+store.Sessions()[0].VolumeFreeBytes, 0u);
  EXPECT_NE(+store.Sessions()[0].ImageWriteTime, 0u);

  ScanSessionRecord out;
  EXPECT_EQ(store.LookupImageSession(image, out), 1);
  EXPECT_EQ(store.LookupImageSession(image + "x", out), 0);  // no such file: matches nothing
  // A lookup of a missing image must leave the records of other images alone.
  EXPECT_EQ(store.Sessions().size(), 1u);
  SetWriteTime(image, 1600000100);  // the image was written again
  EXPECT_EQ(store.LookupImageSession(image, out), 0);
  EXPECT_TRUE(store.Sessions().empty());
  EXPECT_FALSE(PathExists(store_ + "/1"));
}

// Releasing takes the counter back from 1 to 0, so the next scan gets number 1 again.
// NewSessionFolder then has to clear the leftover folder, or old catalogues would mix with those
// of the new scan.
TEST_F(SessionStoreTest, NumbersAreReusedAfterANewScanSavedNothing) {
  CScanSessionManager store(store_);
  store.NewSessionFolder();
  EXPECT_EQ(store.GetSessionFolder(), store_ + "/1/");
  MakeSessionFolder(1);  // what the failed scan left behind
  store.ReleaseSessionNumber();
  EXPECT_EQ(store.Counter(), 0u);
  store.NewSessionFolder();
  EXPECT_EQ(store.GetSessionFolder(), store_ + "/1/");
  EXPECT_FALSE(PathExists(store_ + "/1"));
  store.ReleaseSessionNumber();
  // The first call goes from 1 to 0 and the second must stay there; an unsigned counter that went
  // on would wrap to its largest value.
  store.ReleaseSessionNumber();  // never below 0
  EXPECT_EQ(store.Counter(), 0u);
}

// The index says 2 while a record already names folder 3, so counting up runs into it. Record and
// folder both go before the number is handed out, otherwise the old record would point at the
// catalogues of the new scan.
TEST_F(SessionStoreTest, NewFolderDropsAStaleRecordThatNamesIt) {
  const std::string folder = MakeSessionFolder(3);
  WriteFile(store_ + "/config", IndexBytes(2, {MakeRecord(1, 0, 10, folder)}));
  CScanSessionManager store(store_);
  store.NewSessionFolder();
  EXPECT_EQ(store.GetSessionFolder(), folder);
  EXPECT_TRUE(store.Sessions().empty());
  EXPECT_FALSE(PathExists(store_ + "/3"));
}

TEST_F(SessionStoreTest, RemovingDeletesOnlyNumberedFoldersOfTheStore) {
  const std::string victim = dir_ / "victim";
  ASSERT_EQ(CreateDirectories(victim), 0);
  WriteFile(victim + "/precious.jpg", "keep me");
  // A numbered folder that is a link to the victim.
  ASSERT_EQ(::symlink(victim.c_str(), (store_ + "/6").c_str()), 0);
  // Folder 8 has to exist, or the path through it could not be resolved. From there the three
  // steps up lead to ScanLog, its parent and the temporary folder, so the path really ends at the
  // victim.
  const std::string inside = MakeSessionFolder(8);
  WriteFile(store_ + "/config",
            IndexBytes(8, {MakeRecord(1, 0, 1, victim + "/"),
                           MakeRecord(1, 0, 2, store_ + "/8/../../../victim/"),
                           MakeRecord(1, 0, 3, store_ + "/6/"),
                           MakeRecord(1, 0, 4, store_ + "/08/"),
                           MakeRecord(1, 0, 5, inside)}));
  CScanSessionManager store(store_);

  struct Case {
    std::string folder;
    int result;
  } refused[] = {{victim + "/", ERROR_INVALID_PARAMETER},
                 {store_ + "/8/../../../victim/", ERROR_INVALID_PARAMETER},
                 {store_ + "/08/", ERROR_INVALID_PARAMETER},
                 {store_, ERROR_INVALID_PARAMETER},
                 {"/", ERROR_INVALID_PARAMETER}};
  // Refusing the deletion does not keep the record. Three of these paths match records, which
  // leaves 5 - 3 = 2: the link and the real folder 8. The store itself and the root match none.
  for (const Case& c : refused) EXPECT_EQ(store.RemoveSessionFolder(c.folder), c.result) << c.folder;
  EXPECT_EQ(store.Sessions().size(), 2u);  // the records are dropped all the same

  EXPECT_EQ(store.RemoveSessionFolder(store_ + "/6/"), 0);  // the link goes, not its target
  EXPECT_FALSE(PathExists(store_ + "/6"));
  EXPECT_EQ(ReadFile(victim + "/precious.jpg"), "keep me");

  EXPECT_EQ(store.RemoveSessionFolder(inside), 0);
  EXPECT_FALSE(PathExists(store_ + "/8"));
  EXPECT_TRUE(store.Sessions().empty());
  // A folder that is already missing counts as success, so removal can be repeated.
  EXPECT_EQ(store.RemoveSessionFolder(store_ + "/12/"), 0);  // nothing there
  EXPECT_TRUE(IsDirectory(store_));
}

TEST_F(SessionStoreTest, AStaleRecordOfAForeignFolderDeletesNothing) {
  const std::string victim = dir_ / "victim";
  ASSERT_EQ(CreateDirectories(victim), 0);
  WriteFile(victim + "/precious.jpg", "keep me");
  WriteFile(store_ + "/config", IndexBytes(1, {MakeRecord(1, 0, 10, victim + "/", 77)}));
  CScanSessionManager store(store_);
  // 78 free bytes against the stored 77 make the record stale, which sends the lookup down the
  // same deleting path as for a folder of the store. A null result pointer is accepted here.
  EXPECT_EQ(store.FindSessionByDisk(1, 0, 10, 78, nullptr), 0);
  EXPECT_TRUE(store.Sessions().empty());
  EXPECT_EQ(ReadFile(victim + "/precious.jpg"), "keep me");
}

TEST_F(SessionStoreTest, SavingKeepsTheFolderOfTheScanBeingSaved) {
  // The store may lie on the scanned volume: its free space moves while the scan
  // writes catalogues, and the scan's own record would look stale at its end.
  const uint16_t kKey = 'H';
  SetKeyMountPoint(kKey, "/proc");
  CScanSessionManager store(store_);
  store.NewSessionFolder();
  const std::string folder = MakeSessionFolder(1);
  ASSERT_EQ(store.SaveSession(kKey, 1, 0, 1000, 0, 1000, 10, 10, 1, folder, ""), 0);
  SetKeyMountPoint(kKey, dir_.path());  // now the volume reports other free bytes
  ASSERT_EQ(store.SaveSession(kKey, 1, 0, 1000, 0, 1000, 500, 500, 9, folder, ""), 0);
  // The catalogue still being there shows that the second save recognised its own record in spite
  // of the changed free bytes, and updated it without clearing the folder.
  EXPECT_TRUE(IsRegularFile(folder + "Fast_0_1"));
  ASSERT_EQ(store.Sessions().size(), 1u);
  EXPECT_EQ(+store.Sessions()[0].ExtentOffset, 500u);
  EXPECT_EQ(+store.Sessions()[0].FilesFound, 9u);
  ClearKeyMountPoint(kKey);
}

// A save replaces only its own record or one whose folder is gone: another scan of
// the same source that can still be resumed keeps its record and its catalogues.
TEST_F(SessionStoreTest, ASaveRemovesOnlyItsOwnRecordOrOneWhoseFolderIsGone) {
  struct Case {
    const char* what;
    bool older_folder_kept;
    uint64_t older_free_bytes;  // the scan's own free bytes are 0 (no volume)
  } cases[] = {
      {"a valid older scan", true, 0},
      {"an older scan whose volume changed since", true, 12345},
      {"an older scan whose folder is gone", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so each starts from an emptied store. Where the older folder is
    // meant to be gone, its path is just a string and the store folder must be made again below.
    DeleteTree(store_);
    const std::string older = c.older_folder_kept ? MakeSessionFolder(1) : store_ + "/1/";
    ASSERT_EQ(CreateDirectories(store_), 0);
    WriteFile(store_ + "/config",
              IndexBytes(1, {MakeRecord(1, 0, 10, older, c.older_free_bytes),
                             MakeRecord(2, 0, 10, older)}));
    CScanSessionManager store(store_);
    store.NewSessionFolder();
    const std::string folder = MakeSessionFolder(2);
    // Same disk, start and count as the first record but another folder. In the second case the
    // free bytes also differ, 12345 against 0, which a lookup would take as stale; a save must not
    // delete on that ground.
    ASSERT_EQ(store.SaveSession(3, 1, 0, 10, 0, 10, 4, 4, 2, folder, ""), 0);
    std::vector<std::string> folders;
    for (const ScanSessionRecord& r : store.Sessions()) folders.push_back(SessionFolderOf(r));
    if (c.older_folder_kept) {
      // The new scan first, so that a lookup offers it.
      EXPECT_EQ(folders, (std::vector<std::string>{folder, older, older}));
      EXPECT_TRUE(IsRegularFile(older + "Fast_0_1"));
    } else {
      // (The record of another source that names the same gone folder is not this save's.)
      EXPECT_EQ(folders, (std::vector<std::string>{older, folder}));
    }
    EXPECT_TRUE(IsRegularFile(folder + "Fast_0_1"));
    CScanSessionManager reloaded(store_);
    EXPECT_EQ(reloaded.Sessions().size(), folders.size());
  }
}

TEST_F(SessionStoreTest, AFolderOutsideTheStoreIsNotSaved) {
  CScanSessionManager store(store_);
  // The result is 0 although no record was added, so a caller cannot take success as proof that
  // the scan can be resumed.
  EXPECT_EQ(store.SaveSession(3, 1, 0, 10, 0, 10, 4, 4, 2, dir_ / "elsewhere/", ""), 0);
  EXPECT_TRUE(store.Sessions().empty());
}

TEST_F(SessionStoreTest, ASourceOrFolderTooLongForItsFieldIsNotSaved) {
  // Cut to its field, such a record could never be found again (nor its folder
  // cleared), and a cut image path could match another image whose path is the cut.
  const std::string long_dir = dir_ / std::string(200, 'd');
  ASSERT_EQ(CreateDirectories(long_dir), 0);
  // The names have 200 and 104 bytes, short enough for the file system, but together with the
  // slash they make 305, beyond the 259 units a record can hold.
  const std::string image = long_dir + "/" + std::string(100, 'i') + ".img";
  WriteFile(image, std::string(4096, '\0'));
  CScanSessionManager store(store_);
  store.NewSessionFolder();
  // Here the folder fits and the image path does not; the deep store below turns this round, with
  // an empty image path and a folder that is too long.
  ASSERT_EQ(store.SaveSession(1001, 128, 0, 8, 0, 8, 3, 3, 0, store.GetSessionFolder(), image), 0);
  EXPECT_TRUE(store.Sessions().empty());

  const std::string long_store = dir_ / (std::string(250, 's') + "/ScanLog");
  CScanSessionManager deep(long_store);
  deep.NewSessionFolder();
  ASSERT_EQ(deep.SaveSession(3, 1, 0, 10, 0, 10, 4, 4, 2, deep.GetSessionFolder(), ""), 0);
  EXPECT_TRUE(deep.Sessions().empty());
}

TEST_F(SessionStoreTest, AFailedRewriteKeepsTheOldIndex) {
  CScanSessionManager store(store_);
  store.NewSessionFolder();
  const std::string folder = store.GetSessionFolder();
  ASSERT_EQ(store.SaveSession(3, 1, 0, 10, 0, 10, 4, 4, 2, folder, ""), 0);
  const std::string before = ReadFile(store_ + "/config");
  // A directory of that name blocks the new index before config is touched, which shows the order
  // a rewrite keeps: write the temporary first, replace the index afterwards.
  ASSERT_EQ(CreateDirectories(store_ + "/config.tmp"), 0);  // the temporary cannot be made
  EXPECT_NE(store.SaveSessions(), 0);
  EXPECT_EQ(ReadFile(store_ + "/config"), before);
}

// The record file is told apart by its name and type: suffixed companions, a name with a leading
// dot and a directory are passed over, even if they match the prefix. The answer is the bare name,
// and the output string keeps its old value on failure.
TEST_F(SessionStoreTest, FindsTheRecordFileNotItsCompanions) {
  const char* companions[] = {"Fast_0_2024511 3_Relation", "Fast_0_2024511 3_DirInfo",
                              "Fast_0_2024511 3_Relation.tmp", ".Fast_hidden"};
  // Created in both orders: the answer must not depend on the order of the listing.
  for (bool record_first : {true, false}) {
    TempDir folder;
    if (record_first) WriteFile(folder / "Fast_0_2024511 3", "");
    for (const char* c : companions) WriteFile(folder / c, "");
    ASSERT_EQ(CreateDirectories(folder / "Fast_dir"), 0);
    if (!record_first) WriteFile(folder / "Fast_0_2024511 3", "");
    WriteFile(folder / "Pro_Fat_0_2024511 3", "");
    WriteFile(folder / "Pro_Ntfs_0_2024511 3_Relation", "");  // its record file is gone
    WriteFile(folder / "Pro_Ntfs_0_2024511 3_DirInfo", "");
    std::string name = "untouched";
    EXPECT_EQ(CScanSessionManager::FindFileInFolder(folder.path(), "Fast_", name), 0);
    EXPECT_EQ(name, "Fast_0_2024511 3");
    EXPECT_EQ(CScanSessionManager::FindFileInFolder(folder.path(), "Pro_Fat_", name), 0);
    EXPECT_EQ(name, "Pro_Fat_0_2024511 3");
    name = "untouched";
    EXPECT_EQ(CScanSessionManager::FindFileInFolder(folder.path(), "Pro_Ntfs_", name),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(name, "untouched");
  }
  std::string name = "untouched";
  EXPECT_NE(CScanSessionManager::FindFileInFolder(dir_ / "missing", "Fast_", name), 0);
  EXPECT_EQ(name, "untouched");
}

TEST(SessionStoreDefault, LivesUnderTheApplicationDataFolder) {
  TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer that getenv returned; afterwards the pointer
  // serves just to tell unset from set.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(DefaultStoreFolder(), dir / "Quenmar Halvo Video Recovery/ScanLog");
  // The shared manager may already exist with another folder, so it is reset after the variable
  // has changed.
  ResetScanSessionManager();
  EXPECT_EQ(GetScanSessionManager().StoreFolder(), dir / "Quenmar Halvo Video Recovery/ScanLog");
  if (old)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  // Names a folder outright, so the shared manager is not left on a default taken from the
  // restored environment.
  ResetScanSessionManager(dir / "gone");
}

}  // namespace
}  // namespace halvo

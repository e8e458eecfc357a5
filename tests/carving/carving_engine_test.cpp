// The carving engine's records, slots, recovery and preview.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "carving/file_type_recovery.h"
#include "carving/file_type_state.h"
#include "catalogue/scan_session.h"
#include "common/sector_reader.h"
#include "common/text.h"
#include "platform/fs.h"
#include "tests/carving/carving_media.h"
#include "tests/support/close_failures.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {
namespace {

// A JPEG of exactly `size` bytes: SOI, a JFIF header, filler, EOI.
std::string JpegOfSize(size_t size, uint32_t seed) {
  // The length 20 is passed because the header holds zero bytes: a string built from the bare
  // literal would stop after four bytes, at the first zero.
  std::string s("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  // `size` must be at least 22, the 20 header bytes and the 2 of the end marker, or this unsigned
  // subtraction wraps. A size of 1000 gives 978 bytes of filler.
  std::string fill = RandomBytes(size - s.size() - 2, seed);
  for (char& c : fill)
    if (c == '\xFF') c = '\x11';  // no marker inside
  return s + fill + "\xFF\xD9";
}

// Builds a RIFF file of `size` bytes whose size field agrees with its length. `form` and
// `first_chunk` are four characters each, so 16 bytes stand before the random filler and `size`
// must not be smaller than that.
std::string RiffOf(const char* form, const char* first_chunk, size_t size, uint32_t seed) {
  std::string s = "RIFF";
  // The RIFF size field leaves out the tag and the field itself, 8 bytes: a file of 300000 bytes
  // states 299992.
  const uint32_t riff = static_cast<uint32_t>(size - 8);
  s.append(reinterpret_cast<const char*>(&riff), 4);
  s += form;
  s += first_chunk;
  return s + RandomBytes(size - s.size(), seed);
}

// Holds one engine and one separate reader on the same saved image. Open must run before Carve,
// which reads a sector through the reader and hands it to the engine; Only then fetches what was
// recorded.
class CarvingEngine : public ::testing::Test {
 protected:
  // The cleared ranges are not a member of the fixture, so a new fixture object alone would not
  // reset what an earlier test left there.
  void SetUp() override { ClearCarvedTsRanges(); }

  // Saves the image and opens the engine and a sweep reader on it.
  // Each open is a new scan, with its catalogue in a folder of its own.
  void Open(const DiskImage& image, uint16_t key = 1001) {
    // This comes before OpenImage so that a second Open on the same engine starts with no records;
    // the test that loops over its cases counts on that.
    GetScanSessionManager().NewSessionFolder();
    path_ = work_ / "disk.img";
    image.Save(path_);
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // fails at its next check.
    ASSERT_EQ(engine_.OpenImage(path_, key), 0);
    ASSERT_EQ(reader_.OpenImageFile(path_), 0);
  }

  // Offers one 512-byte sector to the engine and returns its code. `skip` and `found` are the
  // caller's running values: a carved file adds one to `found`, and a refusal leaves both as they
  // were. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  int Carve(uint64_t sector, uint64_t& skip, uint64_t& found) {
    uint8_t buf[512];
    uint32_t got = 0;
    EXPECT_EQ(reader_.ReadSectors(buf, 1, sector, 512, got), 0);
    return engine_.CarveSector(buf, 512, sector, 0, reader_.TotalSectors(), -1, &reader_, 512,
                               skip, found);
  }

  // The empty record keeps a failed test from indexing an empty list; the failure itself is
  // already noted by the line above.
  FoundFileRecord Only() {
    FoundFileList list;
    EXPECT_EQ(engine_.GetFolderItems(nullptr, 0, list), 0);
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? MakeEmptyRecord() : list[0];
  }

  // Members are destroyed in reverse order, so the reader and the engine go before the folders
  // that hold their image and catalogue. Keep the two folders declared first.
  ScopedDataHome home_;
  TempDir work_;
  std::string path_;
  CFileTypeRecovery engine_;
  CSectorReader reader_;
};

TEST_F(CarvingEngine, CarvedJpegRecordAndSkip) {
  DiskImage image(6000);
  image.Random(0, 6000, 3);
  const std::string jpg = JpegOfSize(100000, 1);
  image.Put(5000, jpg);
  Open(image, 'E');
  // Starting `found` at 7 shows that the engine adds to the count instead of setting it.
  uint64_t skip = 1, found = 7;
  ASSERT_EQ(Carve(5000, skip, found), 0);
  EXPECT_EQ(found, 8u);
  // The skip is the file's length rounded up to whole sectors: 100000 bytes give 100511 / 512 =
  // 196.
  EXPECT_EQ(skip, (jpg.size() + 511) / 512);
  const FoundFileRecord r = Only();
  EXPECT_STREQ(r.Name, "5000.jpg");
  // The unary plus passes a copy of the value, so the macro does not bind a reference to the
  // record's field, and a small integer field prints as a number.
  EXPECT_EQ(+r.SourceKey, 'E');
  EXPECT_EQ(+r.EngineCode, ENGINE_FILE_TYPE);
  EXPECT_EQ(+r.IsFolder, 0);
  EXPECT_EQ(+r.IsDeleted, 0);
  EXPECT_EQ(+r.HeaderOk, 1);
  EXPECT_EQ(+r.RecordNumber, 1u);
  EXPECT_EQ(+r.ObjectId, 0u);
  EXPECT_EQ(+r.ClusterSize, -1);
  // The three times are joined with OR, so the result is zero only when each of them is zero.
  EXPECT_EQ(+r.CreationTime | r.LastAccessTime | r.LastWriteTime, 0u);
  EXPECT_EQ(+r.FileSize, jpg.size());
  EXPECT_EQ(+r.DataAreaSector, 0u);
  EXPECT_EQ(+r.MetadataSector, 5000u);
  EXPECT_EQ(+r.VolumeStartSector, 0u);
  EXPECT_EQ(engine_.GetRecordCount(), 1u);
  // The catalogue is the carving engine's own.
  const std::string record_file = engine_.Catalogue()->RecordPath();
  EXPECT_NE(record_file.find("/File_Type_0_"), std::string::npos) << record_file;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(record_file.rfind(home_.path(), 0), 0u) << "catalogue outside the test's data folder";
}

TEST_F(CarvingEngine, SkipsTheSweepTakes) {
  // Lengths read from header fields alone never make the sweep skip data; a file
  // measured to its end marker is skipped whole; nothing to carve leaves the skip.
  struct Case {
    const char* what;
    std::string data;
    // The value 55 does double duty: `skip` starts at it in the loop, so a case that expects 55 is
    // one the engine must refuse without touching the skip.
    uint64_t skip;
  };
  std::string pdf = "%PDF-1.4\n" + RandomBytes(3000, 4);
  std::string midi = MakeMidi({20000});
  const std::string jpg = JpegOfSize(1000, 5);
  std::vector<Case> cases = {
      {"AVI", RiffOf("AVI ", "LIST", 300000, 6), 1},
      {"WAVE", RiffOf("WAVE", "fmt ", 300000, 7), 1},
      {"MIDI", midi, 1},
      {"JPEG of 1000 bytes", jpg, 2},
      {"PDF (not carved)", pdf, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage image(2000);
    image.Put(10, c.data);
    Open(image);
    uint64_t skip = 55, found = 0;
    const int rc = Carve(10, skip, found);
    if (c.skip == 55) {
      EXPECT_EQ(rc, ERROR_INVALID_PARAMETER);
      EXPECT_EQ(found, 0u);
      // The cases before this one each carved a file, yet the count is zero, because Open gave
      // this case a catalogue of its own.
      EXPECT_EQ(engine_.GetRecordCount(), 0u);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(found, 1u);
    }
    EXPECT_EQ(skip, c.skip);
  }
}

TEST_F(CarvingEngine, SkipNeverPassesTheMediumNorStandsStill) {
  // A GIF in the last sectors (measured to the end of the medium) and a bitmap
  // whose size field is zero.
  DiskImage image(100);
  std::string gif = "GIF89a" + RandomBytes(4000, 9);
  // The semicolon is the GIF trailer byte. With none left in the filler there is no end to find,
  // and the measuring runs on to the last sector.
  for (char& c : gif)
    if (c == ';') c = ':';
  image.Put(97, gif);
  std::string bmp(512, '\0');
  // Only the signature and the info header's length are set; the file size in bytes 2 to 5 stays
  // zero.
  bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40;
  image.Put(50, bmp);
  Open(image);
  uint64_t skip = 1, found = 0;
  ASSERT_EQ(Carve(97, skip, found), 0);
  // Sectors 97, 98 and 99 are what remains of the 100, whatever length the GIF would have had.
  EXPECT_EQ(skip, 3u);
  skip = 1;
  ASSERT_EQ(Carve(50, skip, found), 0);
  // A size of zero rounds up to zero sectors, and a sweep that advanced by that would read sector
  // 50 for ever. The skip therefore stays at 1.
  EXPECT_EQ(skip, 1u);
  FoundFileList list;
  engine_.GetFolderItems(nullptr, 0, list);
  ASSERT_EQ(list.size(), 2u);
  for (const FoundFileRecord& r : list) {
    EXPECT_EQ(+r.FileSize, r.MetadataSector == 97 ? 3 * 512u : 0u) << r.Name;
  }
}

TEST_F(CarvingEngine, AFileMeasuredPastAnotherStartDoesNotHideIt) {
  // A PNG whose end chunk lies beyond a JPEG that starts inside it (written over
  // its middle): the PNG is measured to its end chunk, and the sweep still stops
  // at the JPEG.
  DiskImage image(64);
  image.Random(0, 64, 2);
  // Eight signature bytes, a four-byte chunk length and the chunk's name make 16; the explicit
  // length keeps the zeros.
  std::string png("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
  png += RandomBytes(400, 3);
  image.Put(10, png);
  image.Random(11, 1, 4);
  const std::string jpg = JpegOfSize(1000, 5);
  image.Put(12, jpg);
  image.Put(16, std::string("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12));
  Open(image);
  // Trusting the PNG's measured 3084 bytes would skip 7 sectors, from 10 to 17, and pass over the
  // JPEG at 12. Two files found means the sweep did not do that.
  const SweepResult r = SweepSectors(engine_, reader_, 0, 64);
  EXPECT_EQ(r.files_found, 2u);
  FoundFileList list;
  ASSERT_EQ(engine_.GetFolderItems(nullptr, 0, list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].Name, "10.png");
  // The end chunk starts 6 sectors after the PNG and is 12 bytes long: length, name and checksum
  // of four bytes each.
  EXPECT_EQ(+list[0].FileSize, 6 * 512u + 12);
  EXPECT_STREQ(list[1].Name, "12.jpg");
  EXPECT_EQ(+list[1].FileSize, jpg.size());
}

TEST_F(CarvingEngine, RecoverWritesExactlyTheSizeIntoAFreshCleanName) {
  DiskImage image(100);
  // The random background matters: the JPEG ends 24 bytes short of its second sector, so a copy of
  // whole sectors would carry extra bytes and differ from `jpg`.
  image.Random(0, 100, 1);
  const std::string jpg = JpegOfSize(1000, 2);
  image.Put(20, jpg);
  Open(image);
  uint64_t skip = 1, found = 0;
  ASSERT_EQ(Carve(20, skip, found), 0);
  const FoundFileRecord r = Only();
  ASSERT_EQ(+r.FileSize, 1000u);

  struct Report {
    std::vector<int> percents;
    int last_error = -1;
    // The engine takes a plain function and a context pointer, so the object's state travels
    // through `ctx`. The return value 0 lets the copy go on.
    static int Callback(void* ctx, int32_t percent, int32_t scale, int32_t error, const char*) {
      auto* self = static_cast<Report*>(ctx);
      EXPECT_EQ(scale, 100);
      self->percents.push_back(percent);
      self->last_error = error;
      return 0;
    }
  } report;
  engine_.SetCallbacks(nullptr, &Report::Callback, &report, 90);

  const std::string dest = work_ / "dest/photo";
  // Nothing has made dest/photo yet, so Recover has to create the folders on the way to the file.
  ASSERT_EQ(engine_.Recover(&r, dest + "/20.jpg", 0), 0);
  EXPECT_EQ(ReadFile(dest + "/20.jpg"), jpg);
  EXPECT_EQ(report.percents, std::vector<int>{100});
  EXPECT_EQ(report.last_error, 0);

  // An existing file is kept; the copy gets "(1)" before its extension.
  WriteFile(dest + "/keep.jpg", "mine");
  ASSERT_EQ(engine_.Recover(&r, dest + "/keep.jpg", 0), 0);
  EXPECT_EQ(ReadFile(dest + "/keep.jpg"), "mine");
  EXPECT_EQ(ReadFile(dest + "/keep(1).jpg"), jpg);

  // A last component that would climb out of the folder is cleaned.
  ASSERT_EQ(engine_.Recover(&r, dest + "/..", 0), 0);
  EXPECT_EQ(ReadFile(dest + "/__"), jpg);
  EXPECT_FALSE(IsRegularFile(work_ / "dest/.."));

  // WriteEntryToFile never writes into an existing file.
  EXPECT_EQ(engine_.WriteEntryToFile(&r, dest + "/keep.jpg"), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadFile(dest + "/keep.jpg"), "mine");
  EXPECT_EQ(engine_.Recover(nullptr, dest + "/x.jpg", 0), ERROR_INVALID_PARAMETER);
}

// The category folder may hold a planted link: the carved file goes to "photo(1)"
// and nothing into the link's target. A close that fails fails the copy in its
// one 100 % report; a record wholly past the end of the medium leaves no file.
TEST_F(CarvingEngine, RecoveredFilesStayInTheChosenFolderAndEndWithTheirCloses) {
  DiskImage image(100);
  const std::string jpg = JpegOfSize(3000, 3);
  image.Put(20, jpg);
  Open(image);
  uint64_t skip = 1, found = 0;
  ASSERT_EQ(Carve(20, skip, found), 0);
  const FoundFileRecord r = Only();
  TempDir chosen, elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (chosen / "photo").c_str()), 0);
  int seps = 0;
  // The count is taken from the chosen folder alone, without the parts below it; "photo", the
  // first part below, is the one that gets replaced.
  CountPathSeparators(chosen.path(), seps);
  ASSERT_EQ(engine_.Recover(&r, chosen / "photo/20.jpg", seps), 0);
  EXPECT_EQ(ReadFile(chosen / "photo(1)/20.jpg"), jpg);
  EXPECT_FALSE(PathExists(elsewhere / "20.jpg"));

  struct Log {
    std::vector<std::pair<int, int>> reports;
    static int Callback(void* ctx, int32_t percent, int32_t, int32_t error, const char*) {
      static_cast<Log*>(ctx)->reports.emplace_back(percent, error);
      return 0;
    }
  };
  {
    Log log;
    engine_.SetCallbacks(nullptr, &Log::Callback, &log, 90);
    // The failing closes are confined to this block, so the record past the end, tried next, meets
    // its own error and not this one.
    CloseFailuresUnder failing(chosen.path(), ERROR_WRITE_FAULT);
    EXPECT_EQ(engine_.Recover(&r, chosen / "video/20.jpg", seps), ERROR_WRITE_FAULT);
    EXPECT_EQ(log.reports, (std::vector<std::pair<int, int>>{{100, ERROR_WRITE_FAULT}}));
  }
  FoundFileRecord past = r;
  // Sector 200 lies outside a medium of 100 sectors, so not one byte can be read. The next test
  // covers a record that begins inside and keeps its readable part.
  past.MetadataSector = 200;
  Log log;
  // The engine keeps the context pointer between calls, and the log it was given before ended with
  // its block; a new one must be set before the next Recover.
  engine_.SetCallbacks(nullptr, &Log::Callback, &log, 90);
  EXPECT_EQ(engine_.Recover(&past, chosen / "audio/past.jpg", seps), ERROR_SECTOR_NOT_FOUND);
  EXPECT_FALSE(PathExists(chosen / "audio/past.jpg")) << "no empty file is left";
}

TEST_F(CarvingEngine, RecoverReportsAReadPastTheMedium) {
  DiskImage image(100);
  Open(image);
  // Nothing was carved here: Recover works from the sector and size in the record it is handed,
  // with no catalogue entry behind it.
  FoundFileRecord r = MakeEmptyRecord();
  r.EngineCode = ENGINE_FILE_TYPE;
  r.MetadataSector = 90;
  r.FileSize = 20 * 512;  // a stale record: 10 sectors lie past the end
  std::strcpy(r.Name, "90.jpg");
  struct Last {
    int error = 0;
    int calls = 0;
    static int Callback(void* ctx, int32_t, int32_t, int32_t error, const char*) {
      auto* self = static_cast<Last*>(ctx);
      self->error = error;
      ++self->calls;
      return 0;
    }
  } last;
  engine_.SetCallbacks(nullptr, &Last::Callback, &last, 90);
  EXPECT_EQ(engine_.Recover(&r, work_ / "out/90.jpg", 0), ERROR_SECTOR_NOT_FOUND);
  EXPECT_EQ(last.error, ERROR_SECTOR_NOT_FOUND);
  EXPECT_EQ(last.calls, 2);  // the sectors before the end, then the failure
  EXPECT_EQ(ReadFile(work_ / "out/90.jpg").size(), 10u * 512) << "what the medium holds is kept";
}

TEST_F(CarvingEngine, RecoverStopsAtTheCallbacksAnswer) {
  DiskImage image(1000);
  image.Random(0, 1000, 8);
  Open(image);
  FoundFileRecord r = MakeEmptyRecord();
  r.MetadataSector = 0;
  // This is 153600 bytes, more than two copy steps of 65536, so data is still left when the second
  // report cancels.
  r.FileSize = 300 * 512;
  std::strcpy(r.Name, "0.psd");
  struct Stop {
    int calls = 0;
    static int Callback(void* ctx, int32_t, int32_t, int32_t, const char*) {
      return ++static_cast<Stop*>(ctx)->calls == 2 ? RECOVERY_CANCELLED : 0;
    }
  } stop;
  engine_.SetCallbacks(nullptr, &Stop::Callback, &stop, 90);
  EXPECT_EQ(engine_.Recover(&r, work_ / "out/0.psd", 0), RECOVERY_CANCELLED);
  EXPECT_EQ(stop.calls, 2);
  // The step that was reported when the answer came is already written, and the partial file
  // stays: 131072 bytes. A cancelled preview, in contrast, removes its file.
  EXPECT_EQ(ReadFile(work_ / "out/0.psd").size(), 2 * 65536u);
}

TEST_F(CarvingEngine, PreviewGoesToTheFileOfItsKind) {
  DiskImage image(200);
  image.Random(0, 200, 4);
  Open(image);
  const std::string store = DefaultStoreFolder();
  // Checked before any preview is written, so that a wrong store folder stops the test instead of
  // receiving its files.
  ASSERT_EQ(store.rfind(home_.path(), 0), 0u);
  struct Case {
    const char* name;
    const char* file;  // "" for the buffer
  } cases[] = {
      {"10.mp3", "tmp.avi"}, {"10.jpg", "tmp.jpg"}, {"10.ico", "tmp.jpg"},
      {"10.mid", "tmp.avi"}, {"10.fla", "tmp.avi"}, {"10.tif", "tmp.jpg"},
      {"10.xyz", ""},        {"10", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FoundFileRecord r = MakeEmptyRecord();
    r.MetadataSector = 10;
    // The size is no multiple of 512 and is larger than the buffer below, so both the trimming of
    // a file and the clipping to the buffer show.
    r.FileSize = 1500;
    std::strcpy(r.Name, c.name);
    std::string temp;
    uint8_t buffer[1000];
    // `length` goes in as the buffer's capacity and comes back as the bytes placed there, or 0
    // when the preview went to a file. It is set anew for each case.
    int32_t length = sizeof buffer;
    ASSERT_EQ(engine_.Preview(&r, temp, buffer, length, nullptr, nullptr), 0);
    if (*c.file) {
      EXPECT_EQ(temp, store + "/" + c.file);
      EXPECT_EQ(length, 0);
      EXPECT_EQ(ReadFile(temp), image.bytes().substr(10 * 512, 1500));
    } else {
      EXPECT_EQ(length, 1000);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 1000),
                image.bytes().substr(10 * 512, 1000));
    }
  }
}

TEST_F(CarvingEngine, CancelledOrFailedPreviewLeavesNoFile) {
  DiskImage image(400);
  Open(image);
  FoundFileRecord r = MakeEmptyRecord();
  r.MetadataSector = 0;
  r.FileSize = 300 * 512;
  std::strcpy(r.Name, "0.avi");
  auto cancel = [](void*, int32_t, int32_t) { return RECOVERY_CANCELLED; };
  std::string temp;
  // No buffer is needed, since a name ending in .avi is previewed through a file.
  int32_t length = 0;
  EXPECT_EQ(engine_.Preview(&r, temp, nullptr, length, cancel, nullptr), RECOVERY_CANCELLED);
  EXPECT_FALSE(PathExists(temp));
  // Only 50 of the 300 sectors exist from here. Preview reports an invalid parameter and drops the
  // file, where Recover reports a missing sector and keeps what it read.
  r.MetadataSector = 350;  // runs past the medium
  struct Seen {
    int error = 0;
    static int Callback(void* ctx, int32_t, int32_t error) {
      static_cast<Seen*>(ctx)->error = error;
      return 0;
    }
  } seen;
  EXPECT_EQ(engine_.Preview(&r, temp, nullptr, length, &Seen::Callback, &seen),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(seen.error, ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(PathExists(temp));
  EXPECT_EQ(engine_.Preview(nullptr, temp, nullptr, length, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(CarvingEngine, FolderQueriesSearchAndReopen) {
  DiskImage image(300);
  image.Put(10, JpegOfSize(3000, 1));
  image.Put(100, RiffOf("WAVE", "fmt ", 5000, 2));
  Open(image);
  uint64_t skip = 1, found = 0;
  ASSERT_EQ(Carve(10, skip, found), 0);
  ASSERT_EQ(Carve(100, skip, found), 0);

  FoundFileList list;
  // With no folder record, the second argument must be 0 to list the carved files; 1 is refused.
  EXPECT_EQ(engine_.GetFolderItems(nullptr, 1, list), ERROR_INVALID_PARAMETER);
  FoundFileRecord folder = MakeEmptyRecord();
  folder.IsFolder = 1;
  // A folder record is accepted but has nothing in it, since carved files are listed only at the
  // top.
  EXPECT_EQ(engine_.GetFolderItems(&folder, 0, list), 0);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(engine_.GetFolderItems(nullptr, 0, list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].Name, "10.jpg");
  EXPECT_STREQ(list[1].Name, "100.wav");
  int32_t count = -1;
  EXPECT_EQ(engine_.GetFolderFileCount(nullptr, 0, count), 0);
  EXPECT_EQ(count, 2);

  FoundFileList hits;
  // The result is the number of hits, not the 0 that the neighbouring calls return for success.
  EXPECT_EQ(engine_.SearchByExtension(".\\.wav|", hits), 1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_STREQ(hits[0].Name, "100.wav");

  // A resumed scan reopens the catalogue by name and its numbers go on.
  const std::string name = engine_.Catalogue()->RecordPath().substr(
      engine_.Catalogue()->RecordPath().rfind('/') + 1);
  CFileTypeRecovery resumed;
  EXPECT_EQ(resumed.SetSearchCallback(nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // The first engine still has the catalogue open. Its records must reach the file before a second
  // engine reads them, or the count below could fall short.
  engine_.Catalogue()->Flush();
  ASSERT_EQ(resumed.ReopenImage(name, 1001, path_, 512), 0);
  EXPECT_EQ(resumed.GetRecordCount(), 2u);
  uint8_t buf[512];
  uint32_t got = 0;
  ASSERT_EQ(reader_.ReadSectors(buf, 1, 10, 512, got), 0);
  // Sector 10 was carved before. The engine does not look for duplicates, so the same file becomes
  // a third record, numbered 3.
  ASSERT_EQ(resumed.CarveSector(buf, 512, 10, 0, 300, -1, &reader_, 512, skip, found), 0);
  list.clear();
  resumed.GetFolderItems(nullptr, 0, list);
  ASSERT_EQ(list.size(), 3u);
  uint32_t highest = 0;
  for (const FoundFileRecord& r : list)
    if (r.RecordNumber > highest) highest = r.RecordNumber;
  EXPECT_EQ(highest, 3u);
}

// A disk of 4096-byte sectors (an image standing in for physical drive 7): the
// engine measures, skips and recovers in the disk's sectors.
TEST_F(CarvingEngine, CarvesAndRecoversOnADiskOf4096ByteSectors) {
  DiskImage image(800);  // 100 sectors of 4096 bytes
  image.Random(0, 800, 6);
  const std::string jpg = JpegOfSize(10000, 7);
  // The image counts in 512-byte units, eight to a disk sector, so disk sector 10 begins at unit
  // 80.
  image.Put(10 * 8, jpg);
  image.Zero(10 * 8 + 20, 4);  // the rest of the file's last 4096-byte sector
  path_ = work_ / "disk4k.img";
  image.Save(path_);
  // The mapping must be in place before drive 7 is opened, and it lasts to the end of the test
  // because ReopenDisk needs it too.
  ScopedEnv map("HALVO_DRIVE_MAP", "7=" + path_ + "@4096");
  GetScanSessionManager().NewSessionFolder();
  ASSERT_EQ(engine_.OpenDisk(7, 0, 100, 3), 0);
  EXPECT_EQ(engine_.BytesPerSector(), 4096);
  ASSERT_EQ(reader_.OpenPhysicalDrive(7), 0);
  ASSERT_EQ(reader_.NativeSectorSize(), 4096u);
  std::vector<uint8_t> sector(4096);
  uint32_t got = 0;
  // The Carve helper is tied to 512-byte sectors, so the sector is read and offered by hand here.
  ASSERT_EQ(reader_.ReadSectors(sector.data(), 1, 10, 4096, got), 0);
  uint64_t skip = 1, found = 0;
  ASSERT_EQ(engine_.CarveSector(sector.data(), 4096, 10, 0, 100, -1, &reader_, 4096, skip, found),
            0);
  // 10000 bytes fill two sectors of 4096 and part of a third; counted in 512-byte sectors the skip
  // would be 20.
  EXPECT_EQ(skip, 3u);
  const FoundFileRecord r = Only();
  EXPECT_STREQ(r.Name, "10.jpg");
  EXPECT_EQ(+r.FileSize, jpg.size());
  EXPECT_EQ(+r.MetadataSector, 10u);
  ASSERT_EQ(engine_.Recover(&r, work_ / "out/10.jpg", 0), 0);
  EXPECT_EQ(ReadFile(work_ / "out/10.jpg"), jpg);

  // Reopened for a resumed scan, the catalogue and the sector size come back.
  const std::string name = engine_.Catalogue()->RecordPath().substr(
      engine_.Catalogue()->RecordPath().rfind('/') + 1);
  EXPECT_EQ(name.rfind("File_Type_0_", 0), 0u) << name;
  engine_.Catalogue()->Flush();
  CFileTypeRecovery resumed;
  // The source key comes second here but last in OpenDisk; both calls must name the same key, 3.
  ASSERT_EQ(resumed.ReopenDisk(name, 3, 7, 4096), 0);
  EXPECT_EQ(resumed.GetRecordCount(), 1u);
  // The record holds a sector number, not a byte offset, so this works only with the right sector
  // size: sector 10 is byte 40960 at 4096 but byte 5120 at 512.
  ASSERT_EQ(resumed.Recover(&r, work_ / "out/again.jpg", 0), 0);
  EXPECT_EQ(ReadFile(work_ / "out/again.jpg"), jpg);
}

// Every descriptor this process holds on the image is read-only.
TEST_F(CarvingEngine, OpensTheSourceReadOnly) {
  DiskImage image(64);
  image.Put(4, JpegOfSize(2000, 3));
  Open(image);
  char want[PATH_MAX];
  // The links under /proc show resolved paths, so the image's path is resolved too; a symbolic
  // link in the temporary folder's path would otherwise prevent a match.
  ASSERT_NE(::realpath(path_.c_str(), want), nullptr);
  int seen = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, so one byte is held back for it. Numbers with no open
    // descriptor give -1 and are passed over.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strcmp(target, want) != 0) continue;
    ++seen;
    const int flags = ::fcntl(fd, F_GETFL);
    // The access mode is a field, not a flag, and O_RDONLY is 0 on Linux, so it has to be masked
    // out and compared.
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << "descriptor " << fd;
  }
  // The count keeps the loop honest: had no descriptor matched the path, no mode would have been
  // checked and the loop would have passed.
  EXPECT_EQ(seen, 2);  // the engine's reader and the sweep's
  const std::string before = ReadFile(path_);
  uint64_t skip = 1, found = 0;
  ASSERT_EQ(Carve(4, skip, found), 0);
  const FoundFileRecord r = Only();
  ASSERT_EQ(engine_.Recover(&r, work_ / "out/4.jpg", 0), 0);
  EXPECT_EQ(ReadFile(path_), before);
}

}  // namespace
}  // namespace halvo::test

// The deep engine on images made at test time: the sweep's chunks, progress and
// skips, cancel and resume, kills, and media that fail under the scan.
#include "engines/professional_recovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "catalogue/scan_session.h"
#include "engines/core/fat_structures.h"
#include "engines/core/ntfs_structures.h"
#include "engines/recovery_engine_factory.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "common/text.h"
#include "platform/file.h"
#include "tests/support/command.h"
#include "tests/support/fake_sector_source.h"
#include "tests/support/fixtures.h"
#include "tests/support/loop_device.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::TempDir;

constexpr uint64_t kSector = 512;

// Random bytes with no 0xFF, so that nothing in them ends a JPEG or looks like a
// file's start.
std::string Filler(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() % 255);
  return out;
}

// A bitmap's length is in its header: the carver measures it without reading
// ahead (and so without progress reports of its own).
std::string SmallBmp(const TempDir& dir, const std::string& name, const char* colour) {
  const std::string path = test::MakeMedia(
      dir, name, std::string(test::kConvert) + " -size 48x48 xc:" + colour + " BMP3:{out}");
  return path.empty() ? std::string() : test::ReadFile(path);
}

std::string SmallJpeg(const TempDir& dir, const std::string& name, const char* colour) {
  const std::string path =
      test::MakeMedia(dir, name, std::string(test::kConvert) + " -size 48x48 xc:" + colour + " {out}");
  return path.empty() ? std::string() : test::ReadFile(path);
}

void Put(std::string& image, uint64_t sector, const std::string& data) {
  ASSERT_LE(sector * kSector + data.size(), image.size());
  std::memcpy(image.data() + sector * kSector, data.data(), data.size());
}

struct Report {
  int32_t percent, weight;
  uint64_t done, total;
  int32_t remaining = 0;
};

// Records every report; answers `answer` from the report at which `stop_when`
// first holds (and on every report after it).
struct Progress {
  std::vector<Report> reports;
  uint64_t stop_at_done = UINT64_MAX;
  int answer = RECOVERY_CANCELLED;
  bool stopped = false;
  std::function<void(const Report&)> on_report;

  static int Callback(void* ctx, int32_t percent, int32_t weight, int32_t remaining, uint64_t done,
                      uint64_t total, uint64_t, int32_t) {
    auto* self = static_cast<Progress*>(ctx);
    self->reports.push_back({percent, weight, done, total, remaining});
    if (self->on_report) self->on_report(self->reports.back());
    if (weight == 90 && done >= self->stop_at_done) self->stopped = true;
    return self->stopped ? self->answer : 0;
  }
  // Sweep reports only (weight 90).
  std::vector<Report> Sweep() const {
    std::vector<Report> out;
    for (const Report& r : reports)
      if (r.weight == 90) out.push_back(r);
    return out;
  }
};

std::set<uint64_t> CarvedSectors(CProfessionalRecovery& engine) {
  FoundFileList list;
  engine.CarvingMember().GetFolderItems(nullptr, 0, list);
  std::set<uint64_t> out;
  for (const FoundFileRecord& r : list) out.insert(uint64_t{r.MetadataSector});
  return out;
}

std::unique_ptr<CProfessionalRecovery> DeepForImage(const std::string& path, uint16_t key = 1001) {
  auto engine = CRecoveryEngineFactory::Instance().CreateForImage(path, key, 1);
  auto* deep = dynamic_cast<CProfessionalRecovery*>(engine.get());
  if (!deep) return nullptr;
  engine.release();
  return std::unique_ptr<CProfessionalRecovery>(deep);
}

std::unique_ptr<CProfessionalRecovery> DeepForDisk(int drive, uint64_t start, uint64_t count,
                                                   uint16_t key = 7) {
  auto engine = CRecoveryEngineFactory::Instance().CreateForDisk(drive, start, count, key, 1);
  auto* deep = dynamic_cast<CProfessionalRecovery*>(engine.get());
  if (!deep) return nullptr;
  engine.release();
  return std::unique_ptr<CProfessionalRecovery>(deep);
}

// A deep scan of the image at `path` stopped by its first sweep report at `done` sectors.
void ScanStoppedAt(const std::string& path, uint64_t done) {
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  Progress p;
  p.stop_at_done = done;
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  EXPECT_EQ(engine->Scan(nullptr), RECOVERY_CANCELLED);
}

// A medium in memory that notes the offset of every 64 KiB read.
class LoggingSource : public test::FakeSectorSource {
 public:
  LoggingSource(std::vector<uint8_t> bytes, std::shared_ptr<std::vector<uint64_t>> log)
      : FakeSectorSource(std::move(bytes)), log_(std::move(log)) {}
  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
    if (length == 65536) log_->push_back(offset);
    return FakeSectorSource::ReadAt(offset, buffer, length, got);
  }

 private:
  std::shared_ptr<std::vector<uint64_t>> log_;
};

class DeepEngine : public ::testing::Test {
 protected:
  TempDir dir_;
  test::PrivateStore store_;
};

TEST_F(DeepEngine, SweepsInChunksAndReportsAsItGoes) {
  // 1,000 sectors of nothing: chunks of 128 and a last one of 104.
  const std::string path = dir_ / "zeros.img";
  test::WriteFile(path, std::string(1000 * kSector, '\0'));
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->FastMember(), nullptr);
  Progress p;
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 50);
  ASSERT_EQ(engine->Scan(nullptr), 0);

  std::vector<Report> want;
  for (uint64_t done = 128; done < 1000; done += 128) want.push_back({int32_t(100 * done / 1000 + 10), 90, done, 1000});
  want.push_back({110, 90, 1000, 1000});
  want.push_back({100, 100, 0, 0});
  ASSERT_EQ(p.reports.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p.reports[i].percent, want[i].percent) << i;
    EXPECT_EQ(p.reports[i].weight, want[i].weight) << i;
    EXPECT_EQ(p.reports[i].done, want[i].done) << i;
    EXPECT_EQ(p.reports[i].total, want[i].total) << i;
  }
  EXPECT_EQ(p.reports.front().percent, 22);
  // A finished scan is saved with nothing left to sweep.
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].ExtentLength, 0u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].SectorsDone, 1000u);
}

TEST_F(DeepEngine, ACarvedFileIsSkippedWholeAcrossChunks) {
  // A JPEG of exactly 1,000,000 bytes from sector 64 (the middle of the first
  // chunk) ends in sector 64 + 1954 - 1; the sweep goes on at 2018.
  const std::string small = SmallJpeg(dir_, "a.jpg", "red");
  ASSERT_FALSE(small.empty());
  ASSERT_EQ(small.substr(small.size() - 2), "\xFF\xD9");
  std::string big = small.substr(0, small.size() - 2);
  big += Filler(1000000 - big.size() - 2, 5);
  big += "\xFF\xD9";
  ASSERT_EQ(big.size(), 1000000u);
  std::string image = Filler(4000 * kSector, 9);
  // An end marker counts when the rest of its sector is zero (as a camera writes it).
  Put(image, 64, big + std::string(1954 * kSector - big.size(), '\0'));
  Put(image, 2218, small);
  const std::string path = dir_ / "jpeg.img";
  test::WriteFile(path, image);
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  auto reads = std::make_shared<std::vector<uint64_t>>();
  ImageSourceOverride swap(test::ServeImage(path, [&bytes, reads] {
    return std::make_unique<LoggingSource>(bytes, reads);
  }));

  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  // The sweep's chunks start at 0, then right after the file: nothing of its
  // body is read as a chunk of its own.
  const std::set<uint64_t> at(reads->begin(), reads->end());
  EXPECT_TRUE(at.count(0));
  EXPECT_TRUE(at.count(2018 * kSector));
  EXPECT_TRUE(at.count(2146 * kSector));
  EXPECT_FALSE(at.count(128 * kSector));
  EXPECT_FALSE(at.count(1024 * kSector));

  FoundFileList list;
  engine->CarvingMember().GetFolderItems(nullptr, 0, list);
  ASSERT_EQ(list.size(), 2u);
  std::map<uint64_t, uint64_t> sizes;
  for (const FoundFileRecord& r : list) sizes[uint64_t{r.MetadataSector}] = r.FileSize;
  EXPECT_EQ(sizes[64], 1000000u);
  EXPECT_GE(sizes[2218], small.size());
}

TEST_F(DeepEngine, AnEngineGoneLeavesNoProgressCallbackBehind) {
  // The first engine's callback and context die with it; a later engine that sets
  // none must not report through them while it measures a long file.
  const std::string zeros = dir_ / "zeros.img";
  test::WriteFile(zeros, std::string(200 * kSector, '\0'));
  struct Count {
    int calls = 0;
    static int Callback(void* ctx, int32_t, int32_t, int32_t, uint64_t, uint64_t, uint64_t, int32_t) {
      ++static_cast<Count*>(ctx)->calls;
      return 0;
    }
  };
  auto count = std::make_unique<Count>();
  {
    auto first = DeepForImage(zeros);
    ASSERT_NE(first, nullptr);
    first->SetCallbacks(&Count::Callback, nullptr, count.get(), 50);
    ASSERT_EQ(first->Scan(nullptr), 0);
  }
  const int before = count->calls;

  const std::string small = SmallJpeg(dir_, "a.jpg", "blue");
  ASSERT_FALSE(small.empty());
  std::string big = small.substr(0, small.size() - 2) + Filler(600000, 6) + "\xFF\xD9";
  std::string image = Filler(2000 * kSector, 10);
  Put(image, 8, big + std::string(kSector - big.size() % kSector, '\0'));
  const std::string path = dir_ / "jpeg.img";
  test::WriteFile(path, image);
  auto second = DeepForImage(path);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->Scan(nullptr), 0);
  EXPECT_EQ(count->calls, before) << "a gone engine's callback was called";
  EXPECT_EQ(CarvedSectors(*second).count(8), 1u);
}

TEST_F(DeepEngine, CancelThenResumeContinuesWhereItStopped) {
  const std::string bmp = SmallBmp(dir_, "a.bmp", "green");
  ASSERT_FALSE(bmp.empty());
  std::string image = Filler(2048 * kSector, 3);
  const uint64_t at[] = {10, 300, 700, 1500};
  for (uint64_t s : at) Put(image, s, bmp);
  const std::string path = dir_ / "card.img";
  test::WriteFile(path, image);

  {
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->HasSavedSession(), 0);
    Progress p;
    p.stop_at_done = 512;
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    EXPECT_EQ(engine->Scan(nullptr), RECOVERY_CANCELLED);
    EXPECT_EQ(CarvedSectors(*engine), (std::set<uint64_t>{10, 300}));
    EXPECT_NE(p.reports.back().weight, 100) << "no last report after a cancel";
  }
  uint32_t numbering = 0;
  {
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->HasSavedSession(), 0);
    EXPECT_EQ(engine->SavedRecord().ExtentOffset, 512u);
    EXPECT_EQ(engine->SavedRecord().SectorsDone, 512u);
    EXPECT_NE(engine->SavedRecord().ExtentLength, 0u);
    Progress p;
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    const std::vector<Report> sweep = p.Sweep();
    ASSERT_FALSE(sweep.empty());
    EXPECT_EQ(sweep.front().done, 640u) << "continues at the saved sector";
    EXPECT_EQ(p.reports.back().weight, 100);
    EXPECT_EQ(CarvedSectors(*engine), (std::set<uint64_t>{10, 300, 700, 1500}));
    // The catalogue of the first run goes on: its numbers continue.
    FoundFileList list;
    engine->CarvingMember().GetFolderItems(nullptr, 0, list);
    for (const FoundFileRecord& r : list) numbering = std::max(numbering, uint32_t{r.RecordNumber});
    EXPECT_EQ(numbering, 4u);
  }
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].ExtentLength, 0u);
  {
    // A finished scan resumed sweeps nothing and keeps its finds. The image
    // has another key this time (loaded second): its finds carry the new one,
    // by which the recovery finds their engine.
    auto engine = DeepForImage(path, 1002);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->HasSavedSession(), 0);
    Progress p;
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    EXPECT_TRUE(p.Sweep().empty());
    EXPECT_EQ(CarvedSectors(*engine).size(), 4u);
    EXPECT_EQ(engine->GetRecordCount(), 4u);
    FoundFileList searched, listed;
    engine->SearchByExtension(WildcardToRegex("*.bmp|"), searched);
    engine->GetFolderItems(nullptr, 0, listed);
    EXPECT_EQ(searched.size(), 4u);
    EXPECT_EQ(listed.size(), 4u);
    for (const FoundFileList* list : {&searched, &listed})
      for (const FoundFileRecord& r : *list) EXPECT_EQ(r.SourceKey, 1002);
  }
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].SectorsDone, 2048u) << "kept by the resume that swept nothing";
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].FilesFound, 4u);
  {
    // Dropping it deletes its folder; the next scan uses a new one.
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->HasSavedSession(), 0);
    const std::string folder = SessionFolderOf(engine->SavedRecord());
    EXPECT_TRUE(IsDirectory(folder));
    EXPECT_EQ(engine->DropSavedSession(), 0);
    EXPECT_EQ(engine->HasSavedSession(), 0);
    EXPECT_FALSE(IsDirectory(folder));
    EXPECT_TRUE(GetScanSessionManager().Sessions().empty());
    ASSERT_EQ(engine->Scan(nullptr), 0);
    EXPECT_EQ(CarvedSectors(*engine).size(), 4u);
  }
}

// One image loaded twice is two engines over one medium: the second one's "no" to
// the earlier scan must not take the first one's catalogues from under it, nor
// its saved scan for a later run. The second scan gets a folder of its own.
TEST_F(DeepEngine, ASavedScanThatAnotherEngineHoldsIsNotDeletedByItsDrop) {
  const std::string bmp = SmallBmp(dir_, "a.bmp", "red");
  ASSERT_FALSE(bmp.empty());
  std::string image = Filler(1024 * kSector, 5);
  for (uint64_t s : {20, 600}) Put(image, s, bmp);
  const std::string path = dir_ / "card.img";
  test::WriteFile(path, image);

  auto first = DeepForImage(path, 1001);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Scan(nullptr), 0);
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  const std::string held = SessionFolderOf(GetScanSessionManager().Sessions()[0]);

  auto second = DeepForImage(path, 1002);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->HasSavedSession(), 0);
  ASSERT_EQ(SessionFolderOf(second->SavedRecord()), held);
  second->DropSavedSession();
  EXPECT_EQ(second->HasSavedSession(), 0) << "the second scan starts anew";
  EXPECT_TRUE(IsDirectory(held));
  ASSERT_EQ(second->Scan(nullptr), 0);
  EXPECT_EQ(CarvedSectors(*second), (std::set<uint64_t>{20, 600}));

  // Both engines answer for their finds.
  for (CProfessionalRecovery* engine : {first.get(), second.get()}) {
    FoundFileList found;
    EXPECT_EQ(engine->SearchByExtension(WildcardToRegex("*.bmp|"), found), 0);
    EXPECT_EQ(found.size(), 2u);
  }
  first.reset();
  second.reset();

  // A later run still finds both saved scans, each in its own folder.
  ResetScanSessionManager();
  std::set<std::string> folders;
  for (const ScanSessionRecord& r : GetScanSessionManager().Sessions()) {
    const std::string folder = SessionFolderOf(r);
    folders.insert(folder);
    std::string name;
    EXPECT_EQ(CScanSessionManager::FindFileInFolder(folder, kCatalogueFileType, name), 0) << folder;
    EXPECT_EQ(r.FilesFound, 2u) << folder;
  }
  EXPECT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders.count(held), 1u);
}

TEST_F(DeepEngine, ADifferentCardOfTheSameSizeIsNotOfferedTheSession) {
  const std::string bmp = SmallBmp(dir_, "a.bmp", "blue");
  ASSERT_FALSE(bmp.empty());
  std::string first = Filler(1024 * kSector, 1);
  Put(first, 100, bmp);
  const std::string card = dir_ / "reader.img";
  test::WriteFile(card, first);
  test::ScopedEnv map("HALVO_DRIVE_MAP", "30=" + card);
  {
    auto engine = DeepForDisk(30, 0, 1024);
    ASSERT_NE(engine, nullptr);
    Progress p;
    p.stop_at_done = 128;
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    EXPECT_EQ(engine->Scan(nullptr), RECOVERY_CANCELLED);
  }
  {
    auto engine = DeepForDisk(30, 0, 1024);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine->HasSavedSession(), 0) << "the same card is offered its scan";
  }
  // Another card of the same size in the same reader.
  test::WriteFile(card, Filler(1024 * kSector, 2));
  auto engine = DeepForDisk(30, 0, 1024);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->HasSavedSession(), 0);
  EXPECT_TRUE(GetScanSessionManager().Sessions().empty()) << "the other card's record is dropped";
  ASSERT_EQ(engine->Scan(nullptr), 0);
  EXPECT_TRUE(CarvedSectors(*engine).empty()) << "nothing of the first card is listed";
}

TEST_F(DeepEngine, SavedFiguresOutsideTheRangeAreNotResumed) {
  const std::string path = dir_ / "small.img";
  test::WriteFile(path, Filler(512 * kSector, 4));
  ScanStoppedAt(path, 128);
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  const ScanSessionRecord saved = GetScanSessionManager().Sessions()[0];
  const std::string folder = SessionFolderOf(saved);
  struct Case {
    const char* what;
    uint64_t start, length, offset;
  } cases[] = {
      {"offset past its extent", 0, 200, 201},
      {"extent past the range", 400, 200, 0},
      {"extent start past the range", UINT64_MAX - 10, 20, 0},
  };
  for (const Case& c : cases) {
    GetScanSessionManager().SaveSession(1001, 128, 0, 512, c.start, c.length, c.offset, 0, 0, folder, path);
    ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u) << c.what;
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->HasSavedSession(), 0) << c.what;
    EXPECT_TRUE(GetScanSessionManager().Sessions().empty()) << c.what;
    // Put the record back for the next case.
    ASSERT_EQ(CreateDirectories(folder), 0);
    std::string id;
    CSectorReader reader;
    ASSERT_EQ(reader.OpenImageFile(path), 0);
    ASSERT_EQ(CProfessionalRecovery::RangeFingerprint(reader, 0, 512, 512, id), 0);
    test::WriteFile(JoinPath(folder, CProfessionalRecovery::kRangeIdFile), id);
  }
}

TEST_F(DeepEngine, AKilledScanResumesNearItsLastSavedPosition) {
  const std::string bmp = SmallBmp(dir_, "a.bmp", "yellow");
  ASSERT_FALSE(bmp.empty());
  std::string image = Filler(2048 * kSector, 7);
  Put(image, 50, bmp);
  Put(image, 1800, bmp);
  const std::string path = dir_ / "killed.img";
  test::WriteFile(path, image);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The scan saves after every chunk and is killed (no clean end) at 1,024 sectors.
    auto engine = DeepForImage(path);
    if (!engine) ::_exit(3);
    engine->SetPositionSaveInterval(std::chrono::milliseconds(0));
    Progress p;
    p.on_report = [](const Report& r) {
      if (r.weight == 90 && r.done >= 1024) ::raise(SIGKILL);
    };
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    engine->Scan(nullptr);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  ResetScanSessionManager(store_.StoreFolder());
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->HasSavedSession(), 0);
  // Saved after the chunk before the one whose report killed it.
  EXPECT_EQ(engine->SavedRecord().SectorsDone, 896u);
  EXPECT_EQ(engine->SavedRecord().ExtentOffset, 896u);
  Progress p;
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  EXPECT_EQ(p.Sweep().front().done, 1024u);
  EXPECT_EQ(CarvedSectors(*engine), (std::set<uint64_t>{50, 1800}))
      << "what was found before the kill is listed";
}

TEST_F(DeepEngine, OneBadSectorCostsOnlyThatSector) {
  const std::string bmp = SmallBmp(dir_, "a.bmp", "orange");
  ASSERT_FALSE(bmp.empty());
  std::string image = Filler(1024 * kSector, 8);
  // Both in the chunk of sectors 256..383; sector 300 cannot be read.
  Put(image, 299, bmp);
  Put(image, 301, bmp);
  const std::string path = dir_ / "bad.img";
  test::WriteFile(path, image);
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  ImageSourceOverride swap(test::ServeImage(path, [&] {
    auto fake = std::make_unique<test::FakeSectorSource>(bytes);
    fake->FailRange(300 * kSector, kSector);
    return fake;
  }));
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  const std::set<uint64_t> found = CarvedSectors(*engine);
  EXPECT_TRUE(found.count(301)) << "the file after the bad sector is found";
  EXPECT_TRUE(found.count(299)) << "so is the one before it";
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].ExtentLength, 0u);
}

TEST_F(DeepEngine, OnlyAMediumThatGoesStopsTheScan) {
  std::string image = Filler(2048 * kSector, 6);
  const std::string path = dir_ / "gone.img";
  test::WriteFile(path, image);
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  struct Case {
    const char* what;
    bool reports_gone;
    uint64_t sectors;  // of the medium
  } cases[] = {
      {"a device that reports itself gone", true, 2048},
      // Still there: all it cannot read is stepped over, to the end.
      {"a device that only fails", false, 40000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> medium = bytes;
    medium.resize(c.sectors * kSector, 0x11);
    ImageSourceOverride swap(test::ServeImage(path, [&] {
      auto fake = std::make_unique<test::FakeSectorSource>(medium);
      fake->FailFrom(640 * kSector);
      fake->ReportGone(c.reports_gone);
      return fake;
    }));
    ResetScanSessionManager(store_.StoreFolder() + "/" + std::to_string(c.sectors));
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr) << c.what;
    EXPECT_EQ(engine->Scan(nullptr), c.reports_gone ? ERROR_READ_FAULT : 0) << c.what;
    EXPECT_EQ(engine->MediumGone(), c.reports_gone) << c.what;
    ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u) << c.what;
    const ScanSessionRecord& r = GetScanSessionManager().Sessions()[0];
    if (c.reports_gone) {
      EXPECT_NE(r.ExtentLength, 0u) << c.what << ": saved as interrupted, not finished";
      EXPECT_EQ(r.ExtentOffset, 640u) << c.what << ": resumes where the reads began to fail";
    } else {
      EXPECT_EQ(r.ExtentLength, 0u) << c.what << ": finished";
      EXPECT_EQ(engine->UnreadableSectors(), c.sectors - 640) << c.what;
    }
  }
}

TEST_F(DeepEngine, ABadZoneIsSteppedOverAndTheScanGoesOn) {
  // 16 MiB that cannot be read (256 chunks) in a 20 MiB medium that is still there,
  // and files before, right after and well after it.
  const std::string bmp = SmallBmp(dir_, "a.bmp", "maroon");
  ASSERT_FALSE(bmp.empty());
  constexpr uint64_t kZone = 4096, kZoneSectors = 32768;
  std::string image = Filler(40960 * kSector, 13);
  const std::set<uint64_t> laid = {100, kZone + kZoneSectors + 10, 40000};
  for (uint64_t s : laid) Put(image, s, bmp);
  const std::string path = dir_ / "zone.img";
  test::WriteFile(path, image);
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  auto reads = std::make_shared<test::FakeSectorSource::ReadLog>();
  ImageSourceOverride swap(test::ServeImage(path, [&] {
    auto fake = std::make_unique<test::FakeSectorSource>(bytes);
    fake->FailRange(kZone * kSector, kZoneSectors * kSector);
    fake->LogReads(reads);
    return fake;
  }));
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  EXPECT_FALSE(engine->MediumGone());
  EXPECT_EQ(CarvedSectors(*engine), laid);
  EXPECT_EQ(engine->UnreadableSectors(), kZoneSectors);
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].ExtentLength, 0u) << "swept to the end";
  // Its first chunk sector by sector, then a few probes: not 129 reads a chunk.
  const size_t in_zone = std::count_if(reads->begin(), reads->end(), [&](const auto& r) {
    return r.first + r.second > kZone * kSector && r.first < (kZone + kZoneSectors) * kSector;
  });
  EXPECT_LT(in_zone, 160u);
}

TEST_F(DeepEngine, ACancelIsAnsweredBetweenTheReReadsOfABadChunk) {
  // Sectors 300 to 383 cannot be read: the chunk from 256 is re-read sector by
  // sector, and the stop asked for at the first failed one is taken there.
  std::string image = Filler(1024 * kSector, 14);
  const std::string path = dir_ / "slowbad.img";
  test::WriteFile(path, image);
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  auto reads = std::make_shared<test::FakeSectorSource::ReadLog>();
  ImageSourceOverride swap(test::ServeImage(path, [&] {
    auto fake = std::make_unique<test::FakeSectorSource>(bytes);
    fake->FailRange(300 * kSector, 84 * kSector);
    fake->LogReads(reads);
    return fake;
  }));
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  Progress p;
  p.on_report = [&](const Report&) {
    if (!reads->empty() && reads->back().first >= 300 * kSector && reads->back().first < 384 * kSector)
      p.stopped = true;
  };
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  ASSERT_EQ(engine->Scan(nullptr), RECOVERY_CANCELLED);
  const size_t in_chunk = std::count_if(reads->begin(), reads->end(), [](const auto& r) {
    return r.first >= 256 * kSector && r.first < 384 * kSector;
  });
  EXPECT_LE(in_chunk, 46u) << "the chunk read, 44 good sectors and the first bad one";
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].SectorsDone, 256u) << "the chunk is read again on a resume";
}

TEST_F(DeepEngine, AnImageCutShortUnderTheScanIsNotFinished) {
  const std::string path = dir_ / "cut.img";
  test::WriteFile(path, Filler(4096 * kSector, 12));
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  Progress p;
  p.on_report = [&](const Report& r) {
    if (r.weight == 90 && r.done == 1024) {
      ASSERT_EQ(::truncate(path.c_str(), 1024 * kSector), 0);
    }
  };
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  EXPECT_EQ(engine->Scan(nullptr), ERROR_READ_FAULT);
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  EXPECT_EQ(GetScanSessionManager().Sessions()[0].ExtentOffset, 1024u);
  EXPECT_NE(GetScanSessionManager().Sessions()[0].ExtentLength, 0u);
}

TEST_F(DeepEngine, TinyAndEmptyRangesAreSweptToTheirEnd) {
  const std::string bmp = SmallBmp(dir_, "a.bmp", "white");
  ASSERT_FALSE(bmp.empty());
  std::string one(kSector, '\0');
  std::memcpy(one.data(), bmp.data(), std::min<size_t>(kSector, bmp.size()));
  test::WriteFile(dir_ / "one.img", one);
  std::string small = Filler(20 * kSector, 2);
  Put(small, 3, bmp);
  test::WriteFile(dir_ / "small.img", small);
  test::ScopedEnv map("HALVO_DRIVE_MAP", "31=" + (dir_ / "small.img"));
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CProfessionalRecovery>()> open;
    uint64_t sectors;
    int carved;  // -1: not looked at
  } cases[] = {
      {"a 1-sector image", [&] { return DeepForImage(dir_ / "one.img"); }, 1, -1},
      {"a 20-sector region", [&] { return DeepForDisk(31, 0, 20); }, 20, 1},
      {"a region of no sectors", [&] { return DeepForDisk(31, 5, 0); }, 0, 0},
  };
  for (const Case& c : cases) {
    auto engine = c.open();
    ASSERT_NE(engine, nullptr) << c.what;
    Progress p;
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    EXPECT_EQ(engine->Scan(nullptr), 0) << c.what;
    ASSERT_FALSE(p.reports.empty()) << c.what;
    EXPECT_EQ(p.reports.back().weight, 100) << c.what;
    if (c.sectors) {
      EXPECT_EQ(p.Sweep().back().done, c.sectors) << c.what;
    }
    if (c.carved >= 0) {
      EXPECT_EQ(CarvedSectors(*engine).size(), size_t(c.carved)) << c.what;
    }
  }
}

TEST_F(DeepEngine, ACatalogueThatCannotOpenEndsTheScanBeforeTheSweep) {
  const std::string path = dir_ / "plain.img";
  test::WriteFile(path, Filler(256 * kSector, 5));
  // No catalogue can be made: a file stands where the store's folder would be.
  DeleteTree(GetScanSessionManager().StoreFolder());
  ASSERT_EQ(CreateDirectories(ParentPath(GetScanSessionManager().StoreFolder())), 0);
  test::WriteFile(GetScanSessionManager().StoreFolder(), "in the way");
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  Progress p;
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  const int rc = engine->Scan(nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, RECOVERY_CANCELLED);
  EXPECT_TRUE(p.reports.empty()) << "nothing is swept";
  EXPECT_TRUE(GetScanSessionManager().Sessions().empty());
  DeleteFilePath(GetScanSessionManager().StoreFolder());
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

constexpr const char* kAllMedia = "*.jpg|*.png|*.bmp|*.wav|*.mp4|*.avi|*.txt|*.thm|";

void WriteAt(const std::string& path, uint64_t offset, const std::string& data) {
  PlatformFile f;
  ASSERT_EQ(f.OpenForWrite(path, WriteMode::OpenExisting), 0);
  ASSERT_EQ(f.WriteAt(offset, data.data(), data.size()), 0);
}

std::string Recovered(IFileRecoveryParse& engine, const FoundFileRecord& r, const std::string& out) {
  if (engine.Recover(&r, out, 0) != 0) return "(not recovered)";
  std::string bytes = test::ReadFile(out);
  DeleteFilePath(out);
  return bytes;
}

TEST_F(DeepEngine, APartitionedDiskIsFoundWholeThroughTheFactory) {
  test::Fixture fx;
  HALVO_BUILD_FIXTURE(test::FixtureKind::kMixedDisk, dir_ / "fx", fx);
  ASSERT_EQ(fx.volumes.size(), 2u);
  const uint64_t gap = (fx.volumes[1].offset + fx.volumes[1].length) / kSector;
  const std::string bmp = SmallBmp(dir_, "gap.bmp", "purple");
  const std::string jpg = SmallJpeg(dir_, "gap.jpg", "teal");
  ASSERT_FALSE(bmp.empty());
  ASSERT_FALSE(jpg.empty());
  WriteAt(fx.image, (gap + 100) * kSector, bmp);
  WriteAt(fx.image, (gap + 1000) * kSector, jpg);
  test::ScopedEnv map("HALVO_DRIVE_MAP", "50=" + fx.image);

  struct Range {
    const char* what;
    uint64_t start, count;
    int volume;  // 0: the gap
  } ranges[] = {
      {"FAT32 partition", fx.volumes[0].offset / kSector, fx.volumes[0].length / kSector, 1},
      {"NTFS partition", fx.volumes[1].offset / kSector, fx.volumes[1].length / kSector, 2},
      {"gap after the partitions", gap, 4096, 0},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.what);
    auto engine = DeepForDisk(50, range.start, range.count, static_cast<uint16_t>(10 + range.volume));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->FastMember() != nullptr, range.volume != 0);
    ASSERT_EQ(engine->Scan(nullptr), 0);

    FoundFileList found;
    ASSERT_EQ(engine->SearchByExtension(kAllMedia, found), 0);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), CompareFoundFiles));

    // The merged top level: every member's, in the shared order; the count sums them.
    FoundFileList top;
    ASSERT_EQ(engine->GetFolderItems(nullptr, 0, top), 0);
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end(), CompareFoundFiles));
    size_t parts = 0;
    IFileRecoveryParse* members[] = {engine->FastMember(), &engine->FatMember(), &engine->NtfsMember(),
                                     &engine->CarvingMember()};
    int32_t sum = 0;
    for (IFileRecoveryParse* m : members) {
      if (!m) continue;
      FoundFileList part;
      m->GetFolderItems(nullptr, 0, part);
      parts += part.size();
      int32_t n = 0;
      m->GetFolderFileCount(nullptr, 0, n);
      sum += n;
    }
    EXPECT_EQ(top.size(), parts);
    int32_t count = -1;
    ASSERT_EQ(engine->GetFolderFileCount(nullptr, 0, count), 0);
    EXPECT_EQ(count, sum);
    FoundFileList none;
    EXPECT_EQ(engine->GetFolderItems(nullptr, 1, none), ERROR_INVALID_PARAMETER);

    if (range.volume == 0) {
      // Only the carver works on a region without a file system.
      std::map<uint64_t, const FoundFileRecord*> carved;
      for (const FoundFileRecord& r : found) carved[uint64_t{r.MetadataSector}] = &r;
      ASSERT_TRUE(carved.count(gap + 100));
      ASSERT_TRUE(carved.count(gap + 1000));
      EXPECT_EQ(Recovered(*engine, *carved[gap + 100], dir_ / "out.bmp"), bmp);
      EXPECT_EQ(Recovered(*engine, *carved[gap + 1000], dir_ / "out.jpg"), jpg);
      std::string parent = "untouched";
      EXPECT_EQ(engine->GetParentPath(carved[gap + 100], parent), 0);
      EXPECT_EQ(parent, "untouched");
      continue;
    }

    // Every deleted file of the volume is listed once by the fast pass, with its
    // name, and comes back byte for byte.
    std::map<uint64_t, std::string> starts;
    for (const test::FixtureFile& f : fx.files) {
      if (f.volume != range.volume || !f.deleted) continue;
      const std::string ext = ToLowerAscii(f.image_path.substr(f.image_path.rfind('.') + 1));
      if (std::string(kAllMedia).find("*." + ext + "|") == std::string::npos) continue;
      const std::string want = test::ReadFile(f.original);
      const std::string base = f.image_path.substr(f.image_path.rfind('/') + 1);
      int matches = 0;
      for (const FoundFileRecord& r : found) {
        if (r.EngineCode > ENGINE_FAST_FAT || r.FileSize != f.size) continue;
        const std::string name = FieldToString(r.Name, sizeof r.Name);
        // A deleted short name has lost its first character.
        if (name.size() != base.size() || ToLowerAscii(name.substr(1)) != ToLowerAscii(base.substr(1))) continue;
        ++matches;
        EXPECT_EQ(Recovered(*engine, r, dir_ / "out.bin"), want) << f.image_path;
        engine->GetRecordStartSector(r, starts);
      }
      EXPECT_EQ(matches, 1) << f.image_path;
    }
    // What the carver found again at a file's first sector is not listed twice.
    size_t dropped = 0;
    FoundFileList carved;
    engine->CarvingMember().GetFolderItems(nullptr, 0, carved);
    for (const FoundFileRecord& c : carved) {
      auto hit = starts.find(uint64_t{c.MetadataSector});
      if (hit == starts.end() || ToLowerAscii(hit->second) != ToLowerAscii(FieldToString(c.Name, sizeof c.Name).substr(FieldToString(c.Name, sizeof c.Name).rfind('.') + 1)))
        continue;
      ++dropped;
      for (const FoundFileRecord& r : found)
        EXPECT_FALSE(r.EngineCode == ENGINE_FILE_TYPE && r.MetadataSector == c.MetadataSector)
            << FieldToString(c.Name, sizeof c.Name);
    }
    EXPECT_GT(dropped, 0u) << "the carver found none of the deleted files again";
    if (range.volume == 1) {
      // The deleted folders' own directory clusters lie in the free space.
      EXPECT_GT(engine->FatMember().GetRecordCount(), 0u);
    }
  }
}

TEST_F(DeepEngine, CarvedFilesAtAFileSystemFindAreDroppedByExtension) {
  // Three deleted files on a FAT32 volume that all hold the same JPEG bytes: as
  // "a.jpg" (same type: the carved copy goes), "pic.thm" (a camera's thumbnail:
  // goes too) and "x.png" (another type: the carved jpg stays).
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "needs mtools";
  const std::string jpg = SmallJpeg(dir_, "j.jpg", "navy");
  ASSERT_FALSE(jpg.empty());
  const std::string img = dir_ / "fat.img";
  const std::string src = dir_ / "j.jpg";
  ASSERT_EQ(test::RunCommand("mkfs.fat -C -F 32 -s 1 " + test::ShellQuote(img) + " 40960 > /dev/null"), 0);
  // All written before any is deleted, so that no entry is reused.
  for (const char* name : {"a.jpg", "pic.thm", "x.png"})
    ASSERT_EQ(test::RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + test::ShellQuote(img) + " " +
                               test::ShellQuote(src) + " ::/" + name),
              0);
  for (const char* name : {"a.jpg", "pic.thm", "x.png"})
    ASSERT_EQ(test::RunCommand("MTOOLS_SKIP_CHECK=1 mdel -i " + test::ShellQuote(img) + " ::/" + name), 0);
  auto engine = DeepForImage(img);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->FastMember(), nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  FoundFileList carved;
  engine->CarvingMember().GetFolderItems(nullptr, 0, carved);
  ASSERT_EQ(carved.size(), 3u) << "each copy is carved";

  // A record of another medium searched earlier into the same list is kept as it is.
  FoundFileList found(1, carved[0]);
  found[0].SourceKey = 999;
  ASSERT_EQ(engine->SearchByExtension("*.jpg|*.thm|*.png|", found), 0);
  std::multiset<std::string> names;
  size_t carved_left = 0;
  for (const FoundFileRecord& r : found) {
    if (r.SourceKey == 999) continue;
    if (r.EngineCode == ENGINE_FILE_TYPE) {
      ++carved_left;
    } else {
      names.insert(ToLowerAscii(FieldToString(r.Name, sizeof r.Name).substr(1)));
    }
  }
  EXPECT_EQ(names.count(".jpg"), 1u);
  EXPECT_EQ(names.count("ic.thm"), 1u);
  EXPECT_EQ(carved_left, 1u) << "only the jpg at the png's first sector stays";
  EXPECT_EQ(found.size(), names.size() + carved_left + 1);
}

// A JPEG from `at` that runs on to an end marker at sector `end` (or, with
// end 0, to the end of the image): its length finder reads all of it ahead.
void PutLongJpeg(std::string& image, const std::string& jpeg, uint64_t at, uint64_t end) {
  const std::string head = jpeg.substr(0, jpeg.size() - 2);
  Put(image, at, head);
  if (end == 0) return;
  // The marker counts when the rest of its sector is zero.
  Put(image, end, "\xFF\xD9" + std::string(kSector - 2, '\0'));
}

TEST_F(DeepEngine, AStopWhileALengthFinderReadsAheadResumesWhereTheSweepWas) {
  // A JPEG at sector 300 whose end lies at 90% of the image: its finder reads
  // 3,000,000 bytes ahead while the sweep stays at 300. What the scan shows and
  // saves is the sweep's sector, and the resume reads nothing before it but
  // what the find in flight needs (the file from its first sector on).
  const std::string jpeg = SmallJpeg(dir_, "a.jpg", "teal");
  const std::string bmp = SmallBmp(dir_, "a.bmp", "gray");
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(bmp.empty());
  constexpr uint64_t kSectors = 8192, kEnd = 7372;
  std::string image = Filler(kSectors * kSector, 31);
  Put(image, 150, bmp);
  PutLongJpeg(image, jpeg, 300, kEnd);
  Put(image, 7800, bmp);
  const std::string path = dir_ / "slow.img";
  test::WriteFile(path, image);
  const std::vector<uint8_t> bytes(image.begin(), image.end());

  struct Case {
    const char* what;
    uint64_t stop_at_done;   // stop at the first sweep report that shows this much
    size_t stop_at_report;   // or at this sweep report
  } cases[] = {
      {"a stop at 80%", kSectors * 8 / 10, SIZE_MAX},
      {"a stop while the JPEG is measured", UINT64_MAX, 10},
  };
  for (const Case& c : cases) {
    test::FakeClock clock;
    auto reads = std::make_shared<test::FakeSectorSource::ReadLog>();
    ImageSourceOverride swap(test::ServeImage(path, [&] {
      auto fake = std::make_unique<test::FakeSectorSource>(bytes);
      fake->SlowDown(&clock, std::chrono::milliseconds(20));
      fake->LogReads(reads);
      return fake;
    }));
    ResetScanSessionManager(store_.StoreFolder() + "/" + std::to_string(c.stop_at_report));
    uint64_t shown = 0;
    {
      auto engine = DeepForImage(path);
      ASSERT_NE(engine, nullptr);
      engine->SetClock([&clock] { return clock.Now(); });
      Progress p;
      size_t sweep_reports = 0;
      p.on_report = [&](const Report& r) {
        if (r.weight != 90 || p.stopped) return;
        ++sweep_reports;
        if (r.done >= c.stop_at_done || sweep_reports >= c.stop_at_report) {
          p.stopped = true;
          shown = r.done;
        }
      };
      engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
      ASSERT_EQ(engine->Scan(nullptr), RECOVERY_CANCELLED) << c.what;
      if (c.stop_at_done != UINT64_MAX) EXPECT_GE(shown, c.stop_at_done) << c.what;
      for (const Report& r : p.Sweep())
        EXPECT_LE(r.done, std::max<uint64_t>(shown, 300)) << c.what << ": shown ahead of the sweep";
    }
    reads->clear();
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->HasSavedSession(), 0) << c.what;
    EXPECT_EQ(engine->SavedRecord().SectorsDone, shown) << c.what << ": saved where it was shown";
    Progress p;
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    ASSERT_EQ(engine->Scan(nullptr), 0) << c.what;
    // The first 64 KiB are the range's fingerprint.
    const size_t before = std::count_if(reads->begin(), reads->end(), [&](const auto& r) {
      return r.first >= CProfessionalRecovery::kRangeIdBytes && r.first < shown * kSector;
    });
    EXPECT_EQ(before, 0u) << c.what << ": reads before the stop at sector " << shown;
    EXPECT_EQ(CarvedSectors(*engine), (std::set<uint64_t>{150, 300, 7800})) << c.what;
  }
}

TEST_F(DeepEngine, TheRemainingTimeIsShownSoonAndCountsOnlyThisRunsSweep) {
  // At 50 ms a 64 KiB read, on a clock the reads move.
  const std::string jpeg = SmallJpeg(dir_, "a.jpg", "olive");
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    const char* what;
    uint64_t sectors;
    bool long_jpeg;      // a JPEG with no end from sector 300
    uint64_t resume_at;  // a first run stopped here; 0: none
    int32_t low, high;   // the first estimate
  } cases[] = {
      // Its finder reads the whole medium ahead in one call of the sweep; about
      // 8 s are left when the first estimate is due, counted from the sweep's sector.
      {"a long file measured", 32768, true, 0, 4, 30},
      // 8 MiB left (6.4 s), about 1.4 s of it at the first estimate: what the
      // first run swept is no speed of the second.
      {"a sweep resumed at 75%", 65536, false, 49152, 1, 3},
  };
  for (const Case& c : cases) {
    ResetScanSessionManager(store_.StoreFolder() + "/" + std::to_string(c.sectors));
    std::string image = Filler(c.sectors * kSector, 32);
    if (c.long_jpeg) PutLongJpeg(image, jpeg, 300, 0);
    const std::string path = dir_ / "long.img";
    test::WriteFile(path, image);
    if (c.resume_at) ScanStoppedAt(path, c.resume_at);
    const std::vector<uint8_t> bytes(image.begin(), image.end());
    test::FakeClock clock;
    ImageSourceOverride swap(test::ServeImage(path, [&] {
      auto fake = std::make_unique<test::FakeSectorSource>(bytes);
      fake->SlowDown(&clock, std::chrono::milliseconds(50));
      return fake;
    }));
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr) << c.what;
    EXPECT_EQ(engine->HasSavedSession() != 0, c.resume_at != 0) << c.what;
    engine->SetClock([&clock] { return clock.Now(); });
    Progress p;
    double first_at = -1;
    int32_t first = -1;
    p.on_report = [&](const Report& r) {
      if (r.weight == 90 && r.remaining >= 0 && first_at < 0) {
        first_at = clock.Seconds();
        first = r.remaining;
      }
    };
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    ASSERT_EQ(engine->Scan(nullptr), 0) << c.what;
    EXPECT_GT(clock.Seconds(), 6.0) << c.what << ": a long sweep";
    ASSERT_GE(first_at, 0) << c.what << ": no remaining time shown";
    EXPECT_LT(first_at, 10.0) << c.what;
    EXPECT_GE(first, c.low) << c.what;
    EXPECT_LE(first, c.high) << c.what;
  }
}

// A FAT volume made with mkfs.fat at `path`: `sectors` of 512 bytes, `fat` 16 or 32,
// one sector a cluster. False when the tools are missing.
bool MakeFatVolume(const std::string& path, int fat, uint64_t sectors) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) return false;
  return test::RunCommand("mkfs.fat -C -F " + std::to_string(fat) + " -S 512 -s 1 " +
                          test::ShellQuote(path) + " " + std::to_string(sectors / 2) +
                          " > /dev/null") == 0;
}

int Mtools(const std::string& command) { return test::RunCommand("MTOOLS_SKIP_CHECK=1 " + command); }

TEST_F(DeepEngine, TheRangeBeyondABitmapVolumeIsSweptWhole) {
  // A 20 MiB FAT16 volume at the start of a 24 MiB image: the bitmap answers for
  // the volume only; the 4 MiB after it are swept whole.
  const std::string img = dir_ / "card.img";
  constexpr uint64_t kVolume = 40960, kAfter = 8192;
  if (!MakeFatVolume(img, 16, kVolume)) GTEST_SKIP() << "needs mtools";
  const std::string bmp = SmallBmp(dir_, "a.bmp", "purple");
  ASSERT_FALSE(bmp.empty());
  std::string image = test::ReadFile(img);
  ASSERT_EQ(image.size(), kVolume * kSector);
  image += Filler(kAfter * kSector, 21);
  const std::set<uint64_t> laid = {kVolume + 8, kVolume + 1000, kVolume + 3000, kVolume + 8000};
  for (uint64_t s : laid) Put(image, s, bmp);
  test::WriteFile(img, image);

  auto engine = DeepForImage(img);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->FastMember(), nullptr);
  Progress p;
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  std::set<uint64_t> found;
  for (uint64_t s : CarvedSectors(*engine))
    if (s >= kVolume) found.insert(s);
  EXPECT_EQ(found, laid);
  // The free clusters of the volume and the whole space after it.
  const std::vector<Report> sweep = p.Sweep();
  ASSERT_FALSE(sweep.empty());
  EXPECT_GT(sweep.back().total, kAfter);
  EXPECT_LT(sweep.back().total, kVolume + kAfter);
}

// A medium in memory that notes every read-ahead hint it is given.
class HintLoggingSource : public test::FakeSectorSource {
 public:
  HintLoggingSource(std::vector<uint8_t> bytes, std::shared_ptr<std::vector<std::pair<uint64_t, uint64_t>>> log)
      : FakeSectorSource(std::move(bytes)), log_(std::move(log)) {}
  void WillNeed(uint64_t offset, uint64_t length) override { log_->emplace_back(offset, length); }

 private:
  std::shared_ptr<std::vector<std::pair<uint64_t, uint64_t>>> log_;
};

TEST_F(DeepEngine, ReadAheadAsksOnlyForTheFreeSpaceTheSweepReads) {
  // Twenty files of 300 KiB on a FAT32 volume, every other one deleted: holes
  // between allocated files that the sweep skips and must not have fetched.
  const std::string img = dir_ / "frag.img";
  if (!MakeFatVolume(img, 32, 81920)) GTEST_SKIP() << "needs mtools";
  const std::string file = dir_ / "f.bin";
  test::WriteFile(file, Filler(300 * 1024, 4));
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(Mtools("mcopy -i " + test::ShellQuote(img) + " " + test::ShellQuote(file) + " ::/f" +
                     std::to_string(i) + ".bin"),
              0);
  for (int i = 1; i < 20; i += 2)
    ASSERT_EQ(Mtools("mdel -i " + test::ShellQuote(img) + " ::/f" + std::to_string(i) + ".bin"), 0);
  const std::string image = test::ReadFile(img);
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  auto hints = std::make_shared<std::vector<std::pair<uint64_t, uint64_t>>>();
  ImageSourceOverride swap(test::ServeImage(img, [&bytes, hints] {
    return std::make_unique<HintLoggingSource>(bytes, hints);
  }));
  auto engine = DeepForImage(img);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->FastMember(), nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);

  // The free extents, as the sweep walks them.
  std::vector<std::pair<uint64_t, uint64_t>> free;
  for (uint64_t pos = 0;;) {
    uint64_t at = pos, length = 0;
    engine->FastMember()->GetNextFreeExtent(at, length);
    if (length == 0 || at < pos) break;
    free.emplace_back(at * kSector, (at + length) * kSector);
    pos = at + length;
  }
  ASSERT_GT(free.size(), 5u) << "the volume is fragmented";
  ASSERT_FALSE(hints->empty());
  for (const auto& hint : *hints) {
    const uint64_t offset = hint.first, length = hint.second;
    const bool inside = std::any_of(free.begin(), free.end(), [&](const auto& e) {
      return offset >= e.first && offset + length <= e.second;
    });
    EXPECT_TRUE(inside) << "a hint at byte " << offset << " of " << length << " bytes reaches allocated space";
  }
}

// Files of a deleted folder are found by the fast pass and again by the deep
// FAT rebuild (the folder's clusters are free, so swept): the results list
// shows each once, while each member's own tree still holds it.
TEST_F(DeepEngine, AFileBothPassesFindIsListedOnce) {
  if (!test::HaveTool("mkfs.fat") || !test::HaveTool("mcopy")) GTEST_SKIP() << "needs mtools";
  const std::string jpg = SmallJpeg(dir_, "j.jpg", "olive");
  const std::string bmp = SmallBmp(dir_, "b.bmp", "teal");
  ASSERT_FALSE(jpg.empty());
  ASSERT_FALSE(bmp.empty());
  const std::string img = dir_ / "fat.img";
  const std::string at = test::ShellQuote(img);
  ASSERT_EQ(test::RunCommand("mkfs.fat -C -F 32 -s 1 " + at + " 40960 > /dev/null"), 0);
  ASSERT_EQ(test::RunCommand("MTOOLS_SKIP_CHECK=1 mmd -i " + at + " ::/Trip ::/Keep"), 0);
  ASSERT_EQ(test::RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + at + " " + test::ShellQuote(dir_ / "j.jpg") +
                             " " + test::ShellQuote(dir_ / "b.bmp") + " ::/Trip/"),
            0);
  ASSERT_EQ(test::RunCommand("MTOOLS_SKIP_CHECK=1 mdeltree -i " + at + " ::/Trip"), 0);
  auto engine = DeepForImage(img);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->FastMember(), nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  FoundFileList fast, deep;
  engine->FastMember()->SearchByExtension("*.jpg|*.bmp|", fast);
  engine->FatMember().SearchByExtension("*.jpg|*.bmp|", deep);
  ASSERT_EQ(fast.size(), 2u) << "the fast pass finds both";
  ASSERT_EQ(deep.size(), 2u) << "the deep rebuild finds both";

  FoundFileList found;
  ASSERT_EQ(engine->SearchByExtension("*.jpg|*.bmp|", found), 0);
  std::multiset<std::string> names;
  for (const FoundFileRecord& r : found) {
    names.insert(ToLowerAscii(FieldToString(r.Name, sizeof r.Name).substr(1)));
    EXPECT_EQ(+r.EngineCode, ENGINE_FAST_FAT) << "the fast pass's find is the one kept";
  }
  EXPECT_EQ(names, (std::multiset<std::string>{".bmp", ".jpg"}));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The first sector of `image` from `from` on that `accept` takes; UINT64_MAX when none.
template <typename Accept>
uint64_t FindSector(const std::string& image, uint64_t from, size_t span, Accept accept) {
  for (uint64_t at = from * kSector; at + span <= image.size(); at += kSector)
    if (accept(reinterpret_cast<const uint8_t*>(image.data() + at))) return at / kSector;
  return UINT64_MAX;
}

// The first sector of a live file's record (a user file's, not a folder's).
uint64_t FindFileRecord(const std::string& image, uint32_t record_size) {
  return FindSector(image, 0, record_size, [record_size](const uint8_t* p) {
    uint32_t number = 0;
    uint16_t flags = 0;
    std::memcpy(&number, p + 0x2C, 4);
    std::memcpy(&flags, p + 0x16, 2);
    return IsNtfsFileRecord(p, record_size) && number >= 24 && (flags & 3) == 1;
  });
}

// Where the deep NTFS member's file records were found.
std::set<uint64_t> NtfsFileSectors(CProfessionalRecovery& engine) {
  std::set<uint64_t> at;
  for (const FoundFileRecord& r : test::AllRecords(engine.NtfsMember()))
    if (!r.IsFolder) at.insert(uint64_t{r.MetadataSector});
  return at;
}

TEST_F(DeepEngine, EachSectorOfAChunkGoesToOneRebuilderInTurn) {
  // Real structures taken from real volumes, laid into one image: a file's NTFS
  // record, a FAT subdirectory's first sector (its "." and ".." entries), a plain
  // FAT directory sector, a bitmap, and the same NTFS record again across the
  // end of the first chunk (sectors 127 and 128).
  test::Fixture ntfs, fat;
  HALVO_BUILD_FIXTURE(test::FixtureKind::kNtfs, dir_ / "ntfs", ntfs);
  HALVO_BUILD_FIXTURE(test::FixtureKind::kFat32, dir_ / "fat", fat);
  const std::string ntfs_bytes = test::ReadFile(ntfs.image);
  const std::string fat_bytes = test::ReadFile(fat.image);
  const uint64_t record = FindFileRecord(ntfs_bytes, 1024);
  const uint64_t pair = FindSector(fat_bytes, 0, kSector, [](const uint8_t* p) { return IsDotDotPair(p, kSector); });
  const uint64_t plain = FindSector(fat_bytes, 0, kSector, [](const uint8_t* p) {
    return !IsDotDotPair(p, kSector) && IsFatDirectoryCluster(p, kSector) && p[0] != 0;
  });
  ASSERT_NE(record, UINT64_MAX);
  ASSERT_NE(pair, UINT64_MAX);
  ASSERT_NE(plain, UINT64_MAX);
  const std::string bmp = SmallBmp(dir_, "b.bmp", "maroon");
  ASSERT_FALSE(bmp.empty());

  std::string image = Filler(512 * kSector, 21);
  Put(image, 0, ntfs_bytes.substr(record * kSector, 1024));
  Put(image, 2, fat_bytes.substr(pair * kSector, kSector));
  Put(image, 3, fat_bytes.substr(plain * kSector, kSector));
  Put(image, 4, bmp);
  Put(image, 127, ntfs_bytes.substr(record * kSector, 1024));
  const std::string path = dir_ / "mixed.img";
  test::WriteFile(path, image);

  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);

  EXPECT_EQ(NtfsFileSectors(*engine), (std::set<uint64_t>{0, 127})) << "the record across the chunk end is read whole";
  // The carver sees none of the structures: only the bitmap is carved. (The FAT
  // rebuilder's own finds need a volume it can infer: see the partitioned disk.)
  EXPECT_EQ(CarvedSectors(*engine), (std::set<uint64_t>{4}));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// A deep scan of drive 32 over [start, start + count), cancelled once `done`
// sectors are swept, so that it is saved for a resume.
void ScanDiskAndCancel(uint64_t start, uint64_t count, uint64_t done) {
  auto engine = DeepForDisk(32, start, count);
  ASSERT_NE(engine, nullptr);
  Progress p;
  p.stop_at_done = done;
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  EXPECT_EQ(engine->Scan(nullptr), RECOVERY_CANCELLED);
}

TEST_F(DeepEngine, ARangeThatRunsPastTheMediumIsSweptToItsEndAndResumed) {
  const std::string card = dir_ / "short.img";
  test::WriteFile(card, Filler(1024 * kSector, 13));
  test::ScopedEnv map("HALVO_DRIVE_MAP", "32=" + card);
  {
    // The range claims 1,024 sectors from 512; the medium has 512 of them.
    auto engine = DeepForDisk(32, 512, 1024);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->SectorCount(), 512u);
  }
  ScanDiskAndCancel(512, 1024, 256);
  auto engine = DeepForDisk(32, 512, 1024);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->HasSavedSession(), 0) << "the saved scan keeps the range it was asked for";
  Progress p;
  engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  EXPECT_EQ(p.Sweep().back().done, 512u);
}

// The bytes of a live file's record on a fixture volume of `kind`, in `out`, and
// the volume's first 4 KiB (its boot sector) in `head`.
void TakeFileRecord(const std::string& dir, test::FixtureKind kind, uint32_t record_size,
                    std::string& out, std::string* head = nullptr) {
  test::Fixture fx;
  HALVO_BUILD_FIXTURE(kind, dir, fx);
  const std::string bytes = test::ReadFile(fx.image);
  const uint64_t record = FindFileRecord(bytes, record_size);
  ASSERT_NE(record, UINT64_MAX);
  out = bytes.substr(record * kSector, record_size);
  if (head) *head = bytes.substr(0, 4096);
}

TEST_F(DeepEngine, RecordsOfTheVolumesOwnSizeAreTakenWhereverTheyLieInAChunk) {
  // A volume of 4 KiB records on 512-byte sectors: its boot sector at the start
  // (or none: the records then tell their own size), then one file's record
  // inside the chunk and once more across the chunk's end.
  std::string record, boot;
  TakeFileRecord(dir_ / "ntfs", test::FixtureKind::kNtfsRecord4K, 4096, record, &boot);
  if (IsSkipped() || HasFatalFailure()) return;

  for (const bool with_boot : {true, false}) {
    SCOPED_TRACE(with_boot ? "boot sector" : "no boot sector");
    std::string image = Filler(512 * kSector, 23);
    if (with_boot) Put(image, 0, boot);
    Put(image, 16, record);
    Put(image, 124, record);
    const std::string path = dir_ / (with_boot ? "records.img" : "records_no_boot.img");
    test::WriteFile(path, image);

    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->NtfsMember().RecordSize(), with_boot ? 4096u : 1024u);
    ASSERT_EQ(engine->CarvingMember().OpenImage(path, 1001), 0);
    engine->NtfsMember().CreateCatalogue(nullptr);
    std::vector<uint8_t> chunk(image.begin(), image.begin() + 65536);
    int64_t overflow = 0;
    uint64_t found = 0;
    ASSERT_EQ(engine->ClassifySectors(chunk.data(), 65536, 0, 0, 512, -1, overflow, found), 0);

    EXPECT_EQ(NtfsFileSectors(*engine), (std::set<uint64_t>{16, 124})) << "the record across the chunk end is read whole";
  }
}

TEST_F(DeepEngine, ASavedScanOutlivesAnOpenThatCannotReadTheMedium) {
  // A card that cannot be opened for a moment is no other card: its saved scan
  // is not offered then, and is offered again once the card reads.
  const std::string card = dir_ / "card.img";
  test::WriteFile(card, Filler(1024 * kSector, 14));
  {
    test::ScopedEnv map("HALVO_DRIVE_MAP", "32=" + card);
    ScanDiskAndCancel(0, 1024, 256);
  }
  ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
  const std::string folder = SessionFolderOf(GetScanSessionManager().Sessions()[0]);
  {
    test::ScopedEnv map("HALVO_DRIVE_MAP", "32=" + (dir_ / "unplugged.img"));
    CProfessionalRecovery engine;
    EXPECT_NE(engine.OpenDisk(32, 0, 1024, 7), 0);
    EXPECT_EQ(engine.HasSavedSession(), 0);
  }
  EXPECT_TRUE(PathExists(folder)) << "the saved finds were deleted";
  test::ScopedEnv map("HALVO_DRIVE_MAP", "32=" + card);
  auto engine = DeepForDisk(32, 0, 1024);
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(engine->HasSavedSession(), 0);
}

TEST_F(DeepEngine, AScanStoppedByTheCarversCatalogueResumesAtTheFindItCouldNotKeep) {
  // Sector 130 holds a file's NTFS record, 140 a bitmap. The carver's catalogue
  // fails after the first chunk: the scan stops at 140, and the resume neither
  // takes the record at 130 a second time nor misses the bitmap.
  std::string record;
  TakeFileRecord(dir_ / "ntfs", test::FixtureKind::kNtfs, 1024, record);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string bmp = SmallBmp(dir_, "b.bmp", "navy");
  ASSERT_FALSE(bmp.empty());
  std::string image = Filler(512 * kSector, 24);
  Put(image, 130, record);
  Put(image, 140, bmp);
  const std::string path = dir_ / "stop.img";
  test::WriteFile(path, image);
  {
    auto engine = DeepForImage(path);
    ASSERT_NE(engine, nullptr);
    Progress p;
    p.on_report = [&engine](const Report& r) {
      if (r.weight == 90 && r.done == 128) engine->CarvingMember().Catalogue()->Close();
    };
    engine->SetCallbacks(&Progress::Callback, nullptr, &p, 90);
    ASSERT_EQ(engine->Scan(nullptr), ERROR_NOT_ENOUGH_MEMORY);
  }
  auto engine = DeepForImage(path);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->HasSavedSession(), 0);
  EXPECT_EQ(engine->SavedRecord().ExtentOffset, 140u);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  size_t at_130 = 0;
  for (const FoundFileRecord& r : test::AllRecords(engine->NtfsMember()))
    if (!r.IsFolder && r.MetadataSector == 130) ++at_130;
  EXPECT_EQ(at_130, 1u) << "the record before the stop was taken again";
  EXPECT_EQ(CarvedSectors(*engine), (std::set<uint64_t>{140}));
}

}  // namespace
}  // namespace halvo

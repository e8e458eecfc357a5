// Deep scans broken off (killed, stopped, the medium gone) and resumed end as
// the scan would have ended unbroken: the same records, folder tree and search.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "engines/deep_scan_state.h"
#include "engines/professional_recovery.h"
#include "engines/recovery_engine_factory.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/fake_sector_source.h"
#include "tests/support/fixtures.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::TempDir;
using namespace std::chrono_literals;

constexpr uint64_t kSector = 512;

std::unique_ptr<CProfessionalRecovery> Deep(const std::string& path) {
  auto engine = CRecoveryEngineFactory::Instance().CreateForImage(path, 1001, 1);
  auto* deep = dynamic_cast<CProfessionalRecovery*>(engine.get());
  if (!deep) return nullptr;
  engine.release();
  return std::unique_ptr<CProfessionalRecovery>(deep);
}

// A FAT16 volume and an NTFS volume, each with its boot sector zeroed (so only
// the sweep's rebuilders find their files), then 8 MiB with three bitmaps for
// the carver.
struct Medium {
  std::string path;
  uint64_t fat_end = 0, ntfs_end = 0, sectors = 0;
  std::string pattern;  // every extension on the medium, for the search
};

void BuildMedium(const TempDir& dir, Medium& m) {
  test::Fixture fat, ntfs;
  HALVO_BUILD_FIXTURE(test::FixtureKind::kFat16, dir / "fat", fat);
  HALVO_BUILD_FIXTURE(test::FixtureKind::kNtfs, dir / "ntfs", ntfs);
  std::string image = test::ReadFile(fat.image);
  std::memset(image.data(), 0, kSector);
  m.fat_end = image.size() / kSector;
  const std::string second = test::ReadFile(ntfs.image);
  image += second;
  std::memset(image.data() + m.fat_end * kSector, 0, kSector);
  m.ntfs_end = image.size() / kSector;
  std::mt19937 rng(24);
  std::string tail(8u << 20, '\0');
  for (char& c : tail) c = static_cast<char>(rng() % 255);
  const char* colours[] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    const std::string bmp_path = test::MakeMedia(
        dir, "tail" + std::to_string(i) + ".bmp",
        std::string(test::kConvert) + " -size 40x40 xc:" + colours[i] + " BMP3:{out}");
    ASSERT_FALSE(bmp_path.empty());
    const std::string bmp = test::ReadFile(bmp_path);
    std::memcpy(tail.data() + (1000 + 5000 * i) * kSector, bmp.data(), bmp.size());
  }
  image += tail;
  m.sectors = image.size() / kSector;
  m.path = dir / "medium.img";
  test::WriteFile(m.path, image);
  std::set<std::string> exts = {"bmp"};
  for (const test::Fixture* fx : {&fat, &ntfs})
    for (const test::FixtureFile& f : fx->files) {
      const size_t dot = f.image_path.rfind('.');
      if (dot != std::string::npos) exts.insert(ToLowerAscii(f.image_path.substr(dot + 1)));
    }
  for (const std::string& e : exts) m.pattern += "*." + e + "|";
}

// What a scan ended with, as text: every record of the sweep's catalogues (in
// record order), the found tree's paths, and the search with parent paths.
struct Outcome {
  std::vector<std::string> records, tree, search;
};

std::string Describe(const FoundFileRecord& r) {
  FoundFileRecord copy = r;
  copy.SourceKey = 0;
  const uint64_t h =
      Fnv1a(kFnvOffsetBasis, reinterpret_cast<const uint8_t*>(&copy), sizeof copy);
  return std::to_string(r.EngineCode) + " #" + std::to_string(r.RecordNumber) + " " +
         test::NameOf(r) + (r.IsFolder ? "/" : "") + " size " + std::to_string(r.FileSize) + " at " +
         std::to_string(uint64_t{r.MetadataSector}) + " [" + std::to_string(h) + "]";
}

Outcome Read(CProfessionalRecovery& engine, const std::string& pattern) {
  Outcome o;
  for (const FoundFileRecord& r : test::AllRecords(engine.CarvingMember())) o.records.push_back(Describe(r));
  for (const FoundFileRecord& r : test::AllRecords(engine.FatMember())) o.records.push_back(Describe(r));
  for (const FoundFileRecord& r : test::AllRecords(engine.NtfsMember())) o.records.push_back(Describe(r));
  std::vector<test::FoundEntry> files, folders;
  test::WalkFoundTree(engine, files, folders);
  for (const auto* list : {&files, &folders})
    for (const test::FoundEntry& e : *list) o.tree.push_back(e.path + " " + Describe(e.record));
  std::sort(o.tree.begin(), o.tree.end());
  FoundFileList found;
  engine.SearchByExtension(pattern, found);
  for (const FoundFileRecord& r : found) {
    std::string parent;
    engine.GetParentPath(&r, parent);
    o.search.push_back(parent + test::NameOf(r) + " " + Describe(r));
  }
  std::sort(o.search.begin(), o.search.end());
  return o;
}

void ExpectSame(const Outcome& want, const Outcome& got) {
  EXPECT_EQ(got.records, want.records) << "records";
  EXPECT_EQ(got.tree, want.tree) << "folder tree";
  EXPECT_EQ(got.search, want.search) << "search";
}

// Scans in a child process that saves its state from the first progress report
// at or past `save_at` on (never with UINT64_MAX) until a save is done, and is
// killed with SIGKILL at the first report after that at or past `kill_at` (a
// length finder's report too: it may be killed in the middle of a find).
void ScanKilled(const std::string& path, uint64_t save_at, uint64_t kill_at) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto engine = Deep(path);
    if (!engine) ::_exit(3);
    CProfessionalRecovery* e = engine.get();
    e->SetPositionSaveInterval(std::chrono::hours(1));
    struct Ctx {
      CProfessionalRecovery* engine;
      uint64_t save_at, kill_at;
      int phase = 0;
    } ctx{e, save_at, kill_at};
    auto callback = [](void* c, int32_t, int32_t weight, int32_t, uint64_t done, uint64_t, uint64_t,
                       int32_t) -> int {
      auto* x = static_cast<Ctx*>(c);
      if (weight != 90) return 0;
      if (x->phase == 1 && !GetScanSessionManager().Sessions().empty()) {
        x->engine->SetPositionSaveInterval(std::chrono::hours(1));
        x->phase = 2;
      }
      if (x->phase == 0 && done >= x->save_at) {
        x->engine->SetPositionSaveInterval(0ms);
        x->phase = 1;
      }
      if (x->phase != 1 && done >= x->kill_at) ::raise(SIGKILL);
      return 0;
    };
    e->SetCallbacks(callback, nullptr, &ctx, 90);
    e->Scan(nullptr);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);
  ResetScanSessionManager(GetScanSessionManager().StoreFolder());
}

int StopAt(void* ctx, int32_t, int32_t weight, int32_t, uint64_t done, uint64_t, uint64_t, int32_t) {
  return weight == 90 && done >= *static_cast<uint64_t*>(ctx) ? RECOVERY_CANCELLED : 0;
}

size_t CountCarved(CProfessionalRecovery& engine) {
  FoundFileList list;
  engine.CarvingMember().GetFolderItems(nullptr, 0, list);
  return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](const FoundFileRecord& r) {
    const std::string name = ToLowerAscii(test::NameOf(r));
    return name.size() > 4 && name.substr(name.size() - 4) == ".bmp" && r.MetadataSector >= 0;
  }));
}

class DeepResume : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildMedium(dir_, medium_);
    if (IsSkipped() || HasFatalFailure()) return;
    base_ = GetScanSessionManager().StoreFolder();
    UseStore("whole");
    auto engine = Deep(medium_.path);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    whole_ = Read(*engine, medium_.pattern);
    // The medium is one that shows the loss: files under folders of both volumes.
    ASSERT_GT(whole_.tree.size(), 20u);
  }
  // Each run in a store of its own, so that no run resumes another's scan.
  void UseStore(const std::string& name) { ResetScanSessionManager(base_ + "/" + name); }
  Outcome Resume() {
    auto engine = Deep(medium_.path);
    EXPECT_NE(engine, nullptr);
    if (!engine) return {};
    EXPECT_EQ(engine->Scan(nullptr), 0);
    return Read(*engine, medium_.pattern);
  }

  TempDir dir_;
  test::PrivateStore store_;
  Medium medium_;
  std::string base_;
  Outcome whole_;
};

TEST_F(DeepResume, AKilledScanResumedEndsAsTheWholeScan) {
  struct Case {
    const char* what;
    uint64_t save_at, kill_at;
  } cases[] = {
      {"killed before its first save", UINT64_MAX, 20000},
      {"killed inside the FAT volume", 12000, 20000},
      {"killed inside the NTFS volume", 52000, 60000},
      {"killed in the tail", 92000, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseStore(c.what);
    ScanKilled(medium_.path, c.save_at, c.kill_at);
    if (HasFatalFailure()) return;
    {
      auto probe = Deep(medium_.path);
      ASSERT_NE(probe, nullptr);
      EXPECT_EQ(probe->HasSavedSession() != 0, c.save_at != UINT64_MAX);
    }
    ExpectSame(whole_, Resume());
  }
}

TEST_F(DeepResume, AStoppedScanResumedEndsAsTheWholeScan) {
  // The stop writes the folders found so far for the results page; the resume
  // goes on from the sweep, not from them.
  // Stopped among the FAT volume's folders, then among the NTFS volume's records.
  UseStore("stopped");
  for (uint64_t stop : {256ull, 41000ull}) {
    SCOPED_TRACE(stop);
    auto engine = Deep(medium_.path);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->HasSavedSession() != 0, stop != 256);
    engine->SetCallbacks(&StopAt, nullptr, &stop, 90);
    ASSERT_EQ(engine->Scan(nullptr), RECOVERY_CANCELLED);
  }
  ExpectSame(whole_, Resume());
}

// A medium in memory that goes away for good once anything reads at or past a
// sector: every read of any of its openers fails from then on.
class GoingSource : public test::FakeSectorSource {
 public:
  GoingSource(std::vector<uint8_t> bytes, uint64_t from, std::shared_ptr<bool> gone)
      : FakeSectorSource(std::move(bytes)), from_(from), gone_(std::move(gone)) {}
  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
    if (offset + length > from_) *gone_ = true;
    if (*gone_) {
      got = 0;
      return ERROR_READ_FAULT;
    }
    return FakeSectorSource::ReadAt(offset, buffer, length, got);
  }
  bool StillPresent() const override { return !*gone_; }

 private:
  uint64_t from_;
  std::shared_ptr<bool> gone_;
};

TEST_F(DeepResume, AMediumThatGoesLeavesTheFoldersForTheResume) {
  const std::string image = test::ReadFile(medium_.path);
  const std::vector<uint8_t> bytes(image.begin(), image.end());
  for (uint64_t at : {medium_.fat_end + 100, medium_.ntfs_end + 100}) {
    SCOPED_TRACE(at);
    UseStore("gone" + std::to_string(at));
    {
      auto gone = std::make_shared<bool>(false);
      ImageSourceOverride swap(test::ServeImage(medium_.path, [&] {
        return std::make_unique<GoingSource>(bytes, at * kSector, gone);
      }));
      auto engine = Deep(medium_.path);
      ASSERT_NE(engine, nullptr);
      EXPECT_EQ(engine->Scan(nullptr), ERROR_READ_FAULT);
      FoundFileList found;
      engine->SearchByExtension(medium_.pattern, found);
      for (const FoundFileRecord& r : found) {
        std::string parent;
        engine->GetParentPath(&r, parent);
        EXPECT_EQ(parent.find("LostFolder"), std::string::npos) << parent << test::NameOf(r);
      }
    }
    // The medium is back.
    ExpectSame(whole_, Resume());
  }
}

TEST_F(DeepResume, ADamagedStateFileFallsBackToTheSavedPosition) {
  // The header's fields, then the carver's count of ranges at byte 69.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"missing", [](std::string& s) { s.clear(); }},
      {"cut short", [](std::string& s) { s.resize(s.size() / 2); }},
      {"a byte changed", [](std::string& s) { s[s.size() / 3] ^= 0x40; }},
      {"a count past its bytes, hash made to fit",
       [](std::string& s) {
         ASSERT_GT(s.size(), 85u);
         std::memset(s.data() + 69, 0x7F, 8);
         const uint64_t h = Fnv1a(kFnvOffsetBasis, reinterpret_cast<const uint8_t*>(s.data()), s.size() - 8);
         for (int i = 0; i < 8; ++i) s[s.size() - 8 + i] = static_cast<char>(h >> (8 * i));
       }},
      {"another sector size, hash made to fit",
       [](std::string& s) {
         ASSERT_GT(s.size(), 85u);
         s[13] = 0x10;
         const uint64_t h = Fnv1a(kFnvOffsetBasis, reinterpret_cast<const uint8_t*>(s.data()), s.size() - 8);
         for (int i = 0; i < 8; ++i) s[s.size() - 8 + i] = static_cast<char>(h >> (8 * i));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseStore(std::string("damaged ") + c.what);
    ScanKilled(medium_.path, 52000, 60000);
    if (HasFatalFailure()) return;
    ASSERT_EQ(GetScanSessionManager().Sessions().size(), 1u);
    const std::string state = JoinPath(SessionFolderOf(GetScanSessionManager().Sessions()[0]), kScanStateFile);
    std::string bytes = test::ReadFile(state);
    ASSERT_FALSE(bytes.empty());
    c.damage(bytes);
    if (HasFatalFailure()) return;
    if (bytes.empty())
      DeleteFilePath(state);
    else
      test::WriteFile(state, bytes);
    auto engine = Deep(medium_.path);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->HasSavedSession(), 0);
    const uint64_t saved = engine->SavedRecord().SectorsDone;
    EXPECT_GT(saved, 0u);
    uint64_t first = 0;
    auto note_first = [](void* ctx, int32_t, int32_t weight, int32_t, uint64_t done, uint64_t, uint64_t,
                         int32_t) -> int {
      auto* f = static_cast<uint64_t*>(ctx);
      if (weight == 90 && *f == 0) *f = done;
      return 0;
    };
    engine->SetCallbacks(note_first, nullptr, &first, 90);
    ASSERT_EQ(engine->Scan(nullptr), 0);
    EXPECT_GT(first, saved) << "the sweep goes on from the saved record's position";
    EXPECT_EQ(CountCarved(*engine), 3u) << "the tail is swept";
  }
}

}  // namespace
}  // namespace halvo

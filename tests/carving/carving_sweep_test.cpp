// The carver over images of real media files laid between random data, zeros
// and each other, as the deep sweep hands it their sectors.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "carving/file_type_recovery.h"
#include "carving/file_type_state.h"
#include "common/sector_reader.h"
#include "platform/fs.h"
#include "tests/carving/carving_media.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace halvo::test {
namespace {

struct MadeFile {
  const MediaCase* media;
  std::string bytes;
};

// Every format is made once for the whole program: the tools take a few seconds.
class CarvedMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    files_ = new std::vector<MadeFile>;
    for (const MediaCase& c : CarvableCases()) files_->push_back({&c, c.make(*dir_)});
  }
  static void TearDownTestSuite() {
    delete files_;
    delete dir_;
    files_ = nullptr;
    dir_ = nullptr;
  }

  void SetUp() override {
    ClearCarvedTsRanges();
    for (const MadeFile& f : *files_) ASSERT_FALSE(f.bytes.empty()) << f.media->label;
  }

  static const MadeFile& File(const std::string& extension) {
    for (const MadeFile& f : *files_)
      if (extension == f.media->extension) return f;
    ADD_FAILURE() << "no case " << extension;
    return files_->front();
  }

  static TempDir* dir_;
  static std::vector<MadeFile>* files_;
  ScopedDataHome home_;
  TempDir work_;
};

TempDir* CarvedMedia::dir_ = nullptr;
std::vector<MadeFile>* CarvedMedia::files_ = nullptr;

struct Placed {
  const MadeFile* file;
  uint64_t sector;
  uint64_t expected_length;
};

std::map<uint64_t, FoundFileRecord> RecordsBySector(CFileTypeRecovery& engine) {
  FoundFileList list;
  EXPECT_EQ(engine.GetFolderItems(nullptr, 0, list), 0);
  std::map<uint64_t, FoundFileRecord> out;
  for (const FoundFileRecord& r : list) out[uint64_t{r.MetadataSector}] = r;
  return out;
}

std::string CarvedName(uint64_t sector, const char* ext) {
  return std::to_string(sector) + "." + ext;
}

TEST_F(CarvedMedia, FindsMeasuresAndRecoversEveryCarvableFormat) {
  // Layout: a random lead-in, then every format in turn, each after a gap of
  // random data or zeros (always zeros before a transport stream, whose start
  // test rejects a sector that follows a sync byte), and random data to the end.
  std::mt19937 gen(42);
  uint64_t total = 8;
  for (const MadeFile& f : *files_) total += 40 + f.bytes.size() / 512 + 1;
  total += 64;
  DiskImage image(total);
  image.Random(0, total, 7);
  std::vector<Placed> placed;
  uint64_t s = 8;
  for (size_t i = 0; i < files_->size(); ++i) {
    const MadeFile& f = (*files_)[i];
    const uint64_t gap = 1 + gen() % 24;
    if (i % 2 == 0 || std::string(f.media->extension) == "ts") image.Zero(s, gap);
    s += gap;
    placed.push_back({&f, s, 0});
    s = image.Put(s, f.bytes);
  }
  ASSERT_LT(s, total);
  for (size_t i = 0; i < placed.size(); ++i) {
    Placed& p = placed[i];
    const uint64_t next = i + 1 < placed.size() ? placed[i + 1].sector : total;
    p.expected_length = p.file->media->rule == LengthRule::kExact
                            ? p.file->bytes.size()
                            : (next - p.sector) * DiskImage::kSector;
  }
  const std::string path = work_ / "media.img";
  image.Save(path);

  CFileTypeRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1001), 0);
  CSectorReader reader;
  ASSERT_EQ(reader.OpenImageFile(path), 0);
  const SweepResult sweep = SweepSectors(engine, reader, 0, total);
  ASSERT_EQ(sweep.result, 0);
  EXPECT_EQ(sweep.files_found, placed.size());

  const auto records = RecordsBySector(engine);
  EXPECT_EQ(records.size(), placed.size()) << "a carve where no file starts";
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.file->media->label);
    auto it = records.find(p.sector);
    ASSERT_NE(it, records.end()) << "not found at sector " << p.sector;
    const FoundFileRecord& r = it->second;
    EXPECT_STREQ(r.Name, CarvedName(p.sector, p.file->media->extension).c_str());
    EXPECT_EQ(+r.FileSize, p.expected_length);
    EXPECT_EQ(+r.SourceKey, 1001);

    const std::string out = work_ / (std::string("out/") + r.Name);
    ASSERT_EQ(engine.Recover(&r, out, 0), 0);
    const std::string got = ReadFile(out);
    if (p.file->media->rule == LengthRule::kExact) {
      EXPECT_TRUE(got == p.file->bytes) << "recovered file differs from the original";
    } else {
      EXPECT_EQ(got, image.bytes().substr(p.sector * 512, p.expected_length));
      EXPECT_EQ(got.substr(0, p.file->bytes.size()), p.file->bytes);
    }
  }
}

// The cases the sweep meets at the edges of media and between files.
TEST_F(CarvedMedia, LengthsStopAtTheMediumFilesAndFileSystemStructures) {
  TempDir fx_dir;
  Fixture ntfs;
  HALVO_BUILD_FIXTURE(FixtureKind::kNtfs, fx_dir / "ntfs", ntfs);
  Fixture fat;
  HALVO_BUILD_FIXTURE(FixtureKind::kFat32, fx_dir / "fat", fat);
  // A real NTFS file record (the $MFT's first) and a real FAT directory sector.
  const std::string ntfs_img = ReadFile(ntfs.image);
  const uint64_t mft_cluster = *reinterpret_cast<const uint64_t*>(ntfs_img.data() + 0x30);
  const uint64_t cluster = static_cast<uint8_t>(ntfs_img[13]) * 512ull;
  const std::string file_record = ntfs_img.substr(mft_cluster * cluster, 1024);
  ASSERT_EQ(file_record.substr(0, 4), "FILE");
  const std::string fat_img = ReadFile(fat.image);
  const auto le16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(fat_img[at]) |
                                 (static_cast<uint8_t>(fat_img[at + 1]) << 8));
  };
  const uint64_t reserved = le16(14), fats = static_cast<uint8_t>(fat_img[16]);
  const uint64_t fat_size = le16(36) | (static_cast<uint64_t>(le16(38)) << 16);
  const uint64_t spc = static_cast<uint8_t>(fat_img[13]);
  const uint64_t root = le16(44) | (static_cast<uint64_t>(le16(46)) << 16);
  const std::string root_dir =
      fat_img.substr((reserved + fats * fat_size + (root - 2) * spc) * 512, 512);
  const std::string ntfs_boot = ntfs_img.substr(0, 512);

  const std::string& tif = File("tif").bytes;
  const std::string& psd = File("psd").bytes;
  const std::string& gif = File("gif").bytes;
  const std::string& png = File("png").bytes;
  const std::string& jpg = File("jpg").bytes;
  const std::string& wav = File("wav").bytes;

  // 1 MiB image: TIFF then a FAT directory sector; PSD then an NTFS boot sector
  // and file record; PNG and JPEG back to back; a WAVE header claiming 4 GiB;
  // a GIF cut short by the end of the medium.
  const uint64_t total = 2048;
  DiskImage image(total);
  image.Random(0, total, 99);
  const uint64_t tif_at = 10;
  uint64_t s = image.Put(tif_at, tif);
  image.Random(s, 5, 1);
  const uint64_t dir_at = s + 5;
  image.Put(dir_at, root_dir);
  const uint64_t psd_at = dir_at + 3;
  s = image.Put(psd_at, psd);
  const uint64_t boot_at = s + 2;
  image.Put(boot_at, ntfs_boot);
  const uint64_t record_at = boot_at + 6;
  image.Put(record_at, file_record);
  const uint64_t png_at = record_at + 5;
  const uint64_t jpg_at = image.Put(png_at, png);
  s = image.Put(jpg_at, jpg);
  const uint64_t wav_at = s + 3;
  std::string big_wav = wav;
  big_wav[4] = '\xF0', big_wav[5] = '\xFF', big_wav[6] = '\xFF', big_wav[7] = '\xFF';
  image.Put(wav_at, big_wav);
  const uint64_t gif_at = total - 4;
  ASSERT_GT(gif.size(), 4 * 512u);
  ASSERT_GT(gif_at, wav_at + wav.size() / 512 + 4);
  image.Put(gif_at, gif);
  const std::string path = work_ / "edges.img";
  image.Save(path);

  CFileTypeRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1002), 0);
  CSectorReader reader;
  ASSERT_EQ(reader.OpenImageFile(path), 0);
  ASSERT_EQ(SweepSectors(engine, reader, 0, total).result, 0);
  auto records = RecordsBySector(engine);

  struct Expect {
    const char* what;
    uint64_t sector;
    uint64_t length;
  } expects[] = {
      {"TIFF followed by a FAT directory sector", tif_at, (dir_at - tif_at) * 512},
      {"PSD followed by an NTFS boot sector", psd_at, (boot_at - psd_at) * 512},
      {"PNG with a JPEG right behind it", png_at, png.size()},
      {"JPEG right behind a PNG", jpg_at, jpg.size()},
      {"WAVE claiming 4 GiB in a 1 MiB image", wav_at, (total - wav_at) * 512},
      {"GIF cut short by the end of the medium", gif_at, 4 * 512},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.what);
    auto it = records.find(e.sector);
    ASSERT_NE(it, records.end());
    EXPECT_EQ(+it->second.FileSize, e.length);
    const std::string out = work_ / (std::string("out/") + it->second.Name);
    ASSERT_EQ(engine.Recover(&it->second, out, 0), 0);
    EXPECT_EQ(ReadFile(out), image.bytes().substr(e.sector * 512, e.length));
  }
  // The file record and the directory sector are not files.
  EXPECT_EQ(records.count(dir_at), 0u);
  EXPECT_EQ(records.count(record_at), 0u);
}

// Counts the callback's reports and cancels at the chosen one.
struct CancelAt {
  int calls = 0;
  int cancel_at = 0;
  static int Callback(void* ctx, int32_t, int32_t, int32_t, uint64_t, uint64_t, uint64_t,
                      int32_t) {
    auto* self = static_cast<CancelAt*>(ctx);
    return ++self->calls == self->cancel_at ? RECOVERY_CANCELLED : 0;
  }
};

TEST_F(CarvedMedia, CancelDuringALongReadAheadStopsAndTheSweepResumes) {
  // A TIFF (read ahead to the next file) and a transport stream (whose measured
  // range the start test consults), each followed by several MiB of random data.
  const std::string& tif = File("tif").bytes;
  const std::string& ts = File("ts").bytes;
  const uint64_t total = 40000;
  DiskImage image(total);
  image.Random(0, total, 5);
  const uint64_t tif_at = 100;
  image.Put(tif_at, tif);
  const uint64_t ts_at = 20000;
  image.Zero(ts_at - 1, 1);
  image.Put(ts_at, ts);
  const uint64_t png_at = 39000;
  image.Put(png_at, File("png").bytes);
  const std::string path = work_ / "long.img";
  image.Save(path);

  CFileTypeRecovery engine;
  ASSERT_EQ(engine.OpenImage(path, 1003), 0);
  CSectorReader reader;
  ASSERT_EQ(reader.OpenImageFile(path), 0);
  CancelAt cancel;
  engine.SetCallbacks(&CancelAt::Callback, nullptr, &cancel, 90);

  // Cancelled in the fourth step of the TIFF's read-ahead: nothing is recorded.
  cancel.cancel_at = 4;
  SweepResult r = SweepSectors(engine, reader, 0, total);
  EXPECT_EQ(r.result, RECOVERY_CANCELLED);
  EXPECT_EQ(r.next, tif_at);
  EXPECT_EQ(r.files_found, 0u);
  EXPECT_EQ(engine.GetRecordCount(), 0u);

  // Resumed at that sector, and cancelled again while the stream is measured.
  cancel.calls = 0;
  cancel.cancel_at = 0;
  uint64_t skip = 77;
  uint64_t found = 0;
  uint8_t sector[512];
  uint32_t got = 0;
  ASSERT_EQ(reader.ReadSectors(sector, 1, tif_at, 512, got), 0);
  ASSERT_EQ(engine.CarveSector(sector, 512, tif_at, 0, total, -1, &reader, 512, skip, found), 0);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(skip, ts_at - tif_at);
  cancel.calls = 0;
  cancel.cancel_at = 1;
  r = SweepSectors(engine, reader, tif_at + skip, total, found);
  EXPECT_EQ(r.result, RECOVERY_CANCELLED);
  EXPECT_EQ(r.next, ts_at);
  EXPECT_EQ(r.files_found, 1u);

  // Resumed without a cancel: the stream is still found, then the PNG.
  cancel.cancel_at = 0;
  r = SweepSectors(engine, reader, r.next, total, r.files_found);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.files_found, 3u);
  const auto records = RecordsBySector(engine);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(+records.at(tif_at).FileSize, (ts_at - tif_at) * 512);
  EXPECT_EQ(+records.at(ts_at).FileSize, ts.size());
  EXPECT_EQ(+records.at(png_at).FileSize, File("png").bytes.size());
}

}  // namespace
}  // namespace halvo::test

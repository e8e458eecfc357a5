#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "engines/core/found_file.h"
#include "engines/core/recovery_parse.h"

namespace halvo {
namespace {

FoundFileRecord Named(const char* name, bool folder) {
  FoundFileRecord r = MakeEmptyRecord();
  CopyToField(r.Name, sizeof r.Name, name);
  r.IsFolder = folder ? 1 : 0;
  return r;
}

TEST(FoundFileRecord, BytesLieWhereTheCatalogueFilesExpectThem) {
  FoundFileRecord r = MakeEmptyRecord();
  r.SourceKey = 0x1234;
  r.EngineCode = ENGINE_FILE_TYPE;
  r.RecordNumber = 0xA1B2C3D4;
  r.ClusterSize = -1;
  r.FileSize = 0x0102030405060708ULL;
  r.VolumeStartSector = 0x1122334455667788ULL;
  CopyToField(r.Name, sizeof r.Name, "123.jpg");
  unsigned char raw[346];
  std::memcpy(raw, &r, sizeof raw);
  EXPECT_EQ(raw[0], 0x34);
  EXPECT_EQ(raw[1], 0x12);
  EXPECT_EQ(raw[2], 4);
  EXPECT_EQ(raw[18], 0xD4);
  EXPECT_EQ(raw[21], 0xA1);
  EXPECT_EQ(raw[26], 0xFF);
  EXPECT_EQ(raw[29], 0xFF);
  EXPECT_EQ(raw[54], 0x08);
  EXPECT_EQ(raw[61], 0x01);
  EXPECT_EQ(raw[78], 0x88);
  EXPECT_EQ(raw[85], 0x11);
  EXPECT_EQ(std::memcmp(raw + 86, "123.jpg", 8), 0);
}

TEST(FoundFileRecord, FileKeyPacksSourceEngineAndNumber) {
  FoundFileRecord r = MakeEmptyRecord();
  r.SourceKey = 1001;
  r.EngineCode = ENGINE_PRO_FAT;
  r.RecordNumber = 42;
  EXPECT_EQ(MakeFileKey(r), (uint64_t{1001} << 48) | (uint64_t{3} << 32) | 42);
}

TEST(CompareFoundFiles, FilesFirstThenNameIgnoringCase) {
  const struct {
    FoundFileRecord a, b;
    bool less, greater;
  } cases[] = {
      {Named("b.txt", false), Named("A", true), true, false},
      {Named("a.jpg", false), Named("B.jpg", false), true, false},
      {Named("X.JPG", false), Named("x.jpg", false), false, false},  // equivalent
      {Named("Zed", true), Named("alpha", true), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareFoundFiles(c.a, c.b), c.less) << c.a.Name << " " << c.b.Name;
    EXPECT_EQ(CompareFoundFiles(c.b, c.a), c.greater) << c.b.Name << " " << c.a.Name;
  }
}

TEST(CompareFoundFiles, NameWithoutTerminatorStaysInsideTheRecord) {
  FoundFileRecord a = MakeEmptyRecord(), b = MakeEmptyRecord();
  std::memset(a.Name, 'q', sizeof a.Name);
  std::memset(b.Name, 'q', sizeof b.Name);
  EXPECT_FALSE(CompareFoundFiles(a, b));
  std::vector<FoundFileRecord> v = {Named("c", true), Named("b", false), a, Named("A", false)};
  std::sort(v.begin(), v.end(), CompareFoundFiles);
  EXPECT_STREQ(v[0].Name, "A");
  EXPECT_STREQ(v[1].Name, "b");
  EXPECT_EQ(v[3].IsFolder, 1);
}

// An engine with nothing but the shared default bodies.
class DefaultsOnly : public IFileRecoveryParse {
 public:
  int OpenDisk(int32_t, uint64_t, uint64_t, uint16_t) override { return 0; }
};

TEST(RecoveryParseDefaults, DoNothingAndLeaveOutArgumentsAlone) {
  DefaultsOnly engine;
  IFileRecoveryParse& e = engine;
  const FoundFileRecord folder = Named("dir", true);
  FoundFileList items = {Named("keep.jpg", false)};
  int32_t count = 7;
  std::string text = "before";
  int32_t length = 99;
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(e.OpenImage("/nowhere.img", 1001), 0);
  EXPECT_EQ(e.SetCallbacks(nullptr, nullptr, nullptr, 100), 0);
  EXPECT_EQ(e.Scan(nullptr), 0);
  EXPECT_EQ(e.GetFolderItems(&folder, 1, items), 0);
  EXPECT_EQ(e.GetFolderFileCount(&folder, 1, count), 0);
  EXPECT_EQ(e.GetRecordCount(), 0u);
  EXPECT_EQ(e.GetParentPath(&folder, text), 0);
  EXPECT_EQ(e.Recover(&folder, "/out", 1), 0);
  EXPECT_EQ(e.SetSearchCallback(nullptr, nullptr), 0);
  EXPECT_EQ(e.SearchByExtension("jpg|", items), 0);
  EXPECT_EQ(e.Preview(&folder, text, buffer, length, nullptr, nullptr), 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_STREQ(items[0].Name, "keep.jpg");
  EXPECT_EQ(count, 7);
  EXPECT_EQ(text, "before");
  EXPECT_EQ(length, 99);
  EXPECT_EQ(buffer[0], 1);
  // No bitmap: the free-extent query says "none left" and moves nothing.
  EXPECT_NE(e.LoadAllocationBitmap(), 0);
  uint64_t sector = 12, run = 5;
  EXPECT_EQ(e.GetNextFreeExtent(sector, run), 0);
  EXPECT_EQ(run, 0u);
  EXPECT_EQ(sector, 12u);
}

}  // namespace
}  // namespace halvo

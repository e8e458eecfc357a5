// The deep scan of a quick-formatted card: the rebuilt folders name every file
// and every file comes back byte for byte (the tables and the root are gone; the
// folders' clusters and the files' data are not).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "common/text.h"
#include "engines/professional_recovery.h"
#include "engines/recovery_engine_factory.h"
#include "platform/fs.h"
#include "tests/engines/fat_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

// Nothing on the card is larger; a record claiming more is not copied out.
constexpr uint64_t kMaxRecoveredBytes = 1 << 20;

TEST(QuickFormattedCard, DeepScanBringsBackEveryFileWithItsName) {
  test::TempDir dir;
  test::PrivateStore store;
  test::Fixture fx;
  HALVO_BUILD_FIXTURE(test::FixtureKind::kFat32Reformat, dir / "fx", fx);
  ASSERT_EQ(fx.files.size(), 14u);

  std::unique_ptr<IFileRecoveryParse> made =
      CRecoveryEngineFactory::Instance().CreateForImage(fx.image, 1001, 1);
  auto* engine = dynamic_cast<CProfessionalRecovery*>(made.get());
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->Scan(nullptr), 0);
  FoundFileList found;
  ASSERT_EQ(engine->SearchByExtension("*.bmp|*.mp3|*.wav|*.jpg|", found), 0);

  // The rebuilt records by name (carved finds have no name of the card's).
  std::multimap<std::string, const FoundFileRecord*> by_name;
  for (const FoundFileRecord& r : found)
    if (r.EngineCode != ENGINE_FILE_TYPE && !r.IsFolder)
      by_name.emplace(FieldToString(r.Name, sizeof r.Name), &r);

  const std::string out = dir / "out.bin";
  int exact = 0;
  for (const test::FixtureFile& f : fx.files) {
    SCOPED_TRACE(f.image_path);
    const std::string name = f.image_path.substr(f.image_path.rfind('/') + 1);
    const auto [first, last] = by_name.equal_range(name);
    if (first == last) {
      ADD_FAILURE() << "not listed under its name";
      continue;
    }
    EXPECT_EQ(std::distance(first, last), 1) << "listed more than once";
    const FoundFileRecord& r = *first->second;
    EXPECT_EQ(uint64_t{r.FileSize}, f.size);
    if (uint64_t{r.FileSize} > kMaxRecoveredBytes || engine->Recover(&r, out, 0) != 0) {
      ADD_FAILURE() << "not recovered";
      continue;
    }
    const bool same = test::ReadFile(out) == test::ReadFile(f.original);
    DeleteFilePath(out);
    EXPECT_TRUE(same) << "recovered bytes differ";
    exact += same ? 1 : 0;
  }
  EXPECT_EQ(exact, 14);
  if (exact != 14)
    for (const auto& [name, r] : by_name) ADD_FAILURE() << "listed: " << name << " " << r->FileSize;
}

}  // namespace
}  // namespace halvo

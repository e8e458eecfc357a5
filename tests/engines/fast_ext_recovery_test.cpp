/*
 * Drives the fast ext engine through the common engine interface on a 64 KiB image of zeros mapped
 * as drive 0, and expects it to open and scan without error while reporting no records, items or
 * free extents.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engines/fast_ext_recovery.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

TEST(FastExtRecovery, OffersNoResultsAndNoBitmap) {
  test::TempDir dir;
  test::WriteFile(dir / "ext.img", std::string(64 * 1024, '\0'));
  ::setenv("HALVO_DRIVE_MAP", ("0=" + (dir / "ext.img")).c_str(), 1);
  std::unique_ptr<IFileRecoveryParse> engine = std::make_unique<CFastExtRecovery>();
  EXPECT_EQ(engine->OpenDisk(0, 16, 96, 5), 0);
  EXPECT_NE(engine->LoadAllocationBitmap(), 0);
  // Both start at values other than 0, so the check on length shows that the call wrote it.
  uint64_t sector = 3, length = 99;
  EXPECT_EQ(engine->GetNextFreeExtent(sector, length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(engine->GetRecordCount(), 0u);
  FoundFileList items;
  EXPECT_EQ(engine->GetFolderItems(nullptr, 0, items), 0);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(engine->Scan(nullptr), 0);
  // The start sector given to OpenDisk is kept.
  EXPECT_EQ(static_cast<CFastExtRecovery*>(engine.get())->StartSector(), 16u);
  EXPECT_NE(engine->OpenDisk(9, 0, 1, 5), 0);  // no drive behind the number
  ::unsetenv("HALVO_DRIVE_MAP");
}

}  // namespace
}  // namespace halvo

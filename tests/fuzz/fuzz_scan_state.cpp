// The rebuilders' saved state as a resume reads it back: the fuzzer's bytes go
// to the deep FAT rebuilder's LoadScanState, then (what follows) to the deep
// NTFS rebuilder's, each after the calls a resume makes first; then the FAT one
// sweeps the rest of a small hand-made image and both end the scan, and the
// trees are listed. A state that does not fit must be refused or bounded: no
// crash, no hang. The seed is a real state saved halfway through the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "engines/core/fat_structures.h"
#include "engines/deep_scan_state.h"
#include "engines/professional_fat_recovery.h"
#include "engines/professional_ntfs_recovery.h"
#include "platform/fs.h"
#include "tests/engines/fat_sector_builder.h"
#include "tests/fuzz/fuzz_support.h"

using namespace halvo;
using namespace halvo::test;

namespace {

constexpr uint64_t kSectors = 128;
constexpr uint64_t kHalf = 64;
std::string g_work, g_image;
std::vector<uint8_t> g_bytes;

// Cluster c: 4 sectors a cluster, cluster 2 at sector 20.
uint64_t Cluster(uint32_t c) { return 20 + (uint64_t{c} - 2) * 4; }

void Put(uint64_t sector, const DirSector& d) {
  std::memcpy(g_bytes.data() + sector * 512, d.bytes().data(), 512);
}

// Files before the volume is known (pending), an orphan, a long name cut at a
// sector's end, and the second folder start that gives the volume after kHalf.
void BuildImage() {
  g_bytes.assign(kSectors * 512, 0);
  const char* long11 = "LONGNA~1JPG";
  const auto pieces = LongNamePieces(u"A long picture name across sectors.jpg", long11);
  DirSector a;
  a.Dots(5, 0).Add(ShortEntry("PHOTO   JPG", kFatAttrArchive, 30, 3000));
  while (a.used() < 512 - 64) a.Add(ShortEntry("\xE5OLD    TXT", kFatAttrArchive, 31, 10));
  a.Add(pieces[0]).Add(pieces[1]);
  DirSector a2;
  a2.Add(pieces[2]).Add(ShortEntry(long11, kFatAttrArchive, 33, 100));
  DirSector orphan;
  orphan.Add(ShortEntry("MORE    TXT", kFatAttrArchive, 37, 20));
  DirSector b;
  b.Dots(22, 5).Add(ShortEntry("NOTE    TXT", kFatAttrArchive, 34, 10));
  Put(Cluster(5), a);
  Put(Cluster(5) + 1, a2);
  Put(Cluster(9) + 1, orphan);
  Put(Cluster(22), b);
}

void SweepFat(CProfessionalFatRecovery& engine, uint64_t from, uint64_t to) {
  for (uint64_t s = from; s < to; ++s) HandToFatRebuilder(engine, g_bytes.data() + s * 512, s, 512);
}

// A fresh store for each run: the catalogues of the last one go.
void FreshStore() {
  DeleteTree(g_work + "/data");
  ResetScanSessionManager();
}

void ListTop(IFileRecoveryParse& engine) {
  FoundFileList items;
  engine.GetFolderItems(nullptr, 0, items);
  for (size_t i = 0; i < items.size() && i < 50; ++i) {
    std::string parent;
    engine.GetParentPath(&items[i], parent);
    if (items[i].IsFolder) {
      FoundFileList inside;
      engine.GetFolderItems(&items[i], 1, inside);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_work = fuzz::MakeWorkFolder("fuzz_scan_state");
  ::setenv("XDG_DATA_HOME", (g_work + "/data").c_str(), 1);
  g_image = g_work + "/image.img";
  BuildImage();
  FILE* f = std::fopen(g_image.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(g_bytes.data(), 1, g_bytes.size(), f);
  std::fclose(f);

  FreshStore();
  CProfessionalFatRecovery fat;
  CProfessionalNtfsRecovery ntfs;
  if (fat.OpenImage(g_image, 1001) == 0 && fat.BeginScan(nullptr) == 0 && ntfs.OpenImage(g_image, 1001) == 0) {
    ntfs.CreateCatalogue(nullptr);
    fat.ReadBootSector();
    SweepFat(fat, 0, kHalf);
    CStateWriter out;
    if (fat.SaveScanState(out)) {
      ntfs.SaveScanState(out);
      const std::string& s = out.Buffer();
      fuzz::WriteSeed("half_swept", std::vector<uint8_t>(s.begin(), s.end()));
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshStore();
  CStateReader in(data, size);
  CProfessionalFatRecovery fat;
  if (fat.OpenImage(g_image, 1001) != 0 || fat.BeginScan(nullptr) != 0) return 0;
  fat.ReadBootSector();
  const bool fat_loaded = fat.LoadScanState(in);
  CProfessionalNtfsRecovery ntfs;
  if (ntfs.OpenImage(g_image, 1001) == 0) {
    ntfs.CreateCatalogue(nullptr);
    if (fat_loaded) ntfs.LoadScanState(in);
    ntfs.ResolveLostFolders();
    ListTop(ntfs);
  }
  SweepFat(fat, kHalf, kSectors);
  fat.FinishScan();
  ListTop(fat);
  return 0;
}

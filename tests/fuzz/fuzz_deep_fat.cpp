// The deep FAT rebuilder's sweep handlers on damaged directory sectors: a small
// image of hand-made folders (subdirectory starts that give a volume, files,
// long names split across sectors, a second cluster of a folder) gets the
// fuzzer's bytes written over 64-byte slots of its sectors; then every swept
// sector goes to the handlers as the deep sweep hands them, the scan is
// finished, the tree listed and a few files copied out. Nothing may crash or
// hang; what is written stays in a temporary folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "engines/core/fat_structures.h"
#include "engines/professional_fat_recovery.h"
#include "platform/fs.h"
#include "tests/engines/fat_sector_builder.h"

using namespace halvo;
using namespace halvo::test;

namespace {

constexpr uint64_t kSectors = 256;
std::string g_work, g_image, g_out;
std::vector<uint8_t> g_template;

// Cluster c: 4 sectors a cluster, cluster 2 at sector 40.
uint64_t Cluster(uint32_t c) { return 40 + (uint64_t{c} - 2) * 4; }

void Put(uint64_t sector, const DirSector& d) {
  std::memcpy(g_template.data() + sector * 512, d.bytes().data(), 512);
}

void BuildTemplate() {
  g_template.assign(kSectors * 512, 0);
  const char* long11 = "LONGNA~1JPG";
  const auto pieces = LongNamePieces(u"A long picture name across sectors.jpg", long11);
  DirSector a;
  a.Dots(10, 0)
      .Add(ShortEntry("PHOTO   JPG", kFatAttrArchive, 30, 3000))
      .Add(ShortEntry("SUB        ", kFatAttrDirectory, 20, 0));
  while (a.used() < 512 - 64) a.Add(ShortEntry("\xE5OLD    TXT", kFatAttrArchive, 31, 10));
  a.Add(pieces[0]).Add(pieces[1]);
  DirSector a2;
  a2.Add(pieces[2]).Add(ShortEntry(long11, kFatAttrArchive, 33, 100));
  DirSector b;
  b.Dots(20, 10).Add(ShortEntry("NOTE    TXT", kFatAttrArchive, 34, 10));
  b.Add(ShortEntry("\xE5" "EEP       ", kFatAttrDirectory, 25, 0));
  DirSector c;
  c.Dots(25, 20).Add(ShortEntry("CLIP    MP4", kFatAttrArchive, 36, 5000));
  DirSector second;  // a folder's second cluster
  second.Add(ShortEntry("MORE    TXT", kFatAttrArchive, 37, 20));
  DirSector root;
  root.Add(ShortEntry("CARD       ", kFatAttrVolumeLabel, 0, 0))
      .Add(ShortEntry("TOP     TXT", kFatAttrArchive, 38, 30))
      .Add(ShortEntry("DCIM       ", kFatAttrDirectory, 10, 0));
  Put(Cluster(10), a);
  Put(Cluster(10) + 1, a2);
  Put(Cluster(20), b);
  Put(Cluster(25), c);
  Put(Cluster(11), second);
  Put(Cluster(2) - 32, root);
  Put(Cluster(2) - 31, second);  // an orphan: no volume places it
  for (uint64_t s = Cluster(30); s < Cluster(40); ++s)
    for (int i = 0; i < 512; ++i) g_template[s * 512 + i] = static_cast<uint8_t>(s * 13 + i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where the system offers it: the catalogues are flushed often.
  std::string tmpl = IsDirectory("/dev/shm") ? "/dev/shm/fuzz_deep_fat.XXXXXX" : "/tmp/fuzz_deep_fat.XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  g_work = tmpl;
  ::setenv("XDG_DATA_HOME", (g_work + "/data").c_str(), 1);
  ResetScanSessionManager();
  g_image = g_work + "/image.img";
  g_out = g_work + "/out";
  BuildTemplate();
  std::atexit([] { DeleteTree(g_work); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pieces of 66 bytes: a sector number, a slot of 64 bytes in it, the bytes.
  std::vector<uint8_t> image = g_template;
  for (size_t at = 0; at + 2 <= size; at += 66) {
    const uint64_t sector = data[at] % kSectors;
    const size_t slot = (data[at + 1] % 8) * 64;
    const size_t n = std::min<size_t>(64, size - at - 2);
    std::memcpy(image.data() + sector * 512 + slot, data + at + 2, n);
  }
  FILE* f = std::fopen(g_image.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);

  // One engine for every run: each scan starts afresh, and the image is read anew.
  static CProfessionalFatRecovery engine;
  if (engine.OpenImage(g_image, 1001) != 0 || engine.BeginScan(nullptr) != 0) return 0;
  engine.ReadBootSector();
  for (uint64_t s = 0; s < kSectors; ++s) HandToFatRebuilder(engine, image.data() + s * 512, s, 512);
  engine.FinishScan();

  // The tree, breadth first and bounded; a few files copied out.
  struct Job {
    bool top;
    FoundFileRecord folder;
    int32_t depth;
  };
  std::vector<Job> todo{{true, MakeEmptyRecord(), 0}};
  int copies = 0, listed = 0;
  while (!todo.empty() && ++listed < 200) {
    const Job job = todo.back();
    todo.pop_back();
    FoundFileList items;
    engine.GetFolderItems(job.top ? nullptr : &job.folder, job.depth, items);
    int32_t count = 0;
    engine.GetFolderFileCount(job.top ? nullptr : &job.folder, job.depth, count);
    for (const FoundFileRecord& r : items) {
      std::string parent;
      engine.GetParentPath(&r, parent);
      if (r.IsFolder) {
        todo.push_back({false, r, job.depth + 1});
      } else if (copies < 3 && r.FileSize <= 65536) {
        engine.Recover(&r, g_out + "/f" + std::to_string(copies++), 0);
      }
    }
  }
  if (copies > 0) DeleteTree(g_out);
  return 0;
}

// The fast FAT engine on damaged volumes: small FAT12, FAT16 and FAT32 images
// (made once with mkfs.fat and mtools, with live and deleted files and folders)
// are held in memory; the input's first byte picks one, and the rest of it
// replaces, in turn, the start of its boot sector, table, root folder and data
// area. Every operation then runs on it, read from memory. Nothing may crash,
// hang or write outside its folders; the store and the recovered files live in
// a folder in memory. The seeds are the regions of the real images themselves.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "common/text.h"
#include "engines/core/fat_structures.h"
#include "engines/fast_fat_recovery.h"
#include "platform/fs.h"
#include "tests/fuzz/fuzz_support.h"

using namespace halvo;

namespace {

// The most the input replaces of each region: enough for every structure of
// the templates below, small enough to keep inputs short.
constexpr uint64_t kRegionLimit[4] = {512, 8192, 8192, 32768};

struct Template {
  std::vector<uint8_t> bytes;  // the image, restored after every run
  std::string path;            // the name it is served under
  // Where the input's bytes go: boot sector, table, root folder, data area.
  uint64_t region_start[4] = {};
  uint64_t region_length[4] = {};
};

std::vector<Template> g_templates;
std::string g_work;

void AddTemplate(std::vector<uint8_t> bytes) {
  Template t;
  t.path = g_work + "/image" + std::to_string(g_templates.size()) + ".img";
  FatGeometry g{};
  t.region_length[0] = 512;
  if (bytes.size() >= 4096 && ReadFatGeometry(bytes.data(), 4096, g)) {
    const uint64_t bps = g.BytesPerSector;
    t.region_start[1] = g.FatStart * bps;
    t.region_length[1] = uint64_t(g.SectorsPerFat) * bps;
    const uint64_t data = uint64_t(g.DataStart) * bps;
    t.region_start[2] = g.IsFat32 ? data + uint64_t(g.RootFolderId - 2) * g.ClusterBytes
                                  : data - uint64_t(g.RootSectors) * bps;
    t.region_length[2] = g.IsFat32 ? g.ClusterBytes : uint64_t(g.RootSectors) * bps;
    // On FAT32 the root folder opens the data area: the data region follows it.
    t.region_start[3] = t.region_start[2] == data ? data + t.region_length[2] : data;
    t.region_length[3] = bytes.size() > t.region_start[3] ? bytes.size() - t.region_start[3] : 0;
  }
  for (int r = 0; r < 4; ++r) {
    if (t.region_length[r] == 0 || t.region_start[r] + t.region_length[r] > bytes.size()) {
      t.region_start[r] = 0;
      t.region_length[r] = bytes.size();
    }
    t.region_length[r] = std::min(t.region_length[r], kRegionLimit[r]);
  }
  t.bytes = std::move(bytes);
  g_templates.push_back(std::move(t));
}

// The input that reproduces template n as it is.
std::vector<uint8_t> SeedOf(size_t n) {
  const Template& t = g_templates[n];
  std::vector<uint8_t> seed{static_cast<uint8_t>(n)};
  for (int r = 0; r < 4; ++r)
    seed.insert(seed.end(), t.bytes.begin() + static_cast<long>(t.region_start[r]),
                t.bytes.begin() + static_cast<long>(t.region_start[r] + t.region_length[r]));
  return seed;
}

// Real volumes with a little of everything the walk meets, the same bytes every run.
void MakeTemplates() {
  const std::string d = g_work + "/templates";
  CreateDirectories(d);
  const std::string script =
      "cd '" + d + "' && export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null && "
      "printf 'hello world\\n%.0s' $(seq 300) > a.txt && seq 100000 102000 | head -c 9000 > b.bin && "
      "for kind in '12 360' '16 2600' '32 34000'; do set -- $kind; i=fat$1.img; "
      "mkfs.fat -C --invariant -F $1 -S 512 -s 1 $i $2 && "
      "mmd -i $i ::/DCIM ::/DCIM/Sub ::/Gone ::/Gone/Deeper && "
      "mcopy -i $i a.txt ::/readme.txt && mcopy -i $i b.bin '::/DCIM/A long picture name.jpg' && "
      "mcopy -i $i a.txt ::/DCIM/Sub/NOTE.TXT && mcopy -i $i b.bin '::/Gone/clip one.mp4' && "
      "mcopy -i $i a.txt ::/Gone/Deeper/x.txt && mcopy -i $i b.bin ::/DCIM/IMG_0001.JPG && "
      "mdel -i $i ::/readme.txt '::/DCIM/A long picture name.jpg' && mdeltree -i $i ::/Gone "
      "|| rm -f $i; done > /dev/null 2>&1";
  // An image whose making failed is left out.
  (void)std::system(script.c_str());
  for (const char* name : {"fat12.img", "fat16.img", "fat32.img"}) {
    std::vector<uint8_t> bytes;
    if (fuzz::ReadWholeFile(d + "/" + name, bytes)) AddTemplate(std::move(bytes));
  }
  DeleteTree(d);
  if (g_templates.empty()) {
    // Without the tools: a bare FAT16 boot sector on 64 KiB of zeros.
    std::vector<uint8_t> b(65536, 0);
    const uint8_t boot[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0', 0x00, 0x02,
                            0x01, 0x01, 0x00, 0x02, 0x10, 0x00, 0x80, 0x00, 0xF8, 0x01, 0x00};
    std::copy(std::begin(boot), std::end(boot), b.begin());
    b[510] = 0x55;
    b[511] = 0xAA;
    AddTemplate(std::move(b));
  }
  for (size_t n = 0; n < g_templates.size(); ++n) fuzz::WriteSeed("fat" + std::to_string(n), SeedOf(n));
}

int OnScan(void*, int32_t, int32_t, int32_t, uint64_t, uint64_t, uint64_t, int32_t) { return 0; }
int OnRecover(void*, int32_t, int32_t, int32_t, const char*) { return 0; }
int OnPreview(void*, int32_t, int32_t) { return 0; }

// Every operation of the engine on one image, bounded.
void RunEngine(const std::string& path, const std::string& out, bool bitmap) {
  CFastFatRecovery engine;
  if (engine.OpenImage(path, 1001) != 0) return;
  engine.SetCallbacks(&OnScan, &OnRecover, nullptr, 100);
  // The bitmap walks the whole table (65,000 entries on FAT32): only when asked.
  if (bitmap && engine.LoadAllocationBitmap() == 0) {
    uint64_t s = 0, k = 0;
    for (int step = 0; step < 100000; ++step) {
      engine.GetNextFreeExtent(s, k);
      if (k == 0) break;
      s += k;
    }
  }
  engine.Scan(nullptr);
  int32_t count = 0;
  engine.GetFolderFileCount(nullptr, 0, count);
  FoundFileList hits;
  engine.SearchByExtension(".\\.jpg|.\\.txt|.\\.mp4|", hits);

  // The tree, bounded; a few of its entries recovered and previewed.
  struct Pending {
    bool root;
    FoundFileRecord rec;
    int32_t depth;
  };
  std::vector<Pending> todo{{true, MakeEmptyRecord(), 0}};
  FoundFileList some;
  for (int listed = 0; !todo.empty() && listed < 500; ++listed) {
    Pending p = todo.back();
    todo.pop_back();
    FoundFileList items;
    if (engine.GetFolderItems(p.root ? nullptr : &p.rec, p.depth, items) != 0) continue;
    for (const FoundFileRecord& r : items) {
      std::string parent;
      engine.GetParentPath(&r, parent);
      if (some.size() < 6) some.push_back(r);
      if (r.IsFolder) todo.push_back({false, r, p.depth + 1});
    }
  }
  int n = 0;
  for (const FoundFileRecord& r : some) {
    const std::string target = out + "/" + std::to_string(n++);
    engine.Recover(&r, target, 0);
    std::string temp;
    std::vector<uint8_t> buffer(4096);
    int32_t length = static_cast<int32_t>(buffer.size());
    engine.Preview(&r, temp, buffer.data(), length, &OnPreview, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_work = fuzz::MakeWorkFolder("halvo-fuzz-fat");
  ::setenv("XDG_DATA_HOME", (g_work + "/data").c_str(), 1);
  ResetScanSessionManager();
  MakeTemplates();
  std::fprintf(stderr, "fuzz_fat_image: %zu volume(s) to damage\n", g_templates.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || g_templates.empty()) return 0;
  Template& t = g_templates[(data[0] & 0x7F) % g_templates.size()];
  // The rest of the input over the regions in turn; what it replaces is put
  // back after the run, last region first.
  std::vector<std::vector<uint8_t>> saved(4);
  size_t at = 1;
  for (int r = 0; r < 4 && at < size; ++r) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(t.region_length[r], size - at));
    uint8_t* into = t.bytes.data() + t.region_start[r];
    saved[r].assign(into, into + n);
    std::memcpy(into, data + at, n);
    at += n;
  }
  {
    ImageSourceOverride serve(fuzz::ServeBytes(t.path, &t.bytes));
    const std::string out = g_work + "/out";
    RunEngine(t.path, out, (data[0] & 0x80) != 0);
    DeleteTree(out);
  }
  for (int r = 3; r >= 0; --r)
    if (!saved[r].empty()) std::memcpy(t.bytes.data() + t.region_start[r], saved[r].data(), saved[r].size());
  // Catalogues of one run are not kept for the next.
  DeleteTree(GetScanSessionManager().GetSessionFolder());
  return 0;
}

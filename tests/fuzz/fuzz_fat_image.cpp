// The fast FAT engine on damaged volumes: small FAT12, FAT16 and FAT32 images
// (made once with mkfs.fat and mtools, with live and deleted files and folders)
// get the fuzzer's bytes written into their boot sector, table, root folder and
// data area; then every operation runs on them. Nothing may crash, hang or write
// outside its folders. The store and the recovered files live in a temporary folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "common/text.h"
#include "engines/core/fat_structures.h"
#include "engines/fast_fat_recovery.h"
#include "platform/fs.h"

using namespace halvo;

namespace {

struct Template {
  std::string path;  // the image, restored after every run
  uint64_t size = 0;
  // Where the fuzzer's bytes go: boot sector, table, root folder, data area.
  uint64_t region_start[4] = {};
  uint64_t region_length[4] = {};
};

std::vector<Template> g_templates;
std::string g_work;

bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return !out.empty();
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

void AddTemplate(const std::vector<uint8_t>& bytes) {
  Template t;
  t.path = g_work + "/image" + std::to_string(g_templates.size()) + ".img";
  t.size = bytes.size();
  if (!WriteAll(t.path, bytes)) return;
  FatGeometry g{};
  t.region_start[0] = 0;
  t.region_length[0] = 512;
  if (bytes.size() >= 4096 && ReadFatGeometry(bytes.data(), 4096, g)) {
    const uint64_t bps = g.BytesPerSector;
    t.region_start[1] = g.FatStart * bps;
    t.region_length[1] = uint64_t(g.SectorsPerFat) * bps;
    const uint64_t data = uint64_t(g.DataStart) * bps;
    t.region_start[2] = g.IsFat32 ? data + uint64_t(g.RootFolderId - 2) * g.ClusterBytes
                                  : data - uint64_t(g.RootSectors) * bps;
    t.region_length[2] = g.IsFat32 ? g.ClusterBytes : uint64_t(g.RootSectors) * bps;
    t.region_start[3] = data;
    // The data area's first 4 MiB: the folders and files are there.
    t.region_length[3] = bytes.size() > data ? std::min<uint64_t>(bytes.size() - data, 4 << 20) : 0;
  }
  for (int r = 1; r < 4; ++r) {
    if (t.region_length[r] == 0 || t.region_start[r] + t.region_length[r] > bytes.size()) {
      t.region_start[r] = 0;
      t.region_length[r] = bytes.size();
    }
  }
  g_templates.push_back(std::move(t));
}

// Real volumes with a little of everything the walk meets.
void MakeTemplates() {
  const std::string d = g_work + "/templates";
  CreateDirectories(d);
  const std::string script =
      "cd '" + d + "' && export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null && "
      "printf 'hello world\\n%.0s' $(seq 300) > a.txt && head -c 9000 /dev/urandom > b.bin && "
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
    if (ReadAll(d + "/" + name, bytes)) AddTemplate(bytes);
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
    AddTemplate(b);
  }
}

int OnScan(void*, int32_t, int32_t, int32_t, uint64_t, uint64_t, uint64_t, int32_t) { return 0; }
int OnRecover(void*, int32_t, int32_t, int32_t, const char*) { return 0; }
int OnPreview(void*, int32_t, int32_t) { return 0; }

// Every operation of the engine on one image, bounded.
void RunEngine(const std::string& path, const std::string& out) {
  CFastFatRecovery engine;
  if (engine.OpenImage(path, 1001) != 0) return;
  engine.SetCallbacks(&OnScan, &OnRecover, nullptr, 100);
  if (engine.LoadAllocationBitmap() == 0) {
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
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/halvo-fuzz-fat-XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  g_work = tmpl;
  ::setenv("XDG_DATA_HOME", (g_work + "/data").c_str(), 1);
  ResetScanSessionManager();
  MakeTemplates();
  std::fprintf(stderr, "fuzz_fat_image: %zu volume(s) to damage\n", g_templates.size());
  std::atexit([] { DeleteTree(g_work); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || g_templates.empty()) return 0;
  const Template& t = g_templates[data[0] % g_templates.size()];
  // Four bytes a change: region and high offset bits, low offset bits, value. The
  // bytes they replace are put back after the run, last change first.
  FILE* f = std::fopen(t.path.c_str(), "r+b");
  if (!f) return 0;
  std::vector<std::pair<uint64_t, uint8_t>> undo;
  for (size_t i = 1; i + 4 <= size && i < 1 + 4 * 4096; i += 4) {
    const int region = data[i] & 3;
    const uint64_t offset = (uint64_t(data[i] >> 2) << 16) | (uint64_t(data[i + 1]) << 8) | data[i + 2];
    const uint64_t at = t.region_start[region] + offset % t.region_length[region];
    uint8_t old = 0;
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    if (std::fread(&old, 1, 1, f) != 1) continue;
    undo.emplace_back(at, old);
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fwrite(&data[i + 3], 1, 1, f);
  }
  std::fflush(f);
  const std::string path = t.path;

  const std::string out = g_work + "/out";
  RunEngine(path, out);
  DeleteTree(out);
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    std::fseek(f, static_cast<long>(it->first), SEEK_SET);
    std::fwrite(&it->second, 1, 1, f);
  }
  std::fclose(f);
  return 0;
}

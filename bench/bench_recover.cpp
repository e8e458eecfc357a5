// Recovery through the program's own path (app/): a 128 MiB deleted file on a
// FAT32 image made here, ticked on the results page and recovered by the
// recovery window's worker into its category folder, against `cp` of the
// original, a plain read/write loop of the same bytes out of the image and the
// engine's copy alone (warm page cache, best of five each).
//   bench_recover
// Needs mkfs.fat and mtools. Everything goes into one temporary folder removed
// at the end: the image (about 160 MB), the 128 MiB original and one 128 MiB
// output at a time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "app/main_wnd.h"
#include "app/message_box.h"
#include "app/recover_process_wnd.h"
#include "bench/bench_util.h"
#include "common/text.h"
#include "engines/fast_fat_recovery.h"
#include "platform/fs.h"
#include "tests/app/app_harness.h"

using halvo::bench::Clock;
using halvo::bench::Quote;
using halvo::bench::Run;
using halvo::bench::Seconds;

namespace {

constexpr uint64_t kBigBytes = 128ull << 20;
// Best of several: the machine may be busy with other work.
constexpr int kRounds = 5;

// Copies `bytes` from `offset` of `from` into a new file in blocks of `block`.
bool PlainCopy(const std::string& from, uint64_t offset, uint64_t bytes, const std::string& to, size_t block) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> buf(block);
  for (uint64_t done = 0; ok && done < bytes;) {
    const ssize_t n = ::pread(in, buf.data(), std::min<uint64_t>(block, bytes - done), static_cast<off_t>(offset + done));
    ok = n > 0 && ::write(out, buf.data(), static_cast<size_t>(n)) == n;
    done += n > 0 ? static_cast<uint64_t>(n) : 0;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

// Where the original's bytes lie in the image (its clusters are in one run).
bool FindInImage(const std::string& image, const std::string& original, uint64_t& offset) {
  std::ifstream fi(image, std::ios::binary), fo(original, std::ios::binary);
  std::string head(1 << 16, '\0'), all;
  fo.read(head.data(), static_cast<std::streamsize>(head.size()));
  all.assign(std::istreambuf_iterator<char>(fi), std::istreambuf_iterator<char>());
  const size_t at = all.find(head);
  offset = at;
  return at != std::string::npos;
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (fa && fb) {
    fa.read(x.data(), x.size());
    fb.read(y.data(), y.size());
    if (fa.gcount() != fb.gcount() || !std::equal(x.begin(), x.begin() + fa.gcount(), y.begin())) return false;
  }
  return fa.eof() && fb.eof();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string folder = halvo::bench::MakeBenchFolder("halvo_bench_recover");
  if (folder.empty()) return 1;
  const std::string image = folder + "/card.img", original = folder + "/movie.bin", out = folder + "/out";
  int rc = 1;
  {
    // A card with the file copied on and deleted: its clusters in one run.
    std::vector<char> block(1 << 20);
    std::ofstream f(original, std::ios::binary);
    for (uint64_t i = 0; i < kBigBytes / block.size(); ++i) {
      for (size_t j = 0; j < block.size(); j += 512) block[j] = static_cast<char>(i * 31 + j / 512);
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  if (Run("mkfs.fat -C -F 32 " + Quote(image) + " 163840 > /dev/null 2>&1") != 0 ||
      Run("mcopy -i " + Quote(image) + " " + Quote(original) + " ::/MOVIE.MP4 && mdel -i " + Quote(image) +
          " ::/MOVIE.MP4") != 0) {
    std::printf("needs mkfs.fat and mtools\n");
    std::filesystem::remove_all(folder);
    return 1;
  }
  {
    apptest::Harness h;
    auto* wnd = new halvo::CMainWnd;
    HWND hwnd = wnd->Create(0, halvo::kMainWndTitle, 0x10CF0000u, 0x60000u, 0, 0, 1000, 650);
    PumpPendingMessages();
    auto* engine = new halvo::CFastFatRecovery;
    halvo::FoundFileList found;
    if (engine->OpenImage(image, 1) == 0 && engine->Scan(nullptr) == 0)
      engine->SearchByExtension(halvo::WildcardToRegex(halvo::BuildFilterString()), found);
    auto* target = new halvo::ScanTarget;
    target->ImagePath = image;
    target->ImageKey = 1;
    target->Engine = engine;
    wnd->m_scanTargets.push_back(target);
    for (const halvo::FoundFileRecord& r : found)
      if (r.FileSize == kBigBytes) wnd->SetFileSelected(r, true);
    halvo::g_pickRecoveryFolder = [&](HWND, const std::string&) { return out; };

    double plain_s = 1e9, plain64_s = 1e9, cp_s = 1e9, rec_s = 1e9, engine_s = 1e9;
    bool same = false;
    const std::string plain = folder + "/plain.bin", copied = folder + "/cp.bin";
    apptest::Driver driver;
    uint64_t offset = 0;
    const bool located = FindInImage(image, original, offset);
    // Each round runs every way once, starting with a different one each time:
    // none always follows the others' writes.
    auto plainCopy = [&](size_t block, double& best) {
      return [&, block] {
        auto t = Clock::now();
        if (!PlainCopy(image, offset, kBigBytes, plain, block)) return false;
        best = std::min(best, Seconds(t));
        halvo::DeleteFilePath(plain);
        return true;
      };
    };
    std::vector<std::function<bool()>> ways = {
        plainCopy(1 << 20, plain_s),
        plainCopy(1 << 16, plain64_s),  // the engines report after each 64 KiB step

        [&] {
          auto t = Clock::now();
          if (Run("cp " + Quote(original) + " " + Quote(copied)) != 0) return false;
          cp_s = std::min(cp_s, Seconds(t));
          halvo::DeleteFilePath(copied);
          return true;
        },
        [&] {
          // The engine's own copy with no window and no reports.
          const halvo::FoundFileRecord& big = wnd->m_selectedFiles.begin()->second;
          engine->SetCallbacks(nullptr, nullptr, nullptr, 100);
          auto t = Clock::now();
          if (engine->Recover(&big, plain, 0) != 0) return false;
          engine_s = std::min(engine_s, Seconds(t));
          halvo::DeleteFilePath(plain);
          return true;
        },
        [&] {
          // The destination shares the image's disk: the question is answered,
          // and the clock starts once the recovery window is up.
          Clock::time_point start{};
          bool seenBox = false, started = false, finished = false;
          std::function<void()> step = [&] {
            auto* w = apptest::FocusedWindow();
            if (auto* box = dynamic_cast<halvo::CMessageBox*>(w)) {
              if (seenBox) apptest::ClickControl(box, "okbtn");
              seenBox = true;
            } else if (auto* rw = dynamic_cast<halvo::CRecoverProcessWnd*>(w)) {
              if (!started) start = Clock::now();
              started = true;
              CControlUI* finish = apptest::Find(rw, "FinishBtn");
              // Finish is pressed at its second sighting, once it has been laid out.
              if (finish && finish->IsVisible()) {
                if (!finished) rec_s = std::min(rec_s, Seconds(start));
                if (finished) return apptest::ClickControl(rw, "FinishBtn");
                finished = true;
              }
            }
            driver.Later(step);
          };
          driver.Later(step);
          wnd->OnRecover();
          for (const halvo::FoundFileRecord& r : found)
            if (r.FileSize == kBigBytes && !same) same = SameBytes(out + "/video/" + r.Name, original);
          std::filesystem::remove_all(out);
          return finished;
        },
    };
    bool ok = located && wnd->m_selectedFiles.size() == 1;
    for (int round = 0; round < kRounds && ok; ++round)
      for (size_t i = 0; i < ways.size() && ok; ++i) ok = ways[(i + static_cast<size_t>(round)) % ways.size()]();
    if (rec_s < 1e9) {
      const double mb = kBigBytes / 1e6;
      std::printf("recovery window, 128 MiB deleted file: %.0f MB/s (%.3f s)%s\n", mb / rec_s, rec_s,
                  same ? "" : "  OUTPUT DIFFERS");
      std::printf("cp of the same bytes: %.0f MB/s (%.3f s)\n", mb / cp_s, cp_s);
      std::printf("plain copy out of the image, 1 MiB blocks: %.0f MB/s (%.3f s)\n", mb / plain_s, plain_s);
      std::printf("plain copy out of the image, 64 KiB blocks: %.0f MB/s (%.3f s)\n", mb / plain64_s, plain64_s);
      std::printf("engine alone, no window: %.0f MB/s (%.3f s)\n", mb / engine_s, engine_s);
      std::printf("recovery time / cp: %.2f, / plain 1 MiB: %.2f, / plain 64 KiB: %.2f, / engine alone: %.2f\n",
                  rec_s / cp_s, rec_s / plain_s, rec_s / plain64_s, rec_s / engine_s);
      rc = same && ok ? 0 : 1;
    } else {
      std::printf("the 128 MiB file was not found or not recovered (%zu finds)\n", found.size());
    }
    halvo::g_pickRecoveryFolder = nullptr;
    for (halvo::ScanTarget* t : wnd->m_scanTargets) {
      delete t->Engine;
      delete t;
    }
    wnd->m_scanTargets.clear();
    ::DestroyWindow(hwnd);
    PumpPendingMessages();
  }
  std::filesystem::remove_all(folder);
  return rc;
}

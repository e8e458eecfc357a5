// Pictures and text in the preview pane; the outside players.
#include "app/preview_display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/text.h"
#include "kit/rich_edit_ui.h"
#include "kit/text.h"
#include "kit/win_api.h"
#include "system/system_helpers.h"

namespace halvo {

namespace {

unsigned KitAlignment(int alignment) {
  switch (alignment) {
    case 2: return kit::DT_RIGHT;
    case 3: return kit::DT_CENTER;
    default: return kit::DT_LEFT;
  }
}

// A line at least `twips` high (1/1440 inch at 96 dots per inch), as extra room
// below a line of the pane's font.
int SpacingPixels(int twips) {
  constexpr int kLinePixels = 16;
  return twips > 0 ? std::max(0, twips / 15 - kLinePixels) : 0;
}

// How much of the player's output is kept while watching for the "%".
constexpr size_t kKeptOutput = 64 * 1024;
constexpr int kCyclesAfterEnd = 100;

}  // namespace

PlayerSettings& Players() {
  static PlayerSettings settings;
  return settings;
}

namespace {

std::vector<std::string> WithOutputsAndPath(std::vector<std::string> args, const std::string& mediaPath) {
  args.insert(args.end(), Players().outputs.begin(), Players().outputs.end());
  // The path is one argument, never read as an option.
  args.push_back("--");
  args.push_back(mediaPath);
  return args;
}

}  // namespace

std::vector<std::string> VideoPlayerArguments(const std::string& mediaPath, const VideoPlace& place) {
  // The picture fitted into width by height in its own aspect and padded to
  // exactly that with black, so a window of that shape shows it undistorted
  // (-zoom scales it further should the window change size); the decoder's threads.
  const std::string w = std::to_string(std::max(2, place.width)), h = std::to_string(std::max(2, place.height));
  std::vector<std::string> args{"-vf", "dsize=" + w + ":" + h + ":0,scale=0:0,expand=" + w + ":" + h,
                                "-zoom", "-lavdopts", "threads=4"};
  if (place.window) {
    // Drawn into the child window (the player fills whatever window it is given).
    args.insert(args.end(), {"-wid", std::to_string(place.window)});
  } else {
    args.insert(args.end(), {"-geometry", std::to_string(place.left) + ":" + std::to_string(place.top)});
  }
  return WithOutputsAndPath(std::move(args), mediaPath);
}

RECT FitInto(const RECT& box, int width, int height) {
  if (width <= 0 || height <= 0 || box.IsEmpty()) return box;
  const long long boxW = box.Width(), boxH = box.Height();
  long long w = boxW, h = boxW * height / width;
  if (h > boxH) {
    h = boxH;
    w = boxH * width / height;
  }
  w = std::max(1LL, w);
  h = std::max(1LL, h);
  RECT fitted;
  fitted.left = box.left + static_cast<int>((boxW - w) / 2);
  fitted.top = box.top + static_cast<int>((boxH - h) / 2);
  fitted.right = fitted.left + static_cast<int>(w);
  fitted.bottom = fitted.top + static_cast<int>(h);
  return fitted;
}

std::vector<std::string> AudioPlayerArguments(const std::string& mediaPath) {
  return WithOutputsAndPath({"-novideo"}, mediaPath);
}

void AppendTextLine(CRichEditUI* pane, const std::string& text, int lineSpacingTwips, int alignment) {
  if (!pane || text.empty()) return;
  pane->AppendLine(text, KitAlignment(alignment), 0, SpacingPixels(lineSpacingTwips));
}

int ShowPictureOrText(CRichEditUI* pane, const std::string& path, int, int, const std::string& replacement) {
  if (!pane || path.empty()) return 0;
  const bool remote = path.size() >= 7 && ToLowerAscii(path.substr(0, 7)) == "http://";
  std::error_code ec;
  if (!remote && !std::filesystem::exists(path, ec)) return 0;
  if (!pane->InsertPicture(path)) return 0;
  // The pane centres what it shows; the picture is drawn from memory from now on.
  for (int i = 0; i < pane->GetObjectCount(); ++i) {
    const SIZE extent = pane->GetPictureExtent(i);
    // A picture of at most 2 by 2 pixels carries nothing to look at.
    if (extent.cx <= 2 && extent.cy <= 2) {
      pane->Clear();
      AppendTextLine(pane, replacement, 1005, 3);
      return 0;
    }
    return 1;
  }
  return 0;
}

namespace {

// The players started and not yet seen to end.
std::mutex g_playersMutex;
std::vector<int>& StartedPlayers() {
  static auto* pids = new std::vector<int>;
  return *pids;
}

}  // namespace

bool StartPlayer(const std::vector<std::string>& args, ChildProcess& child) {
  ChildOptions options;
  options.pipe_input = true;
  options.pipe_output = true;
  std::lock_guard<std::mutex> lock(g_playersMutex);
  if (StartChildProcess(Players().player, args, options, child) != 0) return false;
  StartedPlayers().push_back(child.pid);
  return true;
}

PlayerRun WatchPlayerOutput(ChildProcess& child) {
  PlayerRun run;
  run.started = child.pid > 0;
  std::string kept;
  std::vector<char> piece(64 * 1024);
  int counter = kCyclesAfterEnd;
  bool outputOpen = child.output_fd >= 0;
  while (run.started && !run.playing) {
    if (outputOpen) {
      pollfd p{child.output_fd, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        const ssize_t n = ::read(child.output_fd, piece.data(), piece.size());
        if (n > 0) {
          if (std::memchr(piece.data(), '%', static_cast<size_t>(n))) run.playing = true;
          kept.append(piece.data(), static_cast<size_t>(n));
          if (kept.size() > kKeptOutput) kept.erase(0, kept.size() - kKeptOutput);
          continue;
        }
        if (n == 0 || errno != EINTR) outputOpen = false;
      }
    }
    if (WaitForChildProcess(child.pid, outputOpen ? 0 : 5) == 1 && --counter < 0) break;
  }
  // Drained to its end, so the player never writes into a closed pipe.
  if (run.playing && outputOpen) {
    while (true) {
      const ssize_t n = ::read(child.output_fd, piece.data(), piece.size());
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  if (child.output_fd >= 0) ::close(child.output_fd);
  if (child.input_fd >= 0) ::close(child.input_fd);
  child.output_fd = child.input_fd = -1;
  return run;
}

PlayerRun RunPlayer(const std::vector<std::string>& args) {
  ChildProcess child;
  if (!StartPlayer(args, child)) return PlayerRun{};
  return WatchPlayerOutput(child);
}

void WatchPlayer(ChildProcess child, HWND window, UINT failedMessage, UINT endedMessage, WPARAM tag) {
  const int pid = child.pid;
  const PlayerRun run = WatchPlayerOutput(child);
  // Still listed: it ended by itself (EndPlayers takes a player off the list
  // before it ends it), and its pid may now pass to another process.
  bool endedByItself = false;
  {
    std::lock_guard<std::mutex> lock(g_playersMutex);
    auto& pids = StartedPlayers();
    auto it = std::find(pids.begin(), pids.end(), pid);
    endedByItself = it != pids.end();
    if (endedByItself && WaitForChildProcess(pid, 0) == 1) pids.erase(it);
  }
  // A player the program ended was not a failure. The program may be ending:
  // a window that is gone shows nothing.
  if (!endedByItself || !::IsWindow(window)) return;
  if (endedMessage) ::PostMessage(window, endedMessage, tag, 0);
  if (!run.playing) ::SendMessage(window, failedMessage, 0, 0);
}

void EndPlayers() {
  std::vector<int> pids;
  {
    std::lock_guard<std::mutex> lock(g_playersMutex);
    pids.swap(StartedPlayers());
  }
  std::vector<int> stuck;
  for (int pid : pids)
    if (EndChildProcess(pid) != 1) stuck.push_back(pid);
  // A player that did not go at once is ended by the next call.
  std::lock_guard<std::mutex> lock(g_playersMutex);
  StartedPlayers().insert(StartedPlayers().end(), stuck.begin(), stuck.end());
}

}  // namespace halvo

// Pictures and text in the preview pane; the outside players.
#include "app/preview_display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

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

std::vector<std::string> VideoPlayerArguments(const std::string& mediaPath) {
  // The window's place and size beside the main window; the decoder's threads.
  std::vector<std::string> args{"-aspect", "16:9", "-lavdopts", "threads=4", "-geometry", "845:260",
                                "-x",      "326",  "-y",        "189"};
  args.insert(args.end(), Players().outputs.begin(), Players().outputs.end());
  // The path is one argument, never read as an option.
  args.push_back("--");
  args.push_back(mediaPath);
  return args;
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

void StartAudioPlayer(const std::string& mediaPath) {
  ChildProcess child;
  StartChildProcess(Players().audioOpener, {mediaPath}, ChildOptions{}, child);
}

PlayerRun RunEmbeddedPlayer(const std::string& mediaPath) {
  PlayerRun run;
  ChildOptions options;
  options.pipe_input = true;
  options.pipe_output = true;
  ChildProcess child;
  if (StartChildProcess(Players().videoPlayer, VideoPlayerArguments(mediaPath), options, child) != 0) return run;
  run.started = true;
  std::string kept;
  std::vector<char> piece(64 * 1024);
  int counter = kCyclesAfterEnd;
  bool outputOpen = true;
  while (!run.playing) {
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
  return run;
}

void WatchPlayer(const std::string& mediaPath, HWND window, UINT failedMessage) {
  const PlayerRun run = RunEmbeddedPlayer(mediaPath);
  // The program may be ending: a window that is gone shows nothing.
  if (!run.playing && ::IsWindow(window)) ::SendMessage(window, failedMessage, 0, 0);
}

}  // namespace halvo

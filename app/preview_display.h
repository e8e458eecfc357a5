#pragma once
// What a preview shows: a picture or lines of text in the main window's pane,
// a video played by mplayer inside the pane, audio played by mplayer alone.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/win_types.h"
#include "system/system_helpers.h"

class CRichEditUI;

namespace halvo {

// The outside player, in one place: mplayer plays video and audio. Its outputs
// are the system's defaults unless `outputs` names others (tests give
// "-vo null -ao null").
struct PlayerSettings {
  std::string player = "mplayer";
  std::vector<std::string> outputs;
};
PlayerSettings& Players();

// Where a video plays: inside a child window of the main window (its id as the
// display names it) or, where the display gives none, in the player's own
// window at the pane's place on the screen. Either way the picture is scaled
// to fit width by height in its own aspect, with black bars beside it.
struct VideoPlace {
  std::uintptr_t window = 0;
  int left = 0, top = 0;  // the screen place, without a child window
  int width = 0, height = 0;
};

// The player's arguments for one file: a video scaled into its place, audio
// without any window.
std::vector<std::string> VideoPlayerArguments(const std::string& mediaPath, const VideoPlace& place);
std::vector<std::string> AudioPlayerArguments(const std::string& mediaPath);
// The largest rectangle of width:height inside `box`, centred; `box` itself
// when either is 0.
RECT FitInto(const RECT& box, int width, int height);

// Appends a line; a spacing (twips) of 0 or less leaves the default. alignment
// 3 centres, 1 is left, 2 right. An empty text changes nothing.
void AppendTextLine(CRichEditUI* pane, const std::string& text, int lineSpacingTwips, int alignment);

// Inserts the picture (centred); a picture no larger than 2 by 2 is replaced by
// `replacement`. 1 when a picture is in the pane afterwards.
int ShowPictureOrText(CRichEditUI* pane, const std::string& path, int first, int second,
                      const std::string& replacement);

struct PlayerRun {
  bool started = false;  // the player process ran
  bool playing = false;  // its output showed a "%"
};
// Starts the player with these arguments, its input and output piped; it is one
// of the players EndPlayers ends. False when it could not be started.
bool StartPlayer(const std::vector<std::string>& args, ChildProcess& child);
// Watches a started player's output until playback has begun or the player has
// ended. Once playing, the pipe is drained (what it says dropped) until the
// player exits, so the player never meets a closed pipe. Closes the pipes.
PlayerRun WatchPlayerOutput(ChildProcess& child);
// Both, for one run of the player.
PlayerRun RunPlayer(const std::vector<std::string>& args);

// The player thread's work on a started player: watches it and, when it ended
// by itself (not by EndPlayers), posts `endedMessage` (when not 0) with `tag`
// to `window` and, when it never began to play, sends `failedMessage`; only
// while that window still exists.
void WatchPlayer(ChildProcess child, HWND window, UINT failedMessage, UINT endedMessage = 0, WPARAM tag = 0);

// Ends every player that StartPlayer started and that still runs, by its
// process id (no other process is touched). Waits until they have gone.
void EndPlayers();

}  // namespace halvo

#pragma once
// What a preview shows: a picture or lines of text in the main window's pane,
// an audio file handed to the desktop's opener, a video played by mplayer.
#include <functional>
#include <string>
#include <vector>

#include "kit/win_types.h"

class CRichEditUI;

namespace halvo {

// The outside players, in one place. The video player gets the window options
// below; its outputs are the system's defaults unless `outputs` names others
// (tests give "-vo null -ao null").
struct PlayerSettings {
  std::string videoPlayer = "mplayer";
  std::string audioOpener = "xdg-open";
  std::vector<std::string> outputs;
};
PlayerSettings& Players();

// The video player's arguments for one file.
std::vector<std::string> VideoPlayerArguments(const std::string& mediaPath);

// Appends a line; a spacing (twips) of 0 or less leaves the default. alignment
// 3 centres, 1 is left, 2 right. An empty text changes nothing.
void AppendTextLine(CRichEditUI* pane, const std::string& text, int lineSpacingTwips, int alignment);

// Inserts the picture (centred); a picture no larger than 2 by 2 is replaced by
// `replacement`. 1 when a picture is in the pane afterwards.
int ShowPictureOrText(CRichEditUI* pane, const std::string& path, int first, int second,
                      const std::string& replacement);

// Hands an audio file to the desktop's opener; nothing waits for it.
void StartAudioPlayer(const std::string& mediaPath);

struct PlayerRun {
  bool started = false;  // the player process ran
  bool playing = false;  // its output showed a "%"
};
// Starts the video player with its output piped and watches the output until
// playback has begun or the player has ended. Once playing, the pipe is drained
// (and its text dropped) until the player exits, so the player never meets a
// closed pipe. The player is left running.
PlayerRun RunEmbeddedPlayer(const std::string& mediaPath);

// The player thread's work: runs the player and, when it never began to play,
// sends `failedMessage` to `window`, only while that window still exists.
void WatchPlayer(const std::string& mediaPath, HWND window, UINT failedMessage);

}  // namespace halvo

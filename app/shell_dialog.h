#pragma once
// The system's file and folder dialogs: zenity where it is installed and a
// display is there for it, else a dialog of our own drawn with the window kit.
// The setting HALVO_DIALOG_ANSWERS names a file of scripted answers, one a
// line (an empty line is a cancel), taken in turn instead of asking (tests).
#include <string>
#include <utility>
#include <vector>

#include "kit/win_types.h"

namespace halvo {

enum class ShellDialogKind { kOpenFile, kSaveFile, kPickFolder };

struct ShellDialogRequest {
  ShellDialogKind kind = ShellDialogKind::kOpenFile;
  std::string title;
  // Name and patterns ("Disk images", "*.img *.dd"), in the order offered.
  std::vector<std::pair<std::string, std::string>> filters;
  std::string initialPath;  // a folder, or a file name to suggest
  HWND owner = 0;           // the window our own dialog runs over
};

// True with the chosen path; false when cancelled or no dialog could be shown.
bool RunShellDialog(const ShellDialogRequest& request, std::string& chosen);

// Forgets how far the scripted answers were taken (tests).
void ResetShellDialogAnswers();

}  // namespace halvo

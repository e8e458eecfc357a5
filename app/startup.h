#pragma once
// The program's start and end: the crash report, the single-instance test, the
// main window's run and what is cleaned up afterwards.
#include <ctime>
#include <string>

namespace halvo {

// "<year>-<mm>-<dd>-<hh>-<mm>-<ss>-<ms>.dmp" of a local time.
std::string CrashDumpFileName(const std::tm& local, int millisecond);
// Where crash reports go: the per-user data folder of the program.
std::string CrashDumpFolder();
// Fatal signals and std::terminate write a backtrace into `folder` under
// CrashDumpFileName of the moment, then the process ends. Any thread.
void InstallCrashHandlers(const std::string& folder);

// The texts the start-up shows.
inline constexpr const char* kAlreadyRunningText = "Halvo Video Recovery is running.";
inline constexpr const char* kPictureSupportText =
    "COM component registration failed, the application can not complete initialization!";

// Whether the kit can decode the pictures the preview pane shows.
bool PictureSupportWorks();

// Another instance holds `instanceName`: asks it to show its window, else shows
// the "is running" box. Returns true when this start must end here.
bool OtherInstanceRuns(const std::string& instanceName);

// Makes and shows the main window, runs the loop until it has gone, then ends
// the players and deletes the preview video. The backend and skin are in place.
int RunMainWindow(const std::string& instanceName);

}  // namespace halvo

#pragma once
// The window-system calls the program makes, over our own windows and queues.
// A window belongs to the thread that created it; posting is allowed from any
// thread, sending from another thread waits until the owner's loop serves it.
#include <string>

#include "kit/win_types.h"

class CWindowWnd;

constexpr UINT IDOK = 1;
constexpr UINT IDCANCEL = 2;

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
void PostQuitMessage(int code);
// False on WM_QUIT, as the loops expect.
bool GetMessage(MSG* msg);
// Takes the next message without waiting; false when there is none.
bool PeekMessage(MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// The call of a window's handler on its own thread (no queue).
LRESULT DispatchDirect(const MSG& msg);
// Runs until WM_QUIT; returns its code.
int RunMessageLoop();
// Handles everything already queued (and due timers), then returns.
void PumpPendingMessages();
// Waits ms on the current clock, answering messages sent from other threads meanwhile.
void WaitServingSentMessages(unsigned ms);
// The same, and the thread's windows are painted meanwhile; input and other
// posted messages wait for the next loop (nothing runs re-entrantly).
void WaitServingSentAndPaints(unsigned ms);

bool IsWindow(HWND hwnd);
bool DestroyWindow(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
bool ShowWindow(HWND hwnd, int cmd);
bool IsZoomed(HWND hwnd);
bool IsIconic(HWND hwnd);
HWND GetParent(HWND hwnd);   // the owner
HWND GetAncestorRoot(HWND hwnd);  // the top of the owner chain
bool GetWindowRect(HWND hwnd, RECT* rc);
bool GetClientRect(HWND hwnd, RECT* rc);
bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint = true);
bool ClientToScreen(HWND hwnd, POINT* pt);
bool ScreenToClient(HWND hwnd, POINT* pt);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
bool SetForegroundWindow(HWND hwnd);
bool SetWindowText(HWND hwnd, const std::string& text);
std::string GetWindowText(HWND hwnd);
// The usable part of the display holding the window (whole display set when 0).
RECT GetWorkArea(HWND hwnd);
bool SetTimer(HWND hwnd, WPARAM id, unsigned ms);
bool KillTimer(HWND hwnd, WPARAM id);
CWindowWnd* WindowFromHandle(HWND hwnd);

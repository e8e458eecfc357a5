#pragma once
// What the open menus tell each other: 1 = every menu closes, 2 = the menus
// opened from hWnd (its descendants) close.
#include "kit/win_types.h"

struct ContextMenuParam {
  WPARAM wParam = 0;
  HWND hWnd = 0;
};

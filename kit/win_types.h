#pragma once
// The handle, message and geometry types the window code is written in.
#include <cstdint>

#include "kit/geometry.h"

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using DWORD = std::uint32_t;
// A window handle: slot in the low half, generation in the high half, so a
// destroyed window's handle never names a later window. 0 is no window.
using HWND = std::uint64_t;

using POINT = kit::Point;
using SIZE = kit::Size;
using RECT = kit::Rect;

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

inline LPARAM MakeLParam(int lo, int hi) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(hi & 0xFFFF) << 16) | static_cast<std::uint32_t>(lo & 0xFFFF));
}
inline int GetXParam(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
inline int GetYParam(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

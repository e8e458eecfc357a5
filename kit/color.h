#pragma once
// Colours are 0xAARRGGBB, not premultiplied, as layouts write them ("#FF0089BE").
#include <cstdint>
#include <string_view>

namespace kit {

using Color = uint32_t;

constexpr uint8_t AlphaOf(Color c) { return uint8_t(c >> 24); }
constexpr uint8_t RedOf(Color c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenOf(Color c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueOf(Color c) { return uint8_t(c); }
constexpr Color MakeColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (Color(a) << 24) | (Color(r) << 16) | (Color(g) << 8) | Color(b);
}

// "#AARRGGBB" or "#RRGGBB" (opaque); the '#' may be missing. False for anything
// else, leaving `out` alone.
bool ParseColor(std::string_view text, Color& out);

}  // namespace kit

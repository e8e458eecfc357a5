#pragma once
// Little-endian and big-endian loads from byte buffers that may be unaligned.
// Callers bound every offset before they load.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvo {

inline uint16_t LoadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLe32(p)) | (static_cast<uint64_t>(LoadLe32(p + 4)) << 32);
}
inline uint16_t LoadBe16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
// The load for a field of N bytes.
template <size_t N>
inline auto LoadLeBytes(const uint8_t* p) {
  static_assert(N == 1 || N == 2 || N == 4 || N == 8, "no little-endian load of that width");
  if constexpr (N == 1) return p[0];
  else if constexpr (N == 2) return LoadLe16(p);
  else if constexpr (N == 4) return LoadLe32(p);
  else return LoadLe64(p);
}

// Field F of the packed on-disk layout L, read from the bytes at p (the start
// of the structure): the offset and width come from the layout, never from a
// number written next to it.
#define HALVO_LE_FIELD(p, L, F) (::halvo::LoadLeBytes<sizeof(L::F)>((p) + offsetof(L, F)))

// True when the n bytes at p equal the text (no terminator compared).
inline bool BytesEqual(const uint8_t* p, const char* text, size_t n) {
  return std::memcmp(p, text, n) == 0;
}

}  // namespace halvo

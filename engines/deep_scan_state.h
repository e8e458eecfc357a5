#pragma once
// What the deep sweep's rebuilders have gathered, kept beside the sweep position
// in the scan's folder, so that a resumed scan (after a stop, a kill or a medium
// that went away) ends as the scan would have ended without the break.
//
// The file "scan_state" holds, little-endian: a header (mark, version, sector
// size, the sweep position it belongs to, the record counts of the sweep's three
// catalogues at that moment, whether the end of the scan was done), the carver's
// measured transport-stream ranges, the FAT rebuilder's state, the NTFS
// rebuilder's state, and an FNV-1a hash of all that. It is written beside its
// place, synced and renamed over it. Every count and value read back is bounded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace halvo {

// Appends little-endian values to a byte string.
class CStateWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) { Le(v, 4); }
  void U64(uint64_t v) { Le(v, 8); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void Bytes(const void* p, size_t n) {
    if (n) bytes_.append(static_cast<const char*>(p), n);
  }
  std::string& Buffer() { return bytes_; }

 private:
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
  }
  std::string bytes_;
};

// Reads what CStateWriter wrote. A read past the end, or a bound broken, sets the
// failed mark and gives zeros from then on; the caller looks at Ok() at the end.
class CStateReader {
 public:
  CStateReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
  uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
  uint64_t U64() { return Le(8); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  bool Bytes(void* out, size_t n) {
    if (n == 0) return !failed_;
    if (!Take(n)) {
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, p_ + at_ - n, n);
    return true;
  }
  // A count of items of at least `item_bytes` each, no more than `cap` and no
  // more than the bytes left can hold.
  uint64_t Count(size_t item_bytes, uint64_t cap) {
    const uint64_t n = U64();
    const uint64_t room = item_bytes ? (n_ - at_) / item_bytes : cap;
    if (n > cap || n > room) {
      failed_ = true;
      return 0;
    }
    return n;
  }
  // A value read that must lie in [lo, hi]; lo when it does not.
  uint64_t Within(uint64_t v, uint64_t lo, uint64_t hi) {
    if (v >= lo && v <= hi) return v;
    failed_ = true;
    return lo;
  }
  void Fail() { failed_ = true; }
  bool Ok() const { return !failed_; }

 private:
  bool Take(size_t n) {
    if (failed_ || n > n_ - at_) {
      failed_ = true;
      return false;
    }
    at_ += n;
    return true;
  }
  uint64_t Le(int n) {
    if (!Take(static_cast<size_t>(n))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p_[at_ - n + i]) << (8 * i);
    return v;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool failed_ = false;
};

// FNV-1a over bytes, continuing from `h` (start with kFnvOffsetBasis).
inline constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
inline uint64_t Fnv1a(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

// The name of the state file in a scan's folder.
inline constexpr const char* kScanStateFile = "scan_state";

}  // namespace halvo

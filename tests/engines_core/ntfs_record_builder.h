#pragma once
// Builds FILE records byte by byte for tests, as a volume would hold them:
// attributes in order, the end marker, the header's counts, and the update
// sequence protection applied (stride ends saved in the array and replaced by
// the sequence number).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace halvo::test {

inline void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
inline void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

// One run-list entry: length and (signed) offset with the fewest bytes; offset
// bytes 0 makes a hole.
inline void AppendRun(std::vector<uint8_t>& runs, uint64_t clusters, int64_t delta, bool hole = false) {
  auto bytes_for_unsigned = [](uint64_t v) {
    unsigned n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return n;
  };
  auto bytes_for_signed = [](int64_t v) {
    unsigned n = 1;
    while (n < 8) {
      int64_t lo = -(int64_t(1) << (8 * n - 1)), hi = (int64_t(1) << (8 * n - 1)) - 1;
      if (v >= lo && v <= hi) break;
      ++n;
    }
    return n;
  };
  const unsigned L = bytes_for_unsigned(clusters);
  const unsigned O = hole ? 0 : bytes_for_signed(delta);
  runs.push_back(static_cast<uint8_t>(L | (O << 4)));
  for (unsigned i = 0; i < L; ++i) runs.push_back(static_cast<uint8_t>(clusters >> (8 * i)));
  for (unsigned i = 0; i < O; ++i) runs.push_back(static_cast<uint8_t>(static_cast<uint64_t>(delta) >> (8 * i)));
}

class NtfsRecordBuilder {
 public:
  explicit NtfsRecordBuilder(uint32_t record_size = 1024, uint16_t flags = 0, uint32_t number = 64,
                             uint32_t stride = 512)
      : size_(record_size), stride_(stride), flags_(flags), number_(number) {}

  // Raw attribute bytes (header included); padded to 8.
  NtfsRecordBuilder& AddRaw(std::vector<uint8_t> attr) {
    while (attr.size() % 8) attr.push_back(0);
    attrs_.insert(attrs_.end(), attr.begin(), attr.end());
    return *this;
  }

  NtfsRecordBuilder& AddResident(uint32_t type, const std::vector<uint8_t>& value,
                                 const std::u16string& name = u"", uint16_t flags = 0) {
    const size_t name_off = 0x18;
    const size_t value_off = (name_off + name.size() * 2 + 7) / 8 * 8;
    std::vector<uint8_t> a(value_off + value.size(), 0);
    PutU32(a, 0, type);
    a[8] = 0;
    a[9] = static_cast<uint8_t>(name.size());
    PutU16(a, 0x0A, static_cast<uint16_t>(name_off));
    PutU16(a, 0x0C, flags);
    PutU32(a, 0x10, static_cast<uint32_t>(value.size()));
    PutU16(a, 0x14, static_cast<uint16_t>(value_off));
    if (!name.empty()) std::memcpy(&a[name_off], name.data(), name.size() * 2);
    if (!value.empty()) std::memcpy(&a[value_off], value.data(), value.size());
    size_t padded = (a.size() + 7) / 8 * 8;
    a.resize(padded, 0);
    PutU32(a, 4, static_cast<uint32_t>(a.size()));
    return AddRaw(a);
  }

  NtfsRecordBuilder& AddFileName(uint32_t parent, const std::u16string& name, uint8_t name_space = 1,
                                 uint64_t data_size = 0, uint64_t time = 0x01D0000000000000ull) {
    std::vector<uint8_t> v(0x42 + name.size() * 2, 0);
    PutU64(v, 0x00, parent | (uint64_t(1) << 48));
    PutU64(v, 0x08, time + 1);  // creation
    PutU64(v, 0x10, time + 2);  // modification
    PutU64(v, 0x18, time + 3);  // change
    PutU64(v, 0x20, time + 4);  // last access
    PutU64(v, 0x28, (data_size + 4095) / 4096 * 4096);
    PutU64(v, 0x30, data_size);
    v[0x40] = static_cast<uint8_t>(name.size());
    v[0x41] = name_space;
    std::memcpy(&v[0x42], name.data(), name.size() * 2);
    return AddResident(0x30, v);
  }

  NtfsRecordBuilder& AddNonResident(uint32_t type, const std::vector<uint8_t>& runs, uint64_t allocated,
                                    uint64_t data_size, uint64_t initialized, uint16_t flags = 0,
                                    uint64_t lowest_vcn = 0, const std::u16string& name = u"") {
    const size_t name_off = 0x40;
    const size_t runs_off = (name_off + name.size() * 2 + 7) / 8 * 8;
    std::vector<uint8_t> a(runs_off + runs.size() + 1, 0);  // + the terminating 0
    PutU32(a, 0, type);
    a[8] = 1;
    a[9] = static_cast<uint8_t>(name.size());
    PutU16(a, 0x0A, static_cast<uint16_t>(name_off));
    PutU16(a, 0x0C, flags);
    PutU64(a, 0x10, lowest_vcn);
    PutU16(a, 0x20, static_cast<uint16_t>(runs_off));
    PutU64(a, 0x28, allocated);
    PutU64(a, 0x30, data_size);
    PutU64(a, 0x38, initialized);
    if (!name.empty()) std::memcpy(&a[name_off], name.data(), name.size() * 2);
    std::memcpy(&a[runs_off], runs.data(), runs.size());
    a.resize((a.size() + 7) / 8 * 8, 0);
    PutU32(a, 4, static_cast<uint32_t>(a.size()));
    return AddRaw(a);
  }

  // A resident attribute list: (type, record number, lowest vcn) per entry.
  struct ListEntry {
    uint32_t type;
    uint64_t record;
    uint64_t lowest_vcn;
  };
  NtfsRecordBuilder& AddAttributeList(const std::vector<ListEntry>& entries) {
    std::vector<uint8_t> v;
    for (const ListEntry& e : entries) {
      std::vector<uint8_t> x(0x20, 0);
      PutU32(x, 0, e.type);
      PutU16(x, 4, 0x20);
      x[6] = 0;
      x[7] = 0x1A;
      PutU64(x, 8, e.lowest_vcn);
      PutU64(x, 0x10, e.record | (uint64_t(1) << 48));
      v.insert(v.end(), x.begin(), x.end());
    }
    return AddResident(0x20, v);
  }

  // Leave out the end marker (a damaged record).
  NtfsRecordBuilder& NoEndMarker() {
    end_marker_ = false;
    return *this;
  }
  NtfsRecordBuilder& SequenceNumber(uint16_t usn) {
    usn_ = usn;
    return *this;
  }

  // The record before protection (what a reader sees after the fix-ups).
  std::vector<uint8_t> Plain() const {
    std::vector<uint8_t> r(size_, 0);
    std::memcpy(r.data(), "FILE", 4);
    const uint16_t strides = static_cast<uint16_t>(size_ / stride_);
    PutU16(r, 0x04, 0x30);
    PutU16(r, 0x06, static_cast<uint16_t>(strides + 1));
    PutU16(r, 0x10, 1);
    PutU16(r, 0x12, 1);
    const size_t first = (0x30 + 2 * (strides + 1) + 7) / 8 * 8;
    PutU16(r, 0x14, static_cast<uint16_t>(first));
    PutU16(r, 0x16, flags_);
    size_t end = first + attrs_.size();
    if (end + 8 > size_) end = size_ - 8;  // caller's responsibility; keep in bounds
    std::memcpy(&r[first], attrs_.data(), end - first);
    size_t in_use = end;
    if (end_marker_) {
      PutU32(r, end, 0xFFFFFFFF);
      in_use = end + 8;
    }
    PutU32(r, 0x18, static_cast<uint32_t>(in_use));
    PutU32(r, 0x1C, size_);
    PutU32(r, 0x2C, number_);
    PutU16(r, 0x30, usn_);
    return r;
  }

  // The record as stored on disk: each stride's last word saved in the array
  // and replaced by the sequence number.
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> r = Plain();
    const uint32_t strides = size_ / stride_;
    for (uint32_t i = 0; i < strides; ++i) {
      const size_t at = static_cast<size_t>(i + 1) * stride_ - 2;
      std::memcpy(&r[0x32 + 2 * i], &r[at], 2);
      PutU16(r, at, usn_);
    }
    return r;
  }

 private:
  uint32_t size_;
  uint32_t stride_;
  uint16_t flags_;
  uint32_t number_;
  uint16_t usn_ = 0x0007;
  bool end_marker_ = true;
  std::vector<uint8_t> attrs_;
};

}  // namespace halvo::test

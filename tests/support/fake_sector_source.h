#pragma once
// A medium in memory that fails chosen byte ranges, for fault injection:
//   auto fake = std::make_unique<test::FakeSectorSource>(bytes);
//   fake->FailRange(offset, length);  // every read touching it fails (30)
//   fake->FailFrom(offset);           // the device has gone from here on
//   fake->ReportGone();               // StillPresent answers false (a removed card)
//   fake->SlowDown(&clock, per_read);  // each read moves a FakeClock on
//   fake->LogReads(log);              // (offset, length) of every read
//   reader.OpenSource(std::move(fake));
// or, for an engine that opens its own reader from a path:
//   ImageSourceOverride swap(test::ServeImage("mem.img", fake_factory));
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/sector_reader.h"
#include "platform/win_errors.h"

namespace halvo::test {

// A clock that only moves when told to: a slowed source moves it on each read,
// so that a test sees minutes of reading without waiting for them.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point Now() const { return now; }
  double Seconds() const { return std::chrono::duration<double>(now.time_since_epoch()).count(); }
};

class FakeSectorSource : public ISectorSource {
 public:
  explicit FakeSectorSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  void FailRange(uint64_t offset, uint64_t length) { failing_.emplace_back(offset, offset + length); }
  void FailFrom(uint64_t offset) { failing_.emplace_back(offset, UINT64_MAX); }
  void ReportGone(bool gone = true) { gone_ = gone; }
  // Reads made so far (failed ones included).
  uint64_t Reads() const { return reads_; }
  // Each read takes `per_read` on `clock` (which must outlive the source).
  void SlowDown(FakeClock* clock, std::chrono::nanoseconds per_read) {
    clock_ = clock;
    per_read_ = per_read;
  }
  using ReadLog = std::vector<std::pair<uint64_t, size_t>>;
  void LogReads(std::shared_ptr<ReadLog> log) { log_ = std::move(log); }

  int ReadAt(uint64_t offset, void* buffer, size_t length, size_t& got) override {
    got = 0;
    ++reads_;
    if (clock_) clock_->now += per_read_;
    if (log_) log_->emplace_back(offset, length);
    const uint64_t end = offset + length;
    for (const auto& [from, to] : failing_)
      if (offset < to && end > from) return ERROR_READ_FAULT;
    if (offset >= bytes_.size()) return 0;
    got = static_cast<size_t>(std::min<uint64_t>(length, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, got);
    return 0;
  }
  uint64_t SizeBytes() const override { return bytes_.size(); }
  bool StillPresent() const override { return !gone_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<uint64_t, uint64_t>> failing_;
  uint64_t reads_ = 0;
  bool gone_ = false;
  FakeClock* clock_ = nullptr;
  std::chrono::nanoseconds per_read_{0};
  std::shared_ptr<ReadLog> log_;
};

// An opener that answers `path` with a new source from make() and leaves
// every other path to the file system.
template <typename Make>
ImageSourceOpener ServeImage(std::string path, Make make) {
  return [path = std::move(path), make](const std::string& asked) -> std::unique_ptr<ISectorSource> {
    if (asked != path) return nullptr;
    return make();
  };
}

}  // namespace halvo::test

/*
 * Assign matches each enumeration's identities against the previous round under one lock, reusing
 * the keys that match and drawing the rest from a counter that only moves forward.
 */
#include "storage/source_keys.h"

#include <set>

namespace halvo {
namespace {

bool IsLetterCode(uint32_t k) { return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z'); }

}  // namespace

// Expects mutex_ to be held. After 64 comes 91, and once 1000 is passed each call returns 0.
uint16_t SourceKeyRegistry::NextFresh() {
  while (next_ <= kLastDiskKey && IsLetterCode(next_)) ++next_;
  if (next_ > kLastDiskKey) return 0;
  return static_cast<uint16_t>(next_++);
}

std::vector<uint16_t> SourceKeyRegistry::Assign(const std::vector<std::string>& identities,
                                                std::vector<uint16_t>& retired) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint16_t> keys(identities.size(), 0);
  std::map<std::string, uint16_t> next_round;
  std::set<uint16_t> kept;
  for (size_t i = 0; i < identities.size(); ++i) {
    auto it = current_.find(identities[i]);
    // The second of two equal identities draws a fresh key, so no two entries share a nonzero one.
    if (it != current_.end() && next_round.count(identities[i]) == 0) {
      keys[i] = it->second;
    } else {
      keys[i] = NextFresh();
    }
    if (keys[i] != 0) {
      next_round.emplace(identities[i], keys[i]);
      kept.insert(keys[i]);
    }
  }
  // Needs current_ to hold the previous round still, so it comes before the replacement.
  retired.clear();
  for (const auto& [identity, key] : current_) {
    if (kept.count(key) == 0) retired.push_back(key);
  }
  current_ = std::move(next_round);
  return keys;
}

SourceKeyRegistry& SourceKeyRegistry::ForProcess() {
  static SourceKeyRegistry registry;
  return registry;
}

}  // namespace halvo

#pragma once
// Source keys of disk entries, unique for the whole run.
//
// A found file finds its engine again through its source key, so a key must
// never pass from one medium to another: an entry keeps its key only while it
// is seen again, unchanged, in the very next enumeration; a key whose entry
// went away is never given out again. Keys stay below the image keys (1001 on)
// and never take the code of a letter, so they cannot pass for drive letters.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace halvo {

constexpr uint16_t kFirstDiskKey = 1;
constexpr uint16_t kLastDiskKey = 1000;

class SourceKeyRegistry {
 public:
  // Keys for one enumeration, in the order of `identities` (what tells one entry
  // from another: the medium, the range, the file system). 0 for an entry that
  // gets no key because every key has been used. `retired` receives the keys of
  // the last enumeration that were not given again.
  std::vector<uint16_t> Assign(const std::vector<std::string>& identities,
                               std::vector<uint16_t>& retired);

  // The registry the disk enumeration uses unless told otherwise.
  static SourceKeyRegistry& ForProcess();

 private:
  uint16_t NextFresh();

  std::mutex mutex_;
  std::map<std::string, uint16_t> current_;  // identity -> key, of the last enumeration
  uint32_t next_ = kFirstDiskKey;
};

}  // namespace halvo

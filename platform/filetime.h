#pragma once
// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00:00 UTC, kept as u64.
#include <cstdint>

namespace halvo {

struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 1970-01-01 as FILETIME

uint64_t UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds = 0);
// False for values that no calendar time stands for (at or above 2^63, as the system refuses).
bool FileTimeToCalendar(uint64_t filetime, CalendarTime& out);
// False for fields out of range.
bool CalendarToFileTime(const CalendarTime& in, uint64_t& out);
// The local wall-clock time now.
CalendarTime LocalTimeNow();

}  // namespace halvo

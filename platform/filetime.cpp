/*
 * Converts between Unix time, FILETIME ticks and calendar fields. The two calendar conversions go
 * through whole days, shifted by kDays1601To1970 so that the 1970-based date helpers can be used,
 * plus the seconds within the day. They apply no time zone, whereas LocalTimeNow reads the clock
 * and gives local time.
 */
#include "platform/filetime.h"

#include <sys/time.h>

#include <ctime>

namespace halvo {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so negative days are shifted first: z = -1 gives era -1, not
  // 0.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days, so the last day of an era, 146096, gives 145999 / 365 =
  // 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr uint64_t kTicksPerSecond = 10000000ULL;
// Times 86400 seconds and kTicksPerSecond this equals kFileTimeUnixEpoch; the two constants must
// agree.
constexpr int64_t kDays1601To1970 = 134774;

}  // namespace

uint64_t UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds) {
  const int64_t min_seconds = -static_cast<int64_t>(kFileTimeUnixEpoch / kTicksPerSecond);
  // Times before 1601 have no FILETIME and become 0. Unix second 0 gives kFileTimeUnixEpoch.
  if (seconds < min_seconds) return 0;
  return static_cast<uint64_t>(seconds - min_seconds) * kTicksPerSecond + nanoseconds / 100;
}

bool FileTimeToCalendar(uint64_t filetime, CalendarTime& out) {
  if (filetime >= 0x8000000000000000ULL) return false;
  const uint64_t total_seconds = filetime / kTicksPerSecond;
  const int64_t days = static_cast<int64_t>(total_seconds / 86400) - kDays1601To1970;
  const uint64_t rem = total_seconds % 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  out.year = static_cast<int>(y);
  out.month = static_cast<int>(m);
  out.day = static_cast<int>(d);
  out.hour = static_cast<int>(rem / 3600);
  out.minute = static_cast<int>(rem % 3600 / 60);
  out.second = static_cast<int>(rem % 60);
  out.millisecond = static_cast<int>(filetime % kTicksPerSecond / 10000);
  return true;
}

bool CalendarToFileTime(const CalendarTime& in, uint64_t& out) {
  // The month must be checked before it indexes kDaysIn. The year limit keeps results below 2^63,
  // where FileTimeToCalendar stops.
  if (in.year < 1601 || in.year > 30827 || in.month < 1 || in.month > 12 || in.day < 1 ||
      in.day > 31 || in.hour < 0 || in.hour > 23 || in.minute < 0 || in.minute > 59 ||
      in.second < 0 || in.second > 59 || in.millisecond < 0 || in.millisecond > 999)
    return false;
  static const int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (in.year % 4 == 0 && in.year % 100 != 0) || in.year % 400 == 0;
  const int max_day = kDaysIn[in.month - 1] + (in.month == 2 && leap ? 1 : 0);
  if (in.day > max_day) return false;
  const int64_t days = DaysFromCivil(in.year, static_cast<unsigned>(in.month),
                                     static_cast<unsigned>(in.day)) + kDays1601To1970;
  const uint64_t seconds = static_cast<uint64_t>(days) * 86400 +
                           static_cast<uint64_t>(in.hour * 3600 + in.minute * 60 + in.second);
  out = seconds * kTicksPerSecond + static_cast<uint64_t>(in.millisecond) * 10000;
  return true;
}

CalendarTime LocalTimeNow() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  std::tm tm{};
  time_t t = tv.tv_sec;
  ::localtime_r(&t, &tm);
  CalendarTime c;
  // std::tm counts years from 1900 and months from 0.
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return c;
}

}  // namespace halvo

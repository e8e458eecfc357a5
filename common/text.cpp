/*
 * Converts between UTF-8 and UTF-16, moves text in and out of fixed fields, and formats sizes,
 * durations and times for display. The string conversions walk the input one code point at a time
 * and put U+FFFD where it is malformed, so they always give a result. The buffer versions call
 * them and then check the capacity before writing. The functions share no changing state.
 */
#include "common/text.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/filetime.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; advances i. Invalid input gives U+FFFD.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The caller must ensure i < s.size(). Each path advances i by at least one, so a loop over the
  // text ends.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return kReplacement;
  }
  // A cut-off sequence skips its first byte alone, and the rest is decoded afresh: E2 82 at the
  // end of the text gives two U+FFFD.
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    // The byte that breaks the sequence is not consumed: E2 41 gives U+FFFD and then "A".
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin, indexed by length, rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte
  // form must reach. Surrogate values are refused because they are not characters by themselves.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<size_t>(len);
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t Utf16Length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  // UTF-16 never needs more units than the UTF-8 had bytes, so this avoids regrowth.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = DecodeUtf8(text, i);
    // Beyond 16 bits a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving D83D and
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form.
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

int AnsiToWide(const char* text, char16_t* out, int capacity) {
  if (!text || !out || capacity <= 0) return ERROR_INVALID_PARAMETER;
  std::u16string w = AnsiToWide(std::string_view(text));
  // One more unit is needed for the NUL. When the text does not fit, out is left untouched.
  if (w.size() + 1 > static_cast<size_t>(capacity)) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, w.data(), w.size() * sizeof(char16_t));
  out[w.size()] = 0;
  return 0;
}

int WideToAnsi(const char16_t* text, char* out, int capacity) {
  if (!text || !out || capacity <= 0) return ERROR_INVALID_PARAMETER;
  std::string a = WideToAnsi(std::u16string_view(text, Utf16Length(text)));
  if (a.size() + 1 > static_cast<size_t>(capacity)) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, a.data(), a.size());
  out[a.size()] = 0;
  return 0;
}

void CopyToField(char* field, size_t field_size, std::string_view text) {
  if (!field || field_size == 0) return;
  size_t n = text.size();
  // text[n] is the first byte dropped; if it is a continuation byte, its character began before
  // the cut. The bytes 61 62 E2 82 AC in a 4-byte field start at n = 3, step back to 2 and leave
  // "ab".
  if (n > field_size - 1) {
    n = field_size - 1;
    // Step back over continuation bytes so that no character is cut in half.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

std::string FieldToString(const char* field, size_t field_size) {
  if (!field) return {};
  // A field filled to the brim has no NUL and is taken whole.
  const void* nul = std::memchr(field, 0, field_size);
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : field_size;
  return std::string(field, n);
}

bool GetFileExt(std::string_view name, std::string& out) {
  size_t dot = name.rfind('.');
  // out keeps its old value without a dot. A name ending in a dot succeeds with an empty text.
  if (dot == std::string_view::npos) return false;
  out.assign(name.substr(dot + 1));
  return true;
}

int GetFileExtA(const char* name, char* out, size_t out_size) {
  if (!name || !out) return ERROR_INVALID_PARAMETER;
  const char* dot = std::strrchr(name, '.');
  if (!dot) return ERROR_INVALID_PARAMETER;
  size_t n = std::strlen(dot + 1);
  // The copy includes the NUL, hence n + 1 here and below.
  if (n + 1 > out_size) return ERROR_INVALID_PARAMETER;
  std::memcpy(out, dot + 1, n + 1);
  return 0;
}

int CountPathSeparators(std::string_view path, int& count) {
  count = 0;
  if (path.empty()) return 0;
  // Written as i + 1 < size so that nothing is subtracted from an unsigned size. "C:/a/b/" counts
  // 2.
  for (size_t i = 0; i + 1 < path.size(); ++i)
    if (path[i] == '\\' || path[i] == '/') ++count;
  return 0;
}

namespace {
void AppendInt(std::string& out, long long v) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
  // room.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
void AppendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}
}  // namespace

// Without printf: a list may format a hundred thousand sizes and times at once.
std::string FormatSize(int64_t bytes) {
  static const char* const kUnits[] = {" KB", " MB", " GB", " TB"};
  // Negative values fall through to -1 and are printed as plain bytes.
  const int unit = bytes >= (int64_t{1} << 40) ? 3 : bytes >= (int64_t{1} << 30) ? 2 : bytes >= (int64_t{1} << 20) ? 1
                   : bytes >= 1024                ? 0
                                                  : -1;
  std::string out;
  if (unit < 0) {
    AppendInt(out, bytes);
    out += " Bytes";
    return out;
  }
  const int shift = 10 * (unit + 1);
  // This bound also keeps bytes * 100 below within 64 bits.
  if (bytes >= (int64_t{1} << 53)) {
    // Past a double's exact integers: as printf rounds the double.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f%s", static_cast<double>(bytes) / static_cast<double>(int64_t{1} << shift),
                  kUnits[unit]);
    return buf;
  }
  // bytes / 2^shift in hundredths, rounded as printf rounds the exact value:
  // to nearest, a tie to even.
  const uint64_t scaled = static_cast<uint64_t>(bytes) * 100;
  // 1536 bytes: 153600 >> 10 is 150 with no rest, so "1.50 KB".
  uint64_t q = scaled >> shift;
  const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
  // 1152 bytes are 112.5 hundredths and stay at the even 112; 1408 are 137.5 and go up to 138. The
  // unit is already chosen, so 1048575 bytes round up to "1024.00 KB".
  if (rest > half || (rest == half && (q & 1))) ++q;
  AppendInt(out, static_cast<long long>(q / 100));
  out.push_back('.');
  AppendTwoDigits(out, static_cast<int>(q % 100));
  out += kUnits[unit];
  return out;
}

std::string FormatDuration(int64_t seconds) {
  char buf[96];
  // From an hour up the seconds are dropped: 3725 gives "1 Hour 2 Min".
  if (seconds >= 3600) {
    const long long h = seconds / 3600;
    const long long m = (seconds - h * 3600) / 60;
    std::snprintf(buf, sizeof buf, "%lld Hour %lld Min", h, m);
  } else if (seconds < 60) {
    std::snprintf(buf, sizeof buf, "%lld Sec", static_cast<long long>(seconds));
  } else {
    std::snprintf(buf, sizeof buf, "%lld Min %lld Sec", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return buf;
}

std::string FormatFileTime(uint64_t filetime) {
  CalendarTime t;
  // Starting over from a default value keeps the text independent of what a failed conversion left
  // in t.
  if (!FileTimeToCalendar(filetime, t)) t = CalendarTime{};
  std::string out;
  out.reserve(20);
  AppendInt(out, t.year);
  out.push_back('-');
  // Month and day are not padded, the time is: 2024-3-7 09:05:02.
  AppendInt(out, t.month);
  out.push_back('-');
  AppendInt(out, t.day);
  out.push_back(' ');
  AppendTwoDigits(out, t.hour);
  out.push_back(':');
  AppendTwoDigits(out, t.minute);
  out.push_back(':');
  AppendTwoDigits(out, t.second);
  return out;
}

int IsRegexSpecial(char32_t c) {
  switch (c) {
    case '.': case '^': case '$': case '+': case '?': case '{': case '}': case '[': case ']':
      return 1;
    default:
      return 0;
  }
}

std::string WildcardToRegex(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() * 2);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      if (i == 0 || pattern[i - 1] != '\\') out.push_back('.');
    } else if (IsRegexSpecial(static_cast<unsigned char>(c))) {
      // A backslash makes the character literal: "a.b" becomes "a\.b". Bytes of multi-byte
      // characters match no special one and pass unchanged.
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they survive intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace halvo

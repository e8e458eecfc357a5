/*
 * Checks the text helpers: sizes, durations and file times turned into text, wildcards into
 * regular expressions, path parsing, and UTF-8 to UTF-16 conversion. Most tests run a table of
 * inputs with expected outputs and print the input on failure. The size formatter is also compared
 * with printf over a large generated set, since it has its own rounding. The buffer versions are
 * tested at the exact size where the terminator still fits and one character beyond it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/win_errors.h"

namespace halvo {
namespace {

TEST(Text, FormatSize) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},
      {1023, "1023 Bytes"},
      {-5, "-5 Bytes"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1073741823, "1024.00 MB"},
      {int64_t{1} << 30, "1.00 GB"},
      {int64_t{1} << 40, "1.00 TB"},
      {int64_t{5} << 50, "5120.00 TB"},  // beyond 32 bits stays exact
  };
  // The unit is chosen from the byte count before rounding, so one byte under 1 GB reads 1024.00
  // MB rather than 1.00 GB. TB is the largest unit, so 5 x 2^50 bytes stay at 5120.00 TB.
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

// Sizes are formatted without printf; they must read as printf's "%.2f" of
// the size in its unit would, ties and carries into the next digit included.
TEST(Text, FormatSizeReadsAsPrintfWould) {
  auto printfSize = [](int64_t bytes) {
    char buf[64];
    const double v = static_cast<double>(bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    int u = bytes >= (int64_t{1} << 40) ? 3 : bytes >= (int64_t{1} << 30) ? 2 : bytes >= (int64_t{1} << 20) ? 1 : 0;
    std::snprintf(buf, sizeof buf, "%.2f %s", v / static_cast<double>(int64_t{1} << (10 * (u + 1))), units[u]);
    return std::string(buf);
  };
  std::vector<int64_t> sizes;
  // Going byte by byte hits exact ties, such as 1152 bytes = 1.125 KB, where the last digit
  // depends on the rounding rule.
  for (int64_t b = 1024; b < 300000; ++b) sizes.push_back(b);
  for (int shift : {20, 30, 40})
    for (int64_t k = 0; k < 20000; ++k) {
      const int64_t base = int64_t{1} << shift;
      // At the MB scale 5243 bytes is about half a hundredth (1,048,576 / 200 = 5242.88), so k
      // walks from one rounding edge to the next. The two lines below do this at each scale with
      // base / 200, on the edge and one byte under it.
      sizes.push_back(base + k * 5243);
      sizes.push_back(base * (k % 1000 + 1) + (base / 200) * (k % 200));  // near each hundredth's edge
      sizes.push_back(base * (k % 1000 + 1) + (base / 200) * (k % 200) - 1);
    }
  // Above 2^53 a double cannot hold each integer, and the reference rounds in the cast: INT64_MAX
  // becomes 2^63, which reads 8388608.00 TB.
  for (int64_t b : {int64_t{1} << 53, (int64_t{1} << 53) - 1, (int64_t{1} << 62) + 12345, INT64_MAX}) sizes.push_back(b);
  // All mismatches are counted, but only the first nine are printed, so a broken formatter does
  // not flood the log.
  int wrong = 0;
  for (int64_t b : sizes)
    if (FormatSize(b) != printfSize(b) && ++wrong < 10) ADD_FAILURE() << b << ": " << FormatSize(b) << " vs " << printfSize(b);
  EXPECT_EQ(wrong, 0);
}

TEST(Text, FormatDuration) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {59, "59 Sec"},          {-3, "-3 Sec"},          {60, "1 Min 0 Sec"},
      {125, "2 Min 5 Sec"},    {3600, "1 Hour 0 Min"},  {3725, "1 Hour 2 Min"},
      {10000000000LL, "2777777 Hour 46 Min"},  // needs 64-bit formatting
  };
  // From one hour on the seconds are dropped: 3725 is 1 hour, 2 minutes and 5 seconds, shown
  // without the 5. Negative values fall into the plain seconds case.
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(Text, FormatFileTime) {
  EXPECT_EQ(FormatFileTime(0), "1601-1-1 00:00:00");
  // File times count 100 ns ticks from 1601. This one carries 0.789 s beyond second 56, which is
  // cut off, not rounded up. A value with the top bit set is no valid time and gives all zeros.
  EXPECT_EQ(FormatFileTime(125963012967890000ULL), "2000-2-29 12:34:56");
  EXPECT_EQ(FormatFileTime(0xFFFFFFFFFFFFFFFFULL), "0-0-0 00:00:00");
}

TEST(Text, WildcardToRegex) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"*.jpg|*.png|", ".\\.jpg|.\\.png|"},
      {"a\\*b", "a\\b"},
      {"x+y", "x\\+y"},
      {"^$?{}[]", "\\^\\$\\?\\{\\}\\[\\]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardToRegex(c.in), c.out) << c.in;
  EXPECT_EQ(IsRegexSpecial('.'), 1);
  EXPECT_EQ(IsRegexSpecial('*'), 0);
  EXPECT_EQ(IsRegexSpecial('|'), 0);
}

TEST(Text, CountPathSeparators) {
  const struct {
    const char* path;
    int count;
  } cases[] = {
      {"D:\\out\\photo\\", 2}, {"D:/out/a.jpg", 2}, {"", 0}, {"/", 0}, {"/a/b/", 2},
  };
  // A separator that ends the path is not counted: /a/b/ has three slashes and gives 2, and a lone
  // / gives 0. Both slash kinds count.
  for (const auto& c : cases) {
    int n = -1;
    EXPECT_EQ(CountPathSeparators(c.path, n), 0);
    EXPECT_EQ(n, c.count) << c.path;
  }
}

TEST(Text, GetFileExtA) {
  char out[16];
  std::memset(out, 'Q', sizeof out);
  EXPECT_EQ(GetFileExtA("photo.tar.gz", out, sizeof out), 0);
  EXPECT_STREQ(out, "gz");
  EXPECT_EQ(GetFileExtA("IMG.JPG", out, sizeof out), 0);
  EXPECT_STREQ(out, "JPG");
  EXPECT_EQ(GetFileExtA("trailing.", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  std::memset(out, 'Q', sizeof out);
  EXPECT_EQ(GetFileExtA("nodot", out, sizeof out), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(out[0], 'Q');  // nothing written
  EXPECT_EQ(GetFileExtA(nullptr, out, sizeof out), ERROR_INVALID_PARAMETER);
  // The extension does not fit in 4 bytes and is refused, with the same code as a missing dot,
  // instead of being cut short.
  EXPECT_EQ(GetFileExtA("a.toolongextension", out, 4), ERROR_INVALID_PARAMETER);
}

TEST(Text, Utf8Utf16RoundTrip) {
  const std::string s = "Fotos/Ürlaub €😀.jpg";
  const std::u16string w = AnsiToWide(s);
  EXPECT_EQ(w.size(), 20u);  // the emoji takes a surrogate pair
  EXPECT_EQ(WideToAnsi(w), s);
  // A lone surrogate from a damaged disk name becomes U+FFFD, not a crash.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // The literal is split because a hex escape takes as many hex digits as follow, and would
  // swallow the b.
  EXPECT_EQ(WideToAnsi(std::u16string_view(lone, 3)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(AnsiToWide("\xFF\x41"), u"\uFFFDA");
}

TEST(Text, BufferConversionsReportTooSmall) {
  char16_t w[4];
  EXPECT_EQ(AnsiToWide("abc", w, 4), 0);
  EXPECT_EQ(w[3], 0);
  // Sizes count elements including the terminator: three letters fill w, a fourth leaves no room.
  // In UTF-8 the accented e takes two bytes, so two characters already fill a.
  EXPECT_EQ(AnsiToWide("abcd", w, 4), ERROR_INSUFFICIENT_BUFFER);
  char a[4];
  EXPECT_EQ(WideToAnsi(u"\u00e9a", a, 4), 0);
  EXPECT_STREQ(a, "\xC3\xA9" "a");
  EXPECT_EQ(WideToAnsi(u"\u00e9ab", a, 4), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Text, CopyToFieldCutsOnCharacterBoundary) {
  char field[6];
  CopyToField(field, sizeof field, "ab\xE2\x82\xAC" "cd");  // "ab€cd": € is 3 bytes
  EXPECT_STREQ(field, "ab\xE2\x82\xAC");
  CopyToField(field, sizeof field, "abcd\xE2\x82\xAC");  // € would be cut: dropped whole
  EXPECT_STREQ(field, "abcd");
  const char raw[4] = {'w', 'x', 'y', 'z'};  // no NUL inside the field
  // Reading stops at the field's size, so a completely filled field needs no terminator.
  EXPECT_EQ(FieldToString(raw, sizeof raw), "wxyz");
}

}  // namespace
}  // namespace halvo

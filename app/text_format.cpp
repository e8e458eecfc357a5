/*
 * Fills one placeholder in a single pass; the inserted value is not scanned again.
 */
#include "app/text_format.h"

namespace halvo {

std::string FormatArg(const std::string& format, const std::string& value) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char next = format[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (!used && (next == 'c' || next == 'd' || next == 'i' || next == 'u' || next == 's')) {
      out += value;
      used = true;
      ++i;
    } else {
      // Only the % is copied; the next pass handles its letter, so "%d of %d" with 5 gives "5 of
      // %d".
      out += c;
    }
  }
  return out;
}

}  // namespace halvo

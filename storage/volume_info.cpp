/*
 * Moves text between UTF-8 strings and the fixed UTF-16 fields of a volume record, bounded both
 * ways by the field's unit count.
 */
#include "storage/volume_info.h"

#include "common/text.h"

namespace halvo {

void CopyToWideField(char16_t* field, size_t units, std::string_view text) {
  if (!field || units == 0) return;
  std::memset(field, 0, units * sizeof(char16_t));
  const std::u16string wide = AnsiToWide(text);
  // One unit stays back for the NUL that the memset left: 32 units take at most 31.
  size_t n = wide.size() < units - 1 ? wide.size() : units - 1;
  // A lead surrogate whose partner did not fit goes too.
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  std::memcpy(field, wide.data(), n * sizeof(char16_t));
}

std::string WideFieldToString(const char16_t* field, size_t units) {
  if (!field) return {};
  size_t n = 0;
  while (n < units && field[n] != 0) ++n;
  return WideToAnsi(std::u16string_view(field, n));
}

}  // namespace halvo

#pragma once
// Texts from the language files that carry one placeholder for a value.
#include <string>

namespace halvo {

// The first %c, %d, %i, %u or %s of `format` becomes `value` and "%%" becomes
// "%"; any other "%" stands as written. A translated text is never handed to
// printf, so a stray or extra placeholder in it cannot read beyond the value.
std::string FormatArg(const std::string& format, const std::string& value);

}  // namespace halvo

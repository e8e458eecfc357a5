#pragma once
// Text helpers shared by the engines, the catalogue and the interface.
// 8-bit text is UTF-8 (the system code page here); UTF-16 is char16_t.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvo {

// Into a caller's buffer of `capacity` units, terminating NUL included.
// 0, ERROR_INVALID_PARAMETER for a null argument, ERROR_INSUFFICIENT_BUFFER when it does not fit.
// Invalid sequences become U+FFFD (the conversion has no error flags).
int AnsiToWide(const char* text, char16_t* out, int capacity);
int WideToAnsi(const char16_t* text, char* out, int capacity);
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// Copies text into a fixed NUL-terminated field, cutting it on a character
// boundary when it does not fit. The field is always terminated.
void CopyToField(char* field, size_t field_size, std::string_view text);
// The text of a NUL-terminated field, never reading past its size.
std::string FieldToString(const char* field, size_t field_size);

// The text after the last "." of name (copied unchanged, NUL included) into a
// buffer of out_size bytes. 87 for a null argument, a name without a dot, or a
// buffer too small.
int GetFileExtA(const char* name, char* out, size_t out_size);
// The same as a string; false when the name has no dot.
bool GetFileExt(std::string_view name, std::string& out);

// Counts "\" and "/" except in the last character. Always returns 0.
int CountPathSeparators(std::string_view path, int& count);

std::string FormatSize(int64_t bytes);
std::string FormatDuration(int64_t seconds);
std::string FormatFileTime(uint64_t filetime);

int IsRegexSpecial(char32_t c);
std::string WildcardToRegex(std::string_view pattern);

// ASCII lower case; other bytes unchanged.
std::string ToLowerAscii(std::string_view s);

}  // namespace halvo

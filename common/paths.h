#pragma once
// Small path helpers used by the interface and the texts. Paths are UTF-8;
// "\" is accepted as a separator on input, "/" is written.
#include <string>
#include <string_view>

namespace halvo {

// The executable's folder with "/" separators and a trailing "/", worked out
// once; callers append a file name directly.
std::string GetProgramDir();
// Up to and including the last separator ("\" turned into "/"); the whole text
// when there is none.
std::string GetPathDir(std::string_view path);
// The text after the last separator ("\" turned into "/"); the whole text when
// there is none.
std::string GetPathFileName(std::string_view path);
// The text after the last "." (which may lie in a folder name); empty without one.
std::string GetPathExtension(std::string_view path);

}  // namespace halvo

#include "engines/core/found_file.h"

#include <strings.h>

namespace halvo {

bool CompareFoundFiles(const FoundFileRecord& a, const FoundFileRecord& b) {
  const bool a_folder = a.IsFolder != 0;
  const bool b_folder = b.IsFolder != 0;
  if (a_folder != b_folder) return !a_folder;
  // Names come from disk: compare within the field even if the NUL is missing.
  return ::strncasecmp(a.Name, b.Name, kFoundNameSize) < 0;
}

}  // namespace halvo

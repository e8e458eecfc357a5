/*
 * Sorts file names into media kinds by looking for the lower-cased extension as a substring of a
 * list's text.
 */
#include "engines/core/media_lists.h"

#include <string>

#include "common/text.h"

namespace halvo {

bool NameInExtensionList(std::string_view list, const char* name, size_t size) {
  if (!name) return false;
  std::string ext;
  if (!GetFileExt(FieldToString(name, size), ext) || ext.empty()) return false;
  return list.find(ToLowerAscii(ext)) != std::string_view::npos;
}

PreviewTarget ChoosePreviewTarget(const char* name, size_t size) {
  // Media is tried first: "ra" also occurs in the picture list, inside "raf".
  if (IsAudioOrVideoName(name, size)) return PreviewTarget::MediaFile;
  if (IsPictureName(name, size)) return PreviewTarget::PictureFile;
  return PreviewTarget::Buffer;
}

}  // namespace halvo

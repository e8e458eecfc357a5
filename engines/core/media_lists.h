#pragma once
// The audio, video and picture extension lists: one set of texts for every use
// (previews, catalogue listings, recovery categories). An extension belongs to a
// list when its lower-cased text occurs anywhere in the list's text.
#include <cstddef>
#include <string_view>

#include "engines/core/found_file.h"

namespace halvo {

inline constexpr std::string_view kAudioExtensionList =
    "*.mp3|*.wav|*.ape|*.aiff|*.rps|*.mid|*.midi|*.m4a|*.m4p|*.au|*.ogg|*.wma|*.rm|*.ra|*.acd|"
    "*.amr|*.at3|*.caf|*.dss|*.m4r|*.nra|*.snd|";
inline constexpr std::string_view kVideoExtensionList =
    "*.rmvb|*.rm|*.mpeg|*.mov|*.avi|*.wmv|*.asf|*.mp4|*.flv|*.fla|*.swf|*.m4v|*.3gp|*.dv|*.3g2|"
    "*.m4b|*.mkv|*.mts|*.divx|*.ogm|*.moi|*.vob|*.ajp|*.f4v|*.mqv|*.svi|*.vid|*.tod|*.hdmov|"
    "*.mod|*.mxf|*.lrv|*.m2t|";
inline constexpr std::string_view kPictureExtensionList =
    "*.bmp|*.gif|*.jpg|*.jpeg|*.png|*.psd|*.tif|*.tiff|*.pcx|*.scr|*.ico|*.nef|*.nrw|*.crw|"
    "*.cr2|*.sr2|*.arw|*.srf|*.divu|*.pgm|*.k25|*.kdc|*.dcr|*.raf|*.iff|*.pbm|*.mef|*.jp2|"
    "*.mos|*.x3f|*.orf|*.erf|*.indd|*.pef|*.psp|*.mrw|*.dng|*.raw|*.pct|*.tga|*.thm|";

// True when the name (a NUL-terminated field of `size` bytes) has a non-empty
// extension whose lower-cased text occurs in the list. An empty extension would
// match every list, so it matches none.
bool NameInExtensionList(std::string_view list, const char* name, size_t size = kFoundNameSize);

inline bool IsPictureName(const char* name, size_t size = kFoundNameSize) {
  return NameInExtensionList(kPictureExtensionList, name, size);
}
inline bool IsAudioOrVideoName(const char* name, size_t size = kFoundNameSize) {
  return NameInExtensionList(kAudioExtensionList, name, size) ||
         NameInExtensionList(kVideoExtensionList, name, size);
}

// Where a preview of a found file goes: audio and video into "tmp.avi", pictures
// into "tmp.jpg" (both in the store folder), anything else into the caller's buffer.
enum class PreviewTarget { Buffer, MediaFile, PictureFile };
PreviewTarget ChoosePreviewTarget(const char* name, size_t size = kFoundNameSize);

inline constexpr const char* kPreviewMediaFile = "tmp.avi";
inline constexpr const char* kPreviewPictureFile = "tmp.jpg";

}  // namespace halvo

/*
 * Turns the font names used in layouts into Pango font descriptions. FontDescriptionFor looks for
 * a finished description in a cache guarded by a mutex; on a miss it asks FontFamilyFor for the
 * family and builds one. Both lower the name first, so spelling differences in ASCII case share
 * one table row and one cache entry.
 */
#include "kit/font.h"

#include <pango/pango.h>

#include <map>
#include <mutex>
#include <tuple>

namespace kit {

namespace {

// Changes ASCII letters only, so the bytes of UTF-8 names pass through intact and still match the
// table.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

}  // namespace

std::string FontFamilyFor(std::string_view name) {
  // The layouts name the faces of another system; DejaVu (fonts-dejavu-core) is
  // what every install of ours has.
  static const std::map<std::string, std::string> kFamilies = {
      {"tahoma", "DejaVu Sans"},          {"arial", "DejaVu Sans"},
      {"verdana", "DejaVu Sans"},         {"segoe ui", "DejaVu Sans"},
      {"microsoft sans serif", "DejaVu Sans"}, {"ms shell dlg", "DejaVu Sans"},
      {"ms shell dlg 2", "DejaVu Sans"},  {"microsoft yahei", "DejaVu Sans"},
      {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", "DejaVu Sans"},  // Microsoft YaHei
      {"simsun", "DejaVu Sans"},          {"\xE5\xAE\x8B\xE4\xBD\x93", "DejaVu Sans"},  // SimSun
      {"courier new", "DejaVu Sans Mono"}, {"consolas", "DejaVu Sans Mono"},
      {"times new roman", "DejaVu Serif"}, {"georgia", "DejaVu Serif"},
  };
  auto it = kFamilies.find(Lower(name));
  if (it != kFamilies.end()) return it->second;
  // An unlisted name stays first in a comma-separated list, which Pango tries in order: "Foo"
  // gives "Foo,DejaVu Sans".
  return name.empty() ? "DejaVu Sans" : std::string(name) + ",DejaVu Sans";
}

const PangoFontDescription* FontDescriptionFor(const FontSpec& font) {
  static std::mutex mutex;
  static std::map<std::tuple<std::string, int, bool, bool>, PangoFontDescription*> cache;
  std::lock_guard lock(mutex);
  int size = font.size > 0 ? font.size : 12;
  // Underline is left out because the description does not carry it; specs differing only there
  // share an entry.
  auto key = std::make_tuple(Lower(font.name), size, font.bold, font.italic);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, FontFamilyFor(font.name).c_str());
  // Absolute size is in device units times PANGO_SCALE, not points, so 12 means 12 pixels at any
  // resolution.
  pango_font_description_set_absolute_size(d, double(size) * PANGO_SCALE);
  pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  cache.emplace(key, d);  // kept for the run
  return d;
}

}  // namespace kit

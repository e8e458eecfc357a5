#pragma once
// Fonts as the layouts name them (<Font name="Tahoma" size="12" bold="true"/>),
// mapped to installed fontconfig families in FontFamilyFor only.
#include <string>
#include <string_view>

typedef struct _PangoFontDescription PangoFontDescription;

namespace kit {

struct FontSpec {
  std::string name = "Tahoma";
  int size = 12;  // pixel height of the em, as the layouts mean it
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};

// The installed family that stands in for a font name ("Tahoma" -> "DejaVu Sans").
std::string FontFamilyFor(std::string_view name);

// A cached Pango description for the spec; owned by the kit, valid for the run.
const PangoFontDescription* FontDescriptionFor(const FontSpec& font);

}  // namespace kit

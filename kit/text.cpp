#include "kit/text.h"

#include <cairo.h>

#include <string>

#include "kit/canvas.h"
#include "kit/text_layout.h"

namespace kit {

namespace detail {

namespace {

// Recursive: a markup font callback may itself measure text.
std::recursive_mutex g_text_mutex;

PangoContext* SharedContext() {
  static PangoContext* ctx = [] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    g_object_unref(map);
    cairo_font_options_t* opt = cairo_font_options_create();
    cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(c, opt);
    cairo_font_options_destroy(opt);
    pango_cairo_context_set_resolution(c, 96);
    // Whole-pixel glyph positions keep measured and drawn widths equal.
    pango_context_set_round_glyph_positions(c, TRUE);
    return c;
  }();
  return ctx;
}

}  // namespace

std::unique_lock<std::recursive_mutex> LockText() { return std::unique_lock(g_text_mutex); }

PangoLayout* TextLayout(std::string_view text, const FontSpec& font) {
  static PangoLayout* layout = pango_layout_new(SharedContext());
  pango_layout_set_font_description(layout, FontDescriptionFor(font));
  // Names read from damaged disks may not be UTF-8: bad bytes are shown as U+FFFD.
  const char* end = nullptr;
  if (g_utf8_validate(text.data(), gssize(text.size()), &end) && end == text.data() + text.size()) {
    pango_layout_set_text(layout, text.data(), int(text.size()));
  } else {
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
  }
  pango_layout_set_width(layout, -1);
  pango_layout_set_height(layout, -1);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  } else {
    pango_layout_set_attributes(layout, nullptr);
  }
  return layout;
}

void LayoutSize(PangoLayout* layout, int& width, int& height) {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  width = logical.width;
  height = logical.height;
}

void ShowLayout(cairo_t* cr, PangoLayout* layout, double x, double y) {
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
}

}  // namespace detail

namespace {

std::string SingleLine(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    s.push_back(c == '\r' || c == '\n' ? ' ' : c);
  }
  return s;
}

// Sets up the shared layout for the flags and a box `width` wide (<= 0: none).
PangoLayout* Prepare(std::string_view text, const FontSpec& font, unsigned flags, int width,
                     int height, std::string& storage) {
  if (flags & DT_SINGLELINE) {
    storage = SingleLine(text);
    text = storage;
  }
  PangoLayout* layout = detail::TextLayout(text, font);
  bool wrap = (flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE);
  if (width > 0 && (wrap || (flags & DT_END_ELLIPSIS))) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    if (flags & DT_END_ELLIPSIS) {
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      // Wrapped text is cut at the last line that fits; otherwise every line is cut alone.
      if (wrap && height > 0) pango_layout_set_height(layout, height * PANGO_SCALE);
    }
  }
  PangoAlignment align = (flags & DT_CENTER)  ? PANGO_ALIGN_CENTER
                         : (flags & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                              : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, align);
  return layout;
}

}  // namespace

void DrawText(Canvas& canvas, const Rect& r, std::string_view text, Color color,
              const FontSpec& font, unsigned flags) {
  if (r.IsEmpty() || text.empty() || AlphaOf(color) == 0) return;
  auto lock = detail::LockText();
  std::string storage;
  PangoLayout* layout = Prepare(text, font, flags, r.Width(), r.Height(), storage);
  int w, h;
  detail::LayoutSize(layout, w, h);
  // With a set width Pango aligns the lines itself; without one we place the block.
  int x = r.left;
  if (pango_layout_get_width(layout) < 0) {
    if (flags & DT_CENTER) x = r.left + (r.Width() - w) / 2;
    else if (flags & DT_RIGHT) x = r.right - w;
  }
  int y = r.top;
  if (flags & DT_VCENTER) y = r.top + (r.Height() - h) / 2;
  else if (flags & DT_BOTTOM) y = r.bottom - h;
  cairo_t* cr = canvas.Cairo();
  ClipScope clip(canvas, r);
  cairo_set_source_rgba(cr, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0,
                        AlphaOf(color) / 255.0);
  detail::ShowLayout(cr, layout, x, y);
}

Size MeasureText(std::string_view text, const FontSpec& font, unsigned flags, int maxWidth) {
  if (text.empty()) return {0, LineHeight(font)};
  auto lock = detail::LockText();
  std::string storage;
  PangoLayout* layout = Prepare(text, font, flags, maxWidth, 0, storage);
  int w, h;
  detail::LayoutSize(layout, w, h);
  if (maxWidth > 0 && pango_layout_get_width(layout) > 0) w = std::min(w, maxWidth);
  return {w, h};
}

int LineHeight(const FontSpec& font) {
  auto lock = detail::LockText();
  PangoLayout* layout = detail::TextLayout("Ag", font);
  int w, h;
  detail::LayoutSize(layout, w, h);
  return h;
}

}  // namespace kit

// fontconfig keeps its font caches until the process ends; under the leak
// checker of sanitizer builds they would read as leaks of every text user.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

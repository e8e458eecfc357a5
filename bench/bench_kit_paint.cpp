// Painting throughput of the window kit's drawing layer (kit/): text rows with
// end ellipsis, 9-slice pictures, markup rows, and whole 1000 x 650 list frames.
//   bench_kit_paint [seconds-per-case]
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "kit/canvas.h"
#include "kit/image.h"
#include "kit/image_string.h"
#include "kit/markup.h"
#include "kit/skin.h"
#include "kit/text.h"

using halvo::bench::Clock;
using halvo::bench::Rate;
using halvo::bench::Seconds;

namespace {

// The row cells and the single-cell case use the same flags, so their rates describe the same kind
// of text drawing.
constexpr unsigned kRowText = kit::DT_SINGLELINE | kit::DT_VCENTER | kit::DT_END_ELLIPSIS;
// Widths in pixels, the check-box column first. They add up to 811, the right edge of the row
// rectangle in PaintRow, so a changed width needs that number changed too.
const int kColumns[] = {21, 180, 80, 120, 120, 190, 100};

// Paints one file-list row of 7 columns at y; returns the number of texts drawn.
int PaintRow(kit::Canvas& c, kit::ImageCache& images, int y, int i, bool selected) {
  kit::Rect row{0, y, 811, y + 20};
  // The selected row stretches a picture with 2 px corners kept; the others get a plain fill that
  // alternates with the row index.
  if (selected) kit::DrawImageString(c, images, row, "file='itembg2.png' source='0,30,30,60' corner='2,2,2,2'");
  else c.FillRect(row, i % 2 ? 0xFFF3F6FA : 0xFFFFFFFF);
  int x = 0;
  kit::DrawImageString(c, images, {x, y, x + 21, y + 20},
                       "file='Controls.png' source='30,106,45,121' dest='3,3,18,18'");
  x += kColumns[0];
  kit::DrawImageString(c, images, {x, y, x + 18, y + 20}, "file='FileIcon/jpg.png' dest='2,1,20,19'");
  // Built anew on every call, so the cost of making the strings is part of the frame rate. There
  // are six texts for columns 1 to 6, hence texts[col - 1] below.
  std::string texts[] = {"IMG_" + std::to_string(20240000 + i) + "_holiday_at_the_sea_side.jpg",
                         "3.42 MB", "2024-06-01 12:34:56", "2024-06-01 12:34:56",
                         "    ----    ", "jpg"};
  kit::FontSpec font{"Tahoma", 12};
  int drawn = 0;
  for (int col = 1; col < 7; ++col) {
    // The name column starts 22 px in to clear the file icon, the others 2 px. For column 1, x is
    // 21, so the text runs from 43 to 199.
    int left = x + (col == 1 ? 22 : 2);
    kit::DrawText(c, {left, y, x + kColumns[col] - 2, y + 20}, texts[col - 1], 0xFF2B3440, font,
                  kRowText);
    x += kColumns[col];
    ++drawn;
  }
  return drawn;
}


}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number gives 0, and Rate then still runs each case once.
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  kit::Skin skin;
  if (!skin.OpenEmbedded()) return 1;
  kit::ImageCache images(skin.ImageLoader());
  kit::Canvas c(1000, 650);
  kit::FontSpec font{"Tahoma", 12};

  // Counts on through the cases, so each pass of the two text cases draws a new string instead of
  // repeating one.
  int i = 0;
  double texts = Rate(seconds, [&] {
    kit::DrawText(c, {200, 100, 380, 120}, "IMG_" + std::to_string(i++) + "_a_rather_long_name.jpg",
                  0xFF2B3440, font, kRowText);
  });
  // Yardstick: plain Pango as a caller would write it, a new layout per cell.
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans 9");
  double plain = Rate(seconds, [&] {
    cairo_t* cr = c.Cairo();
    // The clip below would stay on the shared canvas and cut off the later cases, so the state is
    // saved here and restored at the end of each pass.
    cairo_save(cr);
    cairo_rectangle(cr, 200, 100, 180, 20);
    cairo_clip(cr);
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, desc);
    std::string t = "IMG_" + std::to_string(i++) + "_a_rather_long_name.jpg";
    pango_layout_set_text(l, t.c_str(), -1);
    // Pango measures in its own units, PANGO_SCALE to the pixel; without a width set, the ellipsis
    // would not take effect.
    pango_layout_set_width(l, 180 * PANGO_SCALE);
    pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
    cairo_move_to(cr, 200, 103);
    cairo_set_source_rgb(cr, 0.17, 0.2, 0.25);
    pango_cairo_show_layout(cr, l);
    g_object_unref(l);
    cairo_restore(cr);
  });
  pango_font_description_free(desc);
  double slices = Rate(seconds, [&] {
    kit::DrawImageString(c, images, {10, 200, 990, 225}, "file='list_header_asc.png' corner='0,1,13,1'");
  });
  double markups = Rate(seconds, [&] {
    kit::MarkupStyle style;
    style.images = &images;
    kit::DrawMarkup(c, {0, 300, 280, 330}, "<x 6><x 18><a><i expand_flag.png 2 1></a>Removable Disk (E:)",
                    style, kit::DT_VCENTER | kit::DT_END_ELLIPSIS);
  });
  // A frame: window background, header, 30 visible rows (20 px) of the file list.
  double frames = Rate(seconds, [&] {
    c.Clear(0xFFFFFFFF);
    c.FillRect({0, 0, 1000, 90}, 0xFF2F7BD6);
    kit::DrawImageString(c, images, {0, 90, 811, 115}, "file='list_header_bg.png' corner='0,1,0,1'");
    // The rows start under the header at 115 and the last one ends at 115 + 26 * 20 = 635, inside
    // the 650 px canvas. Row 3 is the selected one, so each frame also pays for one stretched
    // picture.
    for (int r = 0; r < 26; ++r) PaintRow(c, images, 115 + r * 20, i + r, r == 3);
    // Moves the names and the row shading on by one, so successive frames differ.
    ++i;
  });
  std::printf("text cells (ellipsis, 180 px):   %10.0f /s\n", texts);
  std::printf("  plain Pango, new layout a cell: %10.0f /s  (ours %.2fx)\n", plain, texts / plain);
  std::printf("9-slice header images (980 px):  %10.0f /s\n", slices);
  std::printf("markup rows (gap, frame, text):  %10.0f /s\n", markups);
  // Six text cells in each of 26 rows, the count PaintRow returns per row; 100 frames/s would be
  // 15,600 cells/s.
  std::printf("list frames 1000x650 (26 rows):  %10.1f /s  (%.0f text cells/s)\n", frames,
              frames * 26 * 6);
  return 0;
}

// Draws every picture of the skin (run by the build; the output is packed into
// the skin zip). Each picture is drawn here from shapes, so the skin can be
// rebuilt from source alone.
//   halvo_skin_art OUT_FOLDER
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Set once by main before the first picture; Pic::Save puts every file name below it.
std::string g_out;
// Raised by a failed PNG write and never cleared. Drawing goes on with the next picture, and main
// turns the flag into its exit code.
bool g_failed = false;

// Channels run from 0 to 1, as cairo takes them; opacity is passed separately.
struct Rgb {
  double r, g, b;
};
// Takes 0xRRGGBB. 0x2F7BD6 gives 47/255, 123/255 and 214/255, about 0.18, 0.48 and 0.84.
constexpr Rgb Hex(uint32_t v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// One calm palette: white and light grey surfaces, one blue accent, dark text.
const Rgb kAccent = Hex(0x2F7BD6);
const Rgb kAccentHot = Hex(0x4A8FE0);
const Rgb kAccentPush = Hex(0x2467B8);
const Rgb kAccentSoft = Hex(0xA9C7EA);
const Rgb kAccentTint = Hex(0xE8F1FC);
const Rgb kAccentTint2 = Hex(0xF2F7FD);
const Rgb kWhite = Hex(0xFFFFFF);
const Rgb kGreyBg = Hex(0xF4F6F9);
const Rgb kBorder = Hex(0xC9D2DC);
const Rgb kBorderDark = Hex(0x98A5B3);
const Rgb kGlyph = Hex(0x5B6776);
const Rgb kText = Hex(0x2B3440);
const Rgb kDisabled = Hex(0xC3CAD2);
const Rgb kDisabledBg = Hex(0xF1F3F5);
const Rgb kRed = Hex(0xD9493E);
const Rgb kAmber = Hex(0xEE9A1E);
const Rgb kGreen = Hex(0x2E9D78);
const Rgb kViolet = Hex(0x7C62C8);
const Rgb kOrange = Hex(0xE07A3C);
// Banner colours of the wizard pages (their first text line has the same hue).
const Rgb kScanBlue = Hex(0x0089BE);
const Rgb kDeepOrange = Hex(0xE47100);
const Rgb kDeepGreen = Hex(0x316D1E);

// One picture in memory, which owns its cairo surface and context until it is destroyed. A new
// ARGB32 surface is fully transparent, so whatever the drawing code leaves unpainted stays
// see-through in the PNG.
class Pic {
 public:
  Pic(int w, int h) : w_(w), h_(h) {
    s_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr_ = cairo_create(s_);
  }
  ~Pic() {
    cairo_destroy(cr_);
    cairo_surface_destroy(s_);
  }
  cairo_t* cr() { return cr_; }
  int w() const { return w_; }
  int h() const { return h_; }
  void Save(const std::string& name) {
    std::filesystem::path p = std::filesystem::path(g_out) / name;
    // Names may carry a folder, such as MessageBox/error.png, and cairo does not create folders
    // when it writes.
    std::filesystem::create_directories(p.parent_path());
    cairo_surface_flush(s_);
    if (cairo_surface_write_to_png(s_, p.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "skin_art: cannot write %s\n", p.c_str());
      g_failed = true;
    }
  }

 private:
  int w_, h_;
  cairo_surface_t* s_;
  cairo_t* cr_;
};

// Sets the source for the next fill or stroke on this context; it draws nothing itself.
void Color(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A radius above half the shorter side would make the corner arcs overlap. A box 20 x 5 with r =
  // 3 gets 2.5.
  r = std::min({r, w / 2, h / 2});
  // Keeps cairo from joining the first arc to an earlier current point. The path is only added to
  // here, so callers clear the old one first and then fill or stroke.
  cairo_new_sub_path(cr);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Four quarter arcs run clockwise from the top right, as y grows downwards. cairo links each arc
  // to the end of the one before, which draws the straight sides.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void Fill(cairo_t* cr, double x, double y, double w, double h, Rgb c, double a = 1.0) {
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  Color(cr, c, a);
  cairo_fill(cr);
}

// A rounded box with a 1-pixel border drawn on whole pixels.
void Box(cairo_t* cr, double x, double y, double w, double h, double r, Rgb fill, Rgb line,
         double fillAlpha = 1.0, double lineAlpha = 1.0) {
  cairo_new_path(cr);
  // A stroke lies half on each side of its path, hence the inset of 0.5. For x = 0 and w = 80 the
  // path runs from 0.5 to 79.5 and the border covers pixels 0 and 79 exactly.
  RoundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
  Color(cr, fill, fillAlpha);
  // The path is kept so that the border follows the very outline that was filled; a plain fill
  // would clear it.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  Color(cr, line, lineAlpha);
  cairo_stroke(cr);
}

void FillRound(cairo_t* cr, double x, double y, double w, double h, double r, Rgb c,
               double a = 1.0) {
  cairo_new_path(cr);
  RoundRect(cr, x, y, w, h, r);
  Color(cr, c, a);
  cairo_fill(cr);
}

// Strokes the current path and clears it. Round caps reach width / 2 beyond each open end, so
// glyph coordinates must leave that much room. Cap and join stay set on the context until a
// cairo_restore undoes them.
void Stroke(cairo_t* cr, Rgb c, double width, double a = 1.0) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Color(cr, c, a);
  cairo_stroke(cr);
}

void Line(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c, double width,
          double a = 1.0) {
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  Stroke(cr, c, width, a);
}

void Circle(cairo_t* cr, double cx, double cy, double r, Rgb c, double a = 1.0) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  Color(cr, c, a);
  cairo_fill(cr);
}

void Triangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2, Rgb c,
              double a = 1.0) {
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_close_path(cr);
  Color(cr, c, a);
  cairo_fill(cr);
}

// Runs `draw` with the origin moved to x, y (and a clip to w x h).
void At(cairo_t* cr, double x, double y, double w, double h, const std::function<void()>& draw) {
  // Save and restore keep the shift and the clip from reaching the next cell. Drawing that leaves
  // the w x h box is cut off, so neighbours in a strip cannot be painted over.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rectangle(cr, 0, 0, w, h);
  // Clipping also uses up the rectangle, so `draw` starts with an empty path.
  cairo_clip(cr);
  draw();
  cairo_restore(cr);
}

// ---- glyphs shared by several pictures (drawn in a box of the given size) ----

void GlyphCheck(cairo_t* cr, double x, double y, double s, Rgb c, double width) {
  // Points are fractions of the box side, so the mark scales with `s`, but the line width is in
  // pixels and must be chosen to suit. With y = 11 and s = 26 the lowest point is at 11 + 19.5 =
  // 30.5.
  cairo_new_path(cr);
  cairo_move_to(cr, x + s * 0.18, y + s * 0.52);
  cairo_line_to(cr, x + s * 0.42, y + s * 0.75);
  cairo_line_to(cr, x + s * 0.82, y + s * 0.28);
  Stroke(cr, c, width);
}

void GlyphMagnifier(cairo_t* cr, double cx, double cy, double r, Rgb c, double width) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  Stroke(cr, c, width);
  // 0.72 is just over the cosine of 45 degrees, so the handle starts on the ring: for r = 7 it
  // begins 5.04 right and down of the centre, about 7.1 away, and ends 12.25 right and down.
  double d = r * 0.72;
  Line(cr, cx + d, cy + d, cx + r * 1.75, cy + r * 1.75, c, width * 1.5);
}

// A magnifier over whatever lies below, on a disc of `under` that clears it.
void MagnifierOver(cairo_t* cr, double cx, double cy, double r, Rgb under, double underAlpha,
                   double width) {
  // The disc is drawn first and is half a pixel larger than r, while the ring is half a pixel
  // smaller, so a thin clear rim separates the glass from the picture below.
  Circle(cr, cx, cy, r + 0.5, under, underAlpha);
  // Picks a ring colour that shows on `under` by adding up its channels. White sums to 3.0 and
  // gets the accent; kScanBlue sums to about 1.28 and gets white.
  GlyphMagnifier(cr, cx, cy, r - 0.5, under.r + under.g + under.b > 2.5 ? kAccent : kWhite, width);
}

// A white page with its top-right corner folded by `fold` pixels (half-pixel
// coordinates, so the 1-pixel outline is crisp).
void Page(cairo_t* cr, double x0, double y0, double x1, double y1, double fold) {
  // Only the corner is cut off here; a caller that wants the folded flap filled draws its own
  // triangle there, as FileIcons does.
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1 - fold, y0);
  cairo_line_to(cr, x1, y0 + fold);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x0, y1);
  cairo_close_path(cr);
  Color(cr, kWhite);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  Color(cr, kBorderDark);
  cairo_stroke(cr);
}

// A hard disk seen from the front: slab, platter line, light.
void GlyphDrive(cairo_t* cr, double x, double y, double w, double h, Rgb body, Rgb line, Rgb led) {
  // The line, the light and the insets are fixed pixel distances from the right and bottom edges,
  // so they do not scale with w and h. The line is w - 6 wide and needs a body wider than that.
  Box(cr, x, y, w, h, 3, body, line);
  Fill(cr, x + 3, y + h - 5, w - 6, 1, line, 0.6);
  Circle(cr, x + w - 5, y + h - 3, 1.2, led);
}

// The 3 x 5 pixel letters of the file-type labels (rows of 3, top first).
const char* Letter(char ch) {
  // Each entry holds 15 characters, read in threes. 'T' is ### followed by four rows of .#. and so
  // on for the rest. The table covers the letters used by the labels in FileIcons; a label with
  // another character needs a new entry.
  static const struct {
    char c;
    const char* rows;
  } kFont[] = {
      {'A', ".#.#.#####.##.#"},
      {'B', "##.#.###.#.###."},
      {'C', ".###..#..#...##"},
      {'D', "##.#.##.##.###."},
      {'E', "####..##.#..###"},
      {'F', "####..##.#..#.."},
      {'G', ".###..#.##.#.##"},
      {'H', "#.##.#####.##.#"},
      {'I', "###.#..#..#.###"},
      {'J', "..#..#..##.#.#."},
      {'M', "#.########.##.#"},
      {'N', "##.#.##.##.##.#"},
      {'O', ".#.#.##.##.#.#."},
      {'P', "##.#.###.#..#.."},
      {'R', "##.#.###.#.##.#"},
      {'S', ".###...#...###."},
      {'T', "###.#..#..#..#."},
      {'U', "#.##.##.##.####"},
      {'V', "#.##.##.##.#.#."},
      {'W', "#.##.########.#"},
      {'X', "#.##.#.#.#.##.#"},
      {'2', "##...#.#.#..###"},
      {'3', "##...#.#...###."},
      {'4', "#.##.####..#..#"},
  };
  for (auto& f : kFont)
    if (f.c == ch) return f.rows;
  // Null tells Label to draw nothing for this character.
  return nullptr;
}

// Width of a label in pixels (3 per letter, 1 between).
int LabelWidth(const std::string& text) { return text.empty() ? 0 : int(text.size()) * 4 - 1; }

void Label(cairo_t* cr, int x, int y, const std::string& text, Rgb c) {
  // The pixels of the whole text are gathered in one path and filled once. They lie on whole
  // coordinates, so the tiny letters have no blurred edges.
  cairo_new_path(cr);
  for (size_t i = 0; i < text.size(); ++i) {
    const char* rows = Letter(text[i]);
    // An unknown character still takes up its 4 pixels, because positions come from the index i.
    // The width from LabelWidth therefore stays right.
    if (!rows) continue;
    // k % 3 is the column and k / 3 the row: k = 7 is the middle pixel of the third row.
    for (int k = 0; k < 15; ++k)
      if (rows[k] == '#') cairo_rectangle(cr, x + int(i) * 4 + k % 3, y + k / 3, 1, 1);
  }
  Color(cr, c);
  cairo_fill(cr);
}

}  // namespace

namespace {

// ---- stock controls ----

enum State { kNormal, kHot, kPushed, kOff };

// Caption buttons: 4 frames of 30 x 24; `light` = white glyphs for the blue bar.
void CaptionButton(const std::string& name, int kind, bool light) {
  // `kind` follows the order of the names in main: 0 min, 1 max, 2 restore, 3 close, 4 menu.
  // Frames follow the order of State, so frame 2, pushed, starts at x = 60.
  const int W = 30, H = 24;
  Pic p(W * 4, H);
  cairo_t* cr = p.cr();
  for (int st = 0; st < 4; ++st) {
    // The lambda captures by reference, which works because At runs it before returning.
    At(cr, st * W, 0, W, H, [&] {
      bool close = kind == 3;
      Rgb glyph = light ? kWhite : kGlyph;
      double glyphAlpha = st == kOff ? 0.4 : 1.0;
      if (st == kHot || st == kPushed) {
        if (close) {
          Fill(cr, 0, 0, W, H, st == kHot ? kRed : Hex(0xB83A31));
          glyph = kWhite;
        } else {
          // A thin veil over an otherwise transparent frame lets the bar's own colour show
          // through: white on the blue bar, dark on a light one. Only the close button gets a
          // solid back, with its glyph turned white to stand out on the red.
          Fill(cr, 0, 0, W, H, light ? kWhite : kText, st == kHot ? 0.16 : 0.26);
        }
      }
      double cx = W / 2.0, cy = H / 2.0;
      switch (kind) {
        case 0:  // minimise
          Fill(cr, cx - 5, cy + 3, 10, 1.5, glyph, glyphAlpha);
          break;
        case 1:  // maximise
          cairo_new_path(cr);
          cairo_rectangle(cr, cx - 4.5, cy - 4.5, 9, 9);
          Stroke(cr, glyph, 1.2, glyphAlpha);
          // A thicker top edge on the square stands for the window's title bar.
          Fill(cr, cx - 5, cy - 5, 10, 1.6, glyph, glyphAlpha);
          break;
        case 2:  // restore
          cairo_new_path(cr);
          cairo_rectangle(cr, cx - 5.5, cy - 2.5, 8, 8);
          Stroke(cr, glyph, 1.2, glyphAlpha);
          cairo_new_path(cr);
          // Only the top and right sides of the rear window are drawn, since the front one hides
          // the rest.
          cairo_move_to(cr, cx - 3.5, cy - 4.5);
          cairo_line_to(cr, cx + 4.5, cy - 4.5);
          cairo_line_to(cr, cx + 4.5, cy + 3.5);
          Stroke(cr, glyph, 1.2, glyphAlpha);
          break;
        case 3:  // close
          Line(cr, cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, glyph, 1.5, glyphAlpha);
          Line(cr, cx + 4.5, cy - 4.5, cx - 4.5, cy + 4.5, glyph, 1.5, glyphAlpha);
          break;
        case 4:  // menu (three bars)
          // The bars lie 4 pixels apart, with the middle one centred on cy.
          for (int i = -1; i <= 1; ++i) Fill(cr, cx - 6, cy - 0.75 + i * 4, 12, 1.5, glyph, glyphAlpha);
          break;
      }
    });
  }
  p.Save(name);
}

// Push buttons: 4 frames of 80 x 28 stacked.
void Buttons() {
  for (int blue = 0; blue < 2; ++blue) {
    Pic p(80, 28 * 4);
    cairo_t* cr = p.cr();
    for (int st = 0; st < 4; ++st) {
      double y = st * 28;
      if (blue) {
        // These arrays are indexed by the frame number, so their entries must keep the order of
        // State: normal, hot, pushed, off. The blue button uses its fill for the border too, which
        // hides the outline.
        Rgb fill[] = {kAccent, kAccentHot, kAccentPush, kAccentSoft};
        Box(cr, 0, y, 80, 28, 3, fill[st], fill[st]);
      } else {
        Rgb fill[] = {kWhite, kAccentTint2, kAccentTint, kDisabledBg};
        Rgb line[] = {Hex(0xBAC4CF), Hex(0x8DB7E8), kAccent, Hex(0xDADFE5)};
        Box(cr, 0, y, 80, 28, 3, fill[st], line[st]);
      }
    }
    p.Save(blue ? "btn_blue.png" : "button.png");
  }
}

// A 15 x 15 check box at x, y: mark 0 none, 1 checked, 2 half.
void CheckBox(cairo_t* cr, double x, double y, int mark, bool hot, bool disabled) {
  // Disabled wins over hot, and a disabled box shows a tick for mark 1 only. CheckBoxes asks for
  // no disabled half mark.
  if (mark == 0 || disabled) {
    Rgb line = disabled ? kDisabled : hot ? kAccent : kBorderDark;
    // The box is 13 x 13 inside the 15 x 15 cell, which leaves one clear pixel on every side.
    Box(cr, x + 1, y + 1, 13, 13, 2.5, disabled ? kDisabledBg : kWhite, line);
    if (disabled && mark == 1) GlyphCheck(cr, x + 2, y + 2, 11, kDisabled, 1.8);
    return;
  }
  Rgb fill = hot ? kAccentHot : kAccent;
  Box(cr, x + 1, y + 1, 13, 13, 2.5, fill, fill);
  if (mark == 1) GlyphCheck(cr, x + 2, y + 2, 11, kWhite, 1.8);
  else Fill(cr, x + 4, y + 6.5, 7, 2, kWhite);
}

void CheckBoxes() {
  // Each entry is mark, hot, disabled. The strip therefore runs off, checked and half, each
  // followed by its hot form, and then disabled off and disabled checked.
  Pic p(15 * 8, 15);
  int frames[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0},
                      {2, 0, 0}, {2, 1, 0}, {0, 0, 1}, {1, 0, 1}};
  for (int i = 0; i < 8; ++i) CheckBox(p.cr(), i * 15, 0, frames[i][0], frames[i][1], frames[i][2]);
  p.Save("checkbox.png");
}

void Options() {
  Pic p(15 * 6, 15);
  cairo_t* cr = p.cr();
  for (int i = 0; i < 6; ++i) {
    // The six frames are off, off hot, on, on hot, off disabled and on disabled; the three flags
    // derive this order from i.
    bool on = i == 2 || i == 3 || i == 5;
    bool hot = i == 1 || i == 3;
    bool disabled = i >= 4;
    double cx = i * 15 + 7.5, cy = 7.5;
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, 6, 0, 2 * M_PI);
    Color(cr, disabled ? kDisabledBg : kWhite);
    cairo_fill_preserve(cr);
    // Disabled is tested first, so such a ring is grey even when the option is on. An option that
    // is off still gets the lighter accent while hot.
    Rgb line = disabled ? kDisabled : (on || hot) ? (hot ? kAccentHot : kAccent) : kBorderDark;
    cairo_set_line_width(cr, on && !disabled ? 1.6 : 1);
    Color(cr, line);
    cairo_stroke(cr);
    if (on) Circle(cr, cx, cy, 3, disabled ? kDisabled : hot ? kAccentHot : kAccent);
  }
  p.Save("option.png");
}

void Progress() {
  // Trough and bar have the same size and corner radius, so the bar can be laid over the trough
  // without its corners sticking out.
  Pic bg(20, 12);
  Box(bg.cr(), 0, 0, 20, 12, 3, Hex(0xE8ECF0), Hex(0xD3D9E0));
  bg.Save("progress_bg.png");
  Pic fore(20, 12);
  FillRound(fore.cr(), 0, 0, 20, 12, 3, kAccent);
  fore.Save("progress_fore.png");
}

void ScrollBars() {
  Rgb thumb[] = {Hex(0xC4CBD3), Hex(0xA9B2BC), Hex(0x8E98A3)};
  Pic v(8 * 4, 40);
  // Three thumb frames grow darker from left to right, each 6 pixels wide with a clear pixel on
  // both sides of its 8-pixel cell. The much paler fourth frame is drawn apart, as it has no entry
  // in the array.
  for (int i = 0; i < 3; ++i) FillRound(v.cr(), i * 8 + 1, 1, 6, 38, 3, thumb[i]);
  FillRound(v.cr(), 3 * 8 + 1, 1, 6, 38, 3, Hex(0xEEF1F4));
  v.Save("scrollbar_v.png");
  Pic h(40, 8 * 4);
  // The same four frames turned by 90 degrees and stacked, so both bars need the same change when
  // a size or colour is altered.
  for (int i = 0; i < 3; ++i) FillRound(h.cr(), 1, i * 8 + 1, 38, 6, 3, thumb[i]);
  FillRound(h.cr(), 1, 3 * 8 + 1, 38, 6, 3, Hex(0xEEF1F4));
  h.Save("scrollbar_h.png");
}

void ListHeader() {
  {
    Pic p(10, 25);
    Fill(p.cr(), 0, 0, 10, 25, Hex(0xF6F8FA));
    Fill(p.cr(), 0, 24, 10, 1, Hex(0xD5DBE1));
    p.Save("list_header_bg.png");
  }
  for (int asc = 0; asc < 2; ++asc) {
    Pic p(30, 25);
    cairo_t* cr = p.cr();
    Fill(cr, 0, 0, 30, 25, Hex(0xEDF3FA));
    Fill(cr, 0, 24, 30, 1, kAccentSoft);
    // The arrow sits in the right 13 pixels, which are never stretched.
    double cx = 30 - 6.5, cy = 12;
    // The centre 23.5 is the middle of pixels 17 to 30, and the arrow takes 20 to 27 of them.
    // Ascending points up, descending points down.
    if (asc) Triangle(cr, cx - 3.5, cy + 2, cx + 3.5, cy + 2, cx, cy - 2, kGlyph);
    else Triangle(cr, cx - 3.5, cy - 2, cx + 3.5, cy - 2, cx, cy + 2, kGlyph);
    p.Save(asc ? "list_header_asc.png" : "list_header_desc.png");
  }
}

void Rows() {
  Pic p(30, 60);
  // Two row backgrounds of 30 x 30 are stacked: a pale one with no visible edge, then a stronger
  // one with a blue border.
  Box(p.cr(), 0, 0, 30, 30, 2, Hex(0xF0F6FD), Hex(0xF0F6FD));
  Box(p.cr(), 0, 30, 30, 30, 2, Hex(0xDDEBFA), Hex(0xB5D2F3));
  p.Save("itembg2.png");

  // Two 16 x 16 cells lie side by side, so the second triangle has 16 added to its x values.
  Pic e(32, 16);
  Triangle(e.cr(), 6, 4, 6, 12, 10.5, 8, kGlyph);     // collapsed: points right
  Triangle(e.cr(), 20, 6, 28, 6, 24, 10.5, kGlyph);   // expanded: points down
  e.Save("expand_flag.png");
}

void TabStep() {
  Pic p(160, 42 * 3);
  cairo_t* cr = p.cr();
  // The first of the three 42-pixel frames is left unpainted and so stays transparent.
  FillRound(cr, 0, 42, 160, 42, 4, kAccentTint2);
  FillRound(cr, 0, 84, 160, 42, 4, kWhite);
  // The accent line takes the last 3 rows of the third frame: 84 + 39 = 123, up to the picture's
  // end at 126.
  Fill(cr, 0, 84 + 39, 160, 3, kAccent);
  p.Save("tab_step.png");
}

void Menu() {
  {
    Pic p(20, 20);
    Box(p.cr(), 0, 0, 20, 20, 3, kWhite, kBorder);
    p.Save("menu_bg.png");
  }
  {
    // A light accent under dark item text and the grey line icons: a full
    // accent would swallow the icons' grey and blue.
    Pic p(20, 24);
    // The border comes from two nested fills: the inner shape is one pixel smaller on each side
    // and lets the outer colour show as a rim.
    FillRound(p.cr(), 0, 0, 20, 24, 3, kAccentSoft);
    FillRound(p.cr(), 1, 1, 18, 22, 2, Hex(0xDDEBFA));
    p.Save("menu_hot.png");
  }
  {
    Pic p(20, 5);
    // One grey row in the middle of 5, with 4 clear pixels at each end, so the separator brings
    // its own spacing.
    Fill(p.cr(), 4, 2, 12, 1, Hex(0xE1E5EA));
    p.Save("menu_sep.png");
  }
  {
    Pic p(16, 16);
    cairo_new_path(p.cr());
    cairo_move_to(p.cr(), 6.5, 4.5);
    cairo_line_to(p.cr(), 10, 8);
    cairo_line_to(p.cr(), 6.5, 11.5);
    Stroke(p.cr(), kGlyph, 1.5);
    p.Save("right_arrow.png");
  }
  {
    Pic p(16, 16);
    Circle(p.cr(), 8, 8, 3.5, kAccent);
    p.Save("point.png");
  }
}

// ---- media pictures (46 x 23 cells of Controls.png) ----

void FixedDisk(cairo_t* cr) { GlyphDrive(cr, 8, 5, 30, 13, Hex(0xDCE2E9), Hex(0x7D8B9A), kGreen); }

void DiskGroup(cairo_t* cr) {
  // An external drive: a taller case with a blue band.
  Box(cr, 10, 2, 26, 19, 3, Hex(0xF4F6F9), kBorderDark);
  Fill(cr, 11, 15, 24, 1, kBorderDark, 0.5);
  Fill(cr, 14, 6, 18, 2, kAccent);
  Circle(cr, 31, 18, 1.3, kGreen);
}

void RemovableDisk(cairo_t* cr) {
  // A USB stick lying on its side: connector left, body right.
  Box(cr, 7, 8, 9, 8, 1, Hex(0xE9EDF1), kBorderDark);
  Fill(cr, 10, 10, 2, 1.5, kBorderDark);
  Fill(cr, 10, 12.5, 2, 1.5, kBorderDark);
  // The body starts at x = 15, one pixel before the connector ends at 16, and is drawn later, so
  // no gap opens between them.
  Box(cr, 15, 5, 24, 14, 3.5, kAccent, kAccentPush);
  Fill(cr, 19, 11, 14, 2, kWhite, 0.8);
}

void ImageFileIcon(cairo_t* cr, double x, double y, double scale = 1.0) {
  // A page holding a disc: a disk image file (17 x 21 at scale 1).
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  // The origin has already been moved to x, y; keeping the old values would shift the disc a
  // second time.
  x = y = 0;
  Page(cr, 0.5, 0.5, 16.5, 20.5, 5);
  Circle(cr, x + 8.5, y + 12.5, 5.5, kAccent);
  Circle(cr, x + 8.5, y + 12.5, 1.6, kWhite);
  cairo_restore(cr);
}

void ImageGroup(cairo_t* cr) {
  // A folder with a disc in front.
  cairo_new_path(cr);
  RoundRect(cr, 9.5, 4.5, 27, 16, 2);
  Color(cr, Hex(0xF6D98A));
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  Color(cr, Hex(0xD9B25A));
  cairo_stroke(cr);
  // The folder's tab is painted after the body so that it covers the body's outline where the two
  // meet.
  FillRound(cr, 10, 3, 10, 4, 1.5, Hex(0xD9B25A));
  Circle(cr, 28, 15, 5.5, kAccent);
  Circle(cr, 28, 15, 1.6, kWhite);
}

void ScanIcon(cairo_t* cr) {
  // 32 x 32: a drive under a magnifier.
  GlyphDrive(cr, 3, 17, 22, 11, Hex(0xE9EDF1), kBorderDark, kGreen);
  // At 0.85 opacity the drive still shows faintly through the glass, and the white disc makes the
  // ring blue.
  MagnifierOver(cr, 19, 12, 7.5, kWhite, 0.85, 2.2);
}

// ---- menu item icons (16 x 16 cells along the top of Controls.png) ----
// Thin grey line glyphs, one accent detail each, like the caption buttons.

void MenuHelp(cairo_t* cr) {  // a question mark in a ring
  cairo_new_path(cr);
  cairo_arc(cr, 8, 8, 6.5, 0, 2 * M_PI);
  Stroke(cr, kGlyph, 1.2);
  cairo_new_path(cr);
  // The arc runs clockwise from the left over the top to the lower right. cairo_line_to then goes
  // on from its end, so hook and stem are one stroke.
  cairo_arc(cr, 8, 6.4, 2.2, M_PI * 1.05, M_PI * 2.3);
  cairo_line_to(cr, 8, 9.3);
  Stroke(cr, kAccent, 1.4);
  Circle(cr, 8, 11.6, 0.95, kAccent);
}

void MenuLanguage(cairo_t* cr) {  // a globe
  cairo_new_path(cr);
  cairo_arc(cr, 8, 8, 6.5, 0, 2 * M_PI);
  Stroke(cr, kGlyph, 1.2);
  cairo_save(cr);
  cairo_translate(cr, 8, 8);
  // A unit circle scaled to 2.8 x 6.5 gives the globe's meridian. The path outlives cairo_restore,
  // so stroking after it keeps an even line; under the scale the pen would be stretched too.
  cairo_scale(cr, 2.8, 6.5);
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  Stroke(cr, kAccent, 1.1);
  Line(cr, 1.8, 8, 14.2, 8, kGlyph, 1.0);
  Line(cr, 3, 4.8, 13, 4.8, kGlyph, 0.9, 0.7);
  Line(cr, 3, 11.2, 13, 11.2, kGlyph, 0.9, 0.7);
}

void MenuFaq(cairo_t* cr) {  // a speech bubble with text lines
  cairo_new_path(cr);
  RoundRect(cr, 1.5, 2.5, 13, 9, 2.5);
  Stroke(cr, kGlyph, 1.2);
  // The tail starts at y = 11, above the bubble's lower edge at 11.5, so the two shapes join.
  Triangle(cr, 4, 11, 8, 11, 4.2, 14.5, kGlyph);
  Line(cr, 4.5, 5.6, 11.5, 5.6, kAccent, 1.2);
  Line(cr, 4.5, 8.4, 9.5, 8.4, kAccent, 1.2);
}

void MenuAbout(cairo_t* cr) {  // an "i" in a ring
  cairo_new_path(cr);
  cairo_arc(cr, 8, 8, 6.5, 0, 2 * M_PI);
  Stroke(cr, kGlyph, 1.2);
  Circle(cr, 8, 4.9, 1.05, kAccent);
  Line(cr, 8, 7.4, 8, 11.6, kAccent, 1.6);
}

void MenuSupport(cairo_t* cr) {  // a headset
  cairo_new_path(cr);
  // From pi to 2 pi is the upper half of the circle: the headband. Its ends are covered by the ear
  // pads drawn next.
  cairo_arc(cr, 8, 8.5, 5.5, M_PI, 2 * M_PI);
  Stroke(cr, kGlyph, 1.2);
  FillRound(cr, 1.6, 8, 3, 5, 1.2, kAccent);
  FillRound(cr, 11.4, 8, 3, 5, 1.2, kAccent);
  cairo_new_path(cr);
  cairo_move_to(cr, 13, 13);
  cairo_curve_to(cr, 13, 14.8, 11, 15, 9, 15);
  Stroke(cr, kGlyph, 1.1);
}

void MenuExit(cairo_t* cr) {  // a door left open, an arrow leaving it
  cairo_new_path(cr);
  // The outline starts and ends on the right side and leaves y from 4.5 to 11.5 open; the arrow at
  // y = 8 passes through that gap.
  cairo_move_to(cr, 9, 4.5);
  cairo_line_to(cr, 9, 2);
  cairo_line_to(cr, 2, 2);
  cairo_line_to(cr, 2, 14);
  cairo_line_to(cr, 9, 14);
  cairo_line_to(cr, 9, 11.5);
  Stroke(cr, kGlyph, 1.2);
  Line(cr, 6, 8, 14, 8, kAccent, 1.4);
  cairo_new_path(cr);
  cairo_move_to(cr, 11.5, 5.5);
  cairo_line_to(cr, 14, 8);
  cairo_line_to(cr, 11.5, 10.5);
  Stroke(cr, kAccent, 1.4);
}

void Controls() {
  // All parts share one sheet and are found by pixel position alone, so a cell moved or resized
  // here has to be changed wherever it is cut out. Media cells are 46 wide and start 49 apart: 1,
  // 50, 99, 148.
  Pic p(350, 195);
  cairo_t* cr = p.cr();
  // The position in this array is the icon's cell number, and the loop count must match its
  // length.
  void (*menuIcons[])(cairo_t*) = {MenuHelp, MenuLanguage, MenuFaq, MenuAbout, MenuSupport, MenuExit};
  for (int i = 0; i < 6; ++i) At(cr, i * 16, 0, 16, 16, [&] { menuIcons[i](cr); });
  At(cr, 1, 54, 46, 23, [&] { FixedDisk(cr); });
  At(cr, 50, 54, 46, 23, [&] { DiskGroup(cr); });
  At(cr, 99, 54, 46, 23, [&] { RemovableDisk(cr); });
  At(cr, 148, 54, 46, 23, [&] { ImageGroup(cr); });
  At(cr, 148, 80, 46, 23, [&] { ImageFileIcon(cr, 14, 1); });
  // Used-space bar: rail and fill, 59 x 7.
  At(cr, 228, 113, 59, 7, [&] { Box(cr, 0, 0, 59, 7, 1.5, Hex(0xE8ECF0), Hex(0xCFD6DE)); });
  // The fill starts at 288, one clear pixel after the rail's end at 228 + 59 = 287.
  At(cr, 288, 113, 59, 7, [&] { FillRound(cr, 0, 0, 59, 7, 2, kAccent); });
  // Check boxes of the lists: off, half, on.
  CheckBox(cr, 0, 106, 0, false, false);
  // The half mark comes before the checked one here, unlike the frame order in checkbox.png.
  CheckBox(cr, 15, 106, 2, false, false);
  CheckBox(cr, 30, 106, 1, false, false);
  At(cr, 1, 159, 32, 32, [&] { ScanIcon(cr); });
  p.Save("Controls.png");
}

// ---- pages of the wizard ----

void Banners() {
  struct {
    const char* name;
    Rgb tint, line;
  } banners[] = {
      {"banner_bg.png", Hex(0xF0F7FC), Hex(0xD3E5F1)},
      {"banner_bg2.png", Hex(0xFDF6EE), Hex(0xF0DEC8)},
      {"banner_bg1.png", Hex(0xF1F8EF), Hex(0xD2E5CD)},
  };
  // Each banner is a flat tint with a slightly darker last row as its lower edge. The tints are
  // pale blue, orange and green in this order, which does not follow the numbers in the names.
  for (auto& b : banners) {
    Pic p(40, 70);
    Fill(p.cr(), 0, 0, 40, 70, b.tint);
    Fill(p.cr(), 0, 69, 40, 1, b.line);
    p.Save(b.name);
  }
}

// A square picture holding a disc of `color` (radius r) with a glyph on it.
void Badge(const char* name, int size, double r, Rgb color,
           const std::function<void(cairo_t*)>& glyph) {
  // The glyph draws in coordinates of the whole picture, not of the disc. At size 50 the centre is
  // 25, 25, and r = 23 leaves a clear margin of 2 pixels.
  Pic p(size, size);
  Circle(p.cr(), size / 2.0, size / 2.0, r, color);
  glyph(p.cr());
  p.Save(name);
}

void BannerLogos() {
  Badge("scan_files.png", 50, 23, kScanBlue, [](cairo_t* cr) {
    Box(cr, 11, 27, 22, 11, 2.5, kWhite, kWhite);
    Circle(cr, 29, 34.5, 1.3, kScanBlue);
    MagnifierOver(cr, 28, 20, 7, kScanBlue, 1.0, 2.4);
  });
  Badge("advance_scan.png", 50, 23, kDeepOrange, [](cairo_t* cr) {
    // A list of file types sifted by a magnifier.
    for (int i = 0; i < 3; ++i) {
      FillRound(cr, 10, 14 + i * 8, 5, 5, 1, kWhite);
      FillRound(cr, 17, 15 + i * 8, 9, 3, 1.5, kWhite, 0.85);
    }
    // The lens disc has the badge's own colour at full opacity, so it cuts cleanly into the ends
    // of the rows; it must therefore be drawn after them.
    MagnifierOver(cr, 31, 22, 7, kDeepOrange, 1.0, 2.4);
  });
  Badge("recover_file.png", 50, 23, kDeepGreen, [](cairo_t* cr) {
    // A folder receiving an arrow.
    FillRound(cr, 11, 17, 28, 20, 2.5, kWhite);
    FillRound(cr, 11, 14, 11, 5, 1.5, kWhite);
    // Shaft and head use the badge colour, so the arrow looks cut out of the white folder. They
    // overlap between y = 27 and 28, which avoids a seam.
    Fill(cr, 23.8, 20, 2.4, 8, kDeepGreen);
    Triangle(cr, 19, 27, 31, 27, 25, 33, kDeepGreen);
  });
  {
    // 28 x 32: make a disk image (the create-image mode's step picture).
    Pic p(28, 32);
    cairo_t* cr = p.cr();
    ImageFileIcon(cr, 1, 1, 1.3);
    // A white disc one pixel larger than the green one separates the mark from the page behind it.
    // Both bars of the plus are 7 long and cross at the disc's centre, 21, 25.
    Circle(cr, 21, 25, 6.5, kWhite);
    Circle(cr, 21, 25, 5.5, kGreen);
    Fill(cr, 20, 21.5, 2, 7, kWhite);
    Fill(cr, 17.5, 24, 7, 2, kWhite);
    p.Save("btn_create_image.png");
  }
}

// Category glyphs, drawn white on the category colour in a box of `s` pixels.
void GlyphPhoto(cairo_t* cr, double x, double y, double s, Rgb c) {
  // Two hills and a sun. The colour is the caller's choice: white on the media buttons, but the
  // category colour on the file icons and the accent on the home page.
  Triangle(cr, x + s * 0.08, y + s * 0.85, x + s * 0.42, y + s * 0.35, x + s * 0.72, y + s * 0.85, c);
  Triangle(cr, x + s * 0.48, y + s * 0.85, x + s * 0.7, y + s * 0.55, x + s * 0.95, y + s * 0.85, c, 0.8);
  Circle(cr, x + s * 0.75, y + s * 0.25, s * 0.11, c);
}

void GlyphNote(cairo_t* cr, double x, double y, double s, Rgb c) {
  // The stem spans 0.58 to 0.67 of the box and the note head reaches 0.66, so the parts touch at
  // any size.
  Fill(cr, x + s * 0.58, y + s * 0.12, s * 0.09, s * 0.62, c);
  cairo_new_path(cr);
  cairo_move_to(cr, x + s * 0.58, y + s * 0.12);
  cairo_line_to(cr, x + s * 0.9, y + s * 0.25);
  cairo_line_to(cr, x + s * 0.9, y + s * 0.38);
  cairo_line_to(cr, x + s * 0.67, y + s * 0.3);
  cairo_close_path(cr);
  Color(cr, c);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, x + s * 0.44, y + s * 0.76);
  cairo_scale(cr, s * 0.22, s * 0.16);
  cairo_new_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // Ends the squeeze that turns the unit circle into an oval; the path built under it keeps its
  // shape.
  cairo_restore(cr);
  Color(cr, c);
  cairo_fill(cr);
}

void GlyphPlay(cairo_t* cr, double x, double y, double s, Rgb c) {
  Triangle(cr, x + s * 0.28, y + s * 0.15, x + s * 0.28, y + s * 0.85, x + s * 0.85, y + s * 0.5, c);
}

void GlyphCamera(cairo_t* cr, double x, double y, double s, Rgb c) {
  FillRound(cr, x + s * 0.05, y + s * 0.3, s * 0.9, s * 0.58, s * 0.1, c);
  // The hump starts at 0.17 and ends at 0.37, below the body's top edge at 0.3, so both fills
  // merge into one outline.
  FillRound(cr, x + s * 0.32, y + s * 0.17, s * 0.36, s * 0.2, s * 0.05, c);
}

void MediaButtons() {
  struct {
    const char* name;
    Rgb color;
    void (*glyph)(cairo_t*, double, double, double, Rgb);
  } kinds[] = {
      {"photo.png", kGreen, GlyphPhoto},
      {"audio.png", kViolet, GlyphNote},
      {"video.png", kOrange, GlyphPlay},
  };
  for (auto& k : kinds) {
    Pic p(60, 60);
    FillRound(p.cr(), 6, 6, 48, 48, 10, k.color);
    // A 28-pixel glyph at 16 is centred in 60 pixels, since 16 + 28 + 16 = 60. The glyph functions
    // share one signature so that the table can hold them.
    k.glyph(p.cr(), 16, 16, 28, kWhite);
    p.Save(k.name);
  }
  Pic hot(60, 80);
  Box(hot.cr(), 0, 0, 60, 80, 4, kAccentTint2, Hex(0xC5DCF5));
  hot.Save("btn_hot.png");
  Pic push(60, 80);
  Box(push.cr(), 0, 0, 60, 80, 4, kAccentTint, kAccent);
  push.Save("btn_push.png");
}

// ---- message box pictures, 48 x 48 ----

void MessageBoxes() {
  Badge("MessageBox/error.png", 48, 21, kRed, [](cairo_t* cr) {
    Line(cr, 17, 17, 31, 31, kWhite, 3.5);
    Line(cr, 31, 17, 17, 31, kWhite, 3.5);
  });
  Badge("MessageBox/confirmation.png", 48, 21, kAccent,
        [](cairo_t* cr) { GlyphCheck(cr, 11, 11, 26, kWhite, 3.5); });
  Badge("MessageBox/information.png", 48, 21, kAccent, [](cairo_t* cr) {
    Circle(cr, 24, 15, 2.6, kWhite);
    FillRound(cr, 21.8, 20.5, 4.4, 15, 2, kWhite);
  });
  Badge("MessageBox/question.png", 48, 21, kAccent, [](cairo_t* cr) {
    cairo_new_path(cr);
    // The same hook and stem as in MenuHelp, drawn larger; the dot follows separately below the
    // stem.
    cairo_arc(cr, 24, 19, 6.5, M_PI * 1.05, M_PI * 2.35);
    cairo_line_to(cr, 24, 29);
    Stroke(cr, kWhite, 3.8);
    Circle(cr, 24, 35.5, 2.5, kWhite);
  });
  {
    Pic p(48, 48);
    cairo_t* cr = p.cr();
    cairo_new_path(cr);
    cairo_move_to(cr, 24, 5);
    cairo_line_to(cr, 44.5, 41);
    cairo_line_to(cr, 3.5, 41);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Stroking the triangle 5 wide in its fill colour with round joins is what rounds its corners.
    // It also grows the shape by 2.5 on each side, so it spans x from 1 to 47 of the 48.
    cairo_set_line_width(cr, 5);
    Color(cr, kAmber);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    FillRound(cr, 21.8, 16, 4.4, 14, 2, kWhite);
    Circle(cr, 24, 35, 2.5, kWhite);
    p.Save("MessageBox/warning.png");
  }
}

// ---- 18 x 18 file-type icons ----

void FileIcons() {
  enum Cat { kPhotoCat, kAudioCat, kVideoCat };
  struct {
    // Becomes the file name below FileIcon/, with .png added.
    const char* name;
    Cat cat;
    // Three letters are the most that fit: they need 11 pixels and a band of 13, while four would
    // need 17 on a page 13 wide.
    const char* label;  // "" = a default icon: glyph only
    // Swaps the category's glyph for the camera; the colour still comes from `cat`.
    bool camera;
  } icons[] = {
      {"bmp", kPhotoCat, "BMP", false},     {"canon", kPhotoCat, "CR2", true},
      {"epson", kPhotoCat, "ERF", true},    {"fuji", kPhotoCat, "RAF", true},
      {"gif", kPhotoCat, "GIF", false},     {"ico", kPhotoCat, "ICO", false},
      {"indd", kPhotoCat, "IND", false},    {"jpg", kPhotoCat, "JPG", false},
      {"kodak", kPhotoCat, "DCR", true},    {"mamiya", kPhotoCat, "MEF", true},
      {"minolta", kPhotoCat, "MRW", true},  {"nikon", kPhotoCat, "NEF", true},
      {"olympus", kPhotoCat, "ORF", true},  {"pentax", kPhotoCat, "PEF", true},
      {"photo_default", kPhotoCat, "", false}, {"png", kPhotoCat, "PNG", false},
      {"psd", kPhotoCat, "PSD", false},     {"psp", kPhotoCat, "PSP", false},
      {"sigma", kPhotoCat, "X3F", true},    {"sony", kPhotoCat, "ARW", true},
      {"thm", kPhotoCat, "THM", false},     {"tif", kPhotoCat, "TIF", false},
      {"acid", kAudioCat, "ACD", false},    {"aiff", kAudioCat, "AIF", false},
      {"at3", kAudioCat, "AT3", false},     {"au", kAudioCat, "AU", false},
      {"audio_default", kAudioCat, "", false}, {"dss", kAudioCat, "DSS", false},
      {"mid", kAudioCat, "MID", false},     {"mp3", kAudioCat, "MP3", false},
      {"ogg", kAudioCat, "OGG", false},     {"real", kAudioCat, "RA", false},
      {"rps", kAudioCat, "RPS", false},     {"wma", kAudioCat, "WMA", false},
      {"asf", kVideoCat, "ASF", false},     {"avi", kVideoCat, "AVI", false},
      {"divx", kVideoCat, "DVX", false},    {"dv", kVideoCat, "DV", false},
      {"mov", kVideoCat, "MOV", false},     {"mp4", kVideoCat, "MP4", false},
      {"mpeg", kVideoCat, "MPG", false},    {"rmvb", kVideoCat, "RMV", false},
      {"tod", kVideoCat, "TOD", false},     {"video_default", kVideoCat, "", false},
      {"vob", kVideoCat, "VOB", false},     {"wmv", kVideoCat, "WMV", false},
  };
  for (auto& ic : icons) {
    Rgb color = ic.cat == kPhotoCat ? kGreen : ic.cat == kAudioCat ? kViolet : kOrange;
    Pic p(18, 18);
    cairo_t* cr = p.cr();
    Page(cr, 2.5, 0.5, 15.5, 17.5, 4);
    // Fills the corner that Page cut off, as the folded flap.
    Triangle(cr, 11.5, 0.5, 11.5, 4.5, 15.5, 4.5, kBorder);
    std::string label = ic.label;
    if (label.empty()) {
      auto glyph = ic.cat == kPhotoCat ? GlyphPhoto : ic.cat == kAudioCat ? GlyphNote : GlyphPlay;
      // With no label band below it, the glyph can be 10 pixels instead of 7 and sit lower on the
      // page.
      glyph(cr, 4, 6, 10, color);
    } else {
      // Glyph above, the type's letters on a band of its category colour below.
      auto glyph = ic.camera           ? GlyphCamera
                   : ic.cat == kPhotoCat ? GlyphPhoto
                   : ic.cat == kAudioCat ? GlyphNote
                                         : GlyphPlay;
      glyph(cr, 5, 2, 7, color);
      // One pixel is added on each side of the text, and 9 is the least width. "BMP" gives 11 + 2
      // = 13 and starts at 9 - 6 = 3; "AU" gives 7 + 2 = 9 and starts at 5.
      int w = std::max(LabelWidth(label) + 2, 9);
      int x = 9 - w / 2;
      Fill(cr, x, 10, w, 7, color);
      // Centres the text inside the band's one-pixel margin; the extra shift is above 0 only when
      // the least width was used.
      Label(cr, x + 1 + (w - 2 - LabelWidth(label)) / 2, 11, label, kWhite);
    }
    p.Save(std::string("FileIcon/") + ic.name + ".png");
  }
}

// ---- home page and program icon ----

// A circular arrow around (cx, cy): "bring back".
void GlyphRestoreArrow(cairo_t* cr, double cx, double cy, double r, Rgb c, double width) {
  cairo_new_path(cr);
  // Sweeps 1.5 pi, three quarters of the circle, and leaves the gap at the lower left.
  cairo_arc(cr, cx, cy, r, M_PI * 0.85, M_PI * 2.35);
  Stroke(cr, c, width);
  // The head sits on the arc's starting point, left of the centre and a little below it, and
  // points down. The arrow therefore reads as turning anticlockwise.
  double ax = cx + r * std::cos(M_PI * 0.85), ay = cy + r * std::sin(M_PI * 0.85);
  Triangle(cr, ax - width * 1.6, ay - width * 0.6, ax + width * 1.6, ay - width * 0.6, ax, ay + width * 1.8, c);
}

// The green "brought back" mark: a white ring, a green disc, a circular arrow.
void RestoreBadge(cairo_t* cr, double cx, double cy, double r) {
  Circle(cr, cx, cy, r, kWhite);
  Circle(cr, cx, cy, r * 0.83, kGreen);
  // Line width follows the radius but never drops below 1.6, to stay visible: r = 15 gives 2.25,
  // while r = 10 would give 1.5 and gets 1.6.
  GlyphRestoreArrow(cr, cx, cy, r * 0.43, kWhite, std::max(1.6, r * 0.15));
}

void HomePage() {
  // Mode cards: 3 frames of 120 x 120 stacked (normal, hot, pushed), corner 8.
  Pic card(120, 360);
  Box(card.cr(), 0, 0, 120, 120, 8, kWhite, Hex(0xD5DBE1));
  Box(card.cr(), 0, 120, 120, 120, 8, kAccentTint2, Hex(0x9CC2EE));
  Box(card.cr(), 0, 240, 120, 120, 8, kAccentTint, kAccent);
  card.Save("mode_card.png");
  Badge("mode_recover.png", 96, 44, kAccent, [](cairo_t* cr) {
    FillRound(cr, 27, 30, 42, 34, 5, kWhite);
    GlyphPhoto(cr, 31, 33, 34, kAccent);
    // Drawn last, so that its white ring cuts the mark free from the photo and the blue disc.
    RestoreBadge(cr, 70, 68, 15);
  });
  Badge("mode_image.png", 96, 44, kAccent, [](cairo_t* cr) {
    // A drive copied, sector by sector, into an image file.
    FillRound(cr, 14, 38, 34, 20, 4, kWhite);
    Fill(cr, 18, 51, 26, 1.5, kAccent, 0.5);
    Circle(cr, 42, 54, 1.8, kGreen);
    Fill(cr, 50, 47, 6, 2.5, kWhite);
    Triangle(cr, 55, 43, 55, 53, 61, 48, kWhite);
    ImageFileIcon(cr, 63, 34, 1.3);
  });
  // One design in 48 x 48 coordinates serves all sizes. At 16 the factor is 1/3, which shrinks
  // line widths and corners as well: the corner radius of 10 becomes about 3.3.
  for (int size : {16, 32, 48}) {
    Pic p(size, size);
    cairo_t* cr = p.cr();
    double s = size / 48.0;
    cairo_scale(cr, s, s);
    FillRound(cr, 2, 2, 44, 44, 10, kAccent);
    FillRound(cr, 10, 13, 28, 22, 3, kWhite);
    GlyphPhoto(cr, 12, 14, 22, kAccent);
    RestoreBadge(cr, 35, 35, 10);
    p.Save("app_icon_" + std::to_string(size) + ".png");
  }
}

// The fallback file dialog's row icons, 16 x 16 each: a folder, then a page.
void FileDialogIcons() {
  Pic p(32, 16);
  cairo_t* cr = p.cr();
  FillRound(cr, 2, 2.5, 6, 3, 1, Hex(0xE0A93A));  // the folder's tab
  // The body is painted over the lower part of the tab, which stays visible only from y = 2.5 to
  // 4.
  Box(cr, 1, 4, 14, 10, 1.5, Hex(0xF4C65A), Hex(0xD39A2C));
  // The page belongs to the second cell, so its x values include an offset of 16.
  Page(cr, 19.5, 1.5, 28.5, 14.5, 3);
  Line(cr, 21.5, 7.5, 26.5, 7.5, kBorder, 1);
  Line(cr, 21.5, 10.5, 26.5, 10.5, kBorder, 1);
  p.Save("file_dialog_icons.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
    // Exit codes: 2 for wrong arguments, 1 when at least one picture could not be written, 0
    // otherwise.
    return 2;
  }
  g_out = argv[1];
  std::filesystem::create_directories(g_out);
  // The index in this list is passed on as `kind`, so its order must match the switch in
  // CaptionButton.
  const char* kinds[] = {"min", "max", "restore", "close", "menu"};
  for (int k = 0; k < 5; ++k) {
    CaptionButton(std::string("caption_") + kinds[k] + ".png", k, false);
    CaptionButton(std::string("caption_") + kinds[k] + "_light.png", k, true);
  }
  // From here on the calls may run in any order: each makes its own pictures, and they share just
  // the output folder and the failure flag.
  Buttons();
  CheckBoxes();
  Options();
  Progress();
  ScrollBars();
  ListHeader();
  Rows();
  TabStep();
  Menu();
  Controls();
  Banners();
  BannerLogos();
  MediaButtons();
  MessageBoxes();
  FileIcons();
  HomePage();
  FileDialogIcons();
  return g_failed ? 1 : 0;
}

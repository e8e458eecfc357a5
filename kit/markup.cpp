/*
 * Turns marked-up text into a flat list of items and measures or draws them on one line.
 * ParseMarkup walks the text once, with the open fonts, colours and link held in State, and each
 * item carries the style in force where it began. Measuring and drawing share the same steps:
 * items are parsed, sized by Measure under the text lock, and joined into one line box, so both
 * arrive at the same size. Bad markup is never an error; it stays as text.
 */
#include "kit/markup.h"

#include <cairo.h>

#include <charconv>

#include "kit/canvas.h"
#include "kit/image.h"
#include "kit/image_string.h"
#include "kit/text.h"
#include "kit/text_layout.h"

namespace kit {

namespace {

bool ParseNumber(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole word must be a number: "12px" stops early and fails, as does a value too large for
  // int.
  return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

// Fonts and colours are stacks, so closing a tag brings back the outer one. Links do not nest:
// link is the open one or -1, and links counts those opened so far.
struct State {
  std::vector<int> fonts;
  std::vector<Color> colors;
  int link = -1;
  int links = 0;
};

// Text from disks (volume labels) reaches rows as markup: numbers are bounded so
// no tag can push the layout arithmetic past int.
constexpr int kMaxGap = 4096;
// Also keeps the divisor for the picture's width within 1 to 256.
constexpr int kMaxFrames = 256;

// Applies one tag body ("f 7", "/c", "i expand_flag.png 2 1"); false when it is
// not a tag of ours, so the bracket is text.
bool ApplyTag(std::string_view body, State& st, std::vector<MarkupItem>& items) {
  std::vector<std::string_view> w = Words(body);
  if (w.empty()) return false;
  std::string_view name = w[0];
  if (name == "f" && w.size() == 2) {
    int n;
    if (!ParseNumber(w[1], n)) return false;
    st.fonts.push_back(n);
  } else if (name == "/f" && w.size() == 1) {
    // A closing tag with nothing open is still taken as a tag and vanishes from the text.
    if (!st.fonts.empty()) st.fonts.pop_back();
  } else if (name == "c" && w.size() == 2) {
    Color c;
    if (!ParseColor(w[1], c)) return false;
    st.colors.push_back(c);
  } else if (name == "/c" && w.size() == 1) {
    if (!st.colors.empty()) st.colors.pop_back();
  } else if (name == "x" && w.size() == 2) {
    int n;
    if (!ParseNumber(w[1], n) || n < 0 || n > kMaxGap) return false;
    MarkupItem it;
    it.kind = MarkupItem::Kind::Gap;
    it.gap = n;
    it.link = st.link;
    items.push_back(it);
  } else if (name == "a") {
    // Further words in the tag are ignored. Numbers run 0, 1, 2 in order of opening, and a new
    // link replaces one still open.
    st.link = st.links++;
  } else if (name == "/a" && w.size() == 1) {
    st.link = -1;
  } else if (name == "i" && w.size() >= 2 && w.size() <= 4) {
    MarkupItem it;
    it.kind = MarkupItem::Kind::Image;
    it.text = std::string(w[1]);
    if (w.size() >= 3 && (!ParseNumber(w[2], it.frames) || it.frames < 1 || it.frames > kMaxFrames))
      return false;
    if (w.size() == 4 && (!ParseNumber(w[3], it.frame) || it.frame < 0)) return false;
    // A frame past the end becomes the last one: frames 2 and index 5 give frame 1.
    if (it.frame >= it.frames) it.frame = it.frames - 1;
    it.link = st.link;
    items.push_back(it);
  } else {
    return false;
  }
  return true;
}

// Appends a character to the last item when its style and link are the same, so a run of plain
// text becomes one item and is laid out as a whole. A gap or picture in between starts a new item.
void AddChar(char c, const State& st, std::vector<MarkupItem>& items) {
  int font = st.fonts.empty() ? -1 : st.fonts.back();
  bool has_color = !st.colors.empty();
  Color color = has_color ? st.colors.back() : 0;
  if (!items.empty()) {
    MarkupItem& last = items.back();
    if (last.kind == MarkupItem::Kind::Text && last.font == font && last.has_color == has_color &&
        last.color == color && last.link == st.link) {
      last.text.push_back(c);
      return;
    }
  }
  MarkupItem it;
  it.text.assign(1, c);
  it.font = font;
  it.has_color = has_color;
  it.color = color;
  it.link = st.link;
  items.push_back(std::move(it));
}

}  // namespace

std::vector<MarkupItem> ParseMarkup(std::string_view text) {
  std::vector<MarkupItem> items;
  State st;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Checked before tags, so "{{f 7}" comes out as the text "{f 7}".
    if ((c == '{' || c == '<') && i + 1 < text.size() && text[i + 1] == c) {
      AddChar(c, st, items);
      i += 2;
      continue;
    }
    if (c == '{' || c == '<') {
      char close = c == '{' ? '}' : '>';
      size_t end = text.find(close, i + 1);
      // When this fails only the opening bracket becomes text and the scan goes on right behind
      // it, so "<b>" shows as typed and a real tag further on still works.
      if (end != std::string_view::npos && ApplyTag(text.substr(i + 1, end - i - 1), st, items)) {
        i = end + 1;
        continue;
      }
    }
    AddChar(c, st, items);
    ++i;
  }
  return items;
}

std::string EscapeMarkup(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    s.push_back(c);
    // Closing brackets can stay single, as they mean something only after an opening one.
    if (c == '{' || c == '<') s.push_back(c);
  }
  return s;
}

std::string MarkupPlainText(std::string_view text) {
  std::string s;
  for (const MarkupItem& it : ParseMarkup(text))
    if (it.kind == MarkupItem::Kind::Text) s += it.text;
  return s;
}

namespace {

// An item with its measured size. It points into the item list and the style, so both must outlive
// it.
struct Placed {
  const MarkupItem* item;
  const FontSpec* font;
  std::shared_ptr<Image> image;
  int width = 0;
  int ascent = 0;   // above the baseline
  int descent = 0;  // below it
};

const FontSpec& FontOf(const MarkupItem& it, const MarkupStyle& style) {
  // An unknown number, or a style without a font lookup, falls back to the style's own font.
  if (it.font >= 0 && style.fonts)
    if (const FontSpec* f = style.fonts(it.font)) return *f;
  return style.font;
}

// Measures every item; the caller holds the text lock.
std::vector<Placed> Measure(const std::vector<MarkupItem>& items, const MarkupStyle& style) {
  std::vector<Placed> out;
  out.reserve(items.size());
  for (const MarkupItem& it : items) {
    Placed p{&it, &FontOf(it, style), nullptr};
    if (it.kind == MarkupItem::Kind::Text) {
      PangoLayout* l = detail::TextLayout(it.text, *p.font);
      int w, h;
      detail::LayoutSize(l, w, h);
      p.width = w;
      p.ascent = pango_layout_get_baseline(l) / PANGO_SCALE;
      p.descent = h - p.ascent;
    } else if (it.kind == MarkupItem::Kind::Gap) {
      p.width = it.gap;
    } else if (style.images) {
      p.image = style.images->Get(it.text);
      if (p.image) {
        // Whole pixels per frame: a picture 50 wide in 4 frames gives 12 each, and the last 2
        // columns are not shown.
        p.width = p.image->Width() / it.frames;
        p.ascent = p.image->Height();  // centred on the line when drawn
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Line box: text ascent/descent, widened to hold the tallest picture.
void LineBox(const std::vector<Placed>& placed, int& ascent, int& descent, int& width) {
  ascent = descent = width = 0;
  int pictures = 0;
  for (const Placed& p : placed) {
    width += p.width;
    if (p.item->kind == MarkupItem::Kind::Text) {
      ascent = std::max(ascent, p.ascent);
      descent = std::max(descent, p.descent);
    } else if (p.item->kind == MarkupItem::Kind::Image) {
      pictures = std::max(pictures, p.ascent);
    }
  }
  // Room for a tall picture is shared above and below the text. With ascent 12, descent 4 and a
  // picture 21 high, the 5 extra pixels split into 2 and 3, giving 14 and 7.
  if (pictures > ascent + descent) {
    int extra = pictures - (ascent + descent);
    ascent += extra / 2;
    descent += extra - extra / 2;
  }
}

}  // namespace

Size MeasureMarkup(std::string_view text, const MarkupStyle& style) {
  std::vector<MarkupItem> items = ParseMarkup(text);
  auto lock = detail::LockText();
  std::vector<Placed> placed = Measure(items, style);
  int ascent, descent, width;
  LineBox(placed, ascent, descent, width);
  // Empty text, or gaps alone, has no height of its own, so it takes that of a sample in the
  // style's font.
  if (ascent + descent == 0) {
    PangoLayout* l = detail::TextLayout("Ag", style.font);
    int w, h;
    detail::LayoutSize(l, w, h);
    return {width, h};
  }
  return {width, ascent + descent};
}

void DrawMarkup(Canvas& canvas, const Rect& r, std::string_view text, const MarkupStyle& style,
                unsigned flags, std::vector<Rect>* links) {
  std::vector<MarkupItem> items = ParseMarkup(text);
  // Done before the early return, so the caller gets fresh, empty rectangles even when nothing is
  // drawn.
  if (links) {
    links->clear();
    for (const MarkupItem& it : items)
      if (it.link >= 0 && size_t(it.link) >= links->size()) links->resize(size_t(it.link) + 1);
  }
  if (r.IsEmpty() || items.empty()) return;
  auto lock = detail::LockText();
  std::vector<Placed> placed = Measure(items, style);
  int ascent, descent, width;
  LineBox(placed, ascent, descent, width);
  int x = r.left;
  // Text wider than the rectangle starts at the left whatever the flags say, which keeps its
  // beginning in view.
  if (width < r.Width()) {
    if (flags & DT_CENTER) x += (r.Width() - width) / 2;
    else if (flags & DT_RIGHT) x = r.right - width;
  }
  int top = r.top;
  if (flags & DT_VCENTER) top += (r.Height() - (ascent + descent)) / 2;
  else if (flags & DT_BOTTOM) top = r.bottom - (ascent + descent);
  int baseline = top + ascent;
  cairo_t* cr = canvas.Cairo();
  ClipScope clip(canvas, r);
  for (const Placed& p : placed) {
    // Items past the right edge are not drawn, and links lying wholly there keep empty rectangles.
    if (x >= r.right) break;
    const MarkupItem& it = *p.item;
    Rect box{x, top, x + p.width, top + ascent + descent};
    if (it.kind == MarkupItem::Kind::Text) {
      Color c = it.has_color ? it.color : style.color;
      PangoLayout* l = detail::TextLayout(it.text, *p.font);
      if ((flags & DT_END_ELLIPSIS) && x + p.width > r.right) {
        // Pango measures widths in its own units, hence the scale. The run may use only what is
        // left up to the right edge.
        pango_layout_set_width(l, (r.right - x) * PANGO_SCALE);
        pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
      }
      cairo_set_source_rgba(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0,
                            AlphaOf(c) / 255.0);
      // Subtracting each run's own ascent sets runs of different fonts on one baseline.
      detail::ShowLayout(cr, l, x, baseline - p.ascent);
    } else if (it.kind == MarkupItem::Kind::Image && p.image) {
      int fw = p.width, h = p.image->Height();
      int y = top + (ascent + descent - h) / 2;
      // Frames lie side by side: in a picture 32 wide with 2 frames, frame 1 covers columns 16 to
      // 32.
      Rect src{fw * it.frame, 0, fw * (it.frame + 1), h};
      DrawImage(canvas, *p.image, {x, y, x + fw, y + h}, src, {});
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y + h);
    }
    if (links && it.link >= 0) {
      Rect& lr = (*links)[size_t(it.link)];
      // A link may span several items, so its rectangle grows with each of them, limited to the
      // visible part.
      lr = lr.Union(box.Intersect(r));
    }
    x += p.width;
  }
}

}  // namespace kit

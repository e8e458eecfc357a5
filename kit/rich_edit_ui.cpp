/*
 * Stacks text lines and pictures as blocks from top to bottom and paints the part the scroll
 * offset brings into view. Nothing is cached: BlockHeight measures a block for the width at hand,
 * and both GetContentHeight and PaintText build on it, so the scroll range and the painted
 * positions agree. FitPicture gives the size of a picture for measuring, painting and
 * GetPictureExtent alike.
 */
#include "kit/rich_edit_ui.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "kit/canvas.h"
#include "kit/image.h"
#include "kit/image_string.h"
#include "kit/paint_manager_ui.h"

namespace {
// Pictures larger than this are not what a preview pane shows.
constexpr std::streamsize kMaxPictureBytes = 64 << 20;
}

CRichEditUI::CRichEditUI() = default;

void* CRichEditUI::GetInterface(const std::string& name) {
  if (name == "RichEdit") return this;
  return CControlUI::GetInterface(name);
}

void CRichEditUI::Clear() {
  m_blocks.clear();
  m_scroll = 0;
  Invalidate();
}

void CRichEditUI::AppendLine(const std::string& text, unsigned align, int indent, int spacing) {
  Block b;
  b.text = text;
  // Other format bits are dropped, since PaintText combines this value with its own word-break
  // flag.
  b.align = align & (kit::DT_CENTER | kit::DT_RIGHT);
  b.indent = std::max(0, indent);
  b.spacing = std::max(0, spacing);
  m_blocks.push_back(std::move(b));
  Invalidate();
}

bool CRichEditUI::InsertPicture(const std::string& path) {
  // Opened at the end, so that the position read next is the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamsize size = in.tellg();
  // Checked before the buffer is allocated; a failed position query gives -1 and ends here too.
  if (size <= 0 || size > kMaxPictureBytes) return false;
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  auto image = kit::Image::Decode(bytes);
  if (!image) return false;
  Block b;
  b.picture = std::move(image);
  b.picturePath = path;
  b.align = kit::DT_CENTER;
  m_blocks.push_back(std::move(b));
  Invalidate();
  return true;
}

int CRichEditUI::GetObjectCount() const {
  return static_cast<int>(std::count_if(m_blocks.begin(), m_blocks.end(), [](const Block& b) { return b.picture != nullptr; }));
}

SIZE CRichEditUI::FitPicture(const Block& b, int width) const {
  if (!b.picture) return SIZE{};
  int w = b.picture->Width(), h = b.picture->Height();
  // Pictures are only ever shrunk, in proportion: 800x600 in a room of 400 becomes 400 wide and
  // 600 * 400 / 800 = 300 high.
  int room = std::max(1, width - b.indent);
  if (w > room) {
    h = static_cast<int>(static_cast<long long>(h) * room / std::max(1, w));
    w = room;
  }
  return SIZE{w, h};
}

SIZE CRichEditUI::GetPictureExtent(int index) const {
  int width = m_rcItem.Deflate(m_rcInset).Width();
  for (const Block& b : m_blocks) {
    if (!b.picture) continue;
    // The index counts pictures and passes over text blocks. Before the pane has a width, the
    // picture's own size is given.
    if (index-- == 0) return width > 0 ? FitPicture(b, width) : SIZE{b.picture->Width(), b.picture->Height()};
  }
  return SIZE{};
}

std::string CRichEditUI::GetText() const {
  std::string out;
  for (const Block& b : m_blocks) {
    if (b.picture) continue;
    if (!out.empty()) out += '\n';
    out += b.text;
  }
  return out;
}

void CRichEditUI::SetText(const std::string& text) {
  Clear();
  std::size_t start = 0;
  // The test includes the end position, so "a\n" gives the lines "a" and "", and an empty text
  // gives one empty line.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    AppendLine(text.substr(start, nl - start));
    start = nl + 1;
  }
}

int CRichEditUI::BlockHeight(const Block& b, int width) const {
  if (b.picture) return FitPicture(b, width).cy + b.spacing;
  const kit::FontSpec& f = m_pManager ? m_pManager->GetFont(m_iFont) : kit::FontSpec{};
  // An empty line still takes up a full line's height.
  if (b.text.empty()) return kit::LineHeight(f) + b.spacing;
  SIZE s = kit::MeasureText(b.text, f, kit::DT_WORDBREAK, std::max(1, width - b.indent));
  return std::max(s.cy, kit::LineHeight(f)) + b.spacing;
}

int CRichEditUI::GetContentHeight() const {
  int width = m_rcItem.Deflate(m_rcInset).Width();
  int h = 0;
  for (const Block& b : m_blocks) h += BlockHeight(b, width);
  return h;
}

bool CRichEditUI::SetAttribute(const std::string& name, const std::string& value) {
  using namespace kit;
  if (name == "textcolor") SetTextColor(ParseColorValue(value));
  else if (name == "font") m_iFont = ParseInt(value);
  else if (name == "inset") m_rcInset = ParseRect(value);
  else if (name == "readonly" || name == "multiline" || name == "vscrollbar" || name == "autovscroll" || name == "rich") {
    // Always so: the pane only shows what the program puts in it.
  } else return CControlUI::SetAttribute(name, value);
  return true;
}

void CRichEditUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    int view = m_rcItem.Deflate(m_rcInset).Height();
    // Zero when the content is shorter than the view, which pins the scroll offset to the top.
    int range = std::max(0, GetContentHeight() - view);
    m_scroll = std::max(0, std::min(range, m_scroll + (event.wParam == 0 ? -40 : 40)));
    Invalidate();
    return;
  }
  CControlUI::DoEvent(event);
}

void CRichEditUI::PaintText(kit::Canvas& canvas) {
  if (!m_pManager) return;
  RECT area = m_rcItem.Deflate(m_rcInset);
  kit::ClipScope clip(canvas, area);
  const kit::FontSpec& f = m_pManager->GetFont(m_iFont);
  int y = area.top - m_scroll;
  for (const Block& b : m_blocks) {
    int h = BlockHeight(b, area.Width());
    // Blocks out of view are not drawn, but their heights still move y on for those below.
    if (y + h > area.top && y < area.bottom) {
      if (b.picture) {
        SIZE s = FitPicture(b, area.Width());
        int x = area.left + b.indent;
        // Centred in the room right of the indent: area 300, indent 20 and picture 100 wide give
        // 20 + (300 - 20 - 100) / 2 = 110 from the left.
        if (b.align & kit::DT_CENTER) x = area.left + b.indent + (area.Width() - b.indent - s.cx) / 2;
        else if (b.align & kit::DT_RIGHT) x = area.right - s.cx;
        kit::DrawImage(canvas, *b.picture, RECT{x, y, x + s.cx, y + s.cy}, RECT{}, RECT{});
      } else {
        // BlockHeight includes the spacing, so it is taken off again to leave the text's own
        // height.
        RECT rc{area.left + b.indent, y, area.right, y + h - b.spacing};
        kit::DrawText(canvas, rc, b.text, m_dwTextColor, f, kit::DT_WORDBREAK | b.align);
      }
    }
    y += h;
  }
}

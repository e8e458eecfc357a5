#pragma once
// A display-only rich text pane: lines of text with their own alignment,
// indent and spacing, and pictures from files between them. Scrolls with the wheel.
#include <memory>
#include <string>
#include <vector>

#include "kit/control_ui.h"
#include "kit/text.h"

namespace kit {
class Image;
}

class CRichEditUI : public CControlUI {
 public:
  struct Block {
    std::string text;
    unsigned align = kit::DT_LEFT;
    int indent = 0;   // pixels from the left
    int spacing = 0;  // extra pixels below
    std::shared_ptr<kit::Image> picture;
    std::string picturePath;
  };

  CRichEditUI();
  const char* GetClass() const override { return "RichEditUI"; }
  void* GetInterface(const std::string& name) override;

  void Clear();
  void AppendLine(const std::string& text, unsigned align = kit::DT_LEFT, int indent = 0, int spacing = 0);
  // False (and nothing added) when the file is no readable picture.
  bool InsertPicture(const std::string& path);
  int GetObjectCount() const;
  // The size the n-th picture is shown at (after fitting the pane's width).
  SIZE GetPictureExtent(int index) const;
  const std::vector<Block>& Blocks() const { return m_blocks; }
  std::string GetText() const override;
  void SetText(const std::string& text) override;
  int GetScrollPos() const { return m_scroll; }
  int GetContentHeight() const;

  void SetTextColor(Color c) { m_dwTextColor = c; Invalidate(); }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void DoEvent(TEventUI& event) override;
  void PaintText(kit::Canvas& canvas) override;

 private:
  int BlockHeight(const Block& b, int width) const;
  SIZE FitPicture(const Block& b, int width) const;
  std::vector<Block> m_blocks;
  Color m_dwTextColor = 0xFF000000;
  int m_iFont = -1;
  RECT m_rcInset{4, 4, 4, 4};
  int m_scroll = 0;
};

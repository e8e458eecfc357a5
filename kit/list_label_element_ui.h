#pragma once
// A row showing one text in the list's item style.
#include "kit/list_element_ui.h"

class CListLabelElementUI : public CListElementUI {
 public:
  const char* GetClass() const override { return "ListLabelElementUI"; }
  void* GetInterface(const std::string& name) override;
  void PaintText(kit::Canvas& canvas) override;

 protected:
  // Draws text in rc with the list's item font and the colour for the row's
  // state, aligned as its column (when given) asks.
  void DrawItemText(kit::Canvas& canvas, const RECT& rc, const std::string& text, int column = -1);
};

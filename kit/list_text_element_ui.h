#pragma once
// A row with one text per column of the list's header.
#include <vector>

#include "kit/list_label_element_ui.h"

class CListTextElementUI : public CListLabelElementUI {
 public:
  const char* GetClass() const override { return "ListTextElementUI"; }
  void* GetInterface(const std::string& name) override;

  std::string GetText(int column) const;
  void SetText(int column, const std::string& text);
  using CListLabelElementUI::GetText;
  using CListLabelElementUI::SetText;
  void PaintText(kit::Canvas& canvas) override;

 private:
  std::vector<std::string> m_texts;
};

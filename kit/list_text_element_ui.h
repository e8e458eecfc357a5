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

 protected:
  // The text of a column without a copy (empty when it has none).
  const std::string& TextOf(int column) const;
  // Room for n columns' texts in one step.
  void ReserveTexts(std::size_t n) { m_texts.reserve(n); }

 private:
  std::vector<std::string> m_texts;
};

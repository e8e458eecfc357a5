#pragma once
// A label whose text wraps onto several lines.
#include "kit/label_ui.h"

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  const char* GetClass() const override { return "TextUI"; }
  void* GetInterface(const std::string& name) override;
};

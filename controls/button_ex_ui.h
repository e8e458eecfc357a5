#pragma once
// A button that tells its window when the pointer enters ("onhot") and
// leaves ("offhot") it.
#include "kit/button_ui.h"

class CButtonExUI : public CButtonUI {
 public:
  const char* GetClass() const override { return "ButtonExUI"; }
  void* GetInterface(const std::string& name) override;
  void DoEvent(TEventUI& event) override;
};

/*
 * A container that tells its base class, through IsVerticalStack, to stack its children
 * vertically.
 */
#pragma once
#include "kit/container_ui.h"

class CVerticalLayoutUI : public CContainerUI {
 public:
  const char* GetClass() const override { return "VerticalLayoutUI"; }
  void* GetInterface(const std::string& name) override;

 protected:
  bool IsVerticalStack() const override { return true; }
};

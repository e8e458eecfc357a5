/*
 * A container that differs from CContainerUI in its names and in reporting a stack that is not
 * vertical.
 */
#pragma once
#include "kit/container_ui.h"

class CHorizontalLayoutUI : public CContainerUI {
 public:
  const char* GetClass() const override { return "HorizontalLayoutUI"; }
  void* GetInterface(const std::string& name) override;

 protected:
  bool IsVerticalStack() const override { return false; }
};

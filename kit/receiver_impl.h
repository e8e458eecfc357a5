#pragma once
#include "kit/context_menu_param.h"

// One open menu window of the family.
class ReceiverImpl {
 public:
  virtual ~ReceiverImpl() = default;
  virtual bool Receive(ContextMenuParam param) = 0;
};

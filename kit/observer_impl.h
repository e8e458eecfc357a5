#pragma once
// The family of open menu windows, in the order they opened.
#include <vector>

#include "kit/context_menu_param.h"
#include "kit/receiver_impl.h"

class ObserverImpl {
 public:
  void AddReceiver(ReceiverImpl* receiver);
  void RemoveReceiver(ReceiverImpl* receiver);
  // Tells every receiver, newest first (a receiver may leave while told).
  void RBroadcast(ContextMenuParam param);
  const std::vector<ReceiverImpl*>& Receivers() const { return m_receivers; }

 private:
  std::vector<ReceiverImpl*> m_receivers;
};

// The one family of the process (UI thread only).
extern ObserverImpl g_contextMenuObserver;

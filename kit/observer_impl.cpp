/*
 * Keeps a list of borrowed receivers without nulls or duplicates and broadcasts to it backwards.
 */
#include "kit/observer_impl.h"

#include <algorithm>

ObserverImpl g_contextMenuObserver;

void ObserverImpl::AddReceiver(ReceiverImpl* receiver) {
  if (receiver && std::find(m_receivers.begin(), m_receivers.end(), receiver) == m_receivers.end())
    m_receivers.push_back(receiver);
}

void ObserverImpl::RemoveReceiver(ReceiverImpl* receiver) {
  m_receivers.erase(std::remove(m_receivers.begin(), m_receivers.end(), receiver), m_receivers.end());
}

void ObserverImpl::RBroadcast(ContextMenuParam param) {
  // Receive may change m_receivers, so the walk runs on a copy and looks each receiver up again;
  // one removed meanwhile is skipped.
  std::vector<ReceiverImpl*> copy = m_receivers;
  for (auto it = copy.rbegin(); it != copy.rend(); ++it)
    if (std::find(m_receivers.begin(), m_receivers.end(), *it) != m_receivers.end()) (*it)->Receive(param);
}

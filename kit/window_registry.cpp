/*
 * Hands out window handles and turns them back into window pointers or thread queues, with one
 * mutex guarding the slot table. The low 32 bits of a handle hold the slot index plus 1 and the
 * high 32 bits its generation, so an old handle stops matching once its slot is reused. Lookup
 * takes no lock itself and needs mu_ held.
 */
#include "kit/window_registry.h"

namespace kit {

WindowRegistry& WindowRegistry::Instance() {
  static WindowRegistry r;
  return r;
}

HWND WindowRegistry::Add(CWindowWnd* wnd, std::shared_ptr<ThreadQueue> queue) {
  std::lock_guard g(mu_);
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[index];
  // Slot 0 first gives 0x100000001; after a Remove, the next Add on it gives 0x200000001.
  s.generation++;
  s.wnd = wnd;
  s.queue = std::move(queue);
  return (static_cast<HWND>(s.generation) << 32) | (index + 1);
}

const WindowRegistry::Slot* WindowRegistry::Lookup(HWND hwnd) const {
  std::uint32_t low = static_cast<std::uint32_t>(hwnd & 0xFFFFFFFFu);
  if (low == 0 || low > slots_.size()) return nullptr;
  const Slot& s = slots_[low - 1];
  if (!s.wnd || s.generation != static_cast<std::uint32_t>(hwnd >> 32)) return nullptr;
  return &s;
}

void WindowRegistry::Remove(HWND hwnd) {
  std::lock_guard g(mu_);
  if (!Lookup(hwnd)) return;
  std::uint32_t index = static_cast<std::uint32_t>(hwnd & 0xFFFFFFFFu) - 1;
  // The generation stays, so the next Add counts on from it.
  slots_[index].wnd = nullptr;
  slots_[index].queue.reset();
  free_.push_back(index);
}

CWindowWnd* WindowRegistry::Find(HWND hwnd) const {
  std::lock_guard g(mu_);
  const Slot* s = Lookup(hwnd);
  return s ? s->wnd : nullptr;
}

std::shared_ptr<ThreadQueue> WindowRegistry::QueueOf(HWND hwnd) const {
  std::lock_guard g(mu_);
  const Slot* s = Lookup(hwnd);
  return s ? s->queue : nullptr;
}

std::vector<HWND> WindowRegistry::All() const {
  std::lock_guard g(mu_);
  std::vector<HWND> out;
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].wnd) out.push_back((static_cast<HWND>(slots_[i].generation) << 32) | (i + 1));
  return out;
}

}  // namespace kit

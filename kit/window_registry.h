#pragma once
// Handles to windows. A handle is slot + generation: a slot is reused, its
// generation never, so a destroyed window's handle never reaches a new window.
#include <memory>
#include <mutex>
#include <vector>

#include "kit/win_types.h"

class CWindowWnd;

namespace kit {

class ThreadQueue;

class WindowRegistry {
 public:
  static WindowRegistry& Instance();

  HWND Add(CWindowWnd* wnd, std::shared_ptr<ThreadQueue> queue);
  void Remove(HWND hwnd);
  // Null for 0, a destroyed window or a handle never given out.
  CWindowWnd* Find(HWND hwnd) const;
  std::shared_ptr<ThreadQueue> QueueOf(HWND hwnd) const;
  std::vector<HWND> All() const;

 private:
  struct Slot {
    CWindowWnd* wnd = nullptr;
    std::uint32_t generation = 0;
    std::shared_ptr<ThreadQueue> queue;
  };
  const Slot* Lookup(HWND hwnd) const;
  mutable std::mutex mu_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

}  // namespace kit

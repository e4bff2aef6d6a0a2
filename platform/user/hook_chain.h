#pragma once

#include <vector>

#include "platform/win16.h"

namespace plat {

// The task's message-filter hooks. The newest filter is called first; a filter hands a message on
// with DefHookProc, naming the next filter by the value SetWindowsHook gave it. While the chain is
// being called the platform knows which filter runs, so a filter removed from the middle of the
// chain does not break the ones above it.
class HookChain {
public:
  HHOOK Add(FARPROC filter); // the previous head: the new filter's next one
  bool Remove(FARPROC filter);
  void Clear();
  bool Empty() const { return chain_.empty(); }
  // Calls the chain from its head; the head's result.
  LRESULT Call(short code, WPARAM wParam, LPARAM lParam);
  // DefHookProc: the next filter after the running one (or `next` when none runs).
  LRESULT CallNext(short code, WPARAM wParam, LPARAM lParam, HHOOK next);

private:
  LRESULT CallAt(std::size_t index, short code, WPARAM wParam, LPARAM lParam);
  std::vector<FARPROC> chain_;   // oldest first; the head is the back
  std::vector<FARPROC> running_; // filters being called, innermost last
};

} // namespace plat

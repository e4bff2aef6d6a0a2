/*
 * Keeps the message-filter hooks and the API calls that install, remove and run them.
 * CallMsgFilter starts at the newest filter, and each filter reaches an older one by calling
 * DefHookProc. The running filters are remembered by address, not by index, because a filter may
 * change the chain while it runs.
 */
#include "platform/user/hook_chain.h"

#include <algorithm>

#include "platform/core/object.h"
#include "platform/user/user_state.h"

namespace plat {

// The returned head is what the new filter later passes to DefHookProc; nullptr means it is the
// first in the chain.
HHOOK HookChain::Add(FARPROC filter) {
  HHOOK previous = chain_.empty() ? nullptr : chain_.back();
  chain_.push_back(filter);
  CensusAdjust(Kind::Hook, 1);
  return previous;
}

bool HookChain::Remove(FARPROC filter) {
  auto it = std::find(chain_.begin(), chain_.end(), filter);
  if (it == chain_.end()) return false;
  chain_.erase(it);
  CensusAdjust(Kind::Hook, -1);
  return true;
}

void HookChain::Clear() {
  CensusAdjust(Kind::Hook, -static_cast<int>(chain_.size()));
  chain_.clear();
  running_.clear();
}

LRESULT HookChain::CallAt(std::size_t index, short code, WPARAM wParam, LPARAM lParam) {
  // Copied out before the call, since the filter may remove itself and shift the entries.
  FARPROC filter = chain_[index];
  running_.push_back(filter);
  LRESULT result = reinterpret_cast<HOOKPROC>(filter)(code, wParam, lParam);
  running_.pop_back();
  return result;
}

LRESULT HookChain::Call(short code, WPARAM wParam, LPARAM lParam) {
  if (chain_.empty()) return 0;
  return CallAt(chain_.size() - 1, code, wParam, lParam);
}

// The running filter's place decides who is next. With A, B, C installed in that order and C
// running, B is called; if B has been removed, A is, even though C still names B. The `next` value
// counts only when no filter runs or the running one has left the chain.
LRESULT HookChain::CallNext(short code, WPARAM wParam, LPARAM lParam, HHOOK next) {
  if (!next) return 0;
  if (!running_.empty()) {
    auto it = std::find(chain_.begin(), chain_.end(), running_.back());
    if (it != chain_.end()) {
      if (it == chain_.begin()) return 0;
      return CallAt(static_cast<std::size_t>(it - chain_.begin()) - 1, code, wParam, lParam);
    }
  }
  auto it = std::find(chain_.begin(), chain_.end(), next);
  if (it == chain_.end()) return 0; // not a filter of ours: never call an unknown address
  return CallAt(static_cast<std::size_t>(it - chain_.begin()), code, wParam, lParam);
}

} // namespace plat

using namespace plat;

// There is no failure value: a nullptr result means "no next filter".
HHOOK SetWindowsHook(short hookType, FARPROC filter) {
  Trace("SetWindowsHook", {hookType});
  // WH_MSGFILTER is the one hook type accepted; any other is ignored and gives nullptr.
  if (hookType != WH_MSGFILTER || !filter) return nullptr;
  return User().hooks.Add(filter);
}

BOOL UnhookWindowsHook(short hookType, FARPROC filter) {
  Trace("UnhookWindowsHook", {hookType});
  if (hookType != WH_MSGFILTER) return FALSE;
  return User().hooks.Remove(filter) ? TRUE : FALSE;
}

LRESULT DefHookProc(short code, WPARAM wParam, LPARAM lParam, HHOOK* nextHook) {
  Trace("DefHookProc", {code, wParam});
  return User().hooks.CallNext(code, wParam, lParam, nextHook ? *nextHook : nullptr);
}

BOOL CallMsgFilter(LPMSG msg, short code) {
  Trace("CallMsgFilter", {code, msg ? msg->message : 0});
  if (!msg) return FALSE;
  return User().hooks.Call(code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}

/*
 * Keeps posted messages in order and hands out the first match, leaving those a filter skips in
 * place for a later read.
 */
#include "platform/user/message_queue.h"

#include <algorithm>

namespace plat {

bool MessageQueue::Post(const MSG& msg) {
  if (posted_.size() >= kCapacity) return false;
  posted_.push_back(msg);
  return true;
}

bool MessageQueue::Take(MSG* out, HWND filter, UINT first, UINT last, bool take) {
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if ((filter && it->hwnd != filter) || !InRange(it->message, first, last)) continue;
    *out = *it;
    if (take) posted_.erase(it);
    return true;
  }
  return false;
}

// A pending quit is a flag, not an entry in the queue, so it survives the removal of a window's
// messages.
void MessageQueue::DropFor(HWND window) {
  posted_.erase(std::remove_if(posted_.begin(), posted_.end(), [&](const MSG& m) { return m.hwnd == window; }),
                posted_.end());
}

void MessageQueue::Clear() {
  posted_.clear();
  quit_ = false;
  exitCode_ = 0;
}

} // namespace plat

#pragma once

#include <cstddef>
#include <deque>

#include "platform/win16.h"

namespace plat {

// The posted messages, in order, and the quit request. Bounded like the original's queue: a full
// queue refuses the post.
class MessageQueue {
public:
  static constexpr std::size_t kCapacity = 1000;

  bool Post(const MSG& msg);
  void PostFront(const MSG& msg) { posted_.push_front(msg); } // TranslateMessage's characters
  // The first posted message that matches the filter; with `take` it leaves the queue.
  bool Take(MSG* out, HWND filter, UINT first, UINT last, bool take);
  void DropFor(HWND window);
  void Clear();
  std::size_t Size() const { return posted_.size(); }

  void Quit(short exitCode) {
    quit_ = true;
    exitCode_ = exitCode;
  }
  bool QuitPending() const { return quit_; }
  short ExitCode() const { return exitCode_; }
  void QuitTaken() { quit_ = false; }

  static bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
  }

private:
  std::deque<MSG> posted_;
  bool quit_ = false;
  short exitCode_ = 0;
};

} // namespace plat

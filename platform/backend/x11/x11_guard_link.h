// The drawing process's end of the link to its guardian (the protocol: platform/guardian/guardian.cpp).
// Without a guardian every call does nothing.
#pragma once

#include <vector>

#include "platform/guardian/link/guard_protocol.h"

namespace plat::x11 {

class GuardLink {
public:
  // The link start-up took from ZUB_GUARD_FD (checked and handed over there), if any.
  static GuardLink FromEnvironment();

  bool Guarded() const;
  int Fd() const;
  // The desktop's picture the guardian keeps in the server (0: none).
  unsigned long Picture() const { return picture_; }
  // The saver's window, whenever there is a new one: the guardian keeps its cover just below it.
  void SaverWindow(unsigned long xid);
  // The program closed its saver window itself: the guardian gives the screen back.
  void OwnEnd();
  // The input the guardian sent since the last call. False once the guardian is gone (or sent
  // what it does not send): the link is closed, and the process holds its own input from then on.
  bool Read(guard::LinkReader& reader, std::vector<guard::Message>& out);

private:
  unsigned long picture_ = 0;
};

} // namespace plat::x11

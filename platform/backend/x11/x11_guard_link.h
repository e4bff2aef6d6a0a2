// The drawing process's end of the link to its guardian (see x11_guardian.cpp for the protocol).
// Without a guardian every call does nothing.
#pragma once

#include <cstdint>

namespace plat::x11 {

class GuardLink {
public:
  // Takes the link the guardian handed down in ZUB_GUARD_FD, if any, and hides it from programs
  // this one starts.
  static GuardLink FromEnvironment();
  GuardLink() = default;
  GuardLink(GuardLink&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  GuardLink& operator=(GuardLink&& other) noexcept;
  ~GuardLink();

  bool Guarded() const { return fd_ >= 0; }
  // The saver's window, whenever there is a new one: the guardian keeps its cover just below it.
  void SaverWindow(unsigned long xid);
  // Asks the guardian to let go of keyboard and pointer; true once it has (waits up to 2 s).
  bool ReleaseGrabs();
  void GrabsHeld();
  // The program closed its saver window itself: the guardian gives the screen back.
  void OwnEnd();

private:
  void Send(const char* line);
  int fd_ = -1;
};

} // namespace plat::x11

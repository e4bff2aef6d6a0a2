#include "platform/backend/x11/x11_guard_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace plat::x11 {

GuardLink GuardLink::FromEnvironment() {
  GuardLink link;
  const std::optional<guard::HandOver>& h = guard::TakeGuardLink();
  if (guard::GuardLinkFd() >= 0 && h) link.picture_ = h->picture;
  return link;
}

bool GuardLink::Guarded() const { return guard::GuardLinkFd() >= 0; }
int GuardLink::Fd() const { return guard::GuardLinkFd(); }

void GuardLink::SaverWindow(unsigned long xid) { guard::SendToGuardian(guard::Msg(guard::Message::Kind::Window, xid)); }

void GuardLink::OwnEnd() { guard::SendToGuardian(guard::Msg(guard::Message::Kind::OwnEnd)); }

bool GuardLink::Read(guard::LinkReader& reader, std::vector<guard::Message>& out) {
  const int fd = guard::GuardLinkFd();
  if (fd < 0) return false;
  char buf[1024];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      guard::CloseGuardLink();
      return false;
    }
    reader.Feed(buf, static_cast<std::size_t>(n));
    while (std::optional<guard::Message> m = reader.Next()) {
      using K = guard::Message::Kind;
      if (m->kind != K::Key && m->kind != K::Button && m->kind != K::Motion) {
        guard::CloseGuardLink();
        return false;
      }
      out.push_back(*m);
    }
    if (reader.Broken()) {
      guard::CloseGuardLink();
      return false;
    }
  }
  return true;
}

} // namespace plat::x11

/*
 * Defines the line protocol between a guardian and its drawing process, and the drawing process's
 * side of the link. FormatMessage and ParseLine turn messages into text lines and back, and
 * LinkReader cuts a byte stream into messages, however the bytes arrive. TakeGuardLink finds the
 * descriptor in the environment, checks who is at the other end and reads the hand-over up to
 * Ready; it has to run before GuardLinkFd or SendToGuardian can use the link. The descriptor is
 * kept in one process-wide variable, which goes back to -1 when the link is closed.
 */
#include "platform/guardian/link/guard_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace plat::guard {

namespace {

constexpr std::uint64_t kXidMax = 0x1FFFFFFF;
constexpr std::uint64_t kCoordMax = 32767;
constexpr std::uint64_t kU32 = 0xFFFFFFFFu;
constexpr std::uint64_t kU64 = ~std::uint64_t{0};

// Both bounds are inclusive.
struct Field {
  std::uint64_t lo, hi;
};

// Exactly `n` numbers after the letter and a blank each, every one plain decimal digits within
// its range.
bool Numbers(std::string_view rest, std::initializer_list<Field> fields, std::uint64_t* out) {
  // `out` needs room for one number per field, and may be partly filled when the result is false.
  std::size_t i = 0;
  for (const Field& f : fields) {
    if (rest.empty() || rest[0] != ' ') return false;
    rest.remove_prefix(1);
    std::size_t len = 0;
    while (len < rest.size() && rest[len] >= '0' && rest[len] <= '9') ++len;
    // The largest 64-bit number has 20 digits. A 20-digit number above it passes here and is
    // refused by from_chars as out of range.
    if (len == 0 || len > 20) return false;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + len, v);
    if (ec != std::errc() || p != rest.data() + len || v < f.lo || v > f.hi) return false;
    out[i++] = v;
    rest.remove_prefix(len);
  }
  // Anything left over, even a trailing blank, spoils the line: "Z 1" is accepted and "Z 1 " is
  // not.
  return rest.empty();
}

} // namespace

// Takes a line without its newline. The letter picks the kind and the ranges, and the numbers go
// to a, b, c and so on in order: "K 1 38 0 5000" gives a=1, b=38, c=0, d=5000. One number out of
// range refuses the whole line.
std::optional<Message> ParseLine(std::string_view line) {
  if (line.empty() || line.size() > kMaxLine) return std::nullopt;
  Message m;
  // Six places for the longest kind, Button; those a kind does not use stay 0.
  std::uint64_t v[6] = {};
  const std::string_view rest = line.substr(1);
  bool ok = false;
  switch (line[0]) {
  case 'Z':
    m.kind = Message::Kind::Hello;
    ok = Numbers(rest, {{1, 1000}}, v);
    break;
  case 'P':
    m.kind = Message::Kind::Protected;
    ok = Numbers(rest, {{0, 1}}, v);
    break;
  case 'N':
    m.kind = Message::Kind::Wrong;
    ok = Numbers(rest, {{0, 65535}}, v);
    break;
  case 'S':
    m.kind = Message::Kind::Settings;
    // The number is the length of the text that follows the line, so this limit also bounds how
    // much LinkReader will collect for it.
    ok = Numbers(rest, {{0, kMaxSettingsText}}, v);
    break;
  case 'D':
    m.kind = Message::Kind::Picture;
    ok = Numbers(rest, {{0, kXidMax}}, v);
    break;
  case 'T':
    m.kind = Message::Kind::Server;
    // 0 is refused here; LocalSocketId likewise keeps 0 for "no socket".
    ok = Numbers(rest, {{1, kU64}}, v);
    break;
  case '.':
    m.kind = Message::Kind::Ready;
    ok = rest.empty();
    break;
  case 'K':
    m.kind = Message::Kind::Key;
    ok = Numbers(rest, {{0, 1}, {8, 255}, {0, 0xFFFF}, {0, kU32}}, v);
    break;
  case 'B':
    m.kind = Message::Kind::Button;
    ok = Numbers(rest, {{0, 1}, {1, 255}, {0, 0xFFFF}, {0, kCoordMax}, {0, kCoordMax}, {0, kU32}}, v);
    break;
  case 'M':
    m.kind = Message::Kind::Motion;
    ok = Numbers(rest, {{0, kCoordMax}, {0, kCoordMax}, {0, 0xFFFF}, {0, kU32}}, v);
    break;
  case 'W':
    m.kind = Message::Kind::Window;
    ok = Numbers(rest, {{1, kXidMax}}, v);
    break;
  case 'E':
    m.kind = Message::Kind::OwnEnd;
    ok = rest.empty();
    break;
  default: return std::nullopt;
  }
  if (!ok) return std::nullopt;
  m.a = v[0];
  m.b = v[1];
  m.c = v[2];
  m.d = v[3];
  m.e = v[4];
  m.f = v[5];
  return m;
}

// Ranges are not checked here: a value outside those in ParseLine is written all the same and
// refused by the reader.
std::string FormatMessage(const Message& m) {
  // Two more than the longest line, for the newline and the terminator.
  char line[kMaxLine + 2];
  auto u = [](std::uint64_t x) { return static_cast<unsigned long long>(x); };
  switch (m.kind) {
  case Message::Kind::Hello: std::snprintf(line, sizeof line, "Z %llu\n", u(m.a)); break;
  case Message::Kind::Protected: std::snprintf(line, sizeof line, "P %llu\n", u(m.a)); break;
  case Message::Kind::Wrong: std::snprintf(line, sizeof line, "N %llu\n", u(m.a)); break;
  // The text follows the newline as it is, counted in bytes, so it may contain newlines itself.
  case Message::Kind::Settings: std::snprintf(line, sizeof line, "S %zu\n", m.text.size()); return line + m.text;
  case Message::Kind::Picture: std::snprintf(line, sizeof line, "D %llu\n", u(m.a)); break;
  case Message::Kind::Server: std::snprintf(line, sizeof line, "T %llu\n", u(m.a)); break;
  case Message::Kind::Ready: std::snprintf(line, sizeof line, ".\n"); break;
  case Message::Kind::Key:
    std::snprintf(line, sizeof line, "K %llu %llu %llu %llu\n", u(m.a), u(m.b), u(m.c), u(m.d));
    break;
  case Message::Kind::Button:
    std::snprintf(line, sizeof line, "B %llu %llu %llu %llu %llu %llu\n", u(m.a), u(m.b), u(m.c), u(m.d), u(m.e),
                  u(m.f));
    break;
  case Message::Kind::Motion:
    std::snprintf(line, sizeof line, "M %llu %llu %llu %llu\n", u(m.a), u(m.b), u(m.c), u(m.d));
    break;
  case Message::Kind::Window: std::snprintf(line, sizeof line, "W %llu\n", u(m.a)); break;
  case Message::Kind::OwnEnd: std::snprintf(line, sizeof line, "E\n"); break;
  }
  return line;
}

void LinkReader::Feed(const char* data, std::size_t size) {
  if (broken_ || size == 0) return;
  // What was taken already goes first, so the buffer holds at most one line or one text.
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  buffer_.append(data, size);
}

// How many bytes of an announced text are still to come: with 100 announced and 30 in the buffer,
// 70. It is 0 when no text is awaited, and also when the text is complete but not yet taken by
// Next.
std::size_t LinkReader::TextWanted() const {
  if (!blob_) return 0;
  const std::size_t have = buffer_.size() - pos_;
  return have >= blob_->a ? 0 : static_cast<std::size_t>(blob_->a) - have;
}

// Gives the next complete message, or none when more bytes are needed or the stream is broken;
// Broken tells the two apart. A bad line breaks the reader for good, since after it there is no
// telling where a line or a text begins.
std::optional<Message> LinkReader::Next() {
  if (broken_) return std::nullopt;
  if (blob_) {
    const std::size_t need = static_cast<std::size_t>(blob_->a);
    if (buffer_.size() - pos_ < need) return std::nullopt;
    Message m = std::move(*blob_);
    // Moving the message out leaves the optional set, so without this the next line would be taken
    // for another text.
    blob_.reset();
    m.text.assign(buffer_, pos_, need);
    pos_ += need;
    return m;
  }
  const std::size_t nl = buffer_.find('\n', pos_);
  if (nl == std::string::npos) {
    // A line of exactly kMaxLine bytes may still get its newline; one byte more cannot become a
    // valid line, so the buffer does not grow without end.
    if (buffer_.size() - pos_ > kMaxLine) {
      broken_ = true;
      buffer_.clear();
      pos_ = 0;
    }
    return std::nullopt;
  }
  std::optional<Message> m = ParseLine(std::string_view(buffer_).substr(pos_, nl - pos_));
  pos_ = nl + 1;
  if (!m) {
    broken_ = true;
    buffer_.clear();
    pos_ = 0;
    return std::nullopt;
  }
  if (m->kind == Message::Kind::Settings) {
    blob_ = std::move(m);
    // Goes one level deep at most, because blob_ is now set. A text of length 0, or one already in
    // the buffer, comes out at once.
    return Next();
  }
  return m;
}

// Gives the socket's path for a display on this machine, else an empty string: ":0.1" and "unix:0"
// give "/tmp/.X11-unix/X0", "host:0" gives "".
std::string LocalSocketPath(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return "";
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return "";
  std::string number;
  for (std::size_t i = colon + 1; i < display.size() && display[i] >= '0' && display[i] <= '9'; ++i)
    number += display[i];
  return number.empty() ? "" : "/tmp/.X11-unix/X" + number;
}

// A number that changes when the display's socket is made anew, and 0 when there is no local
// socket to look at.
std::uint64_t LocalSocketId(const std::string& display) {
  const std::string path = LocalSocketPath(display);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  // A new socket may get the old one's inode number at once: its times to the nanosecond too.
  std::uint64_t id = 1469598103934665603ull;
  for (std::uint64_t part : {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                             static_cast<std::uint64_t>(st.st_ctim.tv_sec), static_cast<std::uint64_t>(st.st_ctim.tv_nsec),
                             static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec)})
    id = (id ^ part) * 1099511628211ull;
  // 0 already means no socket, so a hash that happens to be 0 becomes 1.
  return id ? id : 1;
}

namespace {

// The monotonic clock, so that setting the system time neither shortens nor stretches the wait.
std::uint64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// How long the guardian's greeting and hand-over may take to arrive.
constexpr std::uint64_t kHandOverWaitMs = 3000;

// Returns the hand-over once Ready arrives; on failure sets *why for the message on stderr and
// leaves the descriptor open.
std::optional<HandOver> ReadHandOver(int fd, const char** why) {
  int type = 0;
  socklen_t len = sizeof type;
  sockaddr_storage addr{};
  socklen_t alen = sizeof addr;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0 || addr.ss_family != AF_UNIX) {
    *why = "it is not a Unix stream socket";
    return std::nullopt;
  }
  ucred peer{};
  len = sizeof peer;
  // For a socket pair the kernel reports the process that made it. StartLinkedChild makes the pair
  // before it forks, so that is the parent; if the parent has died meanwhile, getppid differs and
  // the link is refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.pid != ::getppid() ||
      peer.uid != ::getuid()) {
    *why = "its other end is not the parent process";
    return std::nullopt;
  }
  HandOver h;
  h.fd = fd;
  LinkReader reader;
  bool greeted = false;
  // One deadline for the whole hand-over: bytes that trickle in do not extend it.
  const std::uint64_t until = NowMs() + kHandOverWaitMs;
  for (;;) {
    // Takes out what is already complete before waiting for more bytes.
    while (std::optional<Message> m = reader.Next()) {
      if (!greeted) {
        if (m->kind != Message::Kind::Hello || m->a != kProtocolVersion) {
          *why = "it does not greet as a guardian";
          return std::nullopt;
        }
        greeted = true;
        continue;
      }
      switch (m->kind) {
      case Message::Kind::Protected: h.protectedOn = m->a != 0; break;
      case Message::Kind::Wrong: h.wrong = static_cast<unsigned>(m->a); break;
      case Message::Kind::Settings:
        h.haveSettings = true;
        h.settings = std::move(m->text);
        break;
      case Message::Kind::Picture: h.picture = static_cast<unsigned long>(m->a); break;
      case Message::Kind::Server: h.token = m->a; break;
      case Message::Kind::Ready: return h; // what follows (input) is the backend's to read
      default:
        *why = "it sent something else than a hand-over";
        return std::nullopt;
      }
    }
    if (reader.Broken()) {
      *why = "it sent something else than a hand-over";
      return std::nullopt;
    }
    const std::uint64_t now = NowMs();
    if (now >= until) {
      *why = greeted ? "its hand-over did not come" : "it does not greet as a guardian";
      return std::nullopt;
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(until - now));
    if (r < 0 && errno == EINTR) continue;
    // A timeout goes round once more, where the deadline check gives the reason.
    if (r <= 0) continue;
    // A byte at a time, so that nothing after the hand-over (meant for the backend) is read
    // here; the settings text in reads of its known size.
    char buf[4096];
    // "S 100" and its newline come in six reads of one byte, then the text in a read of up to 100;
    // a text above 4096 bytes takes several.
    const std::size_t want = std::min(std::max<std::size_t>(reader.TextWanted(), 1), sizeof buf);
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      *why = "it closed before its hand-over";
      return std::nullopt;
    }
    reader.Feed(buf, static_cast<std::size_t>(n));
  }
}

std::optional<HandOver>& Taken() {
  static std::optional<HandOver> taken;
  return taken;
}
// Tells that the environment was looked at, whether or not a link was found, so a refused one is
// not tried again.
bool g_taken = false;
int g_fdForBackend = -1;

} // namespace

const std::optional<HandOver>& TakeGuardLink() {
  if (g_taken) return Taken();
  g_taken = true;
  const char* v = std::getenv("ZUB_GUARD_FD");
  if (!v) return Taken();
  // Copied because the pointer from getenv need not stay valid after unsetenv, and the text is
  // still needed for the message below.
  const std::string value = v;
  ::unsetenv("ZUB_GUARD_FD");
  int fd = -1;
  const char* why = "it is not a descriptor number";
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), fd);
  // The whole value has to be a number, so "5x" is refused; 3 is the lowest descriptor RunChild
  // hands out.
  if (ec == std::errc() && p == value.data() + value.size() && fd >= 3) {
    Taken() = ReadHandOver(fd, &why);
  }
  if (!Taken()) {
    std::fprintf(stderr, "zub: ZUB_GUARD_FD=%.32s is ignored: %s\n", value.c_str(), why);
    return Taken();
  }
  // Not for programs this one starts.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_fdForBackend = fd;
  return Taken();
}

int GuardLinkFd() { return g_fdForBackend; }

// May be called again without harm. The HandOver from TakeGuardLink still holds the old number
// afterwards, so GuardLinkFd is the one to ask.
void CloseGuardLink() {
  if (g_fdForBackend >= 0) ::close(g_fdForBackend);
  g_fdForBackend = -1;
}

// Sends the whole message or returns false. After a failure the link is closed, and further calls
// return false at once.
bool SendToGuardian(const Message& m) {
  if (g_fdForBackend < 0) return false;
  const std::string line = FormatMessage(m);
  const char* p = line.data();
  std::size_t n = line.size();
  while (n > 0) {
    // A guardian that is gone must not end this process with SIGPIPE.
    ssize_t w = ::send(g_fdForBackend, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // Part of the line may be out already, and a later message would then run into it, so the link
    // is given up.
    if (w <= 0) {
      CloseGuardLink();
      return false;
    }
    // send may take only part of the line; the rest goes in the next round.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

} // namespace plat::guard

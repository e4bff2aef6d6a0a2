// The lines between the guardian and the drawing process it runs (the protocol itself is described
// atop platform/guardian/guardian.cpp). Both ends parse with this, and nothing here trusts a byte:
// a line is at most kMaxLine bytes, every number is checked against its range, the settings text
// is at most kMaxSettingsText bytes. No X, no files: the fuzz target links this alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::guard {

constexpr std::size_t kMaxLine = 96;
constexpr std::size_t kMaxSettingsText = 1u << 20;
constexpr int kProtocolVersion = 1;
// The drawing process's exit code when its display went away (or could not be reached) under a
// guardian: the guardian starts it again, it does not count as a start that failed.
constexpr int kExitDisplayLost = 75;

struct Message {
  enum class Kind {
    Hello,     // Z <version>            guardian: the greeting, first of the hand-over
    Protected, // P <0|1>                guardian: protection as it read it
    Wrong,     // N <count>              both: wrong passwords in a row
    Settings,  // S <bytes>, then bytes  guardian: the last good text of the settings file
    Picture,   // D <xid>                guardian: the desktop's picture in the server (0: none)
    Server,    // T <id>                 guardian: the identity of the server's socket (one server only)
    Ready,     // .                      guardian: end of the hand-over
    Key,       // K <down> <code> <state> <time>
    Button,    // B <down> <button> <state> <x> <y> <time>
    Motion,    // M <x> <y> <state> <time>
    Window,    // W <xid>                drawing process: its saver window
    OwnEnd,    // E                      drawing process: the saver's own end
  };
  Kind kind = Kind::Ready;
  std::uint64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  std::string text; // Settings only
};

inline Message Msg(Message::Kind kind, std::uint64_t a = 0, std::uint64_t b = 0, std::uint64_t c = 0,
                   std::uint64_t d = 0, std::uint64_t e = 0, std::uint64_t f = 0) {
  Message m;
  m.kind = kind;
  m.a = a;
  m.b = b;
  m.c = c;
  m.d = d;
  m.e = e;
  m.f = f;
  return m;
}

// The socket of a local display ("[unix]:N[.S]": /tmp/.X11-unix/XN), "" for any other. A new X
// server on the same number makes a new one: its identity (inode and times) tells them apart.
std::string LocalSocketPath(const std::string& display);
std::uint64_t LocalSocketId(const std::string& display); // 0: none to go by

// One line, without its newline. None: not a line of the protocol.
std::optional<Message> ParseLine(std::string_view line);
// The line for `m`, with its newline (for Settings: the header line, then the text).
std::string FormatMessage(const Message& m);

// Bytes in, whole messages out: a line longer than kMaxLine (or a settings text longer than
// kMaxSettingsText) breaks the stream, and so does a line that is not of the protocol.
class LinkReader {
public:
  void Feed(const char* data, std::size_t size);
  // The next whole message, if one is in; none also once broken.
  std::optional<Message> Next();
  bool Broken() const { return broken_; }
  std::size_t Buffered() const { return buffer_.size() - pos_; }
  // The bytes of a settings text still to come (0: none is coming).
  std::size_t TextWanted() const;

private:
  std::string buffer_;
  std::size_t pos_ = 0;
  bool broken_ = false;
  std::optional<Message> blob_; // a Settings header whose text is still coming
};

// The drawing process's side of the start: what its guardian handed over.
struct HandOver {
  int fd = -1;
  bool protectedOn = false;
  unsigned wrong = 0;
  bool haveSettings = false;
  std::string settings;
  unsigned long picture = 0;
  std::uint64_t token = 0;
};

// Takes ZUB_GUARD_FD from the environment (and removes it from there): the link counts only when
// it is a Unix stream socket whose peer is this process's parent and which greets as a guardian
// and hands over within a few seconds; otherwise it is ignored with a line on stderr. Once a
// process: later calls give what the first found.
const std::optional<HandOver>& TakeGuardLink();
// The link's descriptor while it is open (-1: none), and its end (the guardian went).
int GuardLinkFd();
void CloseGuardLink();
// One message to the guardian; false when there is no link (any more).
bool SendToGuardian(const Message& m);

} // namespace plat::guard

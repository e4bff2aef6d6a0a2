// The guardian: with password protection on, the process that was started keeps the screen covered
// and keyboard and pointer held for the whole lock, whatever happens to the process that draws the
// saver, and starts that one again when it ends without the saver's own end.
//
// It is small on purpose: Xlib, three plain windows, one picture, no fonts, no dialogs, and the
// settings reader. Everything that can crash (the saver's code, the platform's drawing and dialogs)
// runs in the drawing process.
//
// Start. Start-up (run_program_main.cpp) decides: saver mode on an X display outside xscreensaver,
// protection on in the settings, no other copy holding the instance lock, not a drawing process
// itself. Then the started process is the guardian. Its I/O error handler is in place before any
// connection is made, and a connection that dies while it is being made is only one more to make
// again: nothing in Xlib can end the process. It copies what the screen shows into one server
// pixmap (none when "Clear" is on: black), maps an override-redirect window over the whole screen
// with that pixmap as its background (so the server itself repaints it the moment anything above
// goes away), and two more like it, each right under the one before, each on a connection of its
// own: a client that destroys the topmost window or kills the connection of whatever is on top
// (XKillClient) finds another cover under it, and the guardian connects again meanwhile (from one
// of two spare connections made ahead, when there is one). Once a connection was lost, the ones
// made again keep their covers in the server when they are killed too (RetainTemporary), until
// none was lost for kRetainFor: then the kept ones go (XKillClient AllTemporary). A fourth
// connection, with no window for such a client to find, grabs keyboard and pointer on the root,
// a cover's connection every key and button passively, and the guardian keeps them to the end: the
// grabs never pass to another process. Without the keyboard within
// kKeyboardWait, or without a display, descriptors or client slots to do all this, nothing stays
// covered: a line on stderr, exit 1. It opens its own executable and runs it from that descriptor
// (fexecve, so a later change of /proc cannot lock the user out) with the same arguments and
// ZUB_GUARD_FD=<n>, its end of a Unix stream socket pair.
//
// The link (lines of link/guard_protocol.h: at most kMaxLine bytes, every number checked). First
// the hand-over, at each start of a drawing process:
//   Z 1      the greeting. The drawing process takes ZUB_GUARD_FD only when it is a Unix socket
//            whose peer is its parent and which greets so (else it says so and ignores it).
//   P 1      protection is on.
//   N <n>    wrong passwords in a row so far: the guessing pause goes on where it was.
//   S <n>    then n bytes: the last good text of the settings file, so a file unreadable now
//            reads as it did (the password is still asked).
//   D <xid>  the desktop's picture in the server, which the drawing process draws from instead of
//            taking its own (0: black).
//   T <n>    the identity of the display's socket when the lock started: a drawing process that finds
//            another there (a new X server on the same number) does not show itself.
//   .        end of the hand-over.
// Then input, from the guardian's grabs: K <down> <keycode> <state> <time>, B <down> <button>
// <state> <x> <y> <time>, M <x> <y> <state> <time> (root coordinates; events another client sent
// are dropped). The drawing process turns them into the platform's key, button and motion messages
// as if its own window had them. Input that comes while no drawing process shows its window (a
// restart) is kept, up to kInputKept, and handed to the next one: the first key after a restart
// opens the password box.
// Lines from the drawing process:
//   W <xid>  its saver window (again whenever it makes a new one). The guardian keeps its cover
//            directly below that window, and on top of everything while that window is gone.
//   N <n>    the count of wrong passwords in a row changed.
//   E        the program closed its saver window itself (the password was given, or protection
//            was off at the close attempt): the end is the saver's own.
//
// The run is an explicit state (guardian_state.h: Starting, HandingOver, Running, Restarting,
// Ending, Ended) changed only by its pure transition function; this loop sleeps in poll until the
// signal pipe, the link, an X connection or a timer the state or the covers need wakes it.
//
// Ends. After "E" the screen is given back and the guardian exits with the drawing process's code
// (0). Any other end of the drawing process (a signal, a killed connection, an exit without "E") is
// abnormal: the covers stay, a line on stderr, and it starts again after a pause that doubles from
// kFirstRestartPause to kLongestRestartPause, counted afresh after kSteadyRun. Before each new start
// the settings are read again: protection off gives the screen back (exit 0); a settings file that
// cannot be read keeps the lock. A drawing process that cannot run, or ends before it shows its
// window (other than because its display went away), is a failed start: said on stderr each time;
// at the first start the lock ends at once (exit 1, nothing was locked), after that at the
// kFailedStartsToGiveUp-th in a row (exit 2). When no connection can be made to the display for
// kDisplayGoneAfter, or the one made is another X server on the same display number (its socket is
// a new one), the session it locked is gone: the drawing process is killed, exit 2; the guardian
// never covers another server.
//
// SIGTERM, SIGINT and SIGHUP to the guardian: the same signal goes to the drawing process, the
// guardian waits for it (kTerminateWait, then SIGKILL), gives the screen back and ends by that
// signal, as an unguarded saver would.
#include "platform/guardian/guardian.h"
#include "platform/guardian/guardian_internal.h"
#include "platform/guardian/link/guard_child.h"
#include "platform/guardian/link/guard_signals.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat::guard {

namespace {

bool IsSaverWord(const std::string& line) {
  for (const char* w : {"/s", "-s", "s"})
    if (::strcasecmp(line.c_str(), w) == 0) return true;
  return false;
}

void Say(const std::string& line) {
  if (!line.empty()) std::fprintf(stderr, "zub: %s\n", line.c_str());
}

} // namespace

bool Guardian::StartChild() {
  const StartedChild started = StartLinkedChild(
      {.linkVariable = "ZUB_GUARD_FD", .argv = argv_, .exeFd = exe_, .execFailure = "cannot run the screen saver"});
  if (started.fault != StartedChild::Fault::Nothing) {
    std::fprintf(stderr, "zub: %s: %s\n",
                 started.fault == StartedChild::Fault::Link ? "cannot make the link to the screen saver"
                                                            : "cannot start the screen saver",
                 std::strerror(started.error));
    return false;
  }
  const pid_t pid = started.pid;
  link_ = started.link;
  reader_ = LinkReader{};
  outbox_.clear();
  child_ = pid;
  saver_ = 0;
  Send(Msg(Message::Kind::Hello, kProtocolVersion));
  Send(Msg(Message::Kind::Protected, 1));
  Send(Msg(Message::Kind::Wrong, wrong_));
  Message text = Msg(Message::Kind::Settings);
  text.text = settings_.text ? settings_.text() : std::string();
  if (text.text.size() <= kMaxSettingsText) Send(text);
  Pixmap picture = 0;
  for (const Conn& c : c_)
    if (c.Alive() && c.picture) picture = c.picture;
  Send(Msg(Message::Kind::Picture, picture));
  if (socketId_) Send(Msg(Message::Kind::Server, socketId_));
  Send(Msg(Message::Kind::Ready));
  return true;
}

void Guardian::Send(const Message& m) {
  if (link_ < 0) return;
  const std::string line = FormatMessage(m);
  if (outbox_.size() + line.size() > kOutboxMax) return; // a drawing process that reads nothing
  outbox_ += line;
  FlushOutbox();
}

void Guardian::FlushOutbox() {
  while (link_ >= 0 && !outbox_.empty()) {
    ssize_t w = ::send(link_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // poll says when
    if (w <= 0) {
      CloseLink();
      return;
    }
    outbox_.erase(0, static_cast<std::size_t>(w));
  }
}

void Guardian::Input(const Message& m) {
  if (state_.phase == Phase::Running && link_ >= 0) {
    Send(m);
    return;
  }
  if (state_.phase == Phase::Ending || state_.phase == Phase::Ended) return;
  // Only the last place of a moving pointer matters; every key and button is kept.
  if (m.kind == Message::Kind::Motion && !kept_.empty() && kept_.back().kind == Message::Kind::Motion)
    kept_.pop_back();
  if (kept_.size() < kInputKept) kept_.push_back(m);
}

void Guardian::CloseLink() {
  if (link_ >= 0) ::close(link_);
  link_ = -1;
  outbox_.clear();
}

void Guardian::ReadLink() {
  char buf[512];
  ssize_t n = ::read(link_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // Gone, or going: its end is reaped by SIGCHLD. Meanwhile the covers go on top.
    CloseLink();
    saver_ = 0;
    Restack();
    return;
  }
  reader_.Feed(buf, static_cast<std::size_t>(n));
  while (std::optional<Message> m = reader_.Next()) {
    switch (m->kind) {
    case Message::Kind::Window:
      saver_ = static_cast<Window>(m->a);
      Restack();
      Feed(Event(GuardEvent::Kind::Window, Now()));
      break;
    case Message::Kind::Wrong: wrong_ = static_cast<unsigned>(m->a); break;
    case Message::Kind::OwnEnd: Feed(Event(GuardEvent::Kind::OwnEnd, Now())); break;
    default:
      // Not a line the drawing process sends: it is not itself; nothing more from it counts.
      std::fprintf(stderr, "zub: the screen saver sent something it does not send; not listening to it\n");
      CloseLink();
      return;
    }
    if (link_ < 0) return;
  }
  if (reader_.Broken()) {
    std::fprintf(stderr, "zub: the screen saver sent something it does not send; not listening to it\n");
    CloseLink();
  }
}

void Guardian::DrainLink() {
  for (int i = 0; i < 64 && link_ >= 0; ++i) {
    pollfd p{link_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    ReadLink();
  }
}

void Guardian::Feed(const GuardEvent& e) {
  if (ended_) return;
  Carry(Step(state_, e));
}

void Guardian::Carry(const GuardActions& a) {
  Say(a.say);
  if (a.killSignal && child_ > 0) ::kill(child_, a.killSignal);
  if (a.giveBack) GiveBack();
  if (a.flushInput) {
    while (!kept_.empty() && link_ >= 0) {
      Send(kept_.front());
      kept_.pop_front();
    }
  }
  if (a.raiseSignal) {
    ended_ = true;
    raiseSignal_ = a.raiseSignal;
    return;
  }
  if (a.exitCode >= 0) {
    ended_ = true;
    exitCode_ = a.exitCode;
    return;
  }
  if (a.startChild) {
    if (settings_.protection() == Protection::Off) {
      Feed(Event(GuardEvent::Kind::ProtectionOff, Now()));
      return;
    }
    if (!StartChild()) Feed(Event(GuardEvent::Kind::StartFailed, Now()));
  }
}

void Guardian::ReapChild() {
  if (child_ <= 0) return;
  int status = 0;
  if (::waitpid(child_, &status, WNOHANG) != child_) return;
  child_ = -1;
  DrainLink(); // what it said before it went (an "E" may be there)
  CloseLink();
  saver_ = 0;
  Restack();
  GuardEvent e = Event(GuardEvent::Kind::ChildEnded, Now());
  if (WIFSIGNALED(status))
    e.signal = WTERMSIG(status);
  else
    e.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  Feed(e);
}

int Guardian::EndBySignal(int sig) {
  if (child_ > 0) {
    WaitOrKill(child_, Now() + kTerminateWait);
    child_ = -1;
  }
  GiveBack();
  return EndBySameSignal(sig);
}

int Guardian::Run() {
  const char* display = std::getenv("DISPLAY");
  displayName_ = display ? display : "";
  clear_ = settings_.clear();
  NoteServer();
  auto notLocked = [&](const char* why) {
    std::fprintf(stderr, "zub: %s; the screen is not locked\n", why);
    GiveBack();
    RestoreSignals();
    if (exe_ >= 0) ::close(exe_);
    return kExitNotLocked;
  };
  exe_ = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (exe_ < 0) return notLocked("cannot open the program's own file to run the screen saver");
  if (!OpenSignalPipe()) return notLocked("too few file descriptors for the lock");
  // SIGPIPE ignored too: a connection the server closed (XKillClient) must not end the guardian.
  CatchSignals();

  // The first takes the desktop's picture before anything of ours shows; the others' covers, with
  // the same picture, go right under it.
  for (int k = 0; k < kConns; ++k) {
    if (!Connect(c_[k], k == 0, c_[0].picture))
      return notLocked(k == 0 ? "cannot open the display for the lock"
                              : "the display takes no more connections (or too few file descriptors) for the lock");
  }
  lastConnected_ = Now();
  KeepSpares();
  PassiveGrabs(c_[1]);
  const std::uint64_t grabUntil = Now() + kKeyboardWait;
  while (!HoldsKeyboard() && Any() && Now() < grabUntil) {
    TakeGrabs();
    if (!HoldsKeyboard()) ::usleep(50000);
  }
  if (!HoldsKeyboard()) return notLocked("another program holds the keyboard; the screen saver does not start");

  Feed(Event(GuardEvent::Kind::Begin, Now()));
  while (!ended_) {
    std::uint64_t now = Now();
    // What Xlib holds already is handled without waiting; asking finds a lost connection too,
    // which must count before the sleep is chosen.
    bool queued = false;
    for (Conn& c : c_)
      if (c.Alive() && XPending(c.d) > 0) queued = true;
    // Asleep until something happens: the timers that matter now, else none.
    std::uint64_t wake = state_.wakeAt;
    auto soon = [&](std::uint64_t at) {
      if (at && (!wake || at < wake)) wake = at;
    };
    const bool covering = state_.phase != Phase::Ending;
    if (covering && !AllAlive()) soon(std::max(nextReconnect_, now));
    if (HoldsKeyboard() && !HoldsBoth()) soon(nextPointerTry_);
    for (const Conn& c : c_)
      if (c.Alive() && c.retains) soon(lastLoss_ + kRetainFor);
    if (covering && !HoldsKeyboard()) soon(now + 2000); // nothing else may get the keys: at once
    int timeout = -1;
    if (wake) timeout = wake > now ? static_cast<int>(std::min<std::uint64_t>((wake - now + 999) / 1000, 60000)) : 0;
    if (queued) timeout = 0;
    pollfd p[kConns + 2] = {{SignalPipeFd(), POLLIN, 0},
                            {link_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0}};
    for (int k = 0; k < kConns; ++k) p[k + 2] = {c_[k].Alive() ? ConnectionNumber(c_[k].d) : -1, POLLIN, 0};
    int r = ::poll(p, kConns + 2, timeout);
    if (r < 0 && errno != EINTR) break;

    bool childSignal = false;
    while (const int sig = NextSignal()) {
      if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
        Feed(Event(GuardEvent::Kind::Terminate, Now(), 0, sig));
        break;
      }
      if (sig == SIGCHLD) childSignal = true;
    }
    if (ended_) break;
    if (link_ >= 0 && (p[1].revents & POLLOUT)) FlushOutbox();
    if (link_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadLink();

    // The display, a batch from each connection a turn: events that never stop (our covers and a
    // saver window the guardian does not know yet raising each other) must not keep the link
    // unread, where the line naming that window waits.
    for (Conn& c : c_) {
      for (int n = 0; n < kEventBatch && c.Alive() && !ended_ && XPending(c.d) > 0; ++n) {
        XEvent ev;
        XNextEvent(c.d, &ev);
        if (c.Alive()) HandleEvent(c, ev);
      }
    }
    if (ended_) break;
    if (childSignal) ReapChild();
    if (ended_) break;
    now = Now();
    if (state_.phase == Phase::Ending) {
      // The screen is given back: only the drawing process's exit (or its time) is awaited.
      if (state_.wakeAt && now >= state_.wakeAt) Feed(Event(GuardEvent::Kind::Tick, now));
      continue;
    }
    if (!AllAlive() && now >= nextReconnect_) {
      if (!Reconnect()) {
        Feed(Event(GuardEvent::Kind::DisplayGone, Now()));
        break;
      }
      if (!AllAlive()) continue; // covers before anything else
    }
    // After a lost connection: is every connection still alive? Then grabs and spares.
    bool passive = false;
    for (const Conn& c : c_) passive = passive || (c.Alive() && c.passive);
    if (!HoldsKeyboard() || !passive) KeepInput();
    if (HoldsKeyboard() && !HoldsBoth() && now >= nextPointerTry_) {
      TakeGrabs();
      nextPointerTry_ = now + kPointerRetry;
    }
    KeepSpares();
    AllClear(false);
    // No drawing process starts while no connection shows the server is still the one locked.
    if (state_.wakeAt && Now() >= state_.wakeAt && (Any() || state_.phase != Phase::Restarting))
      Feed(Event(GuardEvent::Kind::Tick, Now()));
  }
  if (raiseSignal_) return EndBySignal(raiseSignal_);
  if (child_ > 0) {
    // Ended while it runs (its display went away): it may not stay to cover another.
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  GiveBack();
  CloseLink();
  RestoreSignals();
  if (exe_ >= 0) ::close(exe_);
  return exitCode_;
}

bool GuardianNeeded(const std::string& commandLine, const Settings& settings) {
  if (!IsSaverWord(commandLine)) return false;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* inside = std::getenv("XSCREENSAVER_WINDOW");
  if (inside && *inside) return false;
  return settings.protection() == Protection::On;
}

int RunGuardian(char** argv, const Settings& settings) {
  // Before any connection: no path in Xlib may end the process while the lock is owed.
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(OnIoError);
  try {
    Guardian guardian(argv, settings);
    return guardian.Run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zub: out of memory for the lock; the screen is not locked\n");
    return kExitNotLocked;
  }
}

} // namespace plat::guard

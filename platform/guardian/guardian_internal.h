// The guardian's own parts, shared by its files: guardian.cpp (the run, the drawing process and
// the link) and guardian_covers.cpp (the covers, the grabs and the display's events).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/guardian/guardian.h"
#include "platform/guardian/guardian_state.h"
#include "platform/guardian/link/guard_protocol.h"
#include "platform/guardian/link/guard_signals.h"

namespace plat::guard {

// Time constants of the loop (the restart schedule is guardian_state.h's).
constexpr std::uint64_t kKeyboardWait = 2000000;    // another program's grab may end by then
constexpr std::uint64_t kPointerRetry = 200000;     // the pointer held elsewhere: asked again
constexpr std::uint64_t kReconnectRetry = 50000;    // a display that refused a connection
constexpr std::uint64_t kDisplayGoneAfter = 2000000; // no connection at all for this long
constexpr std::uint64_t kTerminateWait = 2000000;   // the drawing process's end after our signal
constexpr std::uint64_t kRetainFor = 1000000;       // killed covers kept after the last loss
constexpr std::size_t kInputKept = 512;             // input kept while no drawing process takes it
constexpr std::size_t kOutboxMax = 4u << 20;        // bytes waiting for the drawing process

// The requests refused with BadAccess (a passive grab that another client holds).
extern std::vector<unsigned long> g_refused;
int IgnoreXError(Display*, XErrorEvent* e);
// Installed before any connection is made: a connection that dies inside XOpenDisplay comes back
// out of it as a failed connection (no Xlib path may end the process).
int OnIoError(Display* d);
void OnIoErrorExit(Display*, void* lost);

// One connection to the display and its cover. There are three, each cover right under the one
// before: a client that kills the connection of whatever is on top (XKillClient), or destroys the
// topmost window, again and again finds another cover under each one it takes, and the guardian
// makes a new one meanwhile. With two, one slow turn of ours (a loaded machine, a busy server)
// was enough to show the desktop.
struct Conn {
  Display* d = nullptr;
  Window root = 0, cover = 0;
  // On a display of several screens (each its own root), a black cover on each other screen, by
  // screen number (none for the default one), with that screen's size.
  struct Elsewhere {
    Window cover = None;
    int width = 0, height = 0;
  };
  std::vector<Elsewhere> elsewhere;
  Pixmap picture = 0;    // the desktop's picture, made on this connection (the first one only)
  Pixmap background = 0; // the cover's background: that picture, the other connection's, or none (black)
  Cursor invisible = 0;
  bool showsPicture = false; // its window shows that picture (the server keeps it for the window)
  bool lost = false;
  bool keyboard = false, pointer = false;
  bool passive = false; // holds the passive grabs
  bool retains = false; // its cover outlives its connection (RetainTemporary)
  bool Alive() const { return d && !lost; }
};

// A connection made ahead, with no window: what kills the covers' connections does not know it.
struct Spare {
  Display* d = nullptr;
  bool lost = false;
};

class Guardian {
public:
  Guardian(char** argv, const Settings& settings) : argv_(argv), settings_(settings) {}
  int Run();

private:
  // `takePicture`: the first connection only, before anything of ours shows. `borrow`: another
  // connection's picture (one picture in the server).
  bool Connect(Conn& c, bool takePicture, Pixmap borrow = 0);
  bool OpenSpare(Spare& s);
  void KeepSpares();
  void MakeCover(Conn& c);
  Cursor Invisible(Conn& c); // made at its first use
  void MakeCoverElsewhere(Conn& c, int screen);
  bool HandleElsewhere(Conn& c, XEvent& ev);
  // Every key and button pressed while our active grabs are gone with a killed connection comes
  // to us all the same: one connection holds them passively, another the active grabs.
  bool PassiveGrabs(Conn& c);
  void KeepPassiveGrabs();
  Conn* Any();
  bool AllAlive() const;
  void Restack();
  bool HoldsKeyboard() const;
  bool HoldsBoth() const;
  void TakeGrabs();
  void HandleEvent(Conn& c, XEvent& ev);
  // False when the server is gone, or another one answers in its place.
  bool Reconnect();
  // Grabs, passive grabs and spare connections as they should be (after the covers).
  void KeepInput();
  // Ends the keeping of killed connections' covers once none was lost for kRetainFor (`always`:
  // now).
  void AllClear(bool always);
  // The server it locked is the one that made the display's socket at start (a new server makes a
  // new one); checked before anything of ours is made on a connection.
  void NoteServer();
  bool SameServer() const;
  void GiveBack();

  // The drawing process and the link.
  bool StartChild();
  void ReadLink();
  void DrainLink();
  void CloseLink();
  void Send(const Message& m);
  void FlushOutbox();
  void Input(const Message& m); // to the drawing process, or kept until one takes it
  void Feed(const GuardEvent& e);
  void Carry(const GuardActions& a);
  void ReapChild();
  int EndBySignal(int sig);

  char** argv_;
  const Settings& settings_;
  // Three with covers, and one without a window that holds keyboard and pointer.
  static constexpr int kConns = 4;
  static constexpr int kInput = 3;
  static constexpr int kEventBatch = 64;
  Conn c_[kConns];
  static constexpr int kSpares = 2;
  Spare spares_[kSpares];
  Window saver_ = 0;
  int width_ = 0, height_ = 0;
  bool clear_ = false;
  std::string displayName_;
  // The server it locked: its socket's identity (a new server makes a new socket; 0: none).
  std::uint64_t socketId_ = 0;
  bool otherServer_ = false;
  std::uint64_t lastConnected_ = 0;
  std::uint64_t lastLoss_ = 0;
  std::uint64_t nextReconnect_ = 0;
  std::uint64_t nextPointerTry_ = 0;

  GuardState state_;
  int exe_ = -1; // the executable, opened at start
  pid_t child_ = -1;
  int link_ = -1;
  LinkReader reader_;
  std::string outbox_;
  std::deque<Message> kept_; // input while no drawing process shows
  unsigned wrong_ = 0;       // wrong passwords in a row, as the drawing process last said
  bool ended_ = false;
  int exitCode_ = 0;
  int raiseSignal_ = 0;
};

} // namespace plat::guard

// The guardian's own parts, shared by its two files: x11_guardian.cpp (the drawing process, the
// link and the run) and x11_guardian_covers.cpp (the covers, the grabs and the display's events).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend/x11/x11_guardian.h"

namespace plat::x11::guard {

std::uint64_t Now();

// The requests refused with BadAccess (a passive grab that another client holds).
extern std::vector<unsigned long> g_refused;
int IgnoreXError(Display*, XErrorEvent* e);
int QuietIoError(Display*);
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
  Pixmap picture = 0;    // the desktop's picture, made on this connection
  Pixmap background = 0; // the cover's background: that picture, the other connection's, or none (black)
  Cursor invisible = 0;
  bool lost = false;
  bool keyboard = false, pointer = false;
  bool passive = false; // holds the passive grabs
  bool Alive() const { return d && !lost; }
};

class Guardian {
public:
  Guardian(char** argv, const GuardianSettings& settings) : argv_(argv), settings_(settings) {}
  int Run();

private:
  // `borrow`: another connection's picture (one picture in the server, not three).
  bool Connect(Conn& c, bool takePicture, Pixmap borrow = 0);
  void MakeCover(Conn& c);
  void MakeCoverElsewhere(Conn& c, int screen);
  // An event of another screen's root: its cover kept whole and on top. False for any other event.
  bool HandleElsewhere(Conn& c, XEvent& ev);
  // Every key and button pressed while nobody holds an active grab comes to us: the moment a
  // drawing process's grabs go with its connection, and while they pass between us, is no gap.
  // One connection holds them, another our active grabs when we hold them, so a killed
  // connection always leaves one of the two.
  bool PassiveGrabs(Conn& c);
  void KeepPassiveGrabs(); // on an alive connection, preferably one without active grabs
  Conn* Any();             // the first alive connection
  bool AllAlive() const;
  void Restack();
  bool HoldsKeyboard() const;
  bool HoldsBoth() const;
  void TakeGrabs(std::uint64_t forMicros);
  void GiveUpGrabs();
  bool StartChild();
  void ChildGone(); // the link closed or the drawing process went: hold everything
  void ReadLink();
  void DrainLink(); // what the drawing process has said so far, without waiting
  void HandleEvent(Conn& c, XEvent& ev);
  bool Reconnect(); // false when the display is gone
  int Terminate(int sig);
  void GiveBack();

  char** argv_;
  const GuardianSettings& settings_;
  static constexpr int kConns = 3;
  static constexpr int kEventBatch = 64;
  Conn c_[kConns];
  Window saver_ = 0;
  int width_ = 0, height_ = 0;
  bool clear_ = false;

  pid_t child_ = -1;
  int link_ = -1;
  std::string pending_;
  bool askedForGrabs_ = false; // ever, by any drawing process
  bool ownEnd_ = false;
  std::uint64_t gaveGrabsAt_ = 0; // "g" sent, no "H" yet
  std::uint64_t childStarted_ = 0;
  std::uint64_t restartAt_ = 0;
  std::uint64_t nextPointerTry_ = 0;
  int inARow_ = 0;
};

} // namespace plat::x11::guard

// Test seams of the platform: fault injection, the call trace, the object census, and running the
// program on the headless screen with a virtual clock and injected input. The runs live in
// platform/testing/ (the platform_testing library), which tests link and the program does not.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/gdi/gdi_seams.h"
#include "platform/core/rect.h"
#include "platform/win16.h"

namespace plat {
class Surface;
class HeadlessBackend;
} // namespace plat

namespace plat::test {
class ScriptRunner;
}

namespace plat::test {

// --- Fault injection and the call trace ------------------------------------------------------
// FailCall, ClearFaults, CallCount, TraceStart, TraceStop, TraceLog, TraceOf, TraceCount: in
// platform/core/object.h, beside the checks they control.

// --- Census ----------------------------------------------------------------------------------
using plat::Census;
using plat::TakeCensus;

// --- Caches ----------------------------------------------------------------------------------
// What the platform keeps between calls to make repeated work cheap, so that tests can hold it to
// its limits.
// CacheUse: platform/core/object.h; GDI's: platform/gdi/gdi_seams.h (DecodedDibUse,
// PooledBitmapUse).

// --- Headless runs ---------------------------------------------------------------------------
// A script step runs when every loop of the program would otherwise wait: it may inject input,
// advance the clock, look at the screen, or call the platform. Inside a step, each input call and
// each Advance lets the program handle it before returning (the program and the script take turns,
// never running at once), so a step reads like what a user does: type, wait, look. Outside a
// running script (a Platform test calling the platform itself) input is only queued and Advance
// only moves the clock. When the steps run out while the program still waits, the run ends the way
// a lost display does: every loop returns and the run is reported as not finished.
struct Options {
  short width = 640, height = 480;    // device pixels
  int scale = 1;                      // device pixels per platform pixel
  const Surface* desktop = nullptr;   // at the device's size; none: the built-in desktop picture
  std::uint32_t startTick = 1000000;  // virtual GetTickCount at start
  bool previousInstance = false;      // another copy of the program runs
  FARPROC penRegister = nullptr;      // installs a pen extension exporting "RegisterPenApp"
  short pointerX = -1, pointerY = -1; // where the pointer rests at start (-1: the screen's centre)
  // Two or more: the screen's monitors (device pixels) and which is the primary one (-1: none).
  std::vector<Rect> monitors;
  int primary = -1;
  bool nativeWindows = true; // the screen plays native windows (false: every window is composed)
};

struct RunResult {
  int exitCode = -1;
  bool finished = false; // WinMain returned by itself (not because the script ran out)
  int stepsLeft = 0;     // steps not run
};

// The handle the script works on while the program runs.
class Session {
public:
  explicit Session(HeadlessBackend& backend);
  // Input, through the same path as a display's input.
  void Key(BYTE vk, bool down, BYTE ch = 0); // ch: the character the key types (0: from the layout)
  void Press(BYTE vk);                       // down and up, with the layout's character
  void Type(const std::string& text);        // each character as key presses (Shift where needed)
  void MoveTo(short x, short y);
  void MoveBy(short dx, short dy);
  void Button(int button, bool down); // 1 left, 2 middle, 3 right
  void Click(int button = 1);
  void ClickAt(short x, short y, int button = 1);
  // Time: advances the virtual clock. Inside a script every timer due on the way fires before
  // Advance returns; outside one, the clock jumps and a due timer fires (once) at the next read.
  void Advance(std::uint32_t milliseconds);
  void Ticks(int n); // n platform ticks of 54.925 ms
  // What the screen shows now (after everything pending has been drawn).
  const Surface& Screen();
  std::uint32_t Pixel(short x, short y); // 0x00RRGGBB
  HeadlessBackend& Backend();

private:
  friend class ScriptRunner;
  void Yield(); // inside a running script: the program's turn until it would wait again
  HeadlessBackend& backend_;
  ScriptRunner* script_ = nullptr;
};

using Step = std::function<void(Session&)>;

// Starts the platform on a fresh headless screen, runs WinMain with `commandLine` under the steps,
// shuts the platform down and returns what happened. The census after shutdown is back where it
// was before the run when the program released everything.
RunResult RunProgram(const std::string& commandLine, std::vector<Step> steps, const Options& options = {});

// For tests of single calls: the platform started on a headless screen with the program's module
// registered, without running WinMain. Shut down at scope end.
class Platform {
public:
  explicit Platform(const Options& options = {});
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  HINSTANCE Instance() const;
  Session& session();
  // Runs the message loop until `done` holds or the steps run out; returns whether `done` held.
  bool Pump(std::vector<Step> steps, const std::function<bool()>& done = nullptr);

private:
  struct Impl;
  Impl* impl_;
};

} // namespace plat::test

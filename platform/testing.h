// Test seams of the platform: fault injection, the call trace, the object census, and running the
// program on the headless screen with a virtual clock and injected input.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/win16.h"

namespace plat {
class Surface;
class HeadlessBackend;
} // namespace plat

namespace plat::test {

// --- Fault injection -------------------------------------------------------------------------
// FailCall("GlobalLock", 0): every use fails. FailCall("GlobalLock", 3): only the third use from now.
void FailCall(const std::string& call, int nth = 0);
void ClearFaults();
int CallCount(const std::string& call); // uses of a faultable call since the last ClearFaults

// --- Call trace ------------------------------------------------------------------------------
void TraceStart(); // clears the log and turns recording on
void TraceStop();
const std::vector<TraceEntry>& TraceLog();
std::vector<TraceEntry> TraceOf(const std::string& call);
int TraceCount(const std::string& call);

// --- Census ----------------------------------------------------------------------------------
using plat::Census;
using plat::TakeCensus;

// --- Headless runs ---------------------------------------------------------------------------
// A script step runs when every loop of the program would otherwise wait: it may inject input,
// advance the clock, look at the screen, or call the platform. When the steps run out while the
// program still waits, the run ends the way a lost display does: every loop returns and the run is
// reported as not finished.
struct Options {
  short width = 640, height = 480;
  const Surface* desktop = nullptr;  // none: the built-in desktop picture
  std::uint32_t startTick = 1000000; // virtual GetTickCount at start
  bool previousInstance = false;     // another copy of the program runs
  FARPROC penRegister = nullptr;     // installs a pen extension exporting "RegisterPenApp"
};

struct RunResult {
  int exitCode = -1;
  bool finished = false; // WinMain returned by itself (not because the script ran out)
  int stepsLeft = 0;     // steps not run
};

class Screen; // forward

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
  // Time: advances the virtual clock; due timers fire when the program next reads its queue.
  void Advance(std::uint32_t milliseconds);
  void Ticks(int n); // n platform ticks of 54.925 ms
  // What the screen shows now (after everything pending has been drawn).
  const Surface& Screen();
  std::uint32_t Pixel(short x, short y); // 0x00RRGGBB
  HeadlessBackend& Backend();

private:
  HeadlessBackend& backend_;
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

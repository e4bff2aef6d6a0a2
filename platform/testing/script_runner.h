// Runs a test's script steps in turns with the program. Internal to the test harness.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testing.h"

namespace plat::test {

// Each step runs on a thread of its own, but only one thread ever runs at a time: they pass one
// baton. A loop of the program that would wait hands the baton to the innermost step that is
// waiting for the program (one that gave it input or time), or else starts the next step; it gets
// the baton back when that step waits for the program again or ends. A step may itself run a loop
// (call a modal dialog), which then hands the baton on the same way, so later steps can work that
// dialog. Once the program is done, the steps still under way finish without waiting; later steps
// do not run.
class ScriptRunner {
public:
  ScriptRunner(Session& session, std::vector<Step> steps, std::function<bool()> stopWhen);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // A loop would wait: the script runs until the baton comes back. False: no step is left (or
  // `stopWhen` holds) and the run must end.
  bool RunScript();
  // The program ended: the steps under way finish; returns once their threads are gone.
  void ProgramDone();
  int StepsLeft();

  // A step's side: the program's turn until a loop would wait again.
  void Yield();
  bool OnStepThread();

private:
  using Context = int;                                       // 0: the thread that runs the program
  Context Current();                                         // the context of the calling thread (lock held)
  void Hand(Context to, std::unique_lock<std::mutex>& lock); // passes the baton and waits for it

  Session& session_;
  std::vector<Step> steps_;
  std::function<bool()> stopWhen_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable passed_;
  Context holder_ = 0;
  Context last_ = 0;
  std::vector<Context> waiting_;       // steps waiting for the program, innermost last
  std::map<Context, Context> resumer_; // who gets the baton back from a step
  std::map<std::thread::id, Context> contexts_;
  std::vector<std::thread> threads_;
  bool programDone_ = false;
};

} // namespace plat::test

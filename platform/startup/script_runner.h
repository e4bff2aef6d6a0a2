// Runs a test's script steps in turns with the program. Internal to the test harness.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testing.h"

namespace plat::test {

// The script runs on a thread of its own, but never at the same time as the program: they pass
// one turn back and forth. The program hands over the turn when it would wait (the headless
// backend's idle handler); the script hands it back at the end of each step and inside a step
// whenever it has given the program something to do (input, time). Once the program is done the
// script finishes the step it is in without waiting for turns; later steps do not run.
class ScriptRunner {
public:
  ScriptRunner(Session& session, std::vector<Step> steps, std::function<bool()> stopWhen);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // The program's side: runs the script until it hands the turn back. False: the script is over
  // (or `stopWhen` holds) and the run must end.
  bool RunScript();
  // The program ended: the script finishes its current step; returns once its thread is gone.
  void ProgramDone();
  int StepsLeft() const { return static_cast<int>(steps_.size() - next_); }

  // The script's side.
  void Yield();
  bool OnScriptThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
  enum class Turn { Program, Script };
  void Run();

  Session& session_;
  std::vector<Step> steps_;
  std::function<bool()> stopWhen_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable turned_;
  Turn turn_ = Turn::Program;
  bool programDone_ = false, scriptDone_ = false;
  std::thread thread_;
};

} // namespace plat::test

/*
 * Alternates two threads, the program's and one that runs all the steps, through a turn guarded by
 * one mutex and condition variable. RunScript gives the script the turn and blocks; Yield gives it
 * back. ProgramDone sets a flag that ends the waits on the script's side, then joins the thread.
 */
#include "platform/startup/script_runner.h"

namespace plat::test {

ScriptRunner::ScriptRunner(Session& session, std::vector<Step> steps, std::function<bool()> stopWhen)
    : session_(session), steps_(std::move(steps)), stopWhen_(std::move(stopWhen)) {
  session_.script_ = this;
}

ScriptRunner::~ScriptRunner() {
  ProgramDone();
  session_.script_ = nullptr;
}

bool ScriptRunner::RunScript() {
  if (stopWhen_ && stopWhen_()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (scriptDone_) return false;
  turn_ = Turn::Script;
  // The thread starts at the first idle call, so a run that never waits has no thread to join.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  turned_.notify_all();
  turned_.wait(lock, [this] { return turn_ == Turn::Program; });
  return !scriptDone_ && !(stopWhen_ && stopWhen_());
}

void ScriptRunner::ProgramDone() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    programDone_ = true;
    turn_ = Turn::Script;
  }
  turned_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ScriptRunner::Yield() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (programDone_) return;
  turn_ = Turn::Program;
  turned_.notify_all();
  turned_.wait(lock, [this] { return turn_ == Turn::Script || programDone_; });
}

void ScriptRunner::Run() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    turned_.wait(lock, [this] { return turn_ == Turn::Script || programDone_; });
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (programDone_ || next_ >= steps_.size()) break;
    }
    // The step runs with the mutex free, since Yield locks it from inside the step.
    Step step = std::move(steps_[next_++]);
    step(session_);
    Yield();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  scriptDone_ = true;
  turn_ = Turn::Program;
  turned_.notify_all();
}

} // namespace plat::test

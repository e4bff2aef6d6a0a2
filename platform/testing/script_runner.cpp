/*
 * Passes one baton between the program's thread and a thread for each started step. holder_ names
 * the context allowed to run, and resumer_ remembers who handed it the baton and so gets it back.
 * RunScript and Yield are the two ends of each exchange, and the mutex guards the bookkeeping.
 */
#include "platform/testing/script_runner.h"

namespace plat::test {

ScriptRunner::ScriptRunner(Session& session, std::vector<Step> steps, std::function<bool()> stopWhen)
    : session_(session), steps_(std::move(steps)), stopWhen_(std::move(stopWhen)) {
  session_.script_ = this;
}

ScriptRunner::~ScriptRunner() {
  ProgramDone();
  session_.script_ = nullptr;
}

ScriptRunner::Context ScriptRunner::Current() {
  auto it = contexts_.find(std::this_thread::get_id());
  return it == contexts_.end() ? 0 : it->second;
}

// The wait releases the mutex, so the other side can run. If step 1 runs a loop that starts step
// 2, resumer_[2] is 1, and step 2 returns the baton to step 1 instead of to the program.
void ScriptRunner::Hand(Context to, std::unique_lock<std::mutex>& lock) {
  Context me = Current();
  resumer_[to] = me;
  holder_ = to;
  passed_.notify_all();
  passed_.wait(lock, [&] { return holder_ == me; });
}

bool ScriptRunner::RunScript() {
  if (stopWhen_ && stopWhen_()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  // A loop that a step still runs after the program has ended gets false here, so no further step
  // starts.
  if (programDone_) return false;
  if (!waiting_.empty()) {
    Context step = waiting_.back();
    waiting_.pop_back();
    Hand(step, lock);
  } else if (next_ < steps_.size()) {
    Context step = ++last_;
    Step body = std::move(steps_[next_++]);
    // The new thread registers its context before waiting, because Current looks it up by thread
    // id. It may start before or after Hand sets the holder; the predicate covers both.
    threads_.emplace_back([this, step, body = std::move(body)] {
      {
        std::unique_lock<std::mutex> l(mutex_);
        contexts_[std::this_thread::get_id()] = step;
        passed_.wait(l, [&] { return holder_ == step; });
      }
      body(session_);
      std::lock_guard<std::mutex> l(mutex_);
      holder_ = resumer_[step];
      passed_.notify_all();
    });
    Hand(step, lock);
  } else {
    return false;
  }
  lock.unlock();
  return !(stopWhen_ && stopWhen_());
}

void ScriptRunner::Yield() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (programDone_) return;
  Context me = Current();
  if (!me) return;
  waiting_.push_back(me);
  holder_ = resumer_[me];
  passed_.notify_all();
  passed_.wait(lock, [&] { return holder_ == me; });
}

bool ScriptRunner::OnStepThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Current() != 0;
}

int ScriptRunner::StepsLeft() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(steps_.size() - next_);
}

void ScriptRunner::ProgramDone() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    programDone_ = true;
    // Yield no longer blocks once programDone_ is set, so each resumed step runs on to its end
    // before Hand returns.
    while (!waiting_.empty()) {
      Context step = waiting_.back();
      waiting_.pop_back();
      Hand(step, lock);
    }
  }
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

} // namespace plat::test

// Procedure instances. On this host a procedure needs no thunk to find its data, so the instance is
// the procedure itself; what matters is the bookkeeping: every instance made is counted, and freeing
// one gives the count back, so the census shows an instance that was never freed.
#include <map>

#include "platform/core/object.h"
#include "platform/kernel/module.h"
#include "platform/win16.h"

namespace {

// Instances handed out and not yet freed, by value (one procedure may have several). Kept for the
// process, like the census it mirrors: an instance a run never freed still shows after the run.
std::map<FARPROC, int>& liveInstances() {
  static std::map<FARPROC, int> live;
  return live;
}

} // namespace

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance) {
  plat::Trace("MakeProcInstance", {instance});
  if (!proc || !plat::FindModule(instance)) return nullptr;
  if (plat::ShouldFail("MakeProcInstance")) return nullptr;
  ++liveInstances()[proc];
  plat::CensusAdjust(plat::Kind::ProcInstance, +1);
  return proc;
}

void FreeProcInstance(FARPROC procInstance) {
  plat::Trace("FreeProcInstance", {});
  auto& live = liveInstances();
  auto it = live.find(procInstance);
  if (it == live.end()) return; // not one of ours: nothing to give back
  if (--it->second == 0) live.erase(it);
  plat::CensusAdjust(plat::Kind::ProcInstance, -1);
}

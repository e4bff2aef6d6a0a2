#pragma once

#include <memory>
#include <vector>

#include "platform/user/window.h"

namespace plat {

// The registered window classes. Names match without regard to case; a class is found first among
// the classes of the instance that asks, then among the platform's own (instance 0) and then among
// every other instance's, so a control class registered once serves every module.
class ClassRegistry {
public:
  // 0 when a class of that name is already registered for the instance.
  ATOM Register(const WNDCLASS& wc);
  bool Unregister(LPCSTR name, HINSTANCE instance);
  std::shared_ptr<WindowClass> Find(LPCSTR nameOrAtom, HINSTANCE instance) const;
  void Clear() { classes_.clear(); }

private:
  std::vector<std::shared_ptr<WindowClass>> classes_;
  ATOM nextAtom_ = 0xC000;
};

bool SameNameIgnoringCase(const char* a, const char* b);

} // namespace plat

// The platform started for a test: a fresh headless screen, USER, the system classes, the
// program's module and, if asked for, a pen extension. Internal to the test harness.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/module.h"
#include "platform/testing.h"

namespace plat {
class HeadlessBackend;
}

namespace plat::test {

class Harness {
public:
  explicit Harness(const Options& options);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  HINSTANCE Instance() const { return instance_; }
  HeadlessBackend& Backend() { return *backend_; }
  Session& session() { return *session_; }

private:
  HeadlessBackend* backend_ = nullptr; // owned as the current backend
  std::unique_ptr<Session> session_;
  HINSTANCE instance_ = 0, pen_ = 0;
  ExportEntry penExports_[1]{};
  ModuleDef penModule_{};
};

} // namespace plat::test

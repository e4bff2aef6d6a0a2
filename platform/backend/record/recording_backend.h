// Recording backend: a decorator around any backend that records what the screen shows into an
// animated GIF for a set time, then ends the run as a key press would. Implemented:
//  [x] Every call passed on to the wrapped backend; the composed screen mirrored from Present.
//  [x] A frame at most once a platform tick (54.925 ms), only when the screen changed, holding
//      the changed rectangle, with the delays the screen really took.
//  [x] At the end: the file finished, its path said on stderr, Escape pressed and released; if
//      the run is still alive after a grace time (a password dialog), Wait returns false.
//  [x] Settings from the environment: ZUB_RECORD_SECONDS (default 6), ZUB_RECORD_FILE (default
//      zub-saver.gif in the current folder).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class Backend;

struct RecordOptions {
  std::uint64_t durationMicros = 6000000;
  std::string file = "zub-saver.gif";
  std::uint64_t frameMicros = 54925;   // one platform tick
  std::uint64_t graceMicros = 2000000; // after the key, before the run is ended outright
};

// The defaults with ZUB_RECORD_SECONDS and ZUB_RECORD_FILE applied (bad values are ignored).
RecordOptions RecordOptionsFromEnvironment();

std::unique_ptr<Backend> MakeRecordingBackend(std::unique_ptr<Backend> inner, const RecordOptions& options);

} // namespace plat

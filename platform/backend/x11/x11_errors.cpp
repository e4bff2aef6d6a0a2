/*
 * Replaces Xlib's default error handler, which would exit the process, with one that bumps a
 * process-wide counter, read by callers as a difference.
 */
#include "platform/backend/x11/x11_errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace plat::x11 {

namespace {
std::atomic<unsigned long> g_errors{0};

int RecordError(Display* display, XErrorEvent* error) {
  ++g_errors;
  if (std::getenv("ZUB_X11_DEBUG")) {
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "zub: X error ignored: %s (request %d.%d)\n", text, error->request_code, error->minor_code);
  }
  // Xlib ignores the value returned here.
  return 0;
}
} // namespace

void InstallErrorHandler() { XSetErrorHandler(RecordError); }
unsigned long ErrorCount() { return g_errors.load(); }

} // namespace plat::x11

// Each run of the platform starts from nothing the run before it left: what one run kept in the
// platform's own state does not reach the next.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using plat::test::Platform;

HWND MakeEdit(const char* text) {
  return CreateWindow("edit", text, WS_POPUP | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 20, 0, 0, 0,
                      nullptr);
}

std::string TextOf(HWND window) {
  char buffer[256] = {};
  GetWindowText(window, buffer, sizeof buffer);
  return buffer;
}

TEST(RunIsolation, CopiedTextStaysInItsRun) {
  {
    Platform first;
    HWND from = MakeEdit("copied in the first run");
    ASSERT_NE(from, 0);
    SendMessage(from, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendMessage(from, WM_COPY, 0, 0);
    HWND to = MakeEdit("");
    SendMessage(to, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(to), "copied in the first run") << "within one run, paste gives what copy took";
  }
  Platform second;
  HWND to = MakeEdit("");
  ASSERT_NE(to, 0);
  SendMessage(to, WM_PASTE, 0, 0);
  EXPECT_EQ(TextOf(to), "") << "the first run's copied text reached the second";
}

} // namespace

// Registration of the platform's own classes. They belong to no module (instance 0), so every
// program and library finds them.
#include "platform/user/dialogs/system_classes.h"

#include <cstdio>

#include "platform/user/dialogs/dialogs_state.h"
#include "platform/user/user.h"

namespace plat {

namespace {

LRESULT CALLBACK DialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProc(window, message, wParam, lParam);
}

// A failure is reported on stderr and by the result. RegisterSystemClasses ignores the result, so
// one failed class does not keep the others from being registered.
bool Register(const char* name, WNDPROC proc, UINT style, short windowExtra, HCURSOR cursor) {
  WNDCLASS wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = windowExtra;
  wc.hInstance = 0;
  wc.hCursor = cursor;
  wc.lpszClassName = name;
  if (RegisterClass(&wc)) return true;
  std::fprintf(stderr, "zub: cannot register the system class \"%s\"\n", name);
  return false;
}

} // namespace

void RegisterSystemClasses() {
  using namespace plat::dialogs;
  StartDialogs();
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  HCURSOR beam = LoadCursor(0, IDC_IBEAM);
  Register(kButtonClass, ButtonProc, CS_HREDRAW | CS_VREDRAW, 0, arrow);
  // Falls back to the arrow when the I-beam cannot be loaded.
  Register(kEditClass, EditProc, 0, 0, beam ? beam : arrow);
  Register(kStaticClass, StaticProc, 0, 0, arrow);
  // The extra bytes are the room that DefDlgProc needs in each dialog window.
  Register(kDialogClass, DialogClassProc, CS_SAVEBITS, DLGWINDOWEXTRA, arrow);
  Register(kHelpViewerClass, HelpViewerProc, CS_HREDRAW | CS_VREDRAW, 0, arrow);
  // Gives USER a way to find the next tab stop, forwards only, through a callback.
  SetNextTabItem([](HWND dialog, HWND control) { return GetNextDlgTabItem(dialog, control, FALSE); });
}

void StopSystemClasses() {
  // The callback is withdrawn before the dialogs' state goes, so it cannot be called once that has
  // stopped.
  SetNextTabItem(nullptr);
  dialogs::StopDialogs();
}

} // namespace plat

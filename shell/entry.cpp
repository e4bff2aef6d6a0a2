// Entry and mode selection: WinMain prepares what both modes share, runs one mode and undoes its
// preparations.
#include "resources/zub.h"
#include "shell/shell.h"

// Runs the full-screen saver when the command line is one of the "s" forms and the configuration
// dialog for everything else, an empty line included. AppInstance is set first because the text
// load and the hook's procedure instance use it. The help message and its filter are ready before
// either mode starts, so that a modal dialog in either can turn F1 into a posted HelpMessage.
HINSTANCE AppInstance;
HWND SaverWindow;
WORD ConfigureMode;
UINT HelpMessage;
HHOOK HelpHook;
char ProfileSection[40];

namespace {
FARPROC HelpHookInstance;

// The pen extension's registration entry: (flags, register).
using PENREGISTERPROC = void(CALLBACK*)(WORD, WORD);

const char WindowClassName[] = "WindowsScreenSaverClass";
} // namespace

INT PASCAL WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, INT show) {
  (void)show; // the saver window shows itself through WS_VISIBLE
  short exitCode;
  AppInstance = instance;

  PENREGISTERPROC registerPen = nullptr;
  HINSTANCE pen = PenWindowsModule();
  if (pen) registerPen = reinterpret_cast<PENREGISTERPROC>(GetProcAddress(pen, "RegisterPenApp"));
  if (registerPen) registerPen(1, 1);

  // The section name doubles as the name of the registered message, so it must be loaded before
  // the registration.
  LoadString(AppInstance, IDS_PROFILE_SECTION, ProfileSection, sizeof ProfileSection);
  HelpMessage = RegisterWindowMessage(ProfileSection);

  HelpHookInstance = nullptr;
  if (HelpMessage) {
    HelpHookInstance = MakeProcInstance(reinterpret_cast<FARPROC>(HELPMESSAGEFILTERHOOKFUNCTION), AppInstance);
    // SetWindowsHook hands back the filter that was installed before; the hook function passes on
    // to it what it doesn't handle.
    if (HelpHookInstance) HelpHook = SetWindowsHook(WH_MSGFILTER, HelpHookInstance);
  }

  // lstrcmpi gives 0 on a match and compares the whole line, ignoring case: "/S" runs the saver,
  // but "/s 1" opens the dialog.
  if (!lstrcmpi(commandLine, "/s") || !lstrcmpi(commandLine, "-s") || !lstrcmpi(commandLine, "s")) {
    exitCode = 0;
    if (CreateSaverWindow(instance, previous)) {
      MSG msg;
      // Ends at WM_QUIT, which SaverDefaultProc posts on WM_DESTROY; its wParam becomes the exit
      // code.
      while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      exitCode = static_cast<short>(msg.wParam);
    }
  } else {
    WORD ownerFlag = !lstrcmpi(commandLine, "/c") || !lstrcmpi(commandLine, "-c") || !lstrcmpi(commandLine, "c") ? 1
                                                                                                                 : 0;
    exitCode = RunConfigureDialog(instance, ownerFlag);
  }

  if (registerPen) registerPen(1, 0);
  if (HelpHookInstance) {
    // Unhook first: the platform must not call a procedure instance that has been freed.
    UnhookWindowsHook(WH_MSGFILTER, HelpHookInstance);
    FreeProcInstance(HelpHookInstance);
    HelpHookInstance = nullptr;
  }
  return exitCode;
}

BOOL CreateSaverWindow(HINSTANCE instance, HINSTANCE previous) {
  // With another instance running no window is made, and WinMain skips its loop and returns 0.
  if (previous) return 0;

  WNDCLASS wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = SCREENSAVERPROC;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = LoadIcon(instance, MAKEINTRESOURCE(IDI_ZUB));
  wc.hCursor = 0;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = WindowClassName;
  if (!RegisterClass(&wc)) return 0;

  short width = GetSystemMetrics(SM_CXSCREEN);
  short height = GetSystemMetrics(SM_CYSCREEN);
  // WM_CREATE arrives before this call returns, so SCREENSAVERPROC stores the handle itself for
  // BeginSaver.
  SaverWindow = CreateWindowEx(WS_EX_TOPMOST, WindowClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0,
                               instance, nullptr);
  return SaverWindow ? 1 : 0;
}

short RunConfigureDialog(HINSTANCE instance, WORD ownerFlag) {
  FARPROC dialogProc = MakeProcInstance(reinterpret_cast<FARPROC>(SCREENSAVERCONFIGUREDIALOG), instance);
  if (!dialogProc) return 0;
  HWND owner = ownerFlag ? GetActiveWindow() : 0;
  if (RegisterConfigureClasses(instance)) {
    SaverWindow = 0;
    DialogBox(instance, MAKEINTRESOURCE(IDD_CONFIGURE), owner, reinterpret_cast<DLGPROC>(dialogProc));
  }
  // DialogBox returns only once the dialog has closed, so its procedure is no longer needed here.
  FreeProcInstance(dialogProc);
  return 1;
}

BOOL RegisterConfigureClasses(HINSTANCE instance) {
  (void)instance;
  return 1;
}

// The spin-arrow control: nothing registers it, so it only hands on to the default handling.
LRESULT CALLBACK ARROWCONTROLPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

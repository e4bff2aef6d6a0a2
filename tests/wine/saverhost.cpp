// saverhost.exe: Windows' side of a saver's life, for the tests under Wine. Each mode writes what
// it saw to OUT, a line at a time:
//   saverhost name SCR OUT            the saver's name as Windows' settings list it (string 1)
//   saverhost text TITLE OUT          the text of the first child of the window titled TITLE
//   saverhost texts TITLE OUT         the texts of every child of every window titled TITLE
//   saverhost preview SCR OUT CLOSE [WORDS]
//                                     a settings-like window with a 152 x 112 preview inside it;
//                                     runs "SCR /p HWND" (WORDS: another form, HWND as %llu),
//                                     writes "preview HWND" and "child shown" once the saver's
//                                     window shows in it, and when the file CLOSE appears writes
//                                     "alive" (the saver still runs), destroys the window and
//                                     writes "exit N" once the saver has ended (or "running" after
//                                     20 s)
//   saverhost owner SCR OUT [WORDS]   runs "SCR /c:HWND" (or WORDS) for a window of its own;
//                                     writes "owner ok" (or "owner wrong", "owner none") once the
//                                     settings dialog is up, cancels it and writes "exit N"
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

FILE* Out;

void Say(const char* text) {
  std::fprintf(Out, "%s\n", text);
  std::fflush(Out);
}

// Handles the window's messages for up to `ms`, returning early once `done` holds.
template <class Done>
bool PumpFor(DWORD ms, Done&& done) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return done();
}

bool Start(const char* scr, const char* arguments, PROCESS_INFORMATION* process) {
  char line[600];
  std::snprintf(line, sizeof line, "\"%s\" %s", scr, arguments);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  return CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, process);
}

void SayExit(PROCESS_INFORMATION& process) {
  bool ended = PumpFor(20000, [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; });
  char text[40];
  DWORD code = 0;
  if (ended && GetExitCodeProcess(process.hProcess, &code))
    std::snprintf(text, sizeof text, "exit %lu", code);
  else
    std::snprintf(text, sizeof text, "running");
  Say(text);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

HWND MakeWindow(const char* title, DWORD style, int x, int y, int w, int h, HWND parent) {
  return CreateWindowExA(0, "HostWindow", title, style, x, y, w, h, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

struct Find {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM lParam) {
  Find* f = reinterpret_cast<Find*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char title[16];
  if (pid == f->process && IsWindowVisible(window) && GetWindowTextA(window, title, sizeof title) &&
      !std::strcmp(title, "Zub")) {
    f->found = window;
    return FALSE;
  }
  return TRUE;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* mode = argv[1];
  const char* scr = argv[2];
  Out = std::fopen(argv[3], "w");
  if (!Out) return 2;

  if (!std::strcmp(mode, "name")) {
    HMODULE saver = LoadLibraryExA(scr, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char name[64] = "";
    if (!saver || !LoadStringA(saver, 1, name, sizeof name)) return 1;
    Say(name);
    return 0;
  }

  if (!std::strcmp(mode, "texts")) {
    static char text[4096];
    int n = 0;
    for (HWND w = FindWindowA(nullptr, scr); w; w = FindWindowExA(nullptr, w, nullptr, scr))
      for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (SendMessageA(c, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)) > 0) {
          Say(text);
          ++n;
        }
    return n ? 0 : 1;
  }
  if (!std::strcmp(mode, "text")) {
    HWND window = FindWindowA(nullptr, scr);
    HWND child = window ? GetWindow(window, GW_CHILD) : nullptr;
    static char text[16384];
    // WM_GETTEXT itself: GetWindowText leaves another process's controls alone.
    if (!child || SendMessageA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)) <= 0) return 1;
    Say(text);
    return 0;
  }

  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  wc.lpszClassName = "HostWindow";
  if (!RegisterClassA(&wc)) return 3;
  HWND host = MakeWindow("Saver host", WS_POPUP | WS_VISIBLE, 100, 80, 400, 300, nullptr);
  if (!host) return 3;
  UpdateWindow(host);
  PROCESS_INFORMATION process{};
  char arguments[64];

  if (!std::strcmp(mode, "preview") && argc >= 5) {
    HWND preview = MakeWindow("", WS_CHILD | WS_VISIBLE, 124, 94, 152, 112, host);
    if (!preview) return 3;
    std::snprintf(arguments, sizeof arguments, argc >= 6 ? argv[5] : "/p %llu",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(preview)));
    if (!Start(scr, arguments, &process)) return 4;
    char text[64];
    std::snprintf(text, sizeof text, "preview %llu", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(preview)));
    Say(text);
    // The saver's window inside the preview.
    HWND child = nullptr;
    PumpFor(20000, [&] { return (child = GetWindow(preview, GW_CHILD)) != nullptr && IsWindowVisible(child); });
    std::snprintf(text, sizeof text, "child %s", child && IsWindowVisible(child) ? "shown" : child ? "hidden" : "none");
    Say(text);
    const char* close = argv[4];
    PumpFor(60000, [&] { return GetFileAttributesA(close) != INVALID_FILE_ATTRIBUTES; });
    Say(WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT ? "alive" : "ended early");
    DestroyWindow(host);
    SayExit(process);
    return 0;
  }

  if (!std::strcmp(mode, "owner")) {
    std::snprintf(arguments, sizeof arguments, argc >= 5 ? argv[4] : "/c:%llu",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(host)));
    if (!Start(scr, arguments, &process)) return 4;
    Find f{process.dwProcessId, nullptr};
    PumpFor(20000, [&] {
      EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&f));
      return f.found != nullptr;
    });
    if (!f.found) {
      Say("no dialog");
      TerminateProcess(process.hProcess, 9);
    } else {
      HWND owner = GetWindow(f.found, GW_OWNER);
      Say(owner == host ? "owner ok" : owner ? "owner wrong" : "owner none");
      PostMessageA(f.found, WM_COMMAND, IDCANCEL, 0);
    }
    SayExit(process);
    DestroyWindow(host);
    return 0;
  }
  return 2;
}

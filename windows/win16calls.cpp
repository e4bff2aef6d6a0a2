// The 16-bit platform's calls that Win32 dropped or changed, as the saver calls them (declared in
// platform/port.h).
#include "windows/winport.h"

#include <shlobj.h>

HWND ConfigureOwner;
HWND PreviewParent;

namespace {

// Hooks installed through SetWindowsHook, so that UnhookWindowsHook finds them by procedure.
struct InstalledHook {
  int type;
  FARPROC filter;
  HHOOK hook;
};
InstalledHook Hooks[4];

char WriteError[160];

WORD WrongPasswords;

// A bare file name lies in the user's settings folder, %APPDATA%\Zub; a path stays as it is.
// The folder is made on the first write.
BOOL SettingsPath(LPCSTR file, LPSTR path, BOOL create) {
  if (!file || !*file) return FALSE;
  for (LPCSTR p = file; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') {
      if (lstrlenA(file) >= MAX_PATH) return FALSE;
      lstrcpyA(path, file);
      return TRUE;
    }
  }
  char folder[MAX_PATH];
  if (!GetProfileDirectory(folder, MAX_PATH)) return FALSE;
  if (create) CreateDirectoryA(folder, nullptr);
  if (lstrlenA(folder) + 1 + lstrlenA(file) >= MAX_PATH) return FALSE;
  wsprintfA(path, "%s\\%s", folder, file);
  return TRUE;
}

} // namespace

HHOOK SetWindowsHook(int type, FARPROC filter) {
  for (InstalledHook& h : Hooks) {
    if (h.hook) continue;
    h.hook = SetWindowsHookExA(type, reinterpret_cast<HOOKPROC>(filter), nullptr, GetCurrentThreadId());
    if (!h.hook) return nullptr;
    h.type = type;
    h.filter = filter;
    return h.hook;
  }
  return nullptr;
}

BOOL UnhookFilter(int type, FARPROC filter) {
  for (InstalledHook& h : Hooks) {
    if (!h.hook || h.type != type || h.filter != filter) continue;
    BOOL done = UnhookWindowsHookEx(h.hook);
    h = InstalledHook{};
    return done;
  }
  return FALSE;
}

UINT GetProfileDirectory(LPSTR buffer, UINT size) {
  char appData[MAX_PATH];
  if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData) != S_OK) return 0;
  UINT n = static_cast<UINT>(lstrlenA(appData)) + 4;
  if (n >= size) return n + 1;
  wsprintfA(buffer, "%s\\Zub", appData);
  return n;
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) {
  char path[MAX_PATH];
  if (!SettingsPath(file, path, FALSE)) return static_cast<UINT>(defaultValue);
  return GetPrivateProfileIntA(section, key, defaultValue, path);
}

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR file) {
  char path[MAX_PATH];
  if (!SettingsPath(file, path, FALSE)) {
    if (size) lstrcpynA(buffer, defaultValue ? defaultValue : "", static_cast<int>(size));
    return size ? static_cast<DWORD>(lstrlenA(buffer)) : 0;
  }
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  char path[MAX_PATH];
  WriteError[0] = 0;
  if (!SettingsPath(file, path, TRUE)) {
    lstrcpyA(WriteError, "The settings folder cannot be found.");
    return FALSE;
  }
  if (WritePrivateProfileStringA(section, key, value, path)) return TRUE;
  DWORD error = GetLastError();
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, WriteError,
                      sizeof WriteError, nullptr))
    wsprintfA(WriteError, "Error %lu.", error);
  // The system's sentence ends in a line break the message box would show as a blank line.
  for (int n = lstrlenA(WriteError); n > 0 && (WriteError[n - 1] == '\r' || WriteError[n - 1] == '\n'); --n)
    WriteError[n - 1] = 0;
  return FALSE;
}

INT GetProfileWriteError(LPSTR buffer, INT size) {
  if (size <= 0) return 0;
  lstrcpynA(buffer, WriteError, size);
  return lstrlenA(buffer);
}

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  (void)helpFile;
  NoteHelpAsker(window);
  switch (command) {
  case HELP_CONTEXT: return ShowHelpTopic(static_cast<DWORD>(data));
  case HELP_QUIT: CloseHelpWindow(); return TRUE;
  }
  return FALSE;
}

HWND SystemActiveWindow() {
  if (ConfigureOwner) return ConfigureOwner;
  return GetForegroundWindow();
}

int SaverSystemMetrics(int index) {
  if (PreviewParent && (index == SM_CXSCREEN || index == SM_CYSCREEN)) {
    RECT r;
    if (GetClientRect(PreviewParent, &r)) return index == SM_CXSCREEN ? r.right : r.bottom;
  }
  return (GetSystemMetrics)(index);
}

UINT_PTR SetClockTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERFUNC proc) {
  // 54.925 ms a tick: 1000 ms hold 18.2065 of them.
  UINT ticks = static_cast<UINT>(static_cast<ULONGLONG>(milliseconds) * 182065 / 10000000);
  if (ticks == 0) ticks = 1;
  UINT interval = static_cast<UINT>((static_cast<ULONGLONG>(ticks) * 10000000 + 182064) / 182065);
  return (SetTimer)(window, id, interval, proc);
}

WORD GetWrongPasswordCount() { return WrongPasswords; }

void SetWrongPasswordCount(WORD count) { WrongPasswords = count; }

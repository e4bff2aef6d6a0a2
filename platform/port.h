// The saver's one view of the platform: our 16-bit platform (platform/win16.h) on Linux, the real
// Win32 API (mingw-w64's windows.h) on Windows. The two differ in how messages pack their
// parameters and in the width of handles and callback results; each difference the saver meets is
// named here once, in the manner of the message crackers of the time (GET_WM_COMMAND_ID and the
// like), with a definition for each packing. The saver's own files carry no #ifdef.
//
// Win32 side: the crackers come from windowsx.h; the 16-bit calls that Win32 dropped or changed
// (the old hook calls, WinHelp, the settings file's place, the preview's screen) are provided by
// windows/, under the names the saver calls.
#pragma once

#ifndef _WIN32

#include "platform/win16.h"

using INT = short;      // the platform's int
using DLGRESULT = BOOL; // what a dialog procedure answers
using TIMERID = UINT;   // a timer's id

// WM_COMMAND: wParam the control's id, lParam the control and the notification.
#define GET_WM_COMMAND_ID(wp, lp) (wp)
#define GET_WM_COMMAND_CMD(wp, lp) HIWORD(lp)
#define GET_WM_COMMAND_HWND(wp, lp) static_cast<HWND>(LOWORD(lp))
// WM_ACTIVATE: wParam the state, lParam the other window and whether this one is minimised.
#define GET_WM_ACTIVATE_STATE(wp, lp) (wp)
// WM_SYSCOMMAND: wParam the command.
#define GET_WM_SYSCOMMAND_CMD(wp, lp) (wp)
// WM_ERASEBKGND: wParam the DC.
#define GET_WM_ERASEBKGND_HDC(wp, lp) static_cast<HDC>(wp)

// Handles are 16-bit numbers: they travel in a wParam or a dialog procedure's answer as they are.
#define HANDLE_WPARAM(h) static_cast<WPARAM>(h)
#define HANDLE_DLGRESULT(h) static_cast<DLGRESULT>(h)
#define GetWindowInstance(w) static_cast<HINSTANCE>(GetWindowWord(w, GWW_HINSTANCE))
#define GetWindowParent(w) static_cast<HWND>(GetWindowWord(w, GWW_HWNDPARENT))

// A library's instance, or an error number of 32 or less.
#define LOADLIBRARY_FAILED(h) ((h) <= 32)
// The pen extension's module, or 0.
#define PenWindowsModule() static_cast<HINSTANCE>(GetSystemMetrics(SM_PENWINDOWS))

// Where the settings file lies, for telling the user: the Windows directory.
#define GetProfileDirectory(buffer, size) GetWindowsDirectory(buffer, size)
#define PROFILE_PATH_SEPARATOR "/"

#else // Win32

// The saver exports a procedure named TIMERPROC; Win32 took the name for the callback's type.
#define TIMERPROC WIN32_TIMERPROC
#include <windows.h>
#include <windowsx.h>
#undef TIMERPROC

using TIMERFUNC = WIN32_TIMERPROC;
using DLGRESULT = INT_PTR;
using TIMERID = UINT_PTR;

// GET_WM_COMMAND_ID, GET_WM_COMMAND_CMD, GET_WM_COMMAND_HWND and GET_WM_ACTIVATE_STATE: windowsx.h.
// The low four bits of a system command are the system's own.
#define GET_WM_SYSCOMMAND_CMD(wp, lp) ((wp)&0xFFF0)
#define GET_WM_ERASEBKGND_HDC(wp, lp) reinterpret_cast<HDC>(wp)

// Handles are pointers. GetWindowInstance: windowsx.h.
#define HANDLE_WPARAM(h) reinterpret_cast<WPARAM>(h)
#define HANDLE_DLGRESULT(h) reinterpret_cast<DLGRESULT>(h)
#define GetWindowParent(w) reinterpret_cast<HWND>(GetWindowLongPtr(w, GWLP_HWNDPARENT))

#define LOADLIBRARY_FAILED(h) ((h) == nullptr)
// Win32's SM_PENWINDOWS only says whether pen services are there; there is no module to register
// with, and pen input needs no registration.
#define PenWindowsModule() static_cast<HINSTANCE>(nullptr)

// A procedure instance is the procedure itself; freeing one does nothing (windows.h's own form
// leaves an expression without effect).
#undef FreeProcInstance
#define FreeProcInstance(p) static_cast<void>(p)

// The 16-bit calls, kept for the saver by windows/.
// The message-filter hook of this thread, installed and removed by its procedure.
#undef SetWindowsHook
HHOOK SetWindowsHook(int type, FARPROC filter);
#define UnhookWindowsHook(type, filter) UnhookFilter(type, filter)
BOOL UnhookFilter(int type, FARPROC filter);
// The settings file: a bare name lies in the user's own settings folder (%APPDATA%\Zub).
#undef GetPrivateProfileInt
#undef GetPrivateProfileString
#undef WritePrivateProfileString
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
UINT GetProfileDirectory(LPSTR buffer, UINT size);
#define PROFILE_PATH_SEPARATOR "\\"
// Why the last WritePrivateProfileString failed, as a sentence ("" after a success).
INT GetProfileWriteError(LPSTR buffer, INT size);
// Help: the topic in a window of the program's own.
#undef WinHelp
BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
// The active window of the whole system, as the 16-bit platform had one: the window a /c:HWND
// names, else the foreground window.
#define GetActiveWindow() SystemActiveWindow()
HWND SystemActiveWindow();
// Timers tick as the 16-bit platform's did, at the PC clock's 54.925 ms: an interval is a whole
// number of those ticks, at least one. Win32 would run a 10 ms timer five times as fast, and the
// bird would race across the screen.
#define SetTimer(window, id, milliseconds, proc) SetClockTimer(window, id, milliseconds, proc)
UINT_PTR SetClockTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERFUNC proc);
// The screen the saver fills: the preview window's client area while it draws a preview.
#define GetSystemMetrics(index) SaverSystemMetrics(index)
int SaverSystemMetrics(int index);
// Wrong passwords in a row: the process's own count (no guardian restarts the saver there).
WORD GetWrongPasswordCount();
void SetWrongPasswordCount(WORD count);

#endif

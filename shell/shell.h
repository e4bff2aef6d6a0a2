// Entry, mode selection and the saver window.
#pragma once

#include "platform/port.h"

INT PASCAL WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, INT show);
BOOL CreateSaverWindow(HINSTANCE instance, HINSTANCE previous);
short RunConfigureDialog(HINSTANCE instance, WORD ownerFlag);
BOOL RegisterConfigureClasses(HINSTANCE instance);
LRESULT SaverDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The saver window's close-attempt state.
extern WORD MouseAnchored;
extern POINT MouseAnchor;
extern WORD CloseInProgress;

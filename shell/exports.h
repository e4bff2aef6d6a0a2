// The procedures the program exports for the platform, by ordinal (see resources/zub.def).
#pragma once

#include "platform/win16.h"

// Declares the callbacks that the platform enters directly: window and dialog procedures, a
// message-filter hook and a timer procedure. The platform calls them through plain addresses, so
// the calling convention and parameter list of each must match what its kind of callback requires.
LRESULT CALLBACK SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);        // 1
BOOL CALLBACK SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam); // 2
LRESULT CALLBACK ARROWCONTROLPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);       // 3
BOOL CALLBACK DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);          // 4
BOOL CALLBACK DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);             // 5
BOOL CALLBACK DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);         // 6
LRESULT CALLBACK HELPMESSAGEFILTERHOOKFUNCTION(short code, WPARAM wParam, LPARAM lParam);          // 7
void CALLBACK TIMERPROC(HWND window, UINT message, UINT timerId, DWORD time);                      // 8

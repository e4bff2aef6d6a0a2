// The platform's own window classes and their procedures. RegisterSystemClasses registers them;
// the dialog manager and the help viewer create windows of them.
#pragma once

#include "platform/win16.h"

namespace plat {

// Registers the platform's own window classes ("button", "edit", "static", the dialog class, the
// help viewer); start-up calls it once USER runs.
void RegisterSystemClasses();
// Drops what the platform's own windows kept for the run; start-up calls it once USER has stopped.
void StopSystemClasses();

} // namespace plat

namespace plat::dialogs {

// Class names as the platform knows them (matched without regard to case).
inline constexpr const char* kButtonClass = "button";
inline constexpr const char* kEditClass = "edit";
inline constexpr const char* kStaticClass = "static";
inline constexpr const char* kDialogClass = "#32770";
inline constexpr const char* kHelpViewerClass = "ZubHelpViewer";

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK HelpViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace plat::dialogs

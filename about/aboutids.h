// The About library's resource ids, shared by kesabout.rc and kesabout.cpp.
#pragma once

#define IDI_ABOUT 100 // the icon control names it by number in its text: "#100"

#define IDD_ABOUT 1
#define IDC_ABOUT_ICON 100
#define IDC_ABOUT_NAME 101 // the saver's name, set by the dialog procedure
#define IDC_ABOUT_VERSION 102
#define IDC_ABOUT_MAKER 103

#ifdef RC_INVOKED
// The platform's button id, for the script; the code has it from the platform's header.
#define IDOK 1
#endif

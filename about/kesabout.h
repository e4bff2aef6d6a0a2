// The About library's entries, as the program that loads it sees them.
#pragma once

#include "platform/win16.h"

// Called by LoadLibrary with the library's own instance; keeps it for the About box's resources.
BOOL LibMain(HINSTANCE instance);

// Shows the About box for the screen saver `name`, owned by `owner`, and returns once it is closed.
void AboutKestrix(HWND owner, LPCSTR name);

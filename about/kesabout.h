// The About library's entries, as the program that loads it sees them.
#pragma once

#include "platform/port.h"

// Called by LoadLibrary with the library's own instance; keeps it for the About box's resources.
BOOL LibMain(HINSTANCE instance);

// Shows the About box for the screen saver `name`, owned by `owner`, and returns once it is closed.
void CALLBACK AboutKestrix(HWND owner, LPCSTR name);

// What the Windows-only pieces share: the entry's reading of Windows' command line, the preview,
// the help window.
#pragma once

#include "platform/port.h"

// The window a /c:HWND names, to own the settings dialog; none otherwise.
extern HWND ConfigureOwner;
// The preview window of Windows' settings while /p HWND draws inside it; none otherwise.
extern HWND PreviewParent;

// Draws the saver inside `parent` until that window goes; the exit code.
int RunPreview(HINSTANCE instance, HWND parent);

// Shows topic `topic` of the built-in help file in the help window; FALSE if there is no such
// topic. CloseHelpWindow takes the window away.
BOOL ShowHelpTopic(DWORD topic);
// The window that asks for the help shown next, which the help window keeps clear of.
void NoteHelpAsker(HWND window);
void CloseHelpWindow();

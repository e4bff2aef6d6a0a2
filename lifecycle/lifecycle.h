// The start and stop hooks shared by the saver window and the configuration dialog.
#pragma once

#include "platform/port.h"

void BeginSaver();
void EndSaver();
BOOL WriteProfileUnsigned(LPCSTR section, LPCSTR key, WORD value, LPCSTR file);
// Says that a setting could not be stored: the settings file's place and the platform's reason.
void ReportSaveFailure(HWND owner, LPCSTR caption);

extern TIMERID AnimationTimer;

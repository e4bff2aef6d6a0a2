// The Windows build's own resource ids, beside the saver's (resources/zub.h).
#pragma once

// The name Windows' screen-saver settings list the saver under.
#define IDS_DESCRIPTION 1

// The help file (windows/help.hlp), built in: Windows has no viewer for the platform's help files.
#define IDR_HELP_FILE 9000
#define RT_HELPFILE 256

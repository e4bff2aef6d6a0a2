// Zub's names: the ids of its resources, which zub.rc and the code share, and below them the
// saver-wide state and the exported procedures that the saver's modules share.
#pragma once

// --- Resources -------------------------------------------------------------------------------

// The saver's icon.
#define IDI_ZUB 100

// The bird's pictures, 64 x 64, each followed by its mask: the four poses facing left, then the
// same four facing right. The bird finds a pose by counting from the first picture of its facing.
#define IDB_LEFT_STANDING 101 // upright, head raised, beak the way it faces
#define IDB_LEFT_STANDING_MASK 102
#define IDB_LEFT_PECK_DOWN 103 // beak tip on the ground
#define IDB_LEFT_PECK_DOWN_MASK 104
#define IDB_LEFT_PECK_UP 105 // beak tip just above the ground
#define IDB_LEFT_PECK_UP_MASK 106
#define IDB_LEFT_LOOKING_BACK 107 // upright, head turned back
#define IDB_LEFT_LOOKING_BACK_MASK 108
#define IDB_RIGHT_STANDING 109
#define IDB_RIGHT_STANDING_MASK 110
#define IDB_RIGHT_PECK_DOWN 111
#define IDB_RIGHT_PECK_DOWN_MASK 112
#define IDB_RIGHT_PECK_UP 113
#define IDB_RIGHT_PECK_UP_MASK 114
#define IDB_RIGHT_LOOKING_BACK 115
#define IDB_RIGHT_LOOKING_BACK_MASK 116

// The text table; each text is loaded into the buffer of the same name.
#define IDS_PROTECTED_KEY 1000
#define IDS_SETTINGS_FILE 1001
#define IDS_SHARED_SECTION 1002
#define IDS_PASSWORD_KEY 1003
#define IDS_MISMATCH 1004
#define IDS_CHANGE_PASSWORD_CAPTION 1005
#define IDS_WRONG_OLD_PASSWORD 1006
#define IDS_PROFILE_SECTION 1007
#define IDS_NO_HELP_MEMORY 1008
#define IDS_HELP_FILE 1009
#define IDS_SAVE_FAILED 1010 // a setting could not be stored: the file, then the reason

// The dialogs.
#define IDD_CHANGE_PASSWORD 2000
#define IDD_GET_PASSWORD 2001
#define IDD_INVALID_PASSWORD 2002
#define IDD_CONFIGURE 2003

// Controls that the code never addresses.
#define IDC_STATIC (-1)

// The change-password dialog.
#define IDC_OLD_LABEL 100
#define IDC_NEW_LABEL 101
#define IDC_RETYPE_LABEL 102
#define IDC_OLD_PASSWORD 104
#define IDC_NEW_PASSWORD 105
#define IDC_RETYPE_PASSWORD 106
#define IDC_HELP_BUTTON 109

// The enter-password dialog and the incorrect-password box.
#define IDC_PASSWORD_LABEL 103
#define IDC_PASSWORD 107
#define IDC_ALERT_ICON 108 // in both: the exclamation or the stop icon

// The configuration dialog.
#define IDC_PASSWORD_PROTECTED 100
#define IDC_SET_PASSWORD 101
#define IDC_CLEAR_SCREEN 103
#define IDC_ABOUT 104

// The help topic of the change-password dialog, in the platform's help file.
#define IDH_CHANGE_PASSWORD 9000

#ifdef RC_INVOKED
// The platform's button ids, for the script; the code has them from the platform's header.
#define IDOK 1
#define IDCANCEL 2
#else

#include "platform/port.h"

// --- The procedures the program exports for the platform, by ordinal (see zub.def) ----------

LRESULT CALLBACK SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);         // 1
DLGRESULT CALLBACK SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam); // 2
LRESULT CALLBACK ARROWCONTROLPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);        // 3
DLGRESULT CALLBACK DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);          // 4
DLGRESULT CALLBACK DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);             // 5
DLGRESULT CALLBACK DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);         // 6
LRESULT CALLBACK HELPMESSAGEFILTERHOOKFUNCTION(INT code, WPARAM wParam, LPARAM lParam);          // 7
void CALLBACK TIMERPROC(HWND window, UINT message, TIMERID timerId, DWORD time);                      // 8

// --- Saver-wide state: one instance each ----------------------------------------------------

struct BirdState;

extern HINSTANCE AppInstance;  // the module instance all resources come from
extern HWND SaverWindow;       // the saver window, or the configuration dialog while it is open
extern WORD ConfigureMode;     // nonzero while the configuration dialog is the current window
extern UINT HelpMessage;       // registered message that requests help; 0 when registration failed
extern HHOOK HelpHook;         // the next filter in the hook chain
extern WORD PasswordProtected; // the two settings
extern WORD ClearScreen;
extern char SaverName[32]; // "Zub", for captions and the About call
extern BirdState* Bird;    // the current bird, or none

// Texts loaded from the text table by BeginSaver.
extern char ProfileSection[40];
extern char ProtectedKey[22];
extern char SettingsFile[13];
extern char SharedSection[22];
extern char PasswordKey[16];
extern char MismatchText[255];
extern char ChangePasswordCaption[30];
extern char WrongOldPasswordText[255];
extern char NoHelpMemoryText[255];
extern char HelpFile[13];
extern char SaveFailedText[64];

#endif

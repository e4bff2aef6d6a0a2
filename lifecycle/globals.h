// Saver-wide state: one instance each, shared by the saver's modules.
#pragma once

#include "platform/win16.h"

struct BirdState;

extern HINSTANCE AppInstance;   // the module instance all resources come from
extern HWND SaverWindow;        // the saver window, or the configuration dialog while it is open
extern WORD ConfigureMode;      // nonzero while the configuration dialog is the current window
extern UINT HelpMessage;        // registered message that requests help; 0 when registration failed
extern HHOOK HelpHook;          // the next filter in the hook chain
extern WORD PasswordProtected;  // the two settings
extern WORD ClearScreen;
extern char SaverName[32];      // "Zub", for captions and the About call
extern BirdState* Bird;         // the current bird, or none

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

// Password protection: the stored encoding, the check before closing, the change-password dialog.
#pragma once

#include "platform/port.h"

void EncodePassword(LPSTR text);
void ScramblePassword(LPSTR text);
WORD TryXorChar(BYTE& character, WORD value);
BOOL VerifyPasswordToClose(HWND window);

// The byte mixed into every scramble. Kept as a setting so no key is built into the code; the
// default is the value every stored password so far was made with.
constexpr BYTE DefaultScrambleKey = 0x6B;
extern BYTE ScrambleKey;

extern WORD InvalidBoxShowing;
extern WORD InvalidBoxDone;
// Slow guessing: wrong passwords since the last right one, and while the incorrect-password box
// takes no input, when that pause began and how long it lasts (0: no pause).
extern WORD WrongInARow;
extern DWORD InvalidBoxShown;
extern DWORD InvalidBoxPause;
// The pause of the box after the given number of wrong passwords in a row: none for the first
// three, then 1 s doubling to at most 60 s.
DWORD InvalidBoxPauseFor(WORD wrongInARow);
extern char StoredPassword[21];
extern WORD HelpStarted;

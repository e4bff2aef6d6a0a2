// The start and stop hooks, the text table and the settings the saver reads.
#include "lifecycle/lifecycle.h"

#include "bird/bird.h"
#include "password/password.h"
#include "resources/zub.h"

WORD PasswordProtected;
WORD ClearScreen;
TIMERID AnimationTimer;
char ProtectedKey[22];
char SettingsFile[13];
char SharedSection[22];
char PasswordKey[16];
char MismatchText[255];
char ChangePasswordCaption[30];
char WrongOldPasswordText[255];
char NoHelpMemoryText[255];
char HelpFile[13];
char SaveFailedText[64];

namespace {
const char ClearKey[] = "Clear";
const char ScrambleSettingKey[] = "ScrambleKey";

// 99 is above both bases, so the caller's one comparison rejects stray characters as well as a hex
// letter in a decimal number.
short DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<short>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<short>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<short>(c - 'A' + 10);
  return 99;
}

// The scramble byte as written: decimal ("107") or hex ("0x6B"), 0 to 255. Anything else means the
// default, so a typo never silently changes the key every stored password was made with.
BYTE ReadScrambleKey() {
  char text[16];
  GetPrivateProfileString(SharedSection, ScrambleSettingKey, "", text, sizeof text, SettingsFile);
  const char* p = text;
  WORD base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (!*p) return DefaultScrambleKey;
  // "0x6B" gives 6, then 6 * 16 + 11 = 107. "300" gives 3, 30, 300 and falls back to the default.
  // Checking after each digit keeps value at 4095 or less, so a WORD cannot overflow.
  WORD value = 0;
  for (; *p; ++p) {
    short digit = DigitValue(*p);
    if (digit >= static_cast<short>(base)) return DefaultScrambleKey;
    value = static_cast<WORD>(value * base + static_cast<WORD>(digit));
    if (value > 255) return DefaultScrambleKey;
  }
  return static_cast<BYTE>(value);
}
} // namespace

void BeginSaver() {
  LoadString(AppInstance, IDS_PROFILE_SECTION, ProfileSection, sizeof ProfileSection);
  LoadString(AppInstance, IDS_PROTECTED_KEY, ProtectedKey, sizeof ProtectedKey);
  LoadString(AppInstance, IDS_SETTINGS_FILE, SettingsFile, sizeof SettingsFile);
  LoadString(AppInstance, IDS_SHARED_SECTION, SharedSection, sizeof SharedSection);
  LoadString(AppInstance, IDS_PASSWORD_KEY, PasswordKey, sizeof PasswordKey);
  LoadString(AppInstance, IDS_MISMATCH, MismatchText, sizeof MismatchText);
  LoadString(AppInstance, IDS_CHANGE_PASSWORD_CAPTION, ChangePasswordCaption, sizeof ChangePasswordCaption);
  LoadString(AppInstance, IDS_WRONG_OLD_PASSWORD, WrongOldPasswordText, sizeof WrongOldPasswordText);
  LoadString(AppInstance, IDS_HELP_FILE, HelpFile, sizeof HelpFile);
  LoadString(AppInstance, IDS_NO_HELP_MEMORY, NoHelpMemoryText, sizeof NoHelpMemoryText);
  LoadString(AppInstance, IDS_SAVE_FAILED, SaveFailedText, sizeof SaveFailedText);

  PasswordProtected = GetPrivateProfileInt(ProfileSection, ProtectedKey, 0, SettingsFile);
  ClearScreen = GetPrivateProfileInt(ProfileSection, ClearKey, 0, SettingsFile);
  // The scramble byte is shared by every saver that reads the shared password.
  ScrambleKey = ReadScrambleKey();

  if (!ConfigureMode) AnimationTimer = SetTimer(0, 0, 10, TIMERPROC);
  // InitBird leaves Bird alone in configure mode or when memory runs out, so it is cleared here;
  // StepBird and FreeBird do nothing without a bird.
  Bird = nullptr;
  InitBird(AppInstance, ConfigureMode);
}

void EndSaver() {
  if (!ConfigureMode) KillTimer(0, AnimationTimer);
  FreeBird(ConfigureMode);
}

BOOL WriteProfileUnsigned(LPCSTR section, LPCSTR key, WORD value, LPCSTR file) {
  char text[12];
  wsprintf(text, "%u", value);
  return WritePrivateProfileString(section, key, text, file);
}

void ReportSaveFailure(HWND owner, LPCSTR caption) {
  char file[300];
  UINT n = GetProfileDirectory(file, 280);
  if (n == 0 || n >= 280) lstrcpy(file, "the Windows directory"); // too long to show whole
  lstrcat(file, PROFILE_PATH_SEPARATOR);
  lstrcat(file, SettingsFile);
  char reason[80];
  GetProfileWriteError(reason, sizeof reason);
  char text[450];
  wsprintf(text, SaveFailedText, static_cast<LPSTR>(file), static_cast<LPSTR>(reason));
  MessageBox(owner, text, caption, MB_OK | MB_ICONHAND);
}

// The start and stop hooks, the text table and the settings the saver reads.
#include "lifecycle/lifecycle.h"

#include "bird/bird.h"
#include "password/password.h"
#include "resources/zub.h"

WORD PasswordProtected;
WORD ClearScreen;
UINT AnimationTimer;
char ProtectedKey[22];
char SettingsFile[13];
char SharedSection[22];
char PasswordKey[16];
char MismatchText[255];
char ChangePasswordCaption[30];
char WrongOldPasswordText[255];
char NoHelpMemoryText[255];
char HelpFile[13];

namespace {
const char ClearKey[] = "Clear";
const char ScrambleSettingKey[] = "ScrambleKey";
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

  PasswordProtected = GetPrivateProfileInt(ProfileSection, ProtectedKey, 0, SettingsFile);
  ClearScreen = GetPrivateProfileInt(ProfileSection, ClearKey, 0, SettingsFile);
  // The scramble byte is shared by every saver that reads the shared password.
  ScrambleKey = LOBYTE(GetPrivateProfileInt(SharedSection, ScrambleSettingKey, DefaultScrambleKey, SettingsFile));

  if (!ConfigureMode) AnimationTimer = SetTimer(0, 0, 10, TIMERPROC);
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

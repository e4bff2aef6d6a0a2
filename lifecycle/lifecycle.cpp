// The start and stop hooks, the text table and the settings the saver reads.
#include "lifecycle/lifecycle.h"

#include "bird/bird.h"
#include "lifecycle/globals.h"
#include "password/password.h"
#include "shell/exports.h"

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
  LoadString(AppInstance, 1007, ProfileSection, sizeof ProfileSection);
  LoadString(AppInstance, 1000, ProtectedKey, sizeof ProtectedKey);
  LoadString(AppInstance, 1001, SettingsFile, sizeof SettingsFile);
  LoadString(AppInstance, 1002, SharedSection, sizeof SharedSection);
  LoadString(AppInstance, 1003, PasswordKey, sizeof PasswordKey);
  LoadString(AppInstance, 1004, MismatchText, sizeof MismatchText);
  LoadString(AppInstance, 1005, ChangePasswordCaption, sizeof ChangePasswordCaption);
  LoadString(AppInstance, 1006, WrongOldPasswordText, sizeof WrongOldPasswordText);
  LoadString(AppInstance, 1009, HelpFile, sizeof HelpFile);
  LoadString(AppInstance, 1008, NoHelpMemoryText, sizeof NoHelpMemoryText);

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

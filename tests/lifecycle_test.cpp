// The start and stop hooks in both modes, the text table and the settings they read.
#include <string>

#include "bird/bird.h"
#include "lifecycle/lifecycle.h"
#include "password/password.h"
#include "resources/zub.h"
#include "saver_fixture.h"

namespace {

class LifecycleTest : public testing::Test {
protected:
  void SetUp() override {
    // Taken before the platform exists, so that TearDown, which counts again after destroying it,
    // compares like with like.
    before_ = plat::TakeCensus();
    platform_ = std::make_unique<plat::test::Platform>();
    AppInstance = platform_->Instance();
  }
  void TearDown() override {
    // Faults and tracing are global; clearing them here also covers a test that stopped at a
    // failed assertion.
    plat::test::ClearFaults();
    plat::test::TraceStop();
    platform_.reset();
    // Compared as text so that a leak is named in the failure message.
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  plat::Census before_;
  // As a member it is built before SetUp runs, and being declared before platform_ it is also
  // destroyed after it.
  zubtest::TempWindir windir_;
  std::unique_ptr<plat::test::Platform> platform_;
};

TEST_F(LifecycleTest, LoadsEveryTextWhole) {
  // Mode 1 loads the texts and settings without making a bird or a timer.
  ConfigureMode = 1;
  BeginSaver();
  EXPECT_STREQ(ProtectedKey, "PWProtected");
  EXPECT_STREQ(SettingsFile, "control.ini");
  EXPECT_STREQ(SharedSection, "ScreenSaver");
  EXPECT_STREQ(PasswordKey, "Password");
  EXPECT_STREQ(MismatchText, "The values for New Password and Retype New Password do not match.\n\nTry again.");
  EXPECT_STREQ(ChangePasswordCaption, "Change Password");
  EXPECT_STREQ(WrongOldPasswordText,
               "The value for Old Password is not correct.\n\nCheck your screen-saver password, and then try again.");
  EXPECT_STREQ(ProfileSection, "Screen Saver.Zub");
  EXPECT_STREQ(NoHelpMemoryText, "Not enough memory to start Help.\n\nQuit one or more applications to increase "
                                 "available memory, and then try again.");
  EXPECT_STREQ(HelpFile, "control.hlp");
  // The text is kept as a format; its two %s are still unfilled here.
  EXPECT_STREQ(SaveFailedText, "The settings cannot be saved in %s.\n\n%s");
  // Message names are matched without regard to case, so both spellings must give the same number.
  EXPECT_EQ(RegisterWindowMessage("screen saver.zub"), RegisterWindowMessage(ProfileSection));
  EndSaver();
}

struct SettingsCase {
  const char* file;
  WORD protectedFlag, clear;
};

class SettingsTest : public LifecycleTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, ReadsTheFlagsAsTheyAre) {
  const SettingsCase c = GetParam();
  // BeginSaver reads the settings, so the file has to be in place before it.
  windir_.Write(c.file);
  ConfigureMode = 1;
  BeginSaver();
  EXPECT_EQ(PasswordProtected, c.protectedFlag) << c.file;
  EXPECT_EQ(ClearScreen, c.clear) << c.file;
  EndSaver();
}

// Flags are kept as numbers, not reduced to 0 or 1, so 2 stays 2. A value too large stops at 65535
// (99999 does not wrap to 34463), and reading ends at the first non-digit, so 12abc gives 12 and
// junk gives 0. Section and key names ignore case, and blanks around the value are dropped.
INSTANTIATE_TEST_SUITE_P(Table, SettingsTest,
                         testing::Values(SettingsCase{"", 0, 0}, SettingsCase{"[Other]\nPWProtected=1\nClear=1\n", 0, 0},
                                         SettingsCase{"[Screen Saver.Zub]\nPWProtected=2\nClear=1\n", 2, 1},
                                         SettingsCase{"[screen saver.zub]\r\n  pwprotected = 1 \r\nCLEAR=0\r\n", 1, 0},
                                         SettingsCase{"[Screen Saver.Zub]\nPWProtected=99999\nClear=junk\n", 65535, 0},
                                         SettingsCase{"[Screen Saver.Zub]\nPWProtected=12abc\nClear=\n", 12, 0}));

TEST_F(LifecycleTest, SaverModeStartsAndStopsTheTimerAroundTheBird) {
  plat::test::TraceStart();
  ConfigureMode = 0;
  BeginSaver();
  EXPECT_NE(Bird, nullptr);
  EXPECT_NE(AnimationTimer, 0);
  EndSaver();
  plat::test::TraceStop();
  const auto& log = plat::test::TraceLog();
  // The first SetTimer and FindResource are kept, but the last KillTimer and GlobalFree: the
  // checks below compare the start of loading and the end of freeing.
  int setTimer = -1, firstLoad = -1, killTimer = -1, lastFree = -1;
  for (int i = 0; i < static_cast<int>(log.size()); ++i) {
    if (log[i].call == "SetTimer" && setTimer < 0) {
      setTimer = i;
      EXPECT_EQ(log[i].args[0], 0);  // no window
      EXPECT_EQ(log[i].args[2], 10); // 10 ms
    }
    if (log[i].call == "FindResource" && firstLoad < 0) firstLoad = i;
    if (log[i].call == "KillTimer") killTimer = i;
    if (log[i].call == "GlobalFree") lastFree = i;
  }
  EXPECT_LT(setTimer, firstLoad) << "the timer starts before the bird is made";
  EXPECT_LT(killTimer, lastFree) << "the timer stops before the bird is freed";
  // Globals outlive a test, and ConfigureModeStartsNoTimer expects a null Bird.
  Bird = nullptr;
}

TEST_F(LifecycleTest, ConfigureModeStartsNoTimer) {
  plat::test::TraceStart();
  ConfigureMode = 1;
  // Emptied first, so the name checked below must come from this run and not from an earlier test.
  SaverName[0] = 0;
  BeginSaver();
  EndSaver();
  EXPECT_EQ(plat::test::TraceCount("SetTimer"), 0);
  EXPECT_EQ(plat::test::TraceCount("KillTimer"), 0);
  EXPECT_STREQ(SaverName, "Zub");
  EXPECT_EQ(Bird, nullptr);
}

TEST_F(LifecycleTest, TheScrambleByteIsASetting) {
  ConfigureMode = 1;
  BeginSaver();
  EXPECT_EQ(ScrambleKey, DefaultScrambleKey);
  windir_.Write("[ScreenSaver]\nScrambleKey=17\n");
  BeginSaver();
  EXPECT_EQ(ScrambleKey, 17);
  // The section is there but the key is gone: the 17 read before must give way to the default, not
  // linger.
  windir_.Write("[ScreenSaver]\n");
  BeginSaver();
  EXPECT_EQ(ScrambleKey, DefaultScrambleKey);
  EndSaver();
}

TEST_F(LifecycleTest, TheScrambleByteReadsDecimalAndHexAndFallsBackOnAnythingElse) {
  ConfigureMode = 1;
  // The whole value must be a number from 0 to 255, in decimal or with 0x. Unlike the flags, 12abc
  // is refused rather than read as 12, and 256 falls back to 0x6B rather than being cut to 0. A
  // written 0 is a valid key, not a missing one.
  struct Case {
    const char* value;
    BYTE key;
  } cases[] = {{"0x6B", 0x6B},  {"0X6b", 0x6B},  {"0x11", 0x11}, {"107", 107},  {"17", 17},
               {"0", 0},        {"0x0", 0},      {"255", 255},   {"0xFF", 255}, {" 0x2a ", 0x2A},
               {"256", 0x6B},   {"0x100", 0x6B}, {"0x", 0x6B},   {"x6B", 0x6B}, {"6B", 0x6B},
               {"12abc", 0x6B}, {"-1", 0x6B},    {"0xG1", 0x6B}, {"", 0x6B},    {"99999999999", 0x6B}};
  for (const Case& c : cases) {
    windir_.Write(std::string("[ScreenSaver]\r\nScrambleKey=") + c.value + "\r\n");
    // No case expects 0x55, so a byte that BeginSaver leaves untouched fails the check.
    ScrambleKey = 0x55;
    BeginSaver();
    EXPECT_EQ(ScrambleKey, c.key) << "ScrambleKey=" << c.value;
    EndSaver();
  }
}

TEST_F(LifecycleTest, WriteProfileUnsignedWritesDecimalText) {
  // Both ends of the WORD range; 65535 would come out as -1 if it were written signed.
  for (WORD value : {0, 1, 65535, 42}) {
    EXPECT_TRUE(WriteProfileUnsigned("Screen Saver.Zub", "Clear", value, "control.ini"));
    char text[16];
    GetPrivateProfileString("Screen Saver.Zub", "Clear", "", text, sizeof text, "control.ini");
    EXPECT_EQ(std::string(text), std::to_string(value));
  }
  // Makes the underlying write fail, which must reach the caller as FALSE; TearDown clears the
  // fault.
  plat::test::FailCall("WritePrivateProfileString");
  EXPECT_FALSE(WriteProfileUnsigned("Screen Saver.Zub", "Clear", 3, "control.ini"));
}

} // namespace

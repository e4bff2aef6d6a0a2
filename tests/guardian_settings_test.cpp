// The settings the lock's guardian goes by, as start-up reads them for it, and what it hands over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#if __has_include(<X11/Xlib.h>)
#include "platform/guardian/guardian.h"
#include "platform/guardian/guardian_settings.h"
#include "platform/kernel/lock_seam.h"
#include "platform/win16.h"
#include "tests/saver_fixture.h"

namespace {

using GuardianProtection = plat::guard::Protection;

// Each test reads a settings file in a Windows directory of its own.
class GuardianSettingsTest : public ::testing::Test {
protected:
  static UINT Saver(const char* key) { return GetPrivateProfileInt("Screen Saver.Zub", key, 0, "control.ini"); }

  zubtest::TempWindir windir_;
};

struct SettingsCase {
  const char* what;
  const char* text; // nullptr: no file
  GuardianProtection protection;
  bool clear;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.what; }

class GuardianSettingsRead : public GuardianSettingsTest, public ::testing::WithParamInterface<SettingsCase> {};

// Whatever the file holds, the guardian is on exactly when the saver's own read says so.
TEST_P(GuardianSettingsRead, AsTheSaverReadsThem) {
  const SettingsCase& c = GetParam();
  if (c.text) windir_.Write(c.text);
  plat::guard::Settings settings = plat::SaverGuardianSettings();
  ASSERT_TRUE(settings.protection && settings.clear);
  EXPECT_EQ(settings.protection(), c.protection);
  EXPECT_EQ(settings.clear(), c.clear);
  if (c.protection != GuardianProtection::Unknown) {
    EXPECT_EQ(settings.protection() == GuardianProtection::On, Saver("PWProtected") != 0);
  }
  EXPECT_EQ(settings.clear(), Saver("Clear") != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardianSettingsRead,
    ::testing::Values(
        SettingsCase{"On", "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n", GuardianProtection::On, true},
        SettingsCase{"Off", "[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n", GuardianProtection::Off, false},
        SettingsCase{"AnyCaseAndBlanks", "[ screen SAVER.zub ]\n pwprotected = 2 \n", GuardianProtection::On, false},
        SettingsCase{"MarkAndLoneCRs", "\xEF\xBB\xBF[Screen Saver.Zub]\rPWProtected=1\rClear=7\r",
                     GuardianProtection::On, true},
        SettingsCase{"TooLargeIsStillOn", "[Screen Saver.Zub]\nPWProtected=99999\n", GuardianProtection::On, false},
        SettingsCase{"NoDigitsIsOff", "[Screen Saver.Zub]\nPWProtected=yes\nClear=x1\n", GuardianProtection::Off, false},
        SettingsCase{"OnlyTheFirstEntryCounts", "[Screen Saver.Zub]\nPWProtected=0\nPWProtected=1\n",
                     GuardianProtection::Off, false},
        SettingsCase{"AnotherSection", "[Screen Saver.Other]\nPWProtected=1\nClear=1\n", GuardianProtection::Off, false},
        SettingsCase{"EmptyFile", "", GuardianProtection::Unknown, false},
        SettingsCase{"NoFile", nullptr, GuardianProtection::Unknown, false}),
    [](const auto& info) { return std::string(info.param.what); });

// The guardian asks again before each restart: a change made while the saver runs counts, and a
// file that goes away keeps what it said last (a lock stays a lock).
TEST_F(GuardianSettingsTest, EachAskReadsTheFileAgain) {
  plat::guard::Settings settings = plat::SaverGuardianSettings();
  windir_.Write("[Screen Saver.Zub]\nPWProtected=1\n");
  EXPECT_EQ(settings.protection(), GuardianProtection::On);
  ASSERT_EQ(unlink((windir_.Path() + "/control.ini").c_str()), 0);
  EXPECT_EQ(settings.protection(), GuardianProtection::On) << "gone for a moment: the last good read stands";
  windir_.Write("[Screen Saver.Zub]\nPWProtected=0\n");
  EXPECT_EQ(settings.protection(), GuardianProtection::Off) << "switched off while the saver ran";
  windir_.Write("[Screen Saver.Zub]\nPWProtected=1\nClear=1\n");
  EXPECT_EQ(settings.protection(), GuardianProtection::On);
  EXPECT_TRUE(settings.clear());
}

// A drawing process started again with no settings file to read (deleted, unreadable) reads what
// the guardian handed over; one it can read itself counts over what was handed over.
TEST_F(GuardianSettingsTest, TheHandedOverTextStandsForAFileThatCannotBeRead) {
  plat::SeedProfileText("control.ini", "[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=X\r\n");
  EXPECT_EQ(Saver("PWProtected"), 1u);
  char stored[21] = {};
  GetPrivateProfileString("ScreenSaver", "Password", "", stored, sizeof stored, "control.ini");
  EXPECT_STREQ(stored, "X");
  windir_.Write("[Screen Saver.Zub]\nPWProtected=0\n");
  EXPECT_EQ(Saver("PWProtected"), 0u) << "a readable file that says off is off";
  ASSERT_EQ(unlink((windir_.Path() + "/control.ini").c_str()), 0);
  EXPECT_EQ(Saver("PWProtected"), 0u) << "and its read is the last good one now";
}

TEST_F(GuardianSettingsTest, TheHandOverComesAfterAReadOfThisRunItself) {
  windir_.Write("[Screen Saver.Zub]\nPWProtected=1\n");
  EXPECT_EQ(Saver("PWProtected"), 1u);
  plat::SeedProfileText("control.ini", "[Screen Saver.Zub]\nPWProtected=0\n");
  ASSERT_EQ(unlink((windir_.Path() + "/control.ini").c_str()), 0);
  EXPECT_EQ(Saver("PWProtected"), 1u) << "this run's own read stands";
}

} // namespace
#endif

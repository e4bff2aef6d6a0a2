// The About library: loaded from the program's folder (the build folder, where kesabout.dll is
// built), its About box shown modally from the library's own resources, and refused when the
// folder does not hold it. Also the configuration dialog's About button end to end.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

using AboutProc = void (*)(HWND, LPCSTR);

// Snapshot of the About box, filled by a step while the box is up and checked once the modal call
// has returned and the box is gone. Look fills everything but ownerEnabled, which the calling step
// sets. That field starts true so that a step that never ran fails the test.
struct AboutSeen {
  std::string caption, name, version;
  HICON icon = 0;
  RECT iconRect{};
  bool ownerEnabled = true;
};

// Must be called while the box still exists, since it reads live controls: 100 is the icon, 101
// the name, 102 the version. The texts are copied out because one buffer serves all three reads.
AboutSeen Look(HWND box) {
  AboutSeen seen;
  char text[64];
  GetWindowText(box, text, sizeof text);
  seen.caption = text;
  GetDlgItemText(box, 101, text, sizeof text);
  seen.name = text;
  GetDlgItemText(box, 102, text, sizeof text);
  seen.version = text;
  seen.icon = static_cast<HICON>(SendDlgItemMessage(box, 100, STM_GETICON, 0, 0));
  GetWindowRect(GetDlgItem(box, 100), &seen.iconRect);
  return seen;
}

class AboutTest : public DialogTest {};

TEST_F(AboutTest, LibraryShowsItsBoxModallyAndIsReleased) {
  // Taken after the fixture's own setup, so the comparison at the end covers just the library and
  // its box.
  plat::Census before = plat::TakeCensus();
  HINSTANCE library = LoadLibrary("kesabout.dll");
  // LoadLibrary reports failure as a value of 32 or less, so a plain test against zero would miss
  // errors. It is an ASSERT because everything below needs the library.
  ASSERT_GT(library, 32) << "kesabout.dll beside the program in " << plat::ProgramLibraryFolder();
  auto about = reinterpret_cast<AboutProc>(GetProcAddress(library, "AboutKestrix"));
  ASSERT_NE(about, nullptr);
  // MAKEINTRESOURCE(1) passes a number in place of a name, which makes this a lookup by ordinal;
  // both lookups must give the same address.
  EXPECT_EQ(reinterpret_cast<AboutProc>(GetProcAddress(library, MAKEINTRESOURCE(1))), about) << "ordinal 1";
  AboutSeen seen;
  RunModal(
      [&] {
        about(host_, "Zub");
        return 0;
      },
      {[&](Session& s) {
        seen = Look(GetActiveWindow());
        // Read while the box is modal; after the call returns, the host must be enabled again.
        seen.ownerEnabled = IsWindowEnabled(host_);
        SavePng("dialogs_about", s);
        s.Press(VK_RETURN);
      }});
  EXPECT_EQ(seen.caption, "About Zub");
  EXPECT_EQ(seen.name, "Zub");
  EXPECT_EQ(seen.version, "Version 1.0");
  EXPECT_NE(seen.icon, 0) << "the library's own icon 100";
  EXPECT_EQ(seen.iconRect.right - seen.iconRect.left, GetSystemMetrics(SM_CXICON));
  EXPECT_FALSE(seen.ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(host_));
  FreeLibrary(library);
  // Counted only after FreeLibrary, so whatever the box or the library still held would show as a
  // difference.
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before));
}

TEST_F(AboutTest, BoxThatCannotBeMadeReturnsAtOnce) {
  HINSTANCE library = LoadLibrary("kesabout.dll");
  ASSERT_GT(library, 32);
  auto about = reinterpret_cast<AboutProc>(GetProcAddress(library, "AboutKestrix"));
  plat::test::FailCall("DialogBoxParam", 0);
  // A step plays only when a message loop waits. Had a box appeared, its modal loop would have
  // played the step and made this 1.
  int steps = 0;
  RunModal(
      [&] {
        about(host_, "Zub");
        return 0;
      },
      {[&](Session&) { ++steps; }});
  plat::test::ClearFaults();
  EXPECT_EQ(steps, 0) << "no box, no modal loop";
  FreeLibrary(library);
}

TEST_F(AboutTest, AbsentFromTheProgramFolder) {
  // A writable array, not a literal pointer, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/zub-nolib-XXXXXX";
  std::string empty = mkdtemp(pattern);
  std::string folder = plat::ProgramLibraryFolder();
  plat::SetProgramLibraryFolder(empty);
  HINSTANCE library = LoadLibrary("kesabout.dll");
  // Put back before the second half, where the library can be found again and the load fails only
  // through the injected fault.
  plat::SetProgramLibraryFolder(folder);
  std::filesystem::remove_all(empty);
  EXPECT_LE(library, 32);
  plat::test::FailCall("LoadLibrary", 0);
  EXPECT_LE(LoadLibrary("kesabout.dll"), 32);
  plat::test::ClearFaults();
}

// The configuration dialog's About button opens the box over the configuration dialog.
TEST(AboutEndToEndTest, ConfigurationDialogAboutButton) {
  // No fixture here: RunProgram starts the whole program with "/c", and WINDIR points to a fresh
  // folder so the run does not depend on the one in the environment.
  char pattern[] = "/tmp/zub-about-XXXXXX";
  std::string windir = mkdtemp(pattern);
  setenv("WINDIR", windir.c_str(), 1);
  AboutSeen seen;
  HWND config = 0;
  bool configEnabled = true;
  plat::test::RunResult r = plat::test::RunProgram("/c", {[&](Session& s) {
                                                            config = GetActiveWindow();
                                                            HWND about = GetDlgItem(config, 104);
                                                            RECT b;
                                                            GetWindowRect(about, &b);
                                                            // The middle of the button in screen pixels: edges
                                                            // at 100 and 150 give 125. The About box is examined
                                                            // in the next step, once the click has been
                                                            // processed.
                                                            s.ClickAt(static_cast<short>((b.left + b.right) / 2),
                                                                      static_cast<short>((b.top + b.bottom) / 2));
                                                          },
                                                          [&](Session& s) {
                                                            seen = Look(GetActiveWindow());
                                                            configEnabled = IsWindowEnabled(config);
                                                            s.Press(VK_ESCAPE); // closes the About box
                                                          },
                                                          [&](Session& s) {
                                                            EXPECT_EQ(GetActiveWindow(), config);
                                                            s.Press(VK_ESCAPE); // Cancel of the configuration dialog
                                                          }});
  std::filesystem::remove_all(windir);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(seen.caption, "About Zub");
  EXPECT_FALSE(configEnabled);
}

} // namespace
} // namespace dlgtest

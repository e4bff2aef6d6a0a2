// WinHelp and the platform's help viewer: the file beside the program or in the Windows directory,
// a topic shown in a top-level "Help" window that is re-used and closed by Escape or HELP_QUIT from
// the window that opened it, a missing file or topic giving 0, the fault, and the trace.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

// Every test runs with WINDIR pointing at a fresh temporary directory, which SetUp makes and
// TearDown deletes once the old setting is back. The tests call WinHelp with host_ or another
// window as the asker and then look for the result through Viewer. Viewer inspects the active
// window, so it has to be called before anything else takes the activation. Two tests compare a
// census taken at the start with a later one to show that nothing is left behind, and the last one
// switches faults and tracing on and off around its calls.
class HelpTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/zub-help-XXXXXX";
    windir_ = mkdtemp(pattern);
    // The string getenv returns can be invalidated by the setenv below, so it is copied first.
    // hadWindir_ keeps an unset variable apart from an empty one.
    const char* old = std::getenv("WINDIR");
    oldWindir_ = old ? old : "";
    hadWindir_ = old != nullptr;
    setenv("WINDIR", windir_.c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not set before is removed again, since setting it to "" would leave it
    // present for later tests.
    if (hadWindir_)
      setenv("WINDIR", oldWindir_.c_str(), 1);
    else
      unsetenv("WINDIR");
    std::filesystem::remove_all(windir_);
    DialogTest::TearDown();
  }
  // The help viewer: the active top-level window with the caption "Help", or none.
  static HWND Viewer() {
    HWND w = GetActiveWindow();
    // With no active window the title stays empty, the comparison fails and the result is 0. A
    // longer caption is cut to 15 characters, which cannot turn it into "Help".
    char title[16] = "";
    if (w) GetWindowText(w, title, sizeof title);
    return std::string(title) == "Help" ? w : 0;
  }
  std::string windir_, oldWindir_;
  bool hadWindir_ = false;
};

TEST_F(HelpTest, TopicOpensTheViewerBesideTheProgram) {
  plat::Census before = plat::TakeCensus();
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_CONTEXT, 9000), 1);
  HWND viewer = Viewer();
  ASSERT_NE(viewer, 0) << "a top-level window captioned Help, active";
  EXPECT_EQ(GetWindowLong(viewer, GWL_STYLE) & WS_CHILD, 0) << "a top-level window";
  EXPECT_EQ(GetParent(viewer), host_) << "owned by the window that asked";
  EXPECT_TRUE(IsWindowVisible(viewer));
  // Asked again: the same window.
  EXPECT_EQ(WinHelp(host_, "CONTROL.HLP", HELP_CONTEXT, 9000), 1);
  EXPECT_EQ(Viewer(), viewer);
  int ink = 0;
  platform_->Pump({[&](Session& s) {
    RECT c;
    GetClientRect(viewer, &c);
    POINT o{0, 0};
    ClientToScreen(viewer, &o);
    for (short y = 0; y < c.bottom; ++y)
      for (short x = 0; x < c.right; ++x) ink += s.Pixel(static_cast<short>(o.x + x), static_cast<short>(o.y + y)) == 0;
    SavePng("dialogs_help_viewer", s);
  }});
  EXPECT_GT(ink, 500) << "the topic's title and text are drawn";
  // HELP_QUIT from another window leaves it; from the one that asked, closes it.
  HWND other = CreateWindow("DialogTestHost", "Other", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, platform_->Instance(),
                            nullptr);
  EXPECT_EQ(WinHelp(other, "control.hlp", HELP_QUIT, 0), 1);
  EXPECT_TRUE(IsWindow(viewer));
  DestroyWindow(other);
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_QUIT, 0), 1);
  EXPECT_FALSE(IsWindow(viewer));
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before));
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_QUIT, 0), 1) << "nothing to close";
}

TEST_F(HelpTest, HelpQuitFromTheSameProgramOnceTheAskerIsGone) {
  HWND asker = CreateWindow("DialogTestHost", "Asker", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, platform_->Instance(),
                            nullptr);
  ASSERT_EQ(WinHelp(asker, "control.hlp", HELP_CONTEXT, 9000), 1);
  HWND viewer = Viewer();
  ASSERT_NE(viewer, 0);
  EXPECT_EQ(GetParent(viewer), asker);
  DestroyWindow(asker);
  EXPECT_TRUE(IsWindow(viewer)) << "help outlives the window that asked";
  EXPECT_EQ(GetParent(viewer), 0) << "passed on to the asker's owner (none)";
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_QUIT, 0), 1);
  EXPECT_FALSE(IsWindow(viewer));
}

// The viewer passes to the asker's owner when the asker goes, and past owners going at the same time.
TEST_F(HelpTest, TheViewerPassesUpTheOwners) {
  HWND top = CreateWindow("DialogTestHost", "Top", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, platform_->Instance(), nullptr);
  HWND asker = CreateWindow("DialogTestHost", "Asker", WS_OVERLAPPED, 0, 0, 50, 50, top, 0, platform_->Instance(),
                            nullptr);
  ASSERT_EQ(WinHelp(asker, "control.hlp", HELP_CONTEXT, 9000), 1);
  HWND viewer = Viewer();
  ASSERT_NE(viewer, 0);
  DestroyWindow(asker);
  ASSERT_TRUE(IsWindow(viewer));
  EXPECT_EQ(GetParent(viewer), top);
  HWND again = CreateWindow("DialogTestHost", "Again", WS_OVERLAPPED, 0, 0, 50, 50, top, 0, platform_->Instance(),
                            nullptr);
  ASSERT_EQ(WinHelp(again, "control.hlp", HELP_CONTEXT, 9000), 1);
  EXPECT_EQ(Viewer(), viewer);
  EXPECT_EQ(GetParent(viewer), again) << "shown again: with the window that asked now";
  DestroyWindow(top); // and `again` with it
  EXPECT_FALSE(IsWindow(again));
  ASSERT_TRUE(IsWindow(viewer));
  EXPECT_EQ(GetParent(viewer), 0) << "not a window that went at the same time";
  DestroyWindow(viewer);
}

TEST_F(HelpTest, MissingFileOrTopicShowsNothing) {
  plat::Census before = plat::TakeCensus();
  HWND active = GetActiveWindow();
  // The four refusals are a missing file, a missing topic in a file that exists, an empty name and
  // a null name.
  EXPECT_EQ(WinHelp(host_, "nosuch.hlp", HELP_CONTEXT, 9000), 0);
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_CONTEXT, 4242), 0);
  EXPECT_EQ(WinHelp(host_, "", HELP_CONTEXT, 9000), 0);
  EXPECT_EQ(WinHelp(host_, nullptr, HELP_CONTEXT, 9000), 0);
  EXPECT_EQ(GetActiveWindow(), active);
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before));
  // Nothing beside the program: the file is not found even though it exists elsewhere.
  std::string empty = windir_ + "/empty";
  std::filesystem::create_directory(empty);
  // The folder is saved here and put back below. The check in between is an EXPECT, so a failure
  // still reaches the restore.
  std::string folder = plat::ProgramLibraryFolder();
  plat::SetProgramLibraryFolder(empty);
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_CONTEXT, 9000), 0);
  plat::SetProgramLibraryFolder(folder);
}

TEST_F(HelpTest, FileInTheWindowsDirectory) {
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before WinHelp reads it. The 5 in the topic line is the number asked for below.
  std::ofstream(windir_ + "/local.hlp") << "#topic 5 Local topic\nFound in the Windows directory.\n";
  EXPECT_EQ(WinHelp(host_, "local.hlp", HELP_CONTEXT, 5), 1);
  HWND viewer = Viewer();
  EXPECT_NE(viewer, 0);
  EXPECT_EQ(WinHelp(host_, "local.hlp", HELP_QUIT, 0), 1);
  EXPECT_FALSE(IsWindow(viewer));
}

TEST_F(HelpTest, EscapeAndAltF4CloseTheViewer) {
  // The viewer is opened anew in both rounds, since the round before has closed it.
  for (bool altF4 : {false, true}) {
    SCOPED_TRACE(altF4 ? "Alt+F4" : "Escape");
    ASSERT_EQ(WinHelp(host_, "control.hlp", HELP_CONTEXT, 9000), 1);
    HWND viewer = Viewer();
    ASSERT_NE(viewer, 0);
    platform_->Pump({[&](Session& s) {
                      if (altF4) {
                        // Alt is held down around F4 and then released, so the key is not left
                        // pressed for whatever follows.
                        s.Key(VK_MENU, true);
                        s.Press(VK_F4);
                        s.Key(VK_MENU, false);
                      } else {
                        s.Press(VK_ESCAPE);
                      }
                    }},
                    [&] { return !IsWindow(viewer); });
    EXPECT_FALSE(IsWindow(viewer));
  }
}

// A topic taller than the monitor: the window stays on the monitor with a margin, shows a scroll
// bar, and the keys, the arrows, the track and the thumb scroll it; closed, it hands the keyboard
// back to the window that asked.
TEST_F(HelpTest, ATallTopicFitsTheMonitorAndScrolls) {
  std::string text = "#topic 7 A long topic\n";
  for (int i = 1; i <= 120; ++i)
    text += "Paragraph " + std::to_string(i) + ", one of many in a topic taller than the screen.\n\n";
  std::ofstream(windir_ + "/long.hlp") << text;
  ASSERT_EQ(WinHelp(host_, "long.hlp", HELP_CONTEXT, 7), 1);
  HWND viewer = Viewer();
  ASSERT_NE(viewer, 0);
  RECT r, c;
  GetWindowRect(viewer, &r);
  GetClientRect(viewer, &c);
  const short screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_GE(r.left, 0);
  EXPECT_GE(r.top, 0);
  EXPECT_LE(r.right, screenW);
  EXPECT_LE(r.bottom, screenH - 16) << "a margin below, on the monitor";
  POINT o{0, 0};
  ClientToScreen(viewer, &o);
  // The picture of the client area left of the bar, and the bar's column.
  auto text_picture = [&](Session& s) {
    std::vector<std::uint32_t> px;
    for (short y = 0; y < c.bottom; ++y)
      for (short x = 0; x < c.right - 16; ++x)
        px.push_back(s.Pixel(static_cast<short>(o.x + x), static_cast<short>(o.y + y)));
    return px;
  };
  std::vector<std::uint32_t> first, line, paged, dragged, end, home;
  std::uint32_t track = 0;
  const short barX = static_cast<short>(o.x + c.right - 8);
  platform_->Pump({[&](Session& s) {
                     first = text_picture(s);
                     track = s.Pixel(barX, static_cast<short>(o.y + c.bottom / 2));
                     SavePng("dialogs_help_viewer_tall", s);
                     s.ClickAt(barX, static_cast<short>(o.y + c.bottom - 8)); // the down arrow
                   },
                   [&](Session& s) {
                     line = text_picture(s);
                     s.ClickAt(barX, static_cast<short>(o.y + c.bottom - 24)); // the track below the thumb
                   },
                   [&](Session& s) {
                     paged = text_picture(s);
                     s.Press(VK_END);
                   },
                   [&](Session& s) {
                     end = text_picture(s);
                     s.Press(VK_HOME);
                   },
                   [&](Session& s) {
                     home = text_picture(s);
                     // The thumb, now at the top of the track, dragged to the bottom.
                     s.MoveTo(barX, static_cast<short>(o.y + 16 + 4));
                     s.Button(1, true);
                   },
                   [&](Session& s) { s.MoveTo(barX, static_cast<short>(o.y + c.bottom - 4)); },
                   [&](Session& s) { s.Button(1, false); }, [&](Session& s) { dragged = text_picture(s); }});
  EXPECT_EQ(track, 0xC0C0C0u) << "a scroll bar at the right edge";
  EXPECT_NE(line, first) << "the down arrow scrolls";
  EXPECT_NE(paged, line) << "the track scrolls by a page";
  EXPECT_NE(end, paged) << "End goes to the end";
  EXPECT_EQ(home, first) << "Home goes back to the top";
  EXPECT_EQ(dragged, end) << "the thumb dragged to the bottom shows the end";
  platform_->Pump({[&](Session& s) { s.Press(VK_ESCAPE); }}, [&] { return !IsWindow(viewer); });
  EXPECT_FALSE(IsWindow(viewer));
  EXPECT_EQ(GetActiveWindow(), host_) << "the keyboard goes back to the window that asked";
}

// A short topic shows no scroll bar: the text uses the whole width.
TEST_F(HelpTest, AShortTopicHasNoScrollBar) {
  std::ofstream(windir_ + "/short.hlp") << "#topic 8 Short\nOne line.\n";
  ASSERT_EQ(WinHelp(host_, "short.hlp", HELP_CONTEXT, 8), 1);
  HWND viewer = Viewer();
  ASSERT_NE(viewer, 0);
  RECT c;
  GetClientRect(viewer, &c);
  POINT o{0, 0};
  ClientToScreen(viewer, &o);
  std::uint32_t edge = 0;
  platform_->Pump({[&](Session& s) {
    edge = s.Pixel(static_cast<short>(o.x + c.right - 8), static_cast<short>(o.y + c.bottom / 2));
  }});
  EXPECT_EQ(edge, 0xFFFFFFu);
  EXPECT_LT(c.bottom, 200);
  WinHelp(host_, "short.hlp", HELP_QUIT, 0);
}

TEST_F(HelpTest, FaultAndTrace) {
  plat::test::FailCall("WinHelp", 0);
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_CONTEXT, 9000), 0);
  EXPECT_EQ(Viewer(), 0);
  // The first fault is cleared before the next is set, so the second 0 comes from the failed
  // window creation and not from the refused WinHelp.
  plat::test::ClearFaults();
  plat::test::FailCall("CreateWindowEx", 0);
  EXPECT_EQ(WinHelp(host_, "control.hlp", HELP_CONTEXT, 9000), 0);
  plat::test::ClearFaults();

  plat::test::TraceStart();
  WinHelp(host_, "control.hlp", HELP_CONTEXT, 9000);
  WinHelp(host_, "control.hlp", HELP_QUIT, 0);
  plat::test::TraceStop();
  auto calls = plat::test::TraceOf("WinHelp");
  // An ASSERT, because the lines below index both entries. The numeric arguments are in args,
  // while the file name is held separately in text.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<long long>{host_, HELP_CONTEXT, 9000}));
  EXPECT_EQ(calls[0].text, "control.hlp");
  EXPECT_EQ(calls[1].args, (std::vector<long long>{host_, HELP_QUIT, 0}));
}

} // namespace
} // namespace dlgtest

// Each run of the platform starts from nothing the run before it left: what one run kept in the
// platform's own state does not reach the next.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/testing.h"
#include "platform/win16.h"
#include "resources/zub.h"
#include "tests/saver_fixture.h"

namespace {

using plat::test::Platform;

HWND MakeEdit(const char* text) {
  return CreateWindow("edit", text, WS_POPUP | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 20, 0, 0, 0,
                      nullptr);
}

std::string TextOf(HWND window) {
  char buffer[256] = {};
  GetWindowText(window, buffer, sizeof buffer);
  return buffer;
}

TEST(RunIsolation, CopiedTextStaysInItsRun) {
  {
    Platform first;
    HWND from = MakeEdit("copied in the first run");
    ASSERT_NE(from, 0);
    SendMessage(from, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendMessage(from, WM_COPY, 0, 0);
    HWND to = MakeEdit("");
    SendMessage(to, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(to), "copied in the first run") << "within one run, paste gives what copy took";
  }
  Platform second;
  HWND to = MakeEdit("");
  ASSERT_NE(to, 0);
  SendMessage(to, WM_PASTE, 0, 0);
  EXPECT_EQ(TextOf(to), "") << "the first run's copied text reached the second";
}

// Stock objects, icons and cursors belong to GDI's run: they are made on first use and leave the
// handle table when the run ends, so runs do not pile them up and a handle from an earlier run
// names nothing.
TEST(RunIsolation, StockObjectsIconsAndCursorsLeaveWithTheirRun) {
  const std::vector<plat::Kind> kinds = {plat::Kind::Icon, plat::Kind::Cursor, plat::Kind::Brush,
                                         plat::Kind::Pen,  plat::Kind::Font,   plat::Kind::Palette};
  std::vector<std::size_t> before;
  for (plat::Kind k : kinds) before.push_back(plat::HandlesOf(k).size());
  HICON programIcon = 0, stockIcon = 0;
  {
    Platform run;
    programIcon = LoadIcon(run.Instance(), MAKEINTRESOURCE(IDI_ZUB));
    stockIcon = LoadIcon(0, IDI_HAND);
    ASSERT_NE(programIcon, 0);
    ASSERT_NE(stockIcon, 0);
    EXPECT_NE(LoadCursor(0, IDC_ARROW), 0);
    for (int i : {WHITE_BRUSH, BLACK_PEN, SYSTEM_FONT, ANSI_VAR_FONT, DEFAULT_PALETTE}) EXPECT_NE(GetStockObject(i), 0);
    for (std::size_t i = 0; i < kinds.size(); ++i)
      EXPECT_GT(plat::HandlesOf(kinds[i]).size(), before[i]) << plat::KindName(kinds[i]) << " made in the run";
  }
  for (std::size_t i = 0; i < kinds.size(); ++i)
    EXPECT_EQ(plat::HandlesOf(kinds[i]).size(), before[i]) << plat::KindName(kinds[i]) << " outlived its run";

  Platform next;
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bitmap = CreateBitmap(32, 32, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_FALSE(DrawIcon(dc, 0, 0, stockIcon)) << "an icon handle of the last run names nothing";
  EXPECT_FALSE(DrawIcon(dc, 0, 0, programIcon)) << "an icon handle of the last run names nothing";
  EXPECT_TRUE(DrawIcon(dc, 0, 0, LoadIcon(0, IDI_HAND))) << "the stock icon is made again";
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// What the settings calls keep between calls (the last good text of a file, to serve while it cannot
// be read; the reason the last write failed) belongs to the run that read or wrote.
TEST(RunIsolation, SettingsReadAndWriteErrorsStayInTheirRun) {
  zubtest::TempWindir windir;
  const std::string ini = windir.Path() + "/control.ini";
  char reason[80] = {};
  {
    Platform first;
    windir.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n");
    ASSERT_EQ(chmod(ini.c_str(), 0444), 0);
    EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u);
    EXPECT_FALSE(WritePrivateProfileString("Screen Saver.Zub", "Clear", "1", "control.ini"));
    GetProfileWriteError(reason, sizeof reason);
    EXPECT_STREQ(reason, "The file is read-only.") << "within one run, the reason stays until the next write";
    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini); // unreadable as a settings file, for root too
    EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 1u)
        << "within one run, an unreadable file reads as it last did";
  }
  Platform second;
  EXPECT_EQ(GetPrivateProfileInt("Screen Saver.Zub", "PWProtected", 0, "control.ini"), 0u)
      << "the first run's read of the file reached the second";
  GetProfileWriteError(reason, sizeof reason);
  EXPECT_STREQ(reason, "") << "the first run's failed write reached the second";
}

} // namespace

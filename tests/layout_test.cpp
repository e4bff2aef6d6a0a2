// The saver's four dialogs laid out from their templates (tests/wine/dialoglayout.h) on the
// headless screen: every control on the dialog-unit grid, with its template's text. With
// ZUB_WINE_DIALOGS naming the record framecheck.exe wrote under Wine, every dialog's size, every
// control's rectangle in dialog units, its style bits and its text must be the same as there.
#include <fstream>
#include <sstream>

#include "saver_fixture.h"
#include "tests/wine/dialoglayout.h"

namespace {

constexpr UINT kRunLayout = WM_USER + 77;
std::string* LayoutLines;

LRESULT CALLBACK LayoutHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunLayout) {
    dialoglayout::Run(static_cast<HINSTANCE>(GetWindowWord(window, GWW_HINSTANCE)), window, *LayoutLines);
    LayoutLines = nullptr;
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class LayoutTest : public testing::Test {
protected:
  void SetUp() override {
    platform_ = std::make_unique<plat::test::Platform>();
    WNDCLASS wc{};
    wc.lpfnWndProc = LayoutHostProc;
    wc.hInstance = platform_->Instance();
    wc.lpszClassName = "LayoutHost";
    ASSERT_TRUE(RegisterClass(&wc));
    host_ = CreateWindowEx(0, "LayoutHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0, platform_->Instance(),
                           nullptr);
    ASSERT_TRUE(host_);
    LayoutLines = &text_;
    PostMessage(host_, kRunLayout, 0, 0);
    ASSERT_TRUE(platform_->Pump({}, [] { return LayoutLines == nullptr; }));
    lines_ = SplitLines(text_);
  }
  void TearDown() override {
    DestroyWindow(host_);
    platform_.reset();
  }
  std::unique_ptr<plat::test::Platform> platform_;
  HWND host_ = 0;
  std::string text_;
  std::vector<std::string> lines_;
};

TEST_F(LayoutTest, EveryControlOnTheDialogUnitGrid) {
  // 4 templates, 4 dialogs, and their 9 + 6 + 3 + 7 controls; one text runs over three lines.
  ASSERT_EQ(lines_.size(), 8u + 9 + 6 + 3 + 7 + 2) << text_;
  for (const std::string& line : lines_) EXPECT_EQ(line.find('?'), std::string::npos) << "off the grid: " << line;
  EXPECT_NE(text_.find("  control 101 at 115,77 size 66 x 16 style 10010000 \"&Set Password...\""), std::string::npos)
      << text_;
  EXPECT_NE(text_.find("dialog 189 x 107 \"Zub\""), std::string::npos) << text_;
}

TEST_F(LayoutTest, SameAsUnderWine) {
  const char* path = std::getenv("ZUB_WINE_DIALOGS");
  if (!path) GTEST_SKIP() << "ZUB_WINE_DIALOGS names no record from Wine (tools/test.sh makes one)";
  std::ifstream in(path);
  std::stringstream wine;
  wine << in.rdbuf();
  std::vector<std::string> theirs = SplitLines(wine.str());
  for (std::size_t i = 0; i < lines_.size() || i < theirs.size(); ++i) {
    std::string a = i < lines_.size() ? lines_[i] : "(none)";
    std::string b = i < theirs.size() ? theirs[i] : "(none)";
    EXPECT_EQ(b, a) << "line " << i + 1 << ": under Wine, then here";
  }
}

} // namespace

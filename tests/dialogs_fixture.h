// Shared pieces of the dialog manager's tests: a running headless platform, templates registered
// as RT_DIALOG resources of a fixture module, a dialog procedure that hands every message to the
// test, and a way to run a modal call inside the program's message loop while the script plays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/gdi/png.h"
#include "platform/core/surface.h"
#include "platform/kernel/dialog_template.h"
#include "platform/kernel/module.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace dlgtest {

using plat::DialogItem;
using plat::DialogTemplate;
using plat::test::Session;
using plat::test::Step;

inline DialogItem Item(const char* cls, const char* text, WORD id, DWORD style, short x, short y, short cx, short cy) {
  DialogItem i;
  i.className = cls;
  i.text = text;
  i.id = id;
  i.style = WS_CHILD | WS_VISIBLE | style;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  return i;
}

inline DialogTemplate Template(const char* caption, short x, short y, short cx, short cy, DWORD style,
                               std::vector<DialogItem> items) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | style;
  t.x = x, t.y = y, t.cx = cx, t.cy = cy;
  t.caption = caption;
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  t.items = std::move(items);
  return t;
}

// A module whose RT_DIALOG resources are the templates added to it; registered on first use.
class FixtureModule {
public:
  ~FixtureModule() { Unregister(); }
  void Add(WORD id, const DialogTemplate& t) {
    data_.push_back(plat::SerializeDialog(t));
    ids_.push_back(id);
  }
  HINSTANCE Instance() {
    if (instance_) return instance_;
    entries_.clear();
    for (std::size_t i = 0; i < data_.size(); ++i)
      entries_.push_back(plat::ResourceEntry{nullptr, 5, nullptr, ids_[i], data_[i].data(),
                                             static_cast<std::uint32_t>(data_[i].size())});
    def_ = plat::ModuleDef{"DLGTEST", "dialog tests", nullptr, 0, entries_.data(), static_cast<int>(entries_.size())};
    instance_ = plat::RegisterModule(def_, "dlgtest");
    return instance_;
  }
  void Unregister() {
    if (instance_) plat::UnregisterModule(instance_);
    instance_ = 0;
  }

private:
  std::vector<std::vector<std::uint8_t>> data_;
  std::vector<WORD> ids_;
  std::vector<plat::ResourceEntry> entries_;
  plat::ModuleDef def_{};
  HINSTANCE instance_ = 0;
};

// What the test dialog procedure does with each message (0: not handled). One at a time.
using Handler = std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>;
inline Handler& CurrentHandler() {
  static Handler h;
  return h;
}
inline BOOL CALLBACK TestDialogProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  return CurrentHandler() ? CurrentHandler()(d, m, w, l) : FALSE;
}

struct Command {
  WORD id;
  HWND control;
  WORD code;
  bool operator==(const Command&) const = default;
};

// A running platform with a visible top-level "host" window that owns the dialogs, and a runner
// for modal calls.
class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    census_ = plat::TakeCensus();
    platform_ = std::make_unique<plat::test::Platform>();
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = platform_->Instance();
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = "DialogTestHost";
    ASSERT_TRUE(RegisterClass(&wc));
    host_ = CreateWindow("DialogTestHost", "Host", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 500,
                         400, 0, 0, platform_->Instance(), nullptr);
    ASSERT_TRUE(host_);
    Fixture() = this;
  }
  void TearDown() override {
    CurrentHandler() = nullptr;
    if (IsWindow(host_)) DestroyWindow(host_);
    module_.Unregister();
    platform_.reset();
    Fixture() = nullptr;
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(census_)) << "objects left behind";
  }

  // Runs `call` from the host window's procedure, inside the program's message loop, while the
  // steps play; returns its result. Steps run whenever every loop waits; when they run out, every
  // loop ends as if the display were lost.
  short RunModal(std::function<short()> call, std::vector<Step> steps) {
    bool finished = false;
    short result = -32768;
    pending_ = [&] {
      result = call();
      finished = true;
    };
    PostMessage(host_, kRunMessage, 0, 0);
    platform_->Pump(std::move(steps), [&] { return finished; });
    pending_ = nullptr;
    EXPECT_TRUE(finished) << "the modal call did not return";
    return result;
  }

  // The dialog procedure for the next dialog; the commands it sees are logged, and WM_INITDIALOG
  // keeps the dialog's handle.
  void Handle(Handler h) {
    CurrentHandler() = [this, h](HWND d, UINT m, WPARAM w, LPARAM l) -> BOOL {
      if (m == WM_INITDIALOG) dialog_ = d;
      if (m == WM_COMMAND) commands_.push_back(Command{w, static_cast<HWND>(LOWORD(l)), HIWORD(l)});
      return h ? h(d, m, w, l) : FALSE;
    };
  }

  short Box(WORD id, std::vector<Step> steps, HWND owner = 0) {
    HINSTANCE instance = module_.Instance();
    HWND o = owner ? owner : host_;
    return RunModal([=] { return DialogBox(instance, MAKEINTRESOURCE(id), o, TestDialogProc); }, std::move(steps));
  }

  HWND Item(short id) const { return GetDlgItem(dialog_, id); }
  // The commands that were clicks (BN_CLICKED), leaving out the edit fields' notifications.
  std::vector<Command> Clicks() const {
    std::vector<Command> out;
    for (const Command& c : commands_)
      if (c.code == BN_CLICKED) out.push_back(c);
    return out;
  }
  std::vector<WORD> ClickedIds() const {
    std::vector<WORD> out;
    for (const Command& c : Clicks()) out.push_back(c.id);
    return out;
  }
  // A control's centre in screen pixels.
  POINT Centre(HWND control) const {
    RECT r;
    GetWindowRect(control, &r);
    return POINT{static_cast<short>((r.left + r.right) / 2), static_cast<short>((r.top + r.bottom) / 2)};
  }
  // Ends the dialog from a step.
  Step End(short result) {
    return [this, result](Session&) { EndDialog(dialog_, result); };
  }
  void SavePng(const std::string& name, plat::test::Session& s) {
    plat::WritePng(s.Screen(), std::string(ZUB_BINARY_DIR) + "/" + name + ".png");
  }

  std::unique_ptr<plat::test::Platform> platform_;
  FixtureModule module_;
  HWND host_ = 0;
  HWND dialog_ = 0;
  std::vector<Command> commands_;

private:
  static constexpr UINT kRunMessage = WM_USER + 0x100;
  static DialogTest*& Fixture() {
    static DialogTest* f = nullptr;
    return f;
  }
  static LRESULT CALLBACK HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kRunMessage && Fixture() && Fixture()->pending_) {
      auto run = Fixture()->pending_;
      run();
      return 0;
    }
    return DefWindowProc(w, m, wp, lp);
  }
  std::function<void()> pending_;
  plat::Census census_{};
};

} // namespace dlgtest

// Shared pieces of the saver's tests: a running platform with a window that covers the screen and
// shows the desktop (as the saver window does), and the bird's bitmaps decoded independently of
// the loader, as the pixels a correct draw must produce.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/surface.h"
#include "platform/kernel/module.h"
#include "platform/testing.h"
#include "platform/win16.h"

#include "bird/bird.h"
#include "password/password.h"
#include "resources/zub.h"
#include "shell/shell.h"

namespace zubtest {

// A process starts with the saver's module state at zero; runs inside one test process must too.
inline void ResetSaverState() {
  SaverWindow = 0;
  ConfigureMode = 0;
  Bird = nullptr;
  MouseAnchored = 0;
  MouseAnchor = POINT{};
  CloseInProgress = 0;
  InvalidBoxShowing = 0;
  InvalidBoxDone = 0;
  WrongInARow = 0;
  InvalidBoxShown = 0;
  InvalidBoxPause = 0;
  HelpStarted = 0;
  StoredPassword[0] = 0;
  ScrambleKey = DefaultScrambleKey;
}

inline plat::test::RunResult RunSaver(const std::string& commandLine, std::vector<plat::test::Step> steps,
                                      const plat::test::Options& options = {}) {
  ResetSaverState();
  return plat::test::RunProgram(commandLine, std::move(steps), options);
}

inline std::uint32_t Rgb(int r, int g, int b) { return static_cast<std::uint32_t>((r << 16) | (g << 8) | b); }

// The sixteen colours of the bird's pictures, as 0x00RRGGBB.
inline const std::array<std::uint32_t, 16> kStandardColours = {
    Rgb(0, 0, 0),     Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),  Rgb(0, 0, 128), Rgb(128, 0, 128),
    Rgb(0, 128, 128), Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(255, 0, 0),    Rgb(0, 255, 0), Rgb(255, 255, 0),
    Rgb(0, 0, 255),   Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255)};

// A 64 x 64 picture and mask pair read straight from the resource bytes, top row first.
struct BirdPose {
  std::array<std::uint32_t, 64 * 64> colour{}; // picture colours
  std::array<bool, 64 * 64> opaque{};          // mask black: the bird
  // What a correct masked draw shows over `background`.
  std::uint32_t Over(int x, int y, std::uint32_t background) const {
    int i = y * 64 + x;
    return (opaque[i] ? 0 : background) | colour[i];
  }
};

// The resource's bytes as the module carries them.
inline const unsigned char* ResourceBytes(HINSTANCE instance, WORD id) {
  const plat::ResourceEntry* entry = plat::FindResourceEntry(instance, MAKEINTRESOURCE(id), "DIB");
  return entry ? entry->data : nullptr;
}

inline BirdPose DecodePose(HINSTANCE instance, WORD pictureId) {
  BirdPose pose;
  const unsigned char* picture = ResourceBytes(instance, pictureId);
  const unsigned char* mask = ResourceBytes(instance, static_cast<WORD>(pictureId + 1));
  EXPECT_TRUE(picture && mask);
  if (!picture || !mask) return pose;
  std::uint32_t pictureBits, maskBits;
  std::memcpy(&pictureBits, picture + 10, 4);
  std::memcpy(&maskBits, mask + 10, 4);
  for (int y = 0; y < 64; ++y) {
    int row = 63 - y; // bottom-up
    for (int x = 0; x < 64; ++x) {
      unsigned char byte = picture[pictureBits + static_cast<std::uint32_t>(row * 32 + x / 2)];
      int index = x % 2 ? byte & 15 : byte >> 4;
      pose.colour[static_cast<std::size_t>(y * 64 + x)] = kStandardColours[static_cast<std::size_t>(index)];
      unsigned char m = mask[maskBits + static_cast<std::uint32_t>(row * 8 + x / 8)];
      pose.opaque[static_cast<std::size_t>(y * 64 + x)] = !((m >> (7 - x % 8)) & 1);
    }
  }
  return pose;
}

// A window procedure that erases nothing, so the window keeps showing what lay under it (as the
// saver window does with "Clear" off).
inline LRESULT CALLBACK ShowDesktopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 0;
  return DefWindowProc(window, message, wParam, lParam);
}

// A window over the whole screen that shows the desktop, as the saver window does; shown and
// painted before it returns.
inline HWND CoverScreen(plat::test::Platform& platform, const char* className) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ShowDesktopProc;
  wc.hInstance = platform.Instance();
  wc.lpszClassName = className;
  if (!RegisterClass(&wc)) return 0;
  HWND window = CreateWindowEx(WS_EX_TOPMOST, className, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0,
                               platform.Instance(), nullptr);
  platform.Pump({}, [] { return true; });
  return window;
}

// The stored form of a typed password.
inline std::string Encoded(const std::string& typed) {
  char buffer[21] = {};
  std::strncpy(buffer, typed.c_str(), 20);
  EncodePassword(buffer);
  return buffer;
}

inline std::string ItemText(HWND dialog, short id) {
  char text[256] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

// A temporary Windows directory for control.ini, removed at the end.
class TempWindir {
public:
  TempWindir() {
    char pattern[] = "/tmp/zub-test-XXXXXX";
    path_ = mkdtemp(pattern);
    old_ = std::getenv("WINDIR") ? std::getenv("WINDIR") : "";
    setenv("WINDIR", path_.c_str(), 1);
  }
  ~TempWindir() {
    std::filesystem::remove_all(path_);
    if (old_.empty())
      unsetenv("WINDIR");
    else
      setenv("WINDIR", old_.c_str(), 1);
  }
  void Write(const std::string& text) const { std::ofstream(path_ + "/control.ini") << text; }
  std::string Read() const {
    std::ifstream in(path_ + "/control.ini");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists() const { return std::filesystem::exists(path_ + "/control.ini"); }
  const std::string& Path() const { return path_; }

private:
  std::string path_, old_;
};

} // namespace zubtest

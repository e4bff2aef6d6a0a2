// The script's handle on a headless run: input, time and the screen.
#include "platform/backend/headless/headless_backend.h"
#include "platform/testing/script_runner.h"
#include "platform/user/keyboard_layout.h"
#include "platform/user/timer_table.h"
#include "platform/user/user.h"

namespace plat::test {

namespace {

// Scan codes of the PC keyboard (set 1) for the keys tests press; others have none.
std::uint16_t ScanCode(BYTE vk) {
  static constexpr struct {
    BYTE vk;
    std::uint8_t scan;
  } kScans[] = {
      {VK_ESCAPE, 0x01},  {'1', 0x02},      {'2', 0x03},        {'3', 0x04},      {'4', 0x05},      {'5', 0x06},
      {'6', 0x07},        {'7', 0x08},      {'8', 0x09},        {'9', 0x0A},      {'0', 0x0B},      {VK_BACK, 0x0E},
      {VK_TAB, 0x0F},     {'Q', 0x10},      {'W', 0x11},        {'E', 0x12},      {'R', 0x13},      {'T', 0x14},
      {'Y', 0x15},        {'U', 0x16},      {'I', 0x17},        {'O', 0x18},      {'P', 0x19},      {VK_RETURN, 0x1C},
      {VK_CONTROL, 0x1D}, {'A', 0x1E},      {'S', 0x1F},        {'D', 0x20},      {'F', 0x21},      {'G', 0x22},
      {'H', 0x23},        {'J', 0x24},      {'K', 0x25},        {'L', 0x26},      {VK_SHIFT, 0x2A}, {'Z', 0x2C},
      {'X', 0x2D},        {'C', 0x2E},      {'V', 0x2F},        {'B', 0x30},      {'N', 0x31},      {'M', 0x32},
      {VK_MENU, 0x38},    {VK_SPACE, 0x39}, {VK_CAPITAL, 0x3A}, {VK_F1, 0x3B},    {VK_F2, 0x3C},    {VK_F3, 0x3D},
      {VK_F4, 0x3E},      {VK_F5, 0x3F},    {VK_F6, 0x40},      {VK_F7, 0x41},    {VK_F8, 0x42},    {VK_F9, 0x43},
      {VK_F10, 0x44},     {VK_UP, 0x48},    {VK_LEFT, 0x4B},    {VK_RIGHT, 0x4D}, {VK_DOWN, 0x50},
  };
  for (const auto& k : kScans)
    if (k.vk == vk) return k.scan;
  // Zero stands for a key without an entry, including the key code 0 that Type uses for characters
  // off the layout.
  return 0;
}

} // namespace

Session::Session(HeadlessBackend& backend) : backend_(backend) {}

HeadlessBackend& Session::Backend() { return backend_; }

// Gives up the turn only when called on a step's own thread. Anywhere else it returns at once, and
// the injected input stays queued for a later message loop.
void Session::Yield() {
  if (script_ && script_->OnStepThread()) script_->Yield();
}

void Session::Key(BYTE vk, bool down, BYTE ch) {
  Event e;
  e.type = Event::Type::Key;
  e.vk = vk;
  e.down = down;
  e.ch = ch;
  e.scan = ScanCode(vk);
  backend_.Inject(e);
  Yield();
}

// Each half is a separate Key call, so within a step the program handles the key going down before
// it sees it come up.
void Session::Press(BYTE vk) {
  Key(vk, true);
  Key(vk, false);
}

void Session::Type(const std::string& text) {
  for (char c : text) {
    BYTE ch = static_cast<BYTE>(c);
    auto stroke = LayoutKeyFor(ch);
    if (!stroke) { // not on the layout: a key that only carries its character
      Key(0, true, ch);
      Key(0, false, ch);
      continue;
    }
    // A character that needs Shift makes four events: Shift down, key down, key up, Shift up. The
    // program gets a turn after each, so it sees Shift held during the whole keystroke.
    if (stroke->shift) Key(VK_SHIFT, true);
    Key(stroke->vk, true);
    Key(stroke->vk, false);
    if (stroke->shift) Key(VK_SHIFT, false);
  }
}

void Session::MoveTo(short x, short y) {
  Event e;
  e.type = Event::Type::Motion;
  e.x = x;
  e.y = y;
  backend_.Inject(e);
  Yield();
}

void Session::MoveBy(short dx, short dy) {
  // The offset counts from where the backend has the pointer now. The sum is made as int and
  // narrowed to short, so it should stay within the range of short.
  MoveTo(static_cast<short>(backend_.PointerX() + dx), static_cast<short>(backend_.PointerY() + dy));
}

void Session::Button(int button, bool down) {
  Event e;
  e.type = Event::Type::Button;
  e.button = button;
  e.down = down;
  // A button event carries the pointer's current position, so a click elsewhere needs a move
  // first, as ClickAt does.
  e.x = backend_.PointerX();
  e.y = backend_.PointerY();
  backend_.Inject(e);
  Yield();
}

void Session::Click(int button) {
  Button(button, true);
  Button(button, false);
}

void Session::ClickAt(short x, short y, int button) {
  MoveTo(x, y);
  Click(button);
}

void Session::Advance(std::uint32_t milliseconds) {
  // Widened before multiplying, as 5000000 ms already exceeds 32 bits in microseconds.
  std::uint64_t micros = static_cast<std::uint64_t>(milliseconds) * 1000;
  if (script_ && script_->OnStepThread()) {
    // On a step's thread the backend is given the time to pass, and the turn then goes to the
    // program so that it can act on the timers. Elsewhere no program loop is waiting for a turn,
    // so the clock is simply moved.
    backend_.AdvanceWhileWaiting(micros);
    script_->Yield();
  } else {
    backend_.AdvanceClock(micros);
  }
}

void Session::Ticks(int n) {
  // A negative count would turn into a huge unsigned time in the conversion below.
  if (n <= 0) return;
  // Counted in microseconds because a tick is not a whole number of milliseconds: two ticks are
  // 109.85 ms, which Advance could not express.
  std::uint64_t micros = static_cast<std::uint64_t>(n) * TimerTable::kTickMicros;
  if (script_ && script_->OnStepThread()) {
    backend_.AdvanceWhileWaiting(micros);
    script_->Yield();
  } else {
    backend_.AdvanceClock(micros);
  }
}

const Surface& Session::Screen() {
  // Pending drawing must reach the surface before it is read.
  FlushScreen();
  return backend_.Screen();
}

std::uint32_t Session::Pixel(short x, short y) {
  const Surface& s = Screen();
  // A point off the screen reads as 0, the same value as a black pixel, so a test cannot tell the
  // two apart.
  if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return 0;
  // The mask drops the top byte and leaves only the colour.
  return s.At(x, y) & 0xFFFFFF;
}

} // namespace plat::test

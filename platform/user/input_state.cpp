/*
 * Tracks keys and mouse buttons in two tables: Take updates `async` as input arrives and queues an
 * item, and Consumed applies that item to `synced` later, so `synced` lags behind by the input
 * still waiting.
 */
#include "platform/user/input_state.h"

namespace plat {

int ButtonVk(int button) { return button == 1 ? VK_LBUTTON : button == 2 ? VK_MBUTTON : button == 3 ? VK_RBUTTON : 0; }

namespace {
void Apply(std::array<BYTE, 256>& table, int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  BYTE& s = table[static_cast<std::size_t>(vk)];
  // Bit 0x80 means down, 0x01 is the toggle: from 0, press gives 0x81, a repeat keeps it, release
  // leaves 0x01.
  if (down && !(s & 0x80)) s ^= 0x01; // toggles on each fresh press
  s = static_cast<BYTE>(down ? (s | 0x80) : (s & ~0x80));
}
} // namespace

void InputState::Take(const Event& e, DWORD now) {
  Item item;
  item.event = e;
  item.time = now;
  item.pt = cursor;
  item.moveFirst = moved;
  moved = false;
  if (e.type == Event::Type::Key) {
    // Read before Apply, which would overwrite the earlier state.
    item.wasDown = Down(async, e.vk);
    Apply(async, e.vk, e.down);
    // Releasing Alt itself still counts as an Alt key event.
    item.alt = Down(async, VK_MENU) || (e.vk == VK_MENU && !e.down);
    item.control = Down(async, VK_CONTROL) || (e.vk == VK_CONTROL && !e.down);
  } else {
    item.pt = POINT{static_cast<short>(e.x), static_cast<short>(e.y)};
    Apply(async, ButtonVk(e.button), e.down);
  }
  items.push_back(item);
}

void InputState::Consumed(const Item& item) {
  if (item.event.type == Event::Type::Key)
    Apply(synced, item.event.vk, item.event.down);
  else
    Apply(synced, ButtonVk(item.event.button), item.event.down);
}

} // namespace plat

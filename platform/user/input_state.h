#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "platform/core/backend.h"
#include "platform/win16.h"

namespace plat {

// What the keyboard and the mouse did that the program has not read yet, and their state. Keys
// and buttons queue in order; motion only raises a flag (the next read turns it into one move at
// wherever the cursor is then). Two key tables: the asynchronous one follows the devices, the
// other follows the messages the program has read (GetKeyState).
class InputState {
public:
  struct Item {
    Event event;            // Key or Button
    DWORD time = 0;         // GetTickCount when it arrived
    bool alt = false;       // Alt was held
    bool control = false;   // Ctrl was held (with Alt: the two are AltGr, and the key no system key)
    bool wasDown = false;   // a key: it was down before (repeat)
    bool moveFirst = false; // the pointer had moved before this: that move is delivered first
    POINT pt{};             // the cursor when it arrived
  };

  std::deque<Item> items;
  bool moved = false;        // the mouse moved since the last move message
  bool underChanged = false; // windows changed: check whether another lies under the cursor
  HWND lastUnder = 0;        // where the last mouse message went
  POINT cursor{};
  std::array<BYTE, 256> async{}; // 0x80 down, 0x01 toggled
  std::array<BYTE, 256> synced{};

  struct Click {
    bool valid = false;
    int button = 0;
    HWND window = 0;
    DWORD time = 0;
    POINT pt{};
  } lastClick;

  void Reset() { *this = InputState(); }
  // Takes a key or button event into the queue, updating the device state.
  void Take(const Event& e, DWORD now);
  // The read side saw this item: the message state follows it.
  void Consumed(const Item& item);
  static bool Down(const std::array<BYTE, 256>& table, int vk) { return (table[static_cast<BYTE>(vk)] & 0x80) != 0; }
};

int ButtonVk(int button); // 1 left, 2 middle, 3 right -> VK_LBUTTON, VK_MBUTTON, VK_RBUTTON

} // namespace plat

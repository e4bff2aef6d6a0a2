// The queue's read side and the message calls. A read takes posted messages first, then input,
// then paints, then timers; with nothing to take it composes the screen and waits on the backend
// with the next timer as deadline, so an idle program uses no CPU.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/core/backend.h"
#include "platform/user/keyboard_layout.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace plat {
HWND FindPaintWindow(HWND filter); // painting.cpp
}

namespace {

// Dropped means the input leads to no message, so ReadInput discards a queued item even when only
// peeking. Filtered means it would give a message the caller did not ask for: it stays queued and
// the read stops there, since passing it over would deliver input out of order.
enum class Outcome { Delivered, Dropped, Filtered };

bool Wanted(HWND target, UINT message, HWND filter, UINT first, UINT last) {
  return (!filter || target == filter) && MessageQueue::InRange(message, first, last);
}

// Read from the synced table, so the flags match the messages already read, not what the buttons
// are doing now.
WPARAM MouseKeys() {
  const auto& s = User().input.synced;
  WPARAM k = 0;
  if (InputState::Down(s, VK_LBUTTON)) k |= MK_LBUTTON;
  if (InputState::Down(s, VK_RBUTTON)) k |= MK_RBUTTON;
  if (InputState::Down(s, VK_MBUTTON)) k |= MK_MBUTTON;
  if (InputState::Down(s, VK_SHIFT)) k |= MK_SHIFT;
  if (InputState::Down(s, VK_CONTROL)) k |= MK_CONTROL;
  return k;
}

// Screen to client coordinates: with the client origin at (100, 50), a cursor at (130, 70) becomes
// (30, 20). Under capture the point can lie outside the window and give negative values.
LPARAM ClientPoint(const Window& w, POINT p) { return MAKELPARAM(p.x - w.ClientOrigin().x, p.y - w.ClientOrigin().y); }

// Capture makes every point count as client, without asking the window. Otherwise the window
// procedure runs and may destroy windows, so callers look the target up again afterwards.
short HitOf(HWND target, POINT p) {
  if (User().capture) return HTCLIENT;
  return static_cast<short>(Send(target, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)));
}

// The mouse is where it is now: one WM_SETCURSOR and one WM_MOUSEMOVE.
Outcome MoveMessage(MSG* msg, POINT p, HWND filter, UINT first, UINT last, bool remove) {
  UserState& u = User();
  HWND target = u.capture ? u.capture : WindowAt(p);
  Window* top = WindowOf(TopLevelOf(target));
  if (!target || !top) {
    u.input.lastUnder = 0;
    return Outcome::Dropped;
  }
  if (!u.capture && !top->Enabled()) return Outcome::Dropped;
  short hit = HitOf(target, p);
  Window* w = WindowOf(target);
  if (!w) return Outcome::Dropped;
  if (hit != HTCLIENT) {
    if (remove) {
      u.input.lastUnder = target;
      Send(target, WM_SETCURSOR, target, MAKELPARAM(hit, WM_MOUSEMOVE));
    }
    return Outcome::Dropped; // moves over a frame have no message of their own here
  }
  if (!Wanted(target, WM_MOUSEMOVE, filter, first, last)) return Outcome::Filtered;
  if (remove) {
    u.input.lastUnder = target;
    Send(target, WM_SETCURSOR, target, MAKELPARAM(hit, WM_MOUSEMOVE));
    // WM_SETCURSOR may have run program code, so the earlier pointer may be stale; it is needed
    // again for the client origin.
    if (!(w = WindowOf(target))) return Outcome::Dropped;
  }
  *msg = MSG{target, WM_MOUSEMOVE, MouseKeys(), ClientPoint(*w, p), Now(), p, 0};
  return Outcome::Delivered;
}

Outcome KeyMessage(MSG* msg, const InputState::Item& item, HWND filter, UINT first, UINT last, bool remove) {
  UserState& u = User();
  const Event& e = item.event;
  HWND target = u.focus ? u.focus : u.active;
  Window* top = WindowOf(TopLevelOf(target));
  if (!target || !top || !top->Enabled() || !WindowOf(target)->Enabled()) return Outcome::Dropped;
  // With no focus the active window gets the keys as system keys. Alt with Ctrl is AltGr, which
  // types characters: no system key.
  bool sys = (item.alt && !item.control) || e.vk == VK_F10 || !u.focus;
  UINT message = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  if (!Wanted(target, message, filter, first, last)) return Outcome::Filtered;
  // The lParam packs a repeat count of 1, the scan code from bit 16, Alt in bit 29, the previous
  // state in bit 30 and release in bit 31. For scan code 0x1E without Alt, a first press gives
  // 0x001E0001 and the release 0xC01E0001.
  DWORD bits = 1u | (static_cast<DWORD>(e.scan & 0xFF) << 16);
  if (item.alt) bits |= 1u << 29;
  if (item.wasDown || !e.down) bits |= 1u << 30;
  if (!e.down) bits |= 1u << 31;
  // 0x100 lies above any character byte, so TranslateMessage can tell a key known to type nothing
  // from a ch of 0, which sends it to the layout.
  const WORD ch = e.noChar ? WORD{0x100} : WORD{e.ch};
  *msg = MSG{target, message, e.vk, static_cast<LPARAM>(static_cast<LONG>(bits)), item.time, item.pt, ch};
  if (remove) u.input.Consumed(item);
  return Outcome::Delivered;
}

Outcome ButtonMessage(MSG* msg, const InputState::Item& item, HWND filter, UINT first, UINT last, bool remove) {
  UserState& u = User();
  const Event& e = item.event;
  POINT p = item.pt;
  HWND target = u.capture ? u.capture : WindowAt(p);
  Window* top = WindowOf(TopLevelOf(target));
  if (!target || !top) return Outcome::Dropped;
  if (!u.capture && !top->Enabled()) {
    if (remove && e.down) MessageBeep(0);
    return Outcome::Dropped;
  }
  short hit = HitOf(target, p);
  Window* w = WindowOf(target);
  if (!w) return Outcome::Dropped;
  // Each button's down, up and double-click messages are numbered in sequence, so up is base + 1
  // and double-click base + 2: 0x201, 0x202 and 0x203 for the left button.
  UINT base = e.button == 1 ? WM_LBUTTONDOWN : e.button == 3 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  bool client = hit == HTCLIENT;
  UINT message = e.down ? base : base + 1;
  InputState::Click& last_ = u.input.lastClick;
  bool doubleClick = false;
  // The second press must repeat the button and the window within the double-click time and 2
  // pixels each way: after a press at x = 100, one at 102 pairs and one at 103 does not. The
  // unsigned time difference stays right when the tick count wraps.
  if (e.down && client && w->cls && (w->cls->style & CS_DBLCLKS) && last_.valid && last_.button == e.button &&
      last_.window == target && item.time - last_.time <= GetDoubleClickTime() && std::abs(p.x - last_.pt.x) <= 2 &&
      std::abs(p.y - last_.pt.y) <= 2) {
    doubleClick = true;
    message = base + 2;
  }
  // On the frame only a left press has a message. For the rest, 0 skips the filter test and ends
  // in Dropped, yet a removed press can still activate the window.
  if (!client) message = e.down && e.button == 1 ? WM_NCLBUTTONDOWN : 0;
  if (message && !Wanted(target, message, filter, first, last)) return Outcome::Filtered;
  if (remove) {
    // Comes before MouseKeys below, so the flags of a removed press include the button itself.
    u.input.Consumed(item);
    if (e.down) {
      HWND topHandle = TopLevelOf(target);
      if (topHandle != u.active) {
        // The window may veto activation, swallow the press, or both. A swallowed press leaves
        // before lastClick is set, so it cannot start a double click.
        LRESULT answer = Send(target, WM_MOUSEACTIVATE, topHandle, MAKELPARAM(hit, message ? message : base));
        if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT) ActivateWindow(topHandle, false, WA_CLICKACTIVE);
        if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return Outcome::Dropped;
      }
      // A double click clears the record, so a third quick press counts as a single one.
      if (doubleClick)
        last_.valid = false;
      else
        last_ = InputState::Click{true, e.button, target, item.time, p};
    }
    if (!WindowOf(target)) return Outcome::Dropped;
    u.input.lastUnder = target;
    Send(target, WM_SETCURSOR, target, MAKELPARAM(hit, message ? message : base));
    if (!(w = WindowOf(target))) return Outcome::Dropped;
  }
  if (!message) return Outcome::Dropped;
  *msg = MSG{target,
             message,
             client ? MouseKeys() : static_cast<WPARAM>(hit),
             client ? ClientPoint(*w, p) : MAKELPARAM(p.x, p.y),
             item.time,
             p,
             0};
  return Outcome::Delivered;
}

// Turns the oldest input into a message, working through items that lead to none. Bare motion is
// looked at only once the queue is empty; motion that came before an item travels with it as
// moveFirst.
bool ReadInput(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  UserState& u = User();
  InputState& in = u.input;
  if (in.underChanged) {
    in.underChanged = false;
    // Pretends the mouse moved when another window now lies under a resting cursor, so that window
    // gets its chance to set the cursor shape.
    if (!u.capture && WindowAt(in.cursor) != in.lastUnder) in.moved = true;
  }
  for (int guard = 0; guard < 10000; ++guard) {
    if (!in.items.empty()) {
      InputState::Item item = in.items.front();
      if (item.moveFirst) {
        // Uses the position stored with the item, not the present one, so the move ends where the
        // press happened.
        Outcome o = MoveMessage(msg, item.pt, filter, first, last, remove);
        if (o == Outcome::Filtered) return false;
        if (remove) in.items.front().moveFirst = false;
        if (o == Outcome::Delivered) return true;
        if (!remove) item.moveFirst = false;
      }
      Outcome o = item.event.type == Event::Type::Key ? KeyMessage(msg, item, filter, first, last, remove)
                                                      : ButtonMessage(msg, item, filter, first, last, remove);
      if (o == Outcome::Filtered) return false;
      if (remove || o == Outcome::Dropped) {
        if (!in.items.empty()) in.items.pop_front();
      }
      if (o == Outcome::Delivered) return true;
      continue;
    }
    if (in.moved) {
      Outcome o = MoveMessage(msg, in.cursor, filter, first, last, remove);
      if (o == Outcome::Filtered) return false;
      // A peek that delivered the move leaves the flag up, so the removing read finds it again.
      if (remove || o == Outcome::Dropped) in.moved = false;
      return o == Outcome::Delivered;
    }
    return false;
  }
  return false;
}

bool ReadPaint(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  if (!MessageQueue::InRange(WM_PAINT, first, last)) return false;
  for (int guard = 0; guard < 10000; ++guard) {
    HWND h = FindPaintWindow(filter);
    Window* w = WindowOf(h);
    if (!w) return false;
    // The frame is painted during the read itself. If only the frame was dirty, the window gets no
    // WM_PAINT and the loop looks for the next one.
    if (w->ncDirty && remove) {
      PaintFrameNow(h);
      if (!(w = WindowOf(h))) continue;
    }
    if (!w->update.Empty() || !remove) {
      *msg = MSG{h, WM_PAINT, 0, 0, Now(), User().input.cursor, 0};
      return true;
    }
  }
  return false;
}

bool ReadTimer(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  if (!MessageQueue::InRange(WM_TIMER, first, last)) return false;
  auto t = User().timers.Due(NowMicros(), filter, remove);
  if (!t) return false;
  *msg = MSG{t->window, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), Now(), User().input.cursor, 0};
  return true;
}

bool Poll(Backend& b, std::uint64_t deadline) {
  std::vector<Event> events;
  bool alive = b.Wait(deadline, events);
  TakeBackendEvents(events);
  if (!alive) User().ended = true;
  return alive;
}

bool AnythingPending() {
  UserState& u = User();
  return u.queue.Size() > 0 || u.queue.QuitPending() || !u.input.items.empty() || u.input.moved || FindPaintWindow(0) ||
         u.timers.Due(NowMicros(), 0, false);
}

} // namespace

namespace plat {

void TakeBackendEvents(std::vector<Event>& events) {
  UserState& u = User();
  Rect screen = u.compositor.Bounds();
  // Right and bottom are exclusive: on a screen from 0 to 640, x = 700 becomes 639. The inner max
  // keeps the upper limit from falling below the lower one on an empty screen, which std::clamp
  // does not allow.
  auto clampPoint = [&](int x, int y) {
    return POINT{static_cast<short>(std::clamp(x, screen.left, std::max(screen.right - 1, screen.left))),
                 static_cast<short>(std::clamp(y, screen.top, std::max(screen.bottom - 1, screen.top)))};
  };
  for (const Event& e : events) {
    switch (e.type) {
    case Event::Type::Key: u.input.Take(e, Now()); break;
    case Event::Type::Motion:
      u.input.cursor = clampPoint(e.x, e.y);
      u.input.moved = true;
      break;
    // Updates the position without raising moved, so by itself it produces no WM_MOUSEMOVE.
    case Event::Type::Pointer: u.input.cursor = clampPoint(e.x, e.y); break;
    case Event::Type::Button: {
      u.input.cursor = clampPoint(e.x, e.y);
      Event b = e;
      b.x = u.input.cursor.x;
      b.y = u.input.cursor.y;
      u.input.Take(b, Now());
      break;
    }
    case Event::Type::CloseRequest:
      // Posted rather than acted on, so the program handles it in its turn and may refuse.
      if (WindowOf(e.window)) u.queue.Post(MSG{e.window, WM_SYSCOMMAND, SC_CLOSE, 0, Now(), u.input.cursor, 0});
      break;
    case Event::Type::Activate:
      if (!e.window)
        ActivateWindow(0, false);
      else if (Window* w = WindowOf(e.window); w && !w->internal)
        ActivateWindow(e.window, false);
      break;
    case Event::Type::Moved:
      if (Window* w = WindowOf(e.window); w && !w->IsChild() && !w->internal) {
        int dx = e.x - w->rect.left, dy = e.y - w->rect.top;
        if (!dx && !dy) break;
        if (w->Visible()) u.compositor.Damage(w->rect);
        w->rect = w->rect.Offset(dx, dy);
        w->client = w->client.Offset(dx, dy);
        // Children store screen coordinates too, so the whole subtree shifts by the same amount; a
        // stack replaces recursion.
        std::vector<HWND> stack(w->children);
        while (!stack.empty()) {
          Window* c = WindowOf(stack.back());
          stack.pop_back();
          if (!c) continue;
          c->rect = c->rect.Offset(dx, dy);
          c->client = c->client.Offset(dx, dy);
          stack.insert(stack.end(), c->children.begin(), c->children.end());
        }
        if (w->Visible()) u.compositor.Damage(w->rect);
        NoteWindowsChanged();
        Send(e.window, WM_MOVE, 0, MAKELPARAM(w->ClientOrigin().x, w->ClientOrigin().y));
      }
      break;
    case Event::Type::Expose:
      if (Window* w = WindowOf(e.window); w && w->surface) {
        w->pictureDirty.assign(1, w->surface->Bounds());
        if (w->Visible()) u.compositor.Damage(w->rect);
      }
      break;
    }
  }
  events.clear();
}

bool ReadMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  UserState& u = User();
  Backend* b = CurrentBackend();
  if (!u.running || !b || !msg) return false;
  for (;;) {
    if (u.ended || !Poll(*b, 0)) return false;
    bool got = u.queue.Take(msg, filter, first, last, remove);
    // Quit waits until no posted message matches, so those come out first. The message range
    // applies to it but the window filter does not. A peek leaves it pending.
    if (!got && u.queue.QuitPending() && MessageQueue::InRange(WM_QUIT, first, last)) {
      *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(u.queue.ExitCode()), 0, Now(), u.input.cursor, 0};
      if (remove) u.queue.QuitTaken();
      got = true;
    }
    // The chain stops at the first source that delivers, which sets the priority: a steady stream
    // of input holds back paints and timers.
    got = got || ReadInput(msg, filter, first, last, remove) || ReadPaint(msg, filter, first, last, remove) ||
          ReadTimer(msg, filter, first, last, remove);
    if (got) {
      u.lastMessage = *msg;
      return true;
    }
    // Nothing is left to deliver, so what was drawn goes to the screen now, before a wait or, for
    // a peek, before returning.
    u.compositor.Flush(*b);
    if (!wait) return false;
    if (!Poll(*b, u.timers.NextDue())) return false;
  }
}

} // namespace plat

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("PostMessage", {window, message, wParam, static_cast<long long>(lParam)});
  UserState& u = User();
  if (window && !WindowOf(window)) return FALSE;
  if (ShouldFail("PostMessage")) return FALSE;
  return u.queue.Post(MSG{window, message, wParam, lParam, Now(), u.input.cursor, 0}) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Trace("SendMessage", {window, message, wParam, static_cast<long long>(lParam)});
  return Send(window, message, wParam, lParam);
}

BOOL GetMessage(LPMSG msg, HWND window, UINT first, UINT last) {
  Trace("GetMessage", {window, first, last});
  if (!msg) return FALSE;
  // The backend has ended or is absent: a made-up WM_QUIT with FALSE lets an ordinary message loop
  // finish.
  if (!ReadMessage(msg, window, first, last, true, true)) {
    *msg = MSG{0, WM_QUIT, 0, 0, Now(), User().input.cursor, 0};
    return FALSE;
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  Trace("PeekMessage", {window, first, last, remove});
  return ReadMessage(msg, window, first, last, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  Trace("TranslateMessage", {msg ? msg->message : 0});
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  UserState& u = User();
  const auto& s = u.input.synced;
  if (msg->ch & 0x100) return FALSE; // the key types nothing, whatever the layout would say
  BYTE ch = static_cast<BYTE>(msg->ch);
  // No character came with the key, so the layout decides from the synced table, that is, from the
  // keys as the messages read so far left them rather than as they are now.
  if (!ch)
    ch = LayoutCharacter(static_cast<BYTE>(msg->wParam), InputState::Down(s, VK_SHIFT), (s[VK_CAPITAL] & 1) != 0,
                         InputState::Down(s, VK_CONTROL));
  if (!ch) return FALSE;
  UINT message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The character is the very next message, ahead of anything posted meanwhile.
  u.queue.PostFront(MSG{msg->hwnd, message, ch, msg->lParam, msg->time, msg->pt, 0});
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  Trace("DispatchMessage", {msg ? msg->hwnd : 0, msg ? msg->message : 0});
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    const TimerTable::Timer* t = User().timers.Find(msg->hwnd, msg->wParam);
    // Only a live timer's own callback is called: lParam is never trusted as an address.
    if (t && t->proc && reinterpret_cast<LPARAM>(t->proc) == msg->lParam) {
      // Copied first, and t is not used after the call, since the callback may remove its own
      // timer.
      TIMERFUNC proc = t->proc;
      proc(msg->hwnd, WM_TIMER, msg->wParam, Now());
      return 0;
    }
  }
  if (!WindowOf(msg->hwnd)) return 0;
  return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(short exitCode) {
  Trace("PostQuitMessage", {exitCode});
  User().queue.Quit(exitCode);
}

UINT RegisterWindowMessage(LPCSTR name) {
  Trace("RegisterWindowMessage", {}, name);
  UserState& u = User();
  // A name may be a small integer instead of a pointer, so that is ruled out before reading its
  // first character.
  if (!name || IS_INTRESOURCE(name) || !*name) return 0;
  if (ShouldFail("RegisterWindowMessage")) return 0;
  std::string key(name);
  // Names match without regard to case: "Foo" and "FOO" get the same number. The unsigned char
  // keeps bytes above 127 valid for tolower.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = u.messages.find(key);
  if (it != u.messages.end()) return it->second;
  // Refuses rather than wrap round to low message numbers.
  if (u.nextMessage == 0xFFFF) return 0;
  UINT id = u.nextMessage++;
  u.messages.emplace(key, id);
  return id;
}

BOOL WaitMessage() {
  Trace("WaitMessage", {});
  UserState& u = User();
  Backend* b = CurrentBackend();
  if (!u.running || !b || u.ended) return FALSE;
  if (!Poll(*b, 0)) return FALSE;
  // Without this check the call could sleep while messages are already waiting.
  if (AnythingPending()) return TRUE;
  u.compositor.Flush(*b);
  return Poll(*b, u.timers.NextDue()) ? TRUE : FALSE;
}

DWORD GetMessagePos() {
  Trace("GetMessagePos", {});
  const MSG& m = User().lastMessage;
  return static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
}

LONG GetMessageTime() {
  Trace("GetMessageTime", {});
  return static_cast<LONG>(User().lastMessage.time);
}

short GetKeyState(short virtualKey) {
  Trace("GetKeyState", {virtualKey});
  BYTE s = User().input.synced[static_cast<BYTE>(virtualKey)];
  // The down bit becomes the sign, so callers can test for a negative result; 0x81 in the table
  // gives 0x8001.
  return static_cast<short>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

short GetAsyncKeyState(short virtualKey) {
  Trace("GetAsyncKeyState", {virtualKey});
  BYTE s = User().input.async[static_cast<BYTE>(virtualKey)];
  // Leaves out the toggle bit: 0x81 in the table gives 0x8000.
  return static_cast<short>((s & 0x80) ? 0x8000 : 0);
}

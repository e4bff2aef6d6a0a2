// USER's state and the helpers its parts share. Internal to platform/user.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/user.h"
#include "platform/user/class_registry.h"
#include "platform/user/compositor.h"
#include "platform/user/hook_chain.h"
#include "platform/user/input_state.h"
#include "platform/user/message_queue.h"
#include "platform/user/timer_table.h"
#include "platform/user/window.h"

namespace plat {

class Backend;
struct MenuLoop;

// A DC USER handed out on a window (or the screen), with the picture it draws on kept alive for as
// long as the DC lives.
struct DcRecord {
  HDC dc = 0;
  HWND window = 0;    // 0: the screen
  bool paint = false; // from BeginPaint
  std::shared_ptr<Surface> keep;
};

// Everything USER knows, in one place: the platform's registry of windows, classes, the queue,
// timers, hooks, input and the screen.
class UserState {
public:
  ClassRegistry classes;
  MessageQueue queue;
  TimerTable timers;
  HookChain hooks;
  InputState input;
  Compositor compositor;

  std::vector<HWND> topLevels; // z-order, topmost first (the proxies are not in it)
  HWND active = 0, focus = 0, capture = 0;
  HWND desktop = 0;
  std::map<std::uint64_t, HWND> proxies; // other programs' windows by their native id
  std::map<std::string, UINT> messages;  // registered messages by lower-case name
  UINT nextMessage = 0xC000;
  // The DCs handed out and not yet released: a few at a time, one taken and released every frame.
  std::vector<DcRecord> dcs;
  DcRecord* FindDc(HDC dc) {
    for (DcRecord& r : dcs)
      if (r.dc == dc) return &r;
    return nullptr;
  }
  void ForgetDc(DcRecord* r) {
    if (r != &dcs.back()) *r = std::move(dcs.back());
    dcs.pop_back();
  }
  std::vector<WNDPROC> procTokens;
  HMODULE penModule = 0;
  HWND (*nextTabItem)(HWND dialog, HWND control) = nullptr; // SetNextTabItem
  HCURSOR cursor = 0;
  int cursorCount = 0; // ShowCursor's display count
  bool running = false;
  bool ended = false;
  MSG lastMessage{}; // GetMessagePos / GetMessageTime
  MenuLoop* menuLoop = nullptr;
};

UserState& User();
Backend* CurrentBackend();

// Internal SendMessage: no trace, refuses stale handles.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD Now(); // GetTickCount without a trace entry
std::uint64_t NowMicros();

// Family and z-order (TopLevelOf: user.h).
bool IsTopmost(const Window& w);   // WS_EX_TOPMOST, or owned by a topmost window
void RaiseTopLevel(HWND window);   // to the top of its band, its owned windows above it
bool VisibleOnScreen(HWND window); // it and every ancestor visible
// Client area (screen pixels) as far as it shows through its parents' client areas.
Rect VisibleClient(const Window& w);
// The deepest visible window at a screen point, skipping disabled child windows (their parent
// answers instead). 0 over the desktop.
HWND WindowAt(POINT p);
void NoteWindowsChanged();  // the window under a still cursor may have changed
void Announce(HWND window); // tells the backend how a top-level window looks now

// Painting.
void InvalidateClient(HWND window, const Rect* clientRect, bool erase, bool frame);
void PaintFrameNow(HWND window);                      // WM_NCPAINT if the window shows
void DamageWindow(Window& w, const Rect& windowRect); // a window's picture changed (window pixels)
void ShowTopLevelPicture(Window& w);                  // the picture starts as the screen beneath

// Activation and focus. `forced`: the change cannot be refused (the window goes away).
bool ActivateWindow(HWND window, bool forced, WORD how = WA_ACTIVE);
void ActivateAnother(HWND leaving);
void FocusLeaving(HWND window); // a window goes or hides: the focus must not stay in it

// Reading the queue: posted messages, then input, then paints, then timers.
bool ReadMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool wait);
void TakeBackendEvents(std::vector<Event>& events);

// The non-client area.
struct FrameLayout {
  int frame = 0;  // dialog or sizing frame, each side
  int border = 0; // the thin black line inside it
  bool caption = false;
  bool sysMenu = false;
  bool modal = false;
  bool thick = false;
  int top() const { return frame + border + (caption ? 20 : 0); }
  int side() const { return frame + border; }
};
FrameLayout LayoutFor(DWORD style, DWORD exStyle);
Rect ClientFor(DWORD style, DWORD exStyle, const Rect& window);
void DrawFrame(HWND window);
short HitTest(HWND window, POINT screen);
Rect SysMenuBox(const Window& w); // screen pixels; empty without one

// The system menu.
bool CloseEnabled(HWND window);
void RunSystemMenu(HWND window);
void SwitchWindow(HWND from, bool next);
void DestroySystemMenu(Window& w);

} // namespace plat

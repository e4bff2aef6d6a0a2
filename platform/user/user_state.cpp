/*
 * Holds the one UserState and the helpers through which window code reaches it: starting and
 * stopping, the z-order of top-level windows, hit testing, and reports to the backend. StartUser
 * clears old state and starts the compositor before it makes the desktop window, whose rectangle
 * comes from the compositor; StopUser destroys the windows first and drops classes, queue and
 * timers afterwards. In between, handles are turned into records by WindowOf at the point of use,
 * and a null result means the window is gone.
 */
#include "platform/user/user_state.h"

#include <algorithm>

#include "platform/core/backend.h"
#include "platform/gdi/dc.h"
#include "platform/user/user.h"

namespace plat {

// Built on the first call, so code that runs during static initialisation in another file can
// still use it.
UserState& User() {
  static UserState state;
  return state;
}

namespace {

constexpr LONG kProcTokenBase = 0x5A000000;

LRESULT CALLBACK InternalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCACTIVATE) return TRUE;
  return DefWindowProc(window, message, wParam, lParam);
}

void RegisterInternalClass(const char* name, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  User().classes.Register(wc);
}

// Bypasses CreateWindowEx: no creation messages are sent and the window does not enter topLevels.
// The class count must therefore be raised by hand here and lowered again in RemoveInternalWindow.
HWND MakeInternalWindow(const char* className, Rect rect) {
  auto w = std::make_unique<Window>();
  w->cls = User().classes.Find(className, 0);
  w->proc = w->cls ? w->cls->proc : nullptr;
  w->style = WS_POPUP | WS_DISABLED;
  w->rect = rect;
  w->client = rect;
  w->internal = true;
  if (w->cls) ++w->cls->windows;
  return AddObject(std::move(w), Kind::Window);
}

// The way out for internal windows, since DestroyWindow refuses them. The class count is lowered
// while the record can still be read.
void RemoveInternalWindow(HWND h) {
  Window* w = WindowOf(h);
  if (!w) return;
  if (w->cls) --w->cls->windows;
  RemoveObject(h);
}

} // namespace

void RegisterMenuClass(); // system_menu.cpp

// Resets what an earlier run left and brings USER up. procTokens is left alone, so a token handed
// out in an earlier run still stands for the same procedure.
void StartUser() {
  UserState& u = User();
  Backend* backend = CurrentBackend();
  u.classes.Clear();
  u.queue.Clear();
  u.timers.Clear();
  u.hooks.Clear();
  u.input.Reset();
  u.topLevels.clear();
  u.active = u.focus = u.capture = 0;
  u.proxies.clear();
  u.messages.clear();
  u.nextMessage = 0xC000;
  u.penModule = 0;
  u.nextTabItem = nullptr;
  u.cursor = 0;
  u.cursorCount = 0;
  u.ended = false;
  u.lastMessage = MSG{};
  u.menuLoop = nullptr;
  if (backend) {
    u.compositor.Start(*backend);
    // As SM_CXSCREEN and SM_CYSCREEN: the monitor at the origin.
    SetScreenSize(backend->Monitor().Width(), backend->Monitor().Height());
    // Where the pointer really rests: the first move a window gets under a still pointer anchors
    // there. The centre only when the display cannot say.
    const Rect all = backend->ScreenRect();
    int x = (all.left + all.right) / 2, y = (all.top + all.bottom) / 2;
    if (backend->PointerAt(x, y)) {
      // Right and bottom lie just outside the screen: with edges 0 and 1920 the last valid x is
      // 1919. The max keeps the upper bound from dropping below the lower one on an empty
      // rectangle, which std::clamp does not allow.
      x = std::clamp(x, all.left, std::max(all.right - 1, all.left));
      y = std::clamp(y, all.top, std::max(all.bottom - 1, all.top));
    }
    u.input.cursor = POINT{static_cast<short>(x), static_cast<short>(y)};
  }
  RegisterInternalClass("#desktop", InternalProc);
  RegisterInternalClass("#proxy", InternalProc);
  RegisterMenuClass();
  u.desktop = MakeInternalWindow("#desktop", u.compositor.Bounds());
  // Set last: CreateWindowEx, NativeProxyWindow and FlushScreen do nothing useful until it is
  // true.
  u.running = true;
}

void StopUser() {
  UserState& u = User();
  if (!u.running) return;
  // Owned and child windows go with their owners and parents; keep going until none is left.
  for (int guard = 0; guard < 10000 && !u.topLevels.empty(); ++guard) {
    // DestroyTree takes the handle out of topLevels itself. When DestroyWindow refuses, the handle
    // is erased here, or the loop would meet the same front entry again. The guard ends the loop
    // even if handlers keep creating windows while theirs are destroyed.
    HWND h = u.topLevels.front();
    if (!DestroyWindow(h)) u.topLevels.erase(u.topLevels.begin());
  }
  // Proxies are not in topLevels, so the loop above did not reach them.
  for (auto& [id, proxy] : u.proxies) RemoveInternalWindow(proxy);
  u.proxies.clear();
  RemoveInternalWindow(u.desktop);
  u.desktop = 0;
  u.timers.Clear();
  u.hooks.Clear();
  u.queue.Clear();
  u.classes.Clear();
  u.messages.clear();
  u.input.Reset();
  u.compositor.Stop();
  SetScreenSize(0, 0);
  u.active = u.focus = u.capture = 0;
  u.penModule = 0;
  u.nextTabItem = nullptr;
  u.running = false;
  u.ended = false;
  // Leaked DCs stay counted in the census; their pictures stay alive with them.
}

bool UserRunning() { return User().running; }
bool RunEnded() { return User().ended; }
void ClearRunEnded() { User().ended = false; }

void FlushScreen() {
  if (Backend* b = CurrentBackend(); b && User().running) User().compositor.Flush(*b);
}

const Surface& ComposedScreen() { return User().compositor.Screen(); }

// Undoes LongFromWndProc. A value outside the tokens handed out gives null, which SetWindowLong
// takes as a refusal.
WNDPROC WndProcFromLong(LONG value) {
  auto& tokens = User().procTokens;
  LONG index = value - kProcTokenBase;
  if (index < 1 || index > static_cast<LONG>(tokens.size())) return nullptr;
  return tokens[static_cast<std::size_t>(index - 1)];
}

// A procedure pointer may be wider than a LONG, so programs get a token: the base plus a position
// counted from 1. The first procedure becomes 0x5A000001, the second 0x5A000002, and asking again
// for the first finds the same entry. Entries must keep their positions, or tokens already given
// out would change meaning.
LONG LongFromWndProc(WNDPROC proc) {
  if (!proc) return 0;
  auto& tokens = User().procTokens;
  auto it = std::find(tokens.begin(), tokens.end(), proc);
  if (it == tokens.end()) it = tokens.insert(tokens.end(), proc);
  return kProcTokenBase + static_cast<LONG>(it - tokens.begin()) + 1;
}

void SetPenModule(HMODULE module) { User().penModule = module; }
void SetNextTabItem(HWND (*next)(HWND dialog, HWND control)) { User().nextTabItem = next; }

HWND NativeProxyWindow() {
  UserState& u = User();
  NativeWindows* n = CurrentNativeWindows();
  std::uint64_t native = n ? n->ActiveNativeWindow() : 0;
  if (!native || !u.running) return 0;
  auto it = u.proxies.find(native);
  // A cached proxy counts only while its handle still resolves; otherwise a new one replaces it
  // under the same native id.
  if (it != u.proxies.end() && WindowOf(it->second)) return it->second;
  HWND proxy = MakeInternalWindow("#proxy", Rect{});
  if (Window* w = WindowOf(proxy)) w->nativeWindow = native;
  u.proxies[native] = proxy;
  return proxy;
}

// The procedure may destroy the window, so callers must look the handle up again afterwards. A
// stale handle gives 0, which for WM_CREATE looks the same as success.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = WindowOf(window);
  if (!w || !w->proc) return 0;
  WNDPROC proc = w->proc;
  return proc(window, message, wParam, lParam);
}

std::uint64_t NowMicros() {
  Backend* b = CurrentBackend();
  return b ? b->NowMicros() : 0;
}

DWORD Now() { return static_cast<DWORD>(NowMicros() / 1000); }

// Climbs from child to parent and stops at the first window that is no child or whose parent is
// gone. A stale handle gives 0.
HWND TopLevelOf(HWND window) {
  Window* w = WindowOf(window);
  while (w && w->IsChild() && WindowOf(w->parent)) {
    window = w->parent;
    w = WindowOf(window);
  }
  return w ? window : 0;
}

bool IsTopmost(const Window& w) {
  const Window* x = &w;
  // The limit ends the walk even if the owners form a loop.
  for (int depth = 0; x && depth < 64; ++depth) {
    if (x->exStyle & WS_EX_TOPMOST) return true;
    x = WindowOf(x->owner);
  }
  return false;
}

// With topmost windows S and T above ordinary A and B, raising B gives S, T, B, A; raising T gives
// T, S, A, B. The insert position is looked up after the erase, because erasing invalidates
// iterators.
void RaiseTopLevel(HWND window) {
  UserState& u = User();
  auto it = std::find(u.topLevels.begin(), u.topLevels.end(), window);
  Window* w = WindowOf(window);
  if (it == u.topLevels.end() || !w) return;
  u.topLevels.erase(it);
  auto pos = u.topLevels.begin();
  if (!IsTopmost(*w))
    pos = std::find_if(u.topLevels.begin(), u.topLevels.end(), [](HWND h) {
      Window* x = WindowOf(h);
      return x && !IsTopmost(*x);
    });
  u.topLevels.insert(pos, window);
  if (w->Visible()) u.compositor.Damage(w->rect);
  if (NativeWindows* n = CurrentNativeWindows(); n && !w->internal) n->TopLevelRaised(window);
  // Owned windows stay above their owner.
  std::vector<HWND> owned;
  // Collected first, since the recursive calls reorder topLevels. They are raised from the back
  // because each raise lands on top: for P above Q, Q goes up first and then P, which keeps their
  // order.
  for (HWND h : u.topLevels)
    if (Window* x = WindowOf(h); x && x->owner == window) owned.push_back(h);
  for (auto o = owned.rbegin(); o != owned.rend(); ++o) RaiseTopLevel(*o);
  NoteWindowsChanged();
}

bool VisibleOnScreen(HWND window) {
  Window* w = WindowOf(window);
  if (!w) return false;
  for (int depth = 0; w && depth < 64; ++depth) {
    if (!w->Visible()) return false;
    if (!w->IsChild()) return true;
    w = WindowOf(w->parent);
  }
  return false;
}

// Clips by each parent's client area on the way up and finally by the whole rectangle of the
// top-level window. If a parent is missing, the walk stops and that last clip is skipped.
Rect VisibleClient(const Window& w) {
  Rect r = w.client;
  const Window* x = &w;
  while (x->IsChild()) {
    x = WindowOf(x->parent);
    if (!x) break;
    r = r.Intersect(x->client);
  }
  if (x) r = r.Intersect(x->rect);
  return r;
}

namespace {
HWND Descend(HWND h, POINT p) {
  Window* w = WindowOf(h);
  if (!w || !w->client.Contains(p.x, p.y)) return h;
  for (HWND c : w->children) {
    Window* cw = WindowOf(c);
    if (!cw || !cw->Visible() || !cw->rect.Contains(p.x, p.y)) continue;
    // A disabled child still covers what lies under it: the answer is its parent, not a sibling
    // further down.
    if (!cw->Enabled()) return h;
    // A control that answers HTTRANSPARENT (statics, group boxes) lets the mouse through to the
    // windows beneath it.
    if (static_cast<short>(SendMessage(c, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y))) == HTTRANSPARENT) continue;
    return Descend(c, p);
  }
  return h;
}
} // namespace

// The first visible hit in z-order decides. A point on its frame gives the top-level window
// itself, because Descend looks at children only inside the client area.
HWND WindowAt(POINT p) {
  for (HWND h : User().topLevels) {
    Window* w = WindowOf(h);
    if (w && w->Visible() && w->rect.Contains(p.x, p.y)) return Descend(h, p);
  }
  return 0;
}

void NoteWindowsChanged() { User().input.underChanged = true; }

void Announce(HWND window) {
  Backend* b = CurrentBackend();
  Window* w = WindowOf(window);
  if (!b || !w || w->internal || w->IsChild()) return;
  TopLevelInfo info;
  info.window = window;
  // The backend is not told about proxies, so an owner that is a proxy is passed on as the native
  // id it stands for.
  if (Window* o = WindowOf(w->owner)) {
    if (o->nativeWindow)
      info.nativeOwner = o->nativeWindow;
    else
      info.owner = w->owner;
  }
  info.rect = w->rect;
  info.title = w->text;
  info.visible = w->Visible();
  info.topmost = IsTopmost(*w);
  info.popupCoversScreen = (w->style & WS_POPUP) && info.topmost &&
                           w->rect.Intersect(b->ScreenRect()) == b->ScreenRect();
  // WS_CAPTION is made of two bits, and WS_BORDER is one of them. A plain non-zero test would take
  // a window with just a border for one with a caption.
  info.hasCaption = (w->style & WS_CAPTION) == WS_CAPTION;
  info.icon = w->cls && w->cls->icon ? IconPixels(w->cls->icon) : nullptr;
  // A window without a class icon (a dialog) shows its module's, or its owner's module's: the
  // taskbar shows the program's icon, not a generic one.
  Window* o = w;
  for (int depth = 0; !info.icon && o && depth < 16; ++depth, o = WindowOf(o->owner))
    info.icon = ModuleIconPixels(o->instance);
  b->TopLevelChanged(info);
}

} // namespace plat

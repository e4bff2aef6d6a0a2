// Creating, destroying, showing and moving windows, and what can be asked of a window.
#include <algorithm>
#include <cstring>

#include "platform/core/backend.h"
#include "platform/user/user.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace {

// A class name may be an atom carried in the pointer value; it must not be read as text.
const char* TextArg(LPCSTR s) { return s && !IS_INTRESOURCE(s) ? s : nullptr; }

// The list that holds the window's z-order: its parent's children, or topLevels. Null when a
// child's parent is gone. An internal window also gets topLevels although it is not in it, so
// callers must expect a search to fail.
std::vector<HWND>* SiblingsOf(const Window& w) {
  if (w.IsChild()) {
    Window* p = WindowOf(w.parent);
    return p ? &p->children : nullptr;
  }
  return &User().topLevels;
}

// Children keep screen coordinates, so moving a window means shifting every descendant by the same
// amount. The window itself is left to the caller.
void OffsetTree(Window& w, int dx, int dy) {
  for (HWND c : w.children)
    if (Window* cw = WindowOf(c)) {
      cw->rect = cw->rect.Offset(dx, dy);
      cw->client = cw->client.Offset(dx, dy);
      OffsetTree(*cw, dx, dy);
    }
}

// A window counts as within itself. The walk follows parents and not owners, so a dialog is not
// within the window that owns it.
bool Within(HWND window, HWND ancestor) {
  for (int depth = 0; window && depth < 64; ++depth) {
    if (window == ancestor) return true;
    Window* w = WindowOf(window);
    if (!w || !w->IsChild()) return false;
    window = w->parent;
  }
  return false;
}

// Where a hidden or moved child window was: the parent must paint it again.
void ExposeInParent(const Window& w, const Rect& screenRect) {
  Window* p = WindowOf(w.parent);
  if (!p) return;
  // From screen to the parent's client coordinates: with the parent's client origin at (100, 50),
  // a corner at (120, 70) becomes (20, 20).
  Rect r = screenRect.Offset(-p->ClientOrigin().x, -p->ClientOrigin().y);
  InvalidateClient(w.parent, &r, true, false);
}

// Takes down a window with what it owns and contains: owned windows first, then it is hidden,
// loses activation, focus and capture, gets WM_DESTROY, loses its children and gets WM_NCDESTROY.
// Only then is the record removed. The destroying flag turns away nested calls from message
// handlers, which keeps w valid through all the messages sent here.
void DestroyTree(HWND h) {
  UserState& u = User();
  Window* w = WindowOf(h);
  if (!w || w->destroying) return;
  w->destroying = true;
  if (!w->IsChild()) {
    // Gathered before any is destroyed, because each destruction changes topLevels.
    std::vector<HWND> owned;
    for (HWND t : u.topLevels)
      if (Window* o = WindowOf(t); o && o->owner == h) owned.push_back(t);
    for (HWND o : owned) {
      if (Window* ow = WindowOf(o); ow && ow->outlivesOwner) {
        // To the nearest owner up the line that is not going too.
        HWND next = w->owner;
        // If A owns B and B owns a viewer that outlives its owner, destroying B alone passes the
        // viewer to A. Destroying A marks A as going first, so the walk passes over it to A's own
        // owner, or to 0.
        for (int depth = 0; next && depth < 16; ++depth) {
          Window* n = WindowOf(next);
          if (!n) next = 0;
          if (!n || !n->destroying) break;
          next = n->owner;
        }
        // Tested again because the walk can also end at its depth limit, on an owner that is going
        // too.
        ow->owner = WindowOf(next) && !WindowOf(next)->destroying ? next : 0;
        Announce(o);
      } else {
        DestroyTree(o);
      }
    }
  }
  if (w->Visible()) {
    w->style &= ~WS_VISIBLE;
    if (w->IsChild())
      ExposeInParent(*w, w->rect);
    else
      u.compositor.Damage(w->rect);
    NoteWindowsChanged();
  }
  // Done before WM_DESTROY, so the window's handler already finds activation, focus and capture
  // moved away.
  if (u.active == h) ActivateAnother(h);
  if (u.focus && Within(u.focus, h)) FocusLeaving(h);
  if (u.capture && Within(u.capture, h)) u.capture = 0;
  Send(h, WM_DESTROY, 0, 0);
  // A copy, since each child erases itself from the original list. Children go between the two
  // messages: a parent hears WM_DESTROY before them and WM_NCDESTROY after them.
  std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyTree(c);
  Send(h, WM_NCDESTROY, 0, 0);
  // Handlers may have given these back to the window during the messages above. No handle to it
  // may stay in the shared state once the record is gone.
  if (u.focus == h) u.focus = 0;
  if (u.active == h) u.active = 0;
  if (u.capture == h) u.capture = 0;
  if (u.input.lastUnder == h) u.input.lastUnder = 0;
  // Otherwise a timer or a posted message could still come up for a window that no longer exists.
  u.timers.KillAllOf(h);
  u.queue.DropFor(h);
  DestroySystemMenu(*w);
  if (std::vector<HWND>* siblings = SiblingsOf(*w))
    siblings->erase(std::remove(siblings->begin(), siblings->end(), h), siblings->end());
  if (!w->IsChild() && !w->internal)
    if (Backend* b = CurrentBackend()) b->TopLevelDestroyed(h);
  // Needs the record, so it comes before RemoveObject; w must not be used after that.
  if (w->cls) --w->cls->windows;
  RemoveObject(h);
}

} // namespace

namespace plat {

// The focus goes to the parent of a child window if that parent is staying, otherwise nowhere.
// u.focus changes before the messages, so handlers see the new state. WM_SETFOCUS is sent only if
// the WM_KILLFOCUS handler has not moved the focus elsewhere.
void FocusLeaving(HWND window) {
  UserState& u = User();
  Window* w = WindowOf(window);
  HWND to = w && w->IsChild() && WindowOf(w->parent) && !WindowOf(w->parent)->destroying ? w->parent : 0;
  HWND old = u.focus;
  u.focus = to;
  if (old && old != to) Send(old, WM_KILLFOCUS, to, 0);
  if (to && u.focus == to) Send(to, WM_SETFOCUS, old, 0);
}

// Must run while the window is still hidden, so that the copied screen shows what lies beneath it.
// Pending changes are composed first, or the copy would be out of date.
void ShowTopLevelPicture(Window& w) {
  UserState& u = User();
  u.compositor.ComposePending();
  if (!w.surface) w.surface = std::make_shared<Surface>();
  if (w.surface->Width() != w.rect.Width() || w.surface->Height() != w.rect.Height())
    *w.surface = Surface(std::max(w.rect.Width(), 0), std::max(w.rect.Height(), 0), false, Surface::Uninitialized{});
  u.compositor.CopyOut(*w.surface, w.rect);
  // Replaces the list with one rectangle for the whole picture, as all of it is new.
  w.pictureDirty.assign(1, w.surface->Bounds());
}

} // namespace plat

// Builds the record hidden, enters it in its family, then sends WM_NCCREATE, WM_CREATE, WM_SIZE
// and WM_MOVE and shows it last. A handler can refuse or destroy the window at any of these steps,
// so the handle is looked up again after them and 0 is returned if it is gone.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, short x, short y, short width,
                    short height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  Trace("CreateWindowEx", {exStyle, style, x, y, width, height, parent, menu, instance},
        TextArg(className) ? TextArg(className) : TextArg(title));
  UserState& u = User();
  if (!u.running) return 0;
  if (ShouldFail("CreateWindowEx")) return 0;
  auto cls = u.classes.Find(className, instance);
  if (!cls) return 0;
  bool child = (style & WS_CHILD) != 0;
  HWND owner = 0;
  if (child) {
    if (!WindowOf(parent) || WindowOf(parent)->destroying) return 0;
  } else if (parent) {
    if (!WindowOf(parent)) return 0;
    // The owner is a top-level window: passing a button as parent makes the window around that
    // button the owner.
    owner = TopLevelOf(parent);
  }
  auto w = std::make_unique<Window>();
  w->cls = cls;
  w->proc = cls->proc;
  // WS_VISIBLE is held back so that ShowWindow at the end sees a real change. With the bit already
  // set it would take its early return and skip the picture, the damage and the first painting.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  // Sums are made in int, so they do not wrap as a short would. A negative size counts as 0: x 10
  // with width -5 gives left and right both 10.
  Rect r{x, y, x + std::max<int>(width, 0), y + std::max<int>(height, 0)};
  // A child's position is given relative to its parent's client origin, while records hold screen
  // pixels.
  if (child) r = r.Offset(WindowOf(parent)->ClientOrigin().x, WindowOf(parent)->ClientOrigin().y);
  // A topmost popup over the whole monitor at the origin (the saver's window, sized by SM_CXSCREEN /
  // SM_CYSCREEN) covers every monitor; its client coordinates stay where it asked for them, so what
  // it draws within that size (the bird) stays on the monitor.
  POINT shift{0, 0};
  Rect asked; // client coordinates
  if (Backend* b = CurrentBackend();
      b && !child && (style & WS_POPUP) && (exStyle & WS_EX_TOPMOST) && r == b->Monitor() && b->ScreenRect() != r) {
    // With the main monitor starting at 0, another reaching left to -1280 and a style without a
    // frame, the shift is 0 - (-1280) = 1280. ClientOrigin then gives -1280 + 1280 = 0, so client
    // x 0 still falls on screen x 0.
    const Rect askedClient = ClientFor(style, exStyle, r);
    r = b->ScreenRect();
    const Rect widened = ClientFor(style, exStyle, r);
    shift = POINT{static_cast<short>(askedClient.left - widened.left),
                  static_cast<short>(askedClient.top - widened.top)};
    asked = askedClient.Offset(-askedClient.left, -askedClient.top);
  }
  w->rect = r;
  w->client = ClientFor(style, exStyle, r);
  w->originShift = shift;
  w->asked = asked;
  w->parent = child ? parent : 0;
  w->owner = owner;
  w->text = TextArg(title) ? title : "";
  // For a child window the menu argument carries its id.
  w->id = child ? static_cast<WORD>(menu) : 0;
  w->instance = instance;
  w->extra.assign(static_cast<std::size_t>(cls->wndExtra), 0);
  // A top-level's picture is taken from the screen when it shows; until then its pages stay untouched.
  if (!child) w->surface = std::make_shared<Surface>(r.Width(), r.Height(), false, Surface::Uninitialized{});
  // Ownership passes to the object table and w is empty from here on; the window is reached
  // through its handle.
  HWND h = AddObject(std::move(w), Kind::Window);
  if (!h) return 0;
  // Counted only once the window has a handle, so a failed AddObject leaves the class count as it
  // was.
  ++cls->windows;
  if (child) {
    WindowOf(parent)->children.push_back(h); // creation order: the first child is on top
  } else {
    // Put in front only so that RaiseTopLevel finds it; that call then moves it to the top of its
    // proper band.
    u.topLevels.insert(u.topLevels.begin(), h);
    RaiseTopLevel(h);
    Announce(h);
  }
  // Carries the arguments as the caller gave them, with WS_VISIBLE and the position before any
  // conversion. It lives on the stack, so a handler may use the pointer only during the message.
  CREATESTRUCT cs{param, instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                  title, className, exStyle};
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return 0;
  }
  // The handler can destroy the window and still return non-zero. Without this test, Send would
  // give 0 for the dead handle and pass for a successful WM_CREATE.
  if (!WindowOf(h)) return 0;
  if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  Window* made = WindowOf(h);
  if (!made) return 0;
  Send(h, WM_SIZE, 0, MAKELPARAM(made->ClientWidth(), made->ClientHeight()));
  if ((made = WindowOf(h))) {
    // WM_MOVE reports the client origin: relative to the parent's for a child, in screen pixels
    // for a top-level window.
    POINT origin = made->ClientOrigin();
    if (Window* p = WindowOf(made->parent))
      origin = POINT{static_cast<short>(origin.x - p->ClientOrigin().x),
                     static_cast<short>(origin.y - p->ClientOrigin().y)};
    Send(h, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  }
  // Reads the argument, because the record's own style had the bit removed.
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return WindowOf(h) ? h : 0;
}

HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, short x, short y, short width, short height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param) {
  Trace("CreateWindow", {style, x, y, width, height, parent, menu, instance},
        TextArg(className) ? TextArg(className) : TextArg(title));
  return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance, param);
}

// FALSE for a stale handle, an internal window or one already being destroyed. StopUser relies on
// that answer to drop the entry itself.
BOOL DestroyWindow(HWND window) {
  Trace("DestroyWindow", {window});
  Window* w = WindowOf(window);
  if (!w || w->destroying || w->internal) return FALSE;
  DestroyTree(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  Trace("IsWindow", {window});
  return WindowOf(window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  Trace("IsWindowVisible", {window});
  return VisibleOnScreen(window) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  Trace("IsWindowEnabled", {window});
  Window* w = WindowOf(window);
  return w && w->Enabled() ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND window) {
  Trace("IsChild", {parent, window});
  Window* w = WindowOf(window);
  if (!WindowOf(parent) || !w || window == parent) return FALSE;
  return Within(window, parent) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, also when nothing changes. WM_ENABLE is sent
// only on a real change.
BOOL EnableWindow(HWND window, BOOL enable) {
  Trace("EnableWindow", {window, enable});
  UserState& u = User();
  Window* w = WindowOf(window);
  if (!w) return FALSE;
  BOOL wasDisabled = w->Enabled() ? FALSE : TRUE;
  if (static_cast<bool>(enable) == w->Enabled()) return wasDisabled;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  bool tookFocus = false;
  if (!enable) {
    // Also true when a descendant has the focus. u.focus is cleared before WM_KILLFOCUS, so the
    // handler does not find the old window still holding it.
    if (u.focus && Within(u.focus, window)) {
      HWND old = u.focus;
      u.focus = 0;
      tookFocus = true;
      Send(old, WM_KILLFOCUS, 0, 0);
    }
    if (u.capture && Within(u.capture, window)) u.capture = 0;
  }
  Send(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  // A control that greys itself while it has the focus (a button whose action turns out to be
  // unavailable) hands the focus on to the next control of its dialog, so that Tab, Enter and
  // Escape keep working. A parent that is no dialog ignores the request and the focus stays nowhere.
  if (tookFocus && (w->style & WS_CHILD) && IsWindow(window)) {
    HWND parent = GetParent(window);
    // The handlers above may have set a new focus already, which must then stand. nextTabItem is
    // null until SetNextTabItem has supplied one.
    if (parent && IsWindowEnabled(parent) && !u.focus && u.nextTabItem) {
      HWND next = u.nextTabItem(parent, window);
      // If the search comes back to the same window there is no other control to go to.
      if (next && next != window) SendMessage(parent, WM_NEXTDLGCTL, next, TRUE);
    }
  }
  NoteWindowsChanged();
  return wasDisabled;
}

// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND window, short show) {
  Trace("ShowWindow", {window, show});
  UserState& u = User();
  Window* w = WindowOf(window);
  if (!w || w->internal) return FALSE;
  bool was = w->Visible();
  bool want = show != SW_HIDE;
  bool activate = want && show != SW_SHOWNA && show != 4 /* SW_SHOWNOACTIVATE */ && show != 7 /* SW_SHOWMINNOACTIVE */;
  // Without a change in visibility no message is sent and nothing is repainted, but a top-level
  // window that is already shown can still be activated.
  if (want == was) {
    if (activate && !w->IsChild()) ActivateWindow(window, false);
    return was ? TRUE : FALSE;
  }
  Send(window, WM_SHOWWINDOW, want ? TRUE : FALSE, 0);
  // The WM_SHOWWINDOW handler may have destroyed the window, so the old pointer must not be
  // trusted here.
  if (!(w = WindowOf(window)) || w->destroying) return was ? TRUE : FALSE;
  if (want) {
    // Comes before WS_VISIBLE is set, as ShowTopLevelPicture needs the window still hidden.
    if (!w->IsChild()) ShowTopLevelPicture(*w);
    w->style |= WS_VISIBLE;
    if (!w->IsChild()) {
      u.compositor.Damage(w->rect);
      Announce(window);
    }
    InvalidateClient(window, nullptr, true, true);
    NoteWindowsChanged();
    if (activate && !w->IsChild()) ActivateWindow(window, false);
  } else {
    w->style &= ~WS_VISIBLE;
    if (w->IsChild()) {
      ExposeInParent(*w, w->rect);
    } else {
      u.compositor.Damage(w->rect);
      Announce(window);
    }
    NoteWindowsChanged();
    // By now the window counts as hidden and the parent or the screen has been told to redraw;
    // focus, capture and activation are moved off it last.
    if (u.focus && Within(u.focus, window)) FocusLeaving(window);
    if (u.capture && Within(u.capture, window)) u.capture = 0;
    if (u.active == window) ActivateAnother(window);
  }
  return was ? TRUE : FALSE;
}

// Updates the record first and sends WM_MOVE and WM_SIZE afterwards, so handlers already see the
// new place. An unchanged rectangle sends neither and at most repaints.
BOOL MoveWindow(HWND window, short x, short y, short width, short height, BOOL repaint) {
  Trace("MoveWindow", {window, x, y, width, height, repaint});
  UserState& u = User();
  Window* w = WindowOf(window);
  if (!w || w->internal) return FALSE;
  Rect r{x, y, x + std::max<int>(width, 0), y + std::max<int>(height, 0)};
  if (w->IsChild())
    if (Window* p = WindowOf(w->parent)) r = r.Offset(p->ClientOrigin().x, p->ClientOrigin().y);
  Rect old = w->rect;
  const POINT oldOrigin = w->ClientOrigin();
  if (r == old) {
    if (repaint) InvalidateClient(window, nullptr, true, true);
    return TRUE;
  }
  w->rect = r;
  w->client = ClientFor(w->style, w->exStyle, r);
  w->originShift = POINT{0, 0}; // placed where the program says: an ordinary window from now on
  w->asked = Rect{};
  // Children follow the client origin and not the window corner: from (100, 100) to (130, 90) they
  // shift by 30 and -10. Taking the origin before and after also accounts for a shift that has
  // just been dropped.
  OffsetTree(*w, w->ClientOrigin().x - oldOrigin.x, w->ClientOrigin().y - oldOrigin.y);
  bool sized = r.Width() != old.Width() || r.Height() != old.Height();
  if (!w->IsChild()) {
    if (sized && w->surface) {
      // The picture keeps what it had; new parts start as the screen beneath.
      u.compositor.ComposePending();
      Surface grown(r.Width(), r.Height());
      u.compositor.CopyOut(grown, r);
      grown.CopyFrom(*w->surface, w->surface->Bounds(), 0, 0);
      *w->surface = std::move(grown);
      w->pictureDirty.assign(1, w->surface->Bounds());
    }
    if (w->Visible()) {
      // Both places need composing again: the old one to show what was beneath, the new one to
      // show the window.
      u.compositor.Damage(old);
      u.compositor.Damage(r);
    }
    Announce(window);
  } else if (w->Visible()) {
    ExposeInParent(*w, old);
    repaint = TRUE; // a child's pixels live in its parent's picture: they must be drawn again
  }
  NoteWindowsChanged();
  if (old.left != r.left || old.top != r.top) {
    POINT origin = w->ClientOrigin();
    if (Window* p = WindowOf(w->parent))
      origin = POINT{static_cast<short>(origin.x - p->ClientOrigin().x),
                     static_cast<short>(origin.y - p->ClientOrigin().y)};
    Send(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  }
  // Looked up again because the WM_MOVE handler may have destroyed the window.
  if (sized && (w = WindowOf(window))) Send(window, WM_SIZE, 0, MAKELPARAM(w->ClientWidth(), w->ClientHeight()));
  if (repaint && WindowOf(window)) InvalidateClient(window, nullptr, true, true);
  return TRUE;
}

// A stale handle gives an all-zero rectangle. Coordinates are narrowed to short.
void GetWindowRect(HWND window, LPRECT rect) {
  Trace("GetWindowRect", {window});
  Window* w = WindowOf(window);
  if (!rect) return;
  Rect r = w ? w->rect : Rect{};
  *rect = RECT{static_cast<short>(r.left), static_cast<short>(r.top), static_cast<short>(r.right),
               static_cast<short>(r.bottom)};
}

void GetClientRect(HWND window, LPRECT rect) {
  Trace("GetClientRect", {window});
  Window* w = WindowOf(window);
  if (!rect) return;
  // From (0, 0), but for a window whose client coordinates are shifted (window.h): the saver's
  // erasing of this rectangle then still reaches every monitor.
  const Rect r = w ? w->ClientArea() : Rect{};
  *rect = RECT{static_cast<short>(r.left), static_cast<short>(r.top), static_cast<short>(r.right),
               static_cast<short>(r.bottom)};
}

// Adds ClientOrigin, which includes the shift of a widened window; ScreenToClient subtracts the
// same value, so the two undo each other.
void ClientToScreen(HWND window, LPPOINT point) {
  Trace("ClientToScreen", {window});
  Window* w = WindowOf(window);
  if (!w || !point) return;
  point->x = static_cast<short>(point->x + w->ClientOrigin().x);
  point->y = static_cast<short>(point->y + w->ClientOrigin().y);
}

void ScreenToClient(HWND window, LPPOINT point) {
  Trace("ScreenToClient", {window});
  Window* w = WindowOf(window);
  if (!w || !point) return;
  point->x = static_cast<short>(point->x - w->ClientOrigin().x);
  point->y = static_cast<short>(point->y - w->ClientOrigin().y);
}

HWND WindowFromPoint(POINT point) {
  Trace("WindowFromPoint", {point.x, point.y});
  return WindowAt(point);
}

void SetWindowText(HWND window, LPCSTR text) {
  Trace("SetWindowText", {window}, text);
  if (!WindowOf(window)) return;
  // Goes through the window's procedure and does not write w->text here, so a control can handle
  // its own text. Null counts as an empty string.
  Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

short GetWindowText(HWND window, LPSTR buffer, short size) {
  Trace("GetWindowText", {window, size});
  if (!WindowOf(window) || !buffer || size <= 0) return 0;
  return static_cast<short>(Send(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

short GetWindowTextLength(HWND window) {
  Trace("GetWindowTextLength", {window});
  if (!WindowOf(window)) return 0;
  return static_cast<short>(Send(window, WM_GETTEXTLENGTH, 0, 0));
}

namespace {
// The sign is tested first, as a negative index would become huge in the cast. With 4 extra bytes,
// a WORD at index 2 fits (2 + 2 = 4) but a LONG there does not (2 + 4 = 6).
bool ExtraRange(const Window& w, short index, int bytes) {
  return index >= 0 && static_cast<std::size_t>(index) + static_cast<std::size_t>(bytes) <= w.extra.size();
}
} // namespace

LONG GetWindowLong(HWND window, short index) {
  Trace("GetWindowLong", {window, index});
  Window* w = WindowOf(window);
  if (!w) return 0;
  switch (index) {
  case GWL_STYLE: return static_cast<LONG>(w->style);
  case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
  // A token and not an address; SetWindowLong turns it back into the procedure.
  case GWL_WNDPROC: return LongFromWndProc(w->proc);
  case GWW_HINSTANCE: return w->instance;
  case GWW_HWNDPARENT: return w->IsChild() ? w->parent : w->owner;
  case GWW_ID: return w->id;
  default: break;
  }
  if (!ExtraRange(*w, index, 4)) return 0;
  DWORD v;
  // Copied bytewise, because a program may choose an index that is not aligned for a DWORD.
  std::memcpy(&v, w->extra.data() + index, 4);
  return static_cast<LONG>(v);
}

LONG SetWindowLong(HWND window, short index, LONG value) {
  Trace("SetWindowLong", {window, index, value});
  Window* w = WindowOf(window);
  if (!w) return 0;
  LONG old = 0;
  switch (index) {
  case GWL_STYLE:
    old = static_cast<LONG>(w->style);
    // Only stored: no message is sent and nothing is redrawn. Changing WS_VISIBLE this way skips
    // the work ShowWindow does.
    w->style = static_cast<DWORD>(value);
    return old;
  case GWL_EXSTYLE:
    old = static_cast<LONG>(w->exStyle);
    w->exStyle = static_cast<DWORD>(value);
    return old;
  case GWL_WNDPROC: {
    WNDPROC proc = WndProcFromLong(value);
    if (!proc) return 0; // not a procedure the platform handed out
    // The old procedure goes back as a token, so the caller can pass it in again later to restore
    // it.
    old = LongFromWndProc(w->proc);
    w->proc = proc;
    return old;
  }
  default: break;
  }
  if (!ExtraRange(*w, index, 4)) return 0;
  std::memcpy(&old, w->extra.data() + index, 4);
  std::memcpy(w->extra.data() + index, &value, 4);
  return old;
}

WORD GetWindowWord(HWND window, short index) {
  Trace("GetWindowWord", {window, index});
  Window* w = WindowOf(window);
  if (!w) return 0;
  switch (index) {
  case GWW_HINSTANCE: return w->instance;
  case GWW_HWNDPARENT: return w->IsChild() ? w->parent : w->owner;
  case GWW_ID: return w->id;
  default: break;
  }
  if (!ExtraRange(*w, index, 2)) return 0;
  WORD v;
  std::memcpy(&v, w->extra.data() + index, 2);
  return v;
}

WORD SetWindowWord(HWND window, short index, WORD value) {
  Trace("SetWindowWord", {window, index, value});
  Window* w = WindowOf(window);
  if (!w) return 0;
  WORD old = 0;
  switch (index) {
  case GWW_HINSTANCE:
    old = w->instance;
    w->instance = value;
    return old;
  case GWW_ID:
    old = w->id;
    w->id = value;
    return old;
  case GWW_HWNDPARENT:
    if (w->IsChild() || (value && !WindowOf(value))) return 0; // a child's parent does not change this way
    old = w->owner;
    // The owner is reduced to a top-level window, as in CreateWindowEx, and 0 removes it.
    w->owner = value ? TopLevelOf(value) : 0;
    return old;
  default: break;
  }
  if (!ExtraRange(*w, index, 2)) return 0;
  std::memcpy(&old, w->extra.data() + index, 2);
  std::memcpy(w->extra.data() + index, &value, 2);
  return old;
}

// For a top-level window the answer is its owner, so a result does not prove that the window is a
// child.
HWND GetParent(HWND window) {
  Trace("GetParent", {window});
  Window* w = WindowOf(window);
  if (!w) return 0;
  return w->IsChild() ? w->parent : w->owner;
}

HWND GetDesktopWindow() {
  Trace("GetDesktopWindow", {});
  return User().desktop;
}

HWND GetWindow(HWND window, UINT relation) {
  Trace("GetWindow", {window, relation});
  UserState& u = User();
  Window* w = WindowOf(window);
  if (!w) return 0;
  if (relation == GW_CHILD) {
    // Top-level windows are not in the desktop's children list, so the topmost of them is taken
    // from topLevels.
    if (window == u.desktop) return u.topLevels.empty() ? 0 : u.topLevels.front();
    return w->children.empty() ? 0 : w->children.front();
  }
  if (relation == GW_OWNER) return w->IsChild() ? 0 : w->owner;
  std::vector<HWND>* siblings = SiblingsOf(*w);
  if (!siblings || siblings->empty()) return 0;
  // The search can fail, for instance for an internal window. Next and previous then answer 0.
  // Lists run from top to bottom, so next means further down.
  auto it = std::find(siblings->begin(), siblings->end(), window);
  switch (relation) {
  case GW_HWNDFIRST: return siblings->front();
  case GW_HWNDLAST: return siblings->back();
  case GW_HWNDNEXT: return it == siblings->end() || it + 1 == siblings->end() ? 0 : *(it + 1);
  case GW_HWNDPREV: return it == siblings->end() || it == siblings->begin() ? 0 : *(it - 1);
  default: return 0;
  }
}

// A top-level window is raised and activated. A child only moves to the front of its parent's list
// and is painted again, since it shares its parent's picture with its siblings.
BOOL BringWindowToTop(HWND window) {
  Trace("BringWindowToTop", {window});
  Window* w = WindowOf(window);
  if (!w || w->internal) return FALSE;
  if (!w->IsChild()) {
    RaiseTopLevel(window);
    ActivateWindow(window, false);
    return TRUE;
  }
  if (std::vector<HWND>* siblings = SiblingsOf(*w)) {
    siblings->erase(std::remove(siblings->begin(), siblings->end(), window), siblings->end());
    siblings->insert(siblings->begin(), window);
  }
  InvalidateClient(window, nullptr, true, true);
  NoteWindowsChanged();
  return TRUE;
}

// The system menu: the standard items, a window's own copy of them, the popup that shows them and
// its modal loop, and switching between top-level windows.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace plat {

// Builds a window's system menu and runs it as a modal popup. RunSystemMenu takes the item list
// from ItemsOf, which prefers the copy GetSystemMenu made and otherwise builds the standard list.
// It then reads messages itself until something is chosen or the menu is dismissed. UserState's
// menuLoop points at the running loop's local record, which is how PaintMenu finds the items and
// highlight. EnableMenuItem edits the copy, so its changes show the next time the menu opens, and
// CloseEnabled reads the same copy.
struct MenuItem {
  UINT id = 0;      // 0: a separator
  std::string text; // "&Close\tAlt+F4": the mnemonic after '&', the shortcut after the tab
  UINT state = MF_ENABLED;
};

// A window's copy of its system menu (GetSystemMenu(window, FALSE)); the window owns it.
class Menu : public Object {
public:
  static constexpr Kind kKind = Kind::Menu;
  HWND window = 0;
  std::vector<MenuItem> items;
};

// The running menu: which window it belongs to, its popup and what is highlighted.
struct MenuLoop {
  HWND owner = 0;
  HWND popup = 0;
  std::vector<MenuItem> items;
  int selected = -1;
};

} // namespace plat

namespace {

constexpr int kItemHeight = 18;
constexpr int kSeparatorHeight = 8;
constexpr int kMenuWidth = 100; // at least

// A sizable window without an owner gets seven commands and two separators. An unowned window
// without a sizing frame gets Move, Close, a separator and Switch To.
std::vector<MenuItem> StandardItems(const Window& w) {
  std::vector<MenuItem> items;
  if (w.style & WS_THICKFRAME) {
    items.push_back({SC_RESTORE, "&Restore", MF_GRAYED});
    items.push_back({SC_MOVE, "&Move", MF_ENABLED});
    items.push_back({SC_SIZE, "&Size", MF_ENABLED});
    items.push_back({SC_MINIMIZE, "Mi&nimize", MF_ENABLED});
    items.push_back({SC_MAXIMIZE, "Ma&ximize", MF_ENABLED});
    items.push_back({0, "", MF_ENABLED});
  } else {
    items.push_back({SC_MOVE, "&Move", MF_ENABLED});
  }
  items.push_back({SC_CLOSE, "&Close\tAlt+F4", MF_ENABLED});
  if (!w.owner) {
    items.push_back({0, "", MF_ENABLED});
    items.push_back({SC_TASKLIST, "S&witch To...\tCtrl+Esc", MF_ENABLED});
  }
  return items;
}

std::vector<MenuItem> ItemsOf(HWND window) {
  Window* w = WindowOf(window);
  if (!w) return {};
  if (Menu* m = Find<Menu>(w->sysMenu)) return m->items;
  return StandardItems(*w);
}

// By position the id is an index that counts separators, so the result may be one. By command
// separators are passed over, so id 0 finds nothing.
MenuItem* ItemIn(std::vector<MenuItem>& items, UINT id, UINT flags) {
  if (flags & MF_BYPOSITION) return id < items.size() ? &items[id] : nullptr;
  for (MenuItem& i : items)
    if (i.id && i.id == id) return &i;
  return nullptr;
}

bool Choosable(const MenuItem& i) { return i.id && !(i.state & (MF_GRAYED | MF_DISABLED)); }

// The 2 is the popup's border, top and bottom. Three commands and one separator give 2 + 3 * 18 +
// 8 = 64.
int Height(const std::vector<MenuItem>& items) {
  int h = 2;
  for (const MenuItem& i : items) h += i.id ? kItemHeight : kSeparatorHeight;
  return h;
}

// Wide enough for the longest label and shortcut in the system font.
int Width(const std::vector<MenuItem>& items) {
  // The one-pixel surface exists only to give a DC to measure with; it must outlive that DC.
  Surface scratch(1, 1);
  HDC dc = CreateSurfaceDC(&scratch, 0, 0, scratch.Bounds(), nullptr);
  if (!dc) return kMenuWidth;
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int width = kMenuWidth;
  for (const MenuItem& i : items) {
    std::string label = i.text, shortcut;
    if (auto tab = label.find('\t'); tab != std::string::npos) {
      shortcut = label.substr(tab + 1);
      label.resize(tab);
    }
    // The '&' is not drawn as a character, so it must not count towards the width.
    label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
    int w = LOWORD(GetTextExtent(dc, label.c_str(), static_cast<short>(label.size())));
    if (!shortcut.empty()) w += 16 + LOWORD(GetTextExtent(dc, shortcut.c_str(), static_cast<short>(shortcut.size())));
    // 12 and 8 are the left and right text margins PaintMenu uses, 2 the border. A label of 60
    // with a shortcut of 50 needs 60 + 16 + 50 + 22 = 148.
    width = std::max(width, w + 12 + 8 + 2);
  }
  if (old) SelectObject(dc, old);
  DestroySurfaceDC(dc);
  return width;
}

// Maps a client y to an item index, walking the same heights from the same starting row 1 as
// PaintMenu; the two must change together. With Move, Close, separator, Switch To, y 20 gives 1,
// and y 40, on the separator, gives -1.
int ItemAt(const std::vector<MenuItem>& items, int y) {
  int top = 1;
  for (std::size_t n = 0; n < items.size(); ++n) {
    int h = items[n].id ? kItemHeight : kSeparatorHeight;
    if (y >= top && y < top + h) return items[n].id ? static_cast<int>(n) : -1;
    top += h;
  }
  return -1;
}

// Erasing matters: PaintMenu fills only the highlighted row, so the old highlight goes away only
// with the background.
void Redraw(MenuLoop& loop) { InvalidateRect(loop.popup, nullptr, TRUE); }

void Select(MenuLoop& loop, int index) {
  if (index == loop.selected) return;
  loop.selected = index;
  Redraw(loop);
}

// Moves the highlight to the next command, wrapping at the ends and skipping separators, but
// stopping on greyed items. The count of tries ends the search when the list holds nothing but
// separators.
void Step(MenuLoop& loop, int direction) {
  int n = static_cast<int>(loop.items.size());
  if (!n) return;
  int i = loop.selected;
  for (int tries = 0; tries < n; ++tries) {
    // With nothing selected, down starts from -1 and lands on 0, while up starts from 0 and lands
    // on n - 1. Adding n keeps the remainder from going negative.
    i = ((i < 0 ? (direction > 0 ? -1 : 0) : i) + direction + n) % n;
    if (loop.items[static_cast<std::size_t>(i)].id) {
      Select(loop, i);
      return;
    }
  }
}

void PaintMenu(HWND popup) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(popup, &ps);
  MenuLoop* loop = User().menuLoop;
  // Without a running loop for this popup nothing is drawn, but BeginPaint and EndPaint still pair
  // up.
  if (dc && loop && loop->popup == popup) {
    RECT client;
    GetClientRect(popup, &client);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    int top = 1;
    for (std::size_t n = 0; n < loop->items.size(); ++n) {
      const MenuItem& item = loop->items[n];
      if (!item.id) {
        RECT line{2, static_cast<short>(top + kSeparatorHeight / 2), static_cast<short>(client.right - 2),
                  static_cast<short>(top + kSeparatorHeight / 2 + 1)};
        FillRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        top += kSeparatorHeight;
        continue;
      }
      RECT r{0, static_cast<short>(top), client.right, static_cast<short>(top + kItemHeight)};
      bool highlighted = static_cast<int>(n) == loop->selected;
      HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      if (highlighted && highlight) FillRect(dc, &r, highlight);
      if (highlight) DeleteObject(highlight);
      // Grey wins over the highlight colour, so an unavailable item looks unavailable even when
      // selected.
      COLORREF colour = item.state & MF_GRAYED ? GetSysColor(COLOR_GRAYTEXT)
                        : highlighted          ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                               : GetSysColor(COLOR_MENUTEXT);
      SetTextColor(dc, colour);
      std::string label = item.text, shortcut;
      if (auto tab = label.find('\t'); tab != std::string::npos) {
        shortcut = label.substr(tab + 1);
        label.resize(tab);
      }
      RECT text{12, r.top, static_cast<short>(r.right - 8), r.bottom};
      DrawText(dc, label.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      if (!shortcut.empty())
        DrawText(dc, shortcut.c_str(), -1, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      top += kItemHeight;
    }
    if (oldFont) SelectObject(dc, oldFont);
  }
  EndPaint(popup, &ps);
}

LRESULT CALLBACK MenuPopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_PAINT: PaintMenu(window); return 0;
  // A click in the popup must not take activation from the window that owns the menu.
  case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
  default: return DefWindowProc(window, message, wParam, lParam);
  }
}

// The letter after '&' in upper case, to compare with a virtual key code; 0 when there is none.
// "S&witch To..." gives 'W'.
char Mnemonic(const MenuItem& item) {
  auto amp = item.text.find('&');
  if (amp == std::string::npos || amp + 1 >= item.text.size()) return 0;
  char c = item.text[amp + 1];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

namespace plat {

void RegisterMenuClass() {
  WNDCLASS wc{};
  wc.lpfnWndProc = MenuPopupProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "#menu";
  User().classes.Register(wc);
}

bool CloseEnabled(HWND window) {
  Window* w = WindowOf(window);
  if (!w) return false;
  Menu* m = Find<Menu>(w->sysMenu);
  // Without a copy of its own the window has the standard menu, where Close is enabled.
  if (!m) return true;
  MenuItem* close = ItemIn(m->items, SC_CLOSE, MF_BYCOMMAND);
  return close && Choosable(*close);
}

// Clears the handle even when it no longer names a menu, so the window falls back to the standard
// items.
void DestroySystemMenu(Window& w) {
  if (w.sysMenu && Find<Menu>(w.sysMenu)) RemoveObject(w.sysMenu);
  w.sysMenu = 0;
}

void RunSystemMenu(HWND window) {
  UserState& u = User();
  HWND top = TopLevelOf(window);
  Window* w = WindowOf(top);
  // One menu at a time: a second call while one runs does nothing.
  if (!w || u.menuLoop || !w->Visible()) return;
  // Sent before the items are copied, so the program can still grey or enable them. The handler
  // may also destroy the window, hence the second lookup.
  Send(top, WM_INITMENU, w->sysMenu, 0);
  if (!(w = WindowOf(top))) return;
  MenuLoop loop;
  loop.owner = top;
  loop.items = ItemsOf(top);
  Rect box = SysMenuBox(*w);
  int x = box.Empty() ? w->client.left : box.left, y = box.Empty() ? w->client.top : box.bottom + 1;
  int width = Width(loop.items), height = Height(loop.items);
  Rect screen = u.compositor.Bounds();
  // The inner max keeps the upper bound from falling below the lower when the menu is larger than
  // the screen. On a screen from 0 to 640, a menu 150 wide wanted at 600 moves to 490.
  x = std::clamp(x, screen.left, std::max(screen.left, screen.right - width));
  y = std::clamp(y, screen.top, std::max(screen.top, screen.bottom - height));
  loop.popup = CreateWindowEx(0, "#menu", "", WS_POPUP | WS_BORDER, static_cast<short>(x), static_cast<short>(y),
                              static_cast<short>(width), static_cast<short>(height), top, 0, 0, nullptr);
  if (!loop.popup) return;
  // The pointer is to a local, so every way out from here on must pass the line that clears it.
  u.menuLoop = &loop;
  Step(loop, 1);
  ShowWindow(loop.popup, SW_SHOWNA);
  // The menu has the mouse wherever it goes, so a press outside it can close it.
  HWND previousCapture = u.capture;
  u.capture = loop.popup;
  UINT chosen = 0;
  bool done = false;
  MSG msg;
  while (!done && ReadMessage(&msg, 0, 0, 0, true, true)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<short>(msg.wParam)); // for the loop outside
      break;
    }
    // A message the hooks claim is not seen by the menu.
    if (CallMsgFilter(&msg, MSGF_MENU)) continue;
    // A hook or a message dispatched earlier may have destroyed the window.
    if (!IsWindow(top)) break;
    // The display dismissed the menu itself (a compositor, on a press outside our windows).
    if (msg.message == WM_SYSCOMMAND && msg.hwnd == loop.popup) break;
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (msg.wParam) {
      case VK_UP: Step(loop, -1); break;
      case VK_DOWN: Step(loop, 1); break;
      case VK_RETURN:
        if (loop.selected >= 0 && Choosable(loop.items[static_cast<std::size_t>(loop.selected)])) {
          chosen = loop.items[static_cast<std::size_t>(loop.selected)].id;
          done = true;
        }
        break;
      case VK_ESCAPE:
      case VK_MENU:
      case VK_F10: done = true; break;
      default:
        // The first item with the typed mnemonic is highlighted; a greyed one stays highlighted
        // and the menu stays open.
        for (std::size_t n = 0; n < loop.items.size(); ++n)
          if (Mnemonic(loop.items[n]) && Mnemonic(loop.items[n]) == static_cast<char>(msg.wParam)) {
            Select(loop, static_cast<int>(n));
            if (Choosable(loop.items[n])) {
              chosen = loop.items[n].id;
              done = true;
            }
            break;
          }
        break;
      }
      break;
    // Swallowed, so that typing in the menu does not reach the window with the focus.
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR: break;
    case WM_MOUSEMOVE: {
      RECT client;
      GetClientRect(loop.popup, &client);
      // Signed, because with the mouse captured a point left of or above the popup is negative:
      // 0xFFFF is -1.
      POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
      if (msg.hwnd == loop.popup && PtInRect(&client, p)) Select(loop, ItemAt(loop.items, p.y));
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_NCLBUTTONDOWN: {
      RECT client;
      GetClientRect(loop.popup, &client);
      POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
      if (msg.hwnd != loop.popup || !PtInRect(&client, p)) {
        bool down = msg.message != WM_LBUTTONUP && msg.message != WM_RBUTTONUP && msg.message != WM_MBUTTONUP;
        if (down) done = true; // a press outside closes the menu
        break;
      }
      int at = ItemAt(loop.items, p.y);
      Select(loop, at);
      // Only releasing the left button chooses; presses just move the highlight.
      if (msg.message == WM_LBUTTONUP && at >= 0 && Choosable(loop.items[static_cast<std::size_t>(at)])) {
        chosen = loop.items[static_cast<std::size_t>(at)].id;
        done = true;
      }
      break;
    }
    // Paints, timers and the rest go on as usual, which is also how the popup gets drawn.
    default:
      TranslateMessage(&msg);
      DispatchMessage(&msg);
      break;
    }
  }
  // The loop, capture and popup are all gone before the command is sent, so its handler may open a
  // menu again. The earlier capture returns only if its window still exists.
  u.menuLoop = nullptr;
  if (u.capture == loop.popup) u.capture = WindowOf(previousCapture) ? previousCapture : 0;
  DestroyWindow(loop.popup);
  if (chosen && IsWindow(top)) Send(top, WM_SYSCOMMAND, chosen, 0);
}

// From A in the list A, B, C, next activates B and otherwise C. With fewer than two candidates, or
// when the starting window is not one, nothing happens.
void SwitchWindow(HWND from, bool next) {
  UserState& u = User();
  std::vector<HWND> candidates;
  for (HWND t : u.topLevels) {
    Window* w = WindowOf(t);
    if (w && !w->internal && w->Visible() && w->Enabled() && w->cls && w->cls->name != "#menu") candidates.push_back(t);
  }
  HWND top = TopLevelOf(from);
  auto it = std::find(candidates.begin(), candidates.end(), top);
  if (candidates.size() < 2 || it == candidates.end()) return;
  HWND to = next ? (it + 1 == candidates.end() ? candidates.front() : *(it + 1)) : candidates.back();
  if (to != top) ActivateWindow(to, false);
}

} // namespace plat

HMENU GetSystemMenu(HWND window, BOOL revert) {
  Trace("GetSystemMenu", {window, revert});
  Window* w = WindowOf(window);
  if (!w || w->internal) return 0;
  if (revert) {
    DestroySystemMenu(*w);
    return 0;
  }
  // Repeated calls give the same handle, so earlier changes to the items are kept.
  if (w->sysMenu && Find<Menu>(w->sysMenu)) return w->sysMenu;
  if (ShouldFail("GetSystemMenu")) return 0;
  auto m = std::make_unique<Menu>();
  m->window = window;
  m->items = StandardItems(*w);
  w->sysMenu = AddObject(std::move(m), Kind::Menu);
  return w->sysMenu;
}

// Returns the old grey and disabled bits, or -1 when the menu or item is not found. Only those two
// bits are taken from flags, so MF_BYPOSITION never ends up in the state.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags) {
  Trace("EnableMenuItem", {menu, id, flags});
  Menu* m = Find<Menu>(menu);
  if (!m) return -1;
  MenuItem* item = ItemIn(m->items, id, flags);
  if (!item) return -1;
  BOOL previous = static_cast<BOOL>(item->state & (MF_GRAYED | MF_DISABLED));
  item->state = static_cast<UINT>((item->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED)));
  return previous;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  Trace("GetMenuState", {menu, id, flags});
  Menu* m = Find<Menu>(menu);
  if (!m) return static_cast<UINT>(-1);
  MenuItem* item = ItemIn(m->items, id, flags);
  if (!item) return static_cast<UINT>(-1);
  return item->state;
}

/*
 * Keeps the window classes that programs register and finds them again by name or atom. Register
 * copies the caller's WNDCLASS into a shared WindowClass record and gives it an atom, and Find
 * hands out shared pointers to that same record. A class can be dropped once its window count is
 * zero. The API functions at the end trace the call and work on the one registry held in User().
 */
#include "platform/user/class_registry.h"

#include <cstring>

#include "platform/user/user_state.h"

namespace plat {

namespace {
// Folds the ASCII letters alone, whatever the locale; other bytes must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  // At least one string has ended here, so they are equal only if both have: "Edit" against
  // "EditBox" compares 0 with 'B' and fails.
  return *a == *b;
}

ATOM ClassRegistry::Register(const WNDCLASS& wc) {
  // The same name under another instance is no clash; Find's passes decide between them.
  for (const auto& c : classes_)
    if (c->instance == wc.hInstance && SameNameIgnoringCase(c->name.c_str(), wc.lpszClassName)) return 0;
  auto c = std::make_shared<WindowClass>();
  c->name = wc.lpszClassName;
  c->atom = nextAtom_++;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  // A negative size becomes 0; the cast to size_t below would otherwise turn it into a huge
  // length.
  c->clsExtra = wc.cbClsExtra < 0 ? 0 : wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra < 0 ? 0 : wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  c->extra.assign(static_cast<std::size_t>(c->clsExtra), 0);
  classes_.push_back(c);
  return c->atom;
}

bool ClassRegistry::Unregister(LPCSTR name, HINSTANCE instance) {
  for (auto it = classes_.begin(); it != classes_.end(); ++it) {
    const WindowClass& c = **it;
    // An atom arrives as a pointer whose high part is zero, so it must be compared as a number and
    // not read as a string.
    bool match = IS_INTRESOURCE(name) ? c.atom == reinterpret_cast<std::uintptr_t>(name)
                                      : SameNameIgnoringCase(c.name.c_str(), name);
    if (match && c.instance == instance) {
      if (c.windows > 0) return false;
      classes_.erase(it);
      return true;
    }
  }
  return false;
}

std::shared_ptr<WindowClass> ClassRegistry::Find(LPCSTR name, HINSTANCE instance) const {
  if (!name) return nullptr;
  auto matches = [&](const WindowClass& c) {
    return IS_INTRESOURCE(name) ? c.atom == reinterpret_cast<std::uintptr_t>(name)
                                : SameNameIgnoringCase(c.name.c_str(), name);
  };
  // Goes over the list once per scope, so an instance's own class wins even when it was registered
  // after another of the same name.
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& c : classes_) {
      bool scope = pass == 0 ? c->instance == instance : pass == 1 ? c->instance == 0 : true;
      if (scope && matches(*c)) return c;
    }
  return nullptr;
}

} // namespace plat

using namespace plat;

ATOM RegisterClass(const WNDCLASS* wc) {
  Trace("RegisterClass", {wc ? wc->style : 0, wc ? wc->hInstance : 0},
        wc && wc->lpszClassName && !IS_INTRESOURCE(wc->lpszClassName) ? wc->lpszClassName : nullptr);
  // Register copies the name into a std::string, so a null pointer or an atom has to be turned
  // away before it.
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) return 0;
  if (ShouldFail("RegisterClass")) return 0;
  return User().classes.Register(*wc);
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) {
  Trace("UnregisterClass", {instance}, className && !IS_INTRESOURCE(className) ? className : nullptr);
  return User().classes.Unregister(className, instance) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* wc) {
  Trace("GetClassInfo", {instance}, className && !IS_INTRESOURCE(className) ? className : nullptr);
  auto c = User().classes.Find(className, instance);
  if (!c || !wc) return FALSE;
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = nullptr;
  // The caller's own pointer goes back, so the result does not depend on how long the registry
  // keeps its string.
  wc->lpszClassName = className;
  return TRUE;
}

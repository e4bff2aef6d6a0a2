#include "platform/user/compositor.h"

#include "platform/core/backend.h"
#include "platform/user/user_state.h"

namespace plat {

void Compositor::Start(Backend& backend) {
  const Surface& d = backend.Desktop();
  int w = backend.ScreenWidth(), h = backend.ScreenHeight();
  // The backend keeps the desktop's picture for the whole run; only one of another size is copied.
  if (d.Width() == w && d.Height() == h && !d.Mono()) {
    desktop_ = &d;
  } else {
    ownDesktop_ = Surface(w, h, false, 0);
    ownDesktop_.CopyFrom(d, d.Bounds(), 0, 0);
    desktop_ = &ownDesktop_;
  }
  screen_ = *desktop_;
  const Rect at = backend.ScreenRect();
  origin_ = POINT{static_cast<short>(at.left), static_cast<short>(at.top)};
  recompose_.clear();
  present_.clear();
  present_.push_back(screen_.Bounds());
}

void Compositor::Stop() {
  desktop_ = &ownDesktop_; // the backend's picture goes with the backend
  origin_ = POINT{0, 0};
  recompose_.clear();
  present_.clear();
}

// Keeps the list short: overlapping rectangles merge, and a long list becomes one rectangle.
void Compositor::AddRect(std::vector<Rect>& list, const Rect& r) {
  if (r.Empty()) return;
  Rect merged = r;
  for (bool again = true; again;) {
    again = false;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!list[i].Intersect(merged).Empty()) {
        merged = merged.Union(list[i]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        again = true;
        break;
      }
  }
  list.push_back(merged);
  if (list.size() > 16) {
    Rect all;
    for (const Rect& x : list) all = all.Union(x);
    list.assign(1, all);
  }
}

void Compositor::Damage(const Rect& screenRect) {
  AddRect(recompose_, InScreen(screenRect).Intersect(screen_.Bounds()));
}

void Compositor::ScreenDrawn(const Rect& screenRect) {
  AddRect(present_, InScreen(screenRect).Intersect(screen_.Bounds()));
}

void Compositor::CopyOut(Surface& to, const Rect& screenRect) const {
  const Rect from = InScreen(screenRect);
  const Rect part = from.Intersect(screen_.Bounds());
  if (!part.Empty()) to.CopyFrom(screen_, part, part.left - from.left, part.top - from.top);
}

Rect Compositor::Compose(const Rect& r) {
  // Windows over r, topmost first; the first that covers r hides everything beneath it.
  std::vector<Window*>& over = over_;
  over.clear();
  bool covered = false;
  for (HWND h : User().topLevels) {
    Window* w = WindowOf(h);
    if (!w || !w->Visible() || !w->surface || InScreen(w->rect).Intersect(r).Empty()) continue;
    over.push_back(w);
    Rect inside = InScreen(w->rect).Intersect(r);
    if (inside == r) {
      covered = true;
      break;
    }
  }
  // What changes is what goes to the backend: a sprite's box holds much that it put back as it was.
  Rect changed, c;
  if (!covered) {
    screen_.CopyFrom(*desktop_, r, r.left, r.top, &c);
    changed = c;
  }
  for (auto it = over.rbegin(); it != over.rend(); ++it) {
    Window* w = *it;
    const Rect at = InScreen(w->rect);
    Rect part = at.Intersect(r);
    screen_.CopyFrom(*w->surface, part.Offset(-at.left, -at.top), part.left, part.top, &c);
    changed = changed.Union(c);
  }
  return changed;
}

void Compositor::ComposePending() {
  for (const Rect& r : recompose_) AddRect(present_, Compose(r));
  recompose_.clear();
}

void Compositor::Flush(Backend& backend) {
  ComposePending();
  NativeWindows* natives = backend.Windows(); // none: the composed screen shows every window
  for (HWND h : User().topLevels) {
    Window* w = WindowOf(h);
    if (!w) continue;
    // Rows the bird has left are the desktop's again: their memory goes back.
    if (w->surface) w->surface->ReleaseClean();
    if (w->pictureDirty.empty()) continue;
    if (natives && w->Visible() && !w->internal && w->surface)
      natives->PresentTopLevel(h, *w->surface, w->pictureDirty);
    w->pictureDirty.clear();
  }
  if (!present_.empty()) {
    backend.Present(screen_, present_);
    present_.clear();
  }
  screen_.ReleaseClean(); // after the backend has shown it
}

} // namespace plat

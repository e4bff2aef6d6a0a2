#pragma once

#include <vector>

#include "platform/core/surface.h"
#include "platform/win16.h"

namespace plat {

class Backend;
class Window;

// The screen: the desktop's picture with the visible top-level windows composed over it in
// z-order. Drawing marks rectangles dirty; only those are composed again and handed to the backend,
// so a tick that moves one small sprite costs two small copies. Drawing on the screen DC itself
// (GetDC(0)) lands on the composed screen and stays until something is composed over it.
class Compositor {
public:
  void Start(Backend& backend);
  void Stop();

  // The composed screen is a surface from 0; its (0, 0) lies at Origin() in screen coordinates
  // (the backend's ScreenRect: left of and above the origin when other monitors lie there).
  Surface& Screen() { return screen_; }
  const Surface& Desktop() const { return *desktop_; }
  POINT Origin() const { return origin_; }
  Rect Bounds() const { return screen_.Bounds().Offset(origin_.x, origin_.y); } // screen coordinates
  Rect InScreen(const Rect& screenRect) const { return screenRect.Offset(-origin_.x, -origin_.y); }
  // What the screen shows at `screenRect` into `to` from its (0, 0); what lies off the screen stays.
  void CopyOut(Surface& to, const Rect& screenRect) const;

  // Screen coordinates:
  void Damage(const Rect& screenRect);      // compose again there
  void ScreenDrawn(const Rect& screenRect); // drawn straight onto the screen: present only
  // Composes what is dirty (without presenting): a window being shown copies the screen beneath.
  void ComposePending();
  // Composes and hands everything changed to the backend.
  void Flush(Backend& backend);

private:
  Rect Compose(const Rect& r); // the surface's pixels; returns a box round those that changed
  static void AddRect(std::vector<Rect>& list, const Rect& r);

  const Surface* desktop_ = &ownDesktop_;
  Surface ownDesktop_, screen_;
  POINT origin_{0, 0};
  std::vector<Rect> recompose_, present_; // the surface's pixels
  std::vector<Window*> over_;             // Compose's, kept from call to call: none made a tick
};

} // namespace plat

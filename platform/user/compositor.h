#pragma once

#include <vector>

#include "platform/core/surface.h"
#include "platform/win16.h"

namespace plat {

class Backend;

// The screen: the desktop's picture with the visible top-level windows composed over it in
// z-order. Drawing marks rectangles dirty; only those are composed again and handed to the backend,
// so a tick that moves one small sprite costs two small copies. Drawing on the screen DC itself
// (GetDC(0)) lands on the composed screen and stays until something is composed over it.
class Compositor {
public:
  void Start(Backend& backend);
  void Stop();

  Surface& Screen() { return screen_; }
  const Surface& Desktop() const { return *desktop_; }
  Rect Bounds() const { return screen_.Bounds(); }

  void Damage(const Rect& screenRect);      // compose again there
  void ScreenDrawn(const Rect& screenRect); // drawn straight onto the screen: present only
  // Composes what is dirty (without presenting): a window being shown copies the screen beneath.
  void ComposePending();
  // Composes and hands everything changed to the backend.
  void Flush(Backend& backend);

private:
  void Compose(const Rect& r);
  static void AddRect(std::vector<Rect>& list, const Rect& r);

  const Surface* desktop_ = &ownDesktop_;
  Surface ownDesktop_, screen_;
  std::vector<Rect> recompose_, present_;
};

} // namespace plat

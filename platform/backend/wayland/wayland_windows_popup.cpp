// Menus on Wayland: an owned top-level without a caption is an xdg_popup of its owner, holding
// the seat as a menu does: a press outside the program's windows closes it.
#include <algorithm>

#include "platform/backend/wayland/wayland_windows_internal.h"

namespace plat::wl {

namespace {

Win* WinData(void* data) { return static_cast<Win*>(data); }

const xdg_popup_listener kPopup = {
    [](void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) {
      WinData(data)->backend->PopupPlaced(*WinData(data), x, y);
    },
    // Dismissed by the compositor: the platform closes the menu, as after a press outside it.
    [](void* data, xdg_popup*) { WinData(data)->backend->CloseAsked(*WinData(data)); }, nullptr};

} // namespace

void WindowsBackend::MakePopup(Win& w, Win& owner) {
  // A menu: beside its owner, where the platform put it (the compositor may slide it to fit).
  xdg_positioner* pos = xdg_wm_base_create_positioner(wmBase_);
  xdg_positioner_set_size(pos, std::max(w.info.rect.Width(), 1), std::max(w.info.rect.Height(), 1));
  xdg_positioner_set_anchor_rect(pos, w.info.rect.left - owner.info.rect.left,
                                 w.info.rect.top - owner.info.rect.top, 1, 1);
  xdg_positioner_set_anchor(pos, XDG_POSITIONER_ANCHOR_TOP_LEFT);
  xdg_positioner_set_gravity(pos, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
  xdg_positioner_set_constraint_adjustment(pos, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                    XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
  w.popup = xdg_surface_get_popup(w.xsurface, owner.xsurface, pos);
  xdg_positioner_destroy(pos);
  xdg_popup_add_listener(w.popup, &kPopup, &w);
  w.popupOf = owner.info.window;
  // The grab, with the press or key that opened it, before the popup's first commit.
  if (seat_ && inputSerial_) xdg_popup_grab(w.popup, seat_, inputSerial_);
}

void WindowsBackend::PopupPlaced(Win& w, int x, int y) {
  Win* owner = Find(w.popupOf);
  if (!owner) return;
  const int left = owner->info.rect.left + x, top = owner->info.rect.top + y;
  if (left == w.info.rect.left && top == w.info.rect.top) return;
  // Slid to fit the output: the platform learns where it is.
  w.info.rect = w.info.rect.Offset(left - w.info.rect.left, top - w.info.rect.top);
  Event e = WindowEvent(Event::Type::Moved, w.info.window);
  e.x = left;
  e.y = top;
  pending_.push_back(e);
}

} // namespace plat::wl

#include "platform/gdi/gdi_state.h"

#include <memory>

#include "platform/core/object.h"
#include "platform/gdi/dc.h"

namespace plat {

namespace {
std::unique_ptr<GdiState>& current() {
  static std::unique_ptr<GdiState> state;
  return state;
}

// Removes a handle GDI made, if it still names the stock object it was.
void RemoveMade(std::uint16_t handle) {
  if (Object* o = FindAnyObject(handle); o && o->stock) RemoveObject(handle);
}
} // namespace

GdiState::~GdiState() {
  for (HGDIOBJ h : stock) RemoveMade(h);
  for (const auto& [key, h] : moduleIcons) RemoveMade(h);
  for (const auto& [id, h] : stockIcons) RemoveMade(h);
  for (const auto& [id, h] : stockCursors) RemoveMade(h);
}

GdiState& Gdi() {
  auto& s = current();
  if (!s) s = std::make_unique<GdiState>();
  return *s;
}

GdiState* RunningGdi() { return current().get(); }

void StopGdi() {
  // Moved out first: what its objects' destructors ask of GDI finds no state, and makes none.
  std::unique_ptr<GdiState> state = std::move(current());
}

} // namespace plat

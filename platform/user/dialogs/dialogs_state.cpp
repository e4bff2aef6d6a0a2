/*
 * Keeps the one DialogsState behind a function-local pointer: first use fills it, starting
 * replaces it and stopping empties it. A reference from Dialogs() must not be held across
 * StartDialogs or StopDialogs.
 */
#include "platform/user/dialogs/dialogs_state.h"

#include <memory>

#include "platform/user/dialogs/button.h"
#include "platform/user/dialogs/dialog.h"
#include "platform/user/dialogs/edit.h"
#include "platform/user/dialogs/help_viewer.h"
#include "platform/user/dialogs/static_control.h"

namespace plat::dialogs {

namespace {
std::unique_ptr<DialogsState>& current() {
  static std::unique_ptr<DialogsState> state;
  return state;
}
} // namespace

// Defined here, where the record classes the header only forward-declares are complete.
DialogsState::DialogsState() = default;
DialogsState::~DialogsState() = default;

DialogsState& Dialogs() {
  auto& s = current();
  if (!s) s = std::make_unique<DialogsState>();
  return *s;
}

void StartDialogs() { current() = std::make_unique<DialogsState>(); }
void StopDialogs() { current().reset(); }

} // namespace plat::dialogs

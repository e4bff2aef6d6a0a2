// The dialog floor's state for one run: the records of the platform's own windows, the help
// viewer's session and the edit controls' copied text. RegisterSystemClasses makes it fresh and
// StopSystemClasses drops it, so nothing of one run reaches the next. Internal to the dialogs.
#pragma once

#include <string>

#include "platform/user/dialogs/window_table.h"
#include "platform/win16.h"

namespace plat::dialogs {

class Button;
class StaticControl;
class EditControl;
class Dialog;
class HelpViewer;

// The one help viewer, and who asked for what it shows.
struct HelpSession {
  HWND viewer = 0;
  HWND requester = 0;
  HINSTANCE requesterInstance = 0;
};

struct DialogsState {
  DialogsState();
  ~DialogsState();
  DialogsState(const DialogsState&) = delete;
  DialogsState& operator=(const DialogsState&) = delete;

  WindowTable<Button> buttons;
  WindowTable<StaticControl> statics;
  WindowTable<EditControl> edits;
  WindowTable<Dialog> dialogs;
  WindowTable<HelpViewer> viewers;
  HelpSession help;
  // What the edit controls' copy and cut leave for paste: the platform keeps no clipboard of its
  // own beyond this one text.
  std::string copiedText;
};

// The state of the run (one made on first use outside a run, dropped at the next stop).
DialogsState& Dialogs();
void StartDialogs();
void StopDialogs();

} // namespace plat::dialogs

// HelpViewer: the platform's help viewer, a top-level window showing one topic of a help file: its
// title in bold and its paragraphs wrapped to the window. Up, Down, Page Up, Page Down, Home and
// End scroll a topic taller than the window; Escape, Alt+F4 and the system menu's Close close it.
// There is one viewer at a time; WinHelp re-uses it for the next topic and remembers which window
// asked, so that HELP_QUIT from that window (or from the same program once it is gone) closes it.
#pragma once

#include <string>

#include "platform/user/dialogs/help_file.h"
#include "platform/win16.h"

namespace plat::dialogs {

class HelpViewer {
public:
  explicit HelpViewer(HWND window) : window_(window) {}
  ~HelpViewer();
  HelpViewer(const HelpViewer&) = delete;
  HelpViewer& operator=(const HelpViewer&) = delete;

  // Opens (or re-uses) the viewer on `topic` for `requester`; false when it cannot be made.
  static bool Show(const HelpTopic& topic, HWND requester);
  // HELP_QUIT from `requester`.
  static void Quit(HWND requester);
  // The open viewer, or none.
  static HWND Current();

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
  void SetTopic(const HelpTopic& topic);
  bool MakeFonts();
  int ContentHeight(HDC dc, int width) const;
  void Paint(HDC dc);
  void ScrollTo(int y);

  HWND window_;
  HelpTopic topic_;
  HFONT titleFont_ = 0, bodyFont_ = 0;
  int scroll_ = 0;
};

} // namespace plat::dialogs

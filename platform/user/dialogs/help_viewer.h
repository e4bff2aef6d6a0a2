// HelpViewer: the platform's help viewer, a top-level window showing one topic of a help file: its
// title in bold and its paragraphs wrapped to the window, which fits the monitor it opens on. A
// topic taller than that shows a scroll bar (arrows, track and thumb, by mouse) and scrolls with
// Up, Down, Page Up, Page Down, Home and End; Escape, Alt+F4 and the system menu's Close close it.
// It is shown with the window that asked (above it, handing the keyboard back to it when closed)
// but outlives it.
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
  // Whether the scroll bar shows, and how tall the topic is at the width left for its text.
  void Measure();
  int TextWidth() const;
  int LineHeight() const;
  void Paint(HDC dc);
  void PaintScrollBar(HDC dc);
  void ScrollTo(int y);
  // The scroll bar's parts, in client coordinates.
  RECT Bar() const;
  RECT Thumb() const;
  void OnButtonDown(POINT p);
  void OnDrag(POINT p);

  HWND window_;
  HelpTopic topic_;
  HFONT titleFont_ = 0, bodyFont_ = 0;
  int scroll_ = 0;
  int content_ = 0;    // the topic's height
  bool bar_ = false;   // the topic is taller than the window
  int dragFrom_ = -1;  // while the thumb is dragged: the pointer's y where it was taken
  int dragScroll_ = 0; // and the scroll position then
};

} // namespace plat::dialogs

// Button: the platform's "button" class: push buttons (the default one with a heavier frame), check
// boxes (an X in a 13 x 13 square), radio buttons and group boxes. It keeps the check state and the
// pressed look, turns a press and release inside it (mouse) or Space into a click, and tells its
// parent BN_CLICKED.
#pragma once

#include "platform/win16.h"

namespace plat::dialogs {

class Button {
public:
  explicit Button(HWND window) : window_(window) {}

  // False when the style is one this platform does not draw (it says so on stderr).
  static bool StyleSupported(LONG style);

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // The click of the mouse or of Space; the window may be gone when this returns.
  void Click();

private:
  int Type() const;
  bool IsPush() const;
  bool IsCheck() const;
  bool IsRadio() const;
  void SetPushed(bool pushed);
  void Redraw();
  void Paint(HDC dc);
  void PaintPush(HDC dc, const RECT& client, bool isDefault, bool enabled);
  void PaintCheck(HDC dc, const RECT& client, bool enabled);
  void PaintGroup(HDC dc, const RECT& client, bool enabled);
  void UncheckGroupSiblings();

  HWND window_;
  HFONT font_ = 0;
  UINT check_ = 0;
  bool pushed_ = false; // drawn pressed in
  bool focused_ = false;
  bool tracking_ = false; // the mouse button went down inside and is still held
  bool spaceDown_ = false;
};

} // namespace plat::dialogs

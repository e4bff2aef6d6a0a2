// EditControl: the platform's single-line "edit" class: a white field (with its own black border
// when the window has WS_BORDER and no frame of its own), the text with its selection shown
// inverted, a thin black caret while it has the focus, the editing keys, a length limit
// (EN_MAXTEXT when full), password fields showing one mask character each and giving nothing to
// copy, and EN_SETFOCUS / EN_KILLFOCUS / EN_UPDATE / EN_CHANGE to the parent. Without
// ES_AUTOHSCROLL the text may not grow wider than the field, as on the 16-bit platform; with it
// the text scrolls to keep the caret in view.
#pragma once

#include <string>
#include <string_view>

#include "platform/user/dialogs/edit_buffer.h"
#include "platform/win16.h"

namespace plat::dialogs {

class EditControl {
public:
  explicit EditControl(HWND window) : window_(window) {}

  static bool StyleSupported(LONG style);

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
  std::string Shown() const;
  bool OwnBorder() const;
  RECT TextArea() const;
  // Width in pixels of the shown characters [from, to).
  int Width(HDC dc, std::size_t from, std::size_t to) const;
  bool Fits(HDC dc, const EditBuffer& candidate) const;
  void KeepCaretInView(HDC dc);
  std::size_t PositionAt(int x);

  void Redraw();
  void Changed();
  // Inserts as much of `text` as the limit (and without ES_AUTOHSCROLL, the width) allows.
  void InsertText(std::string_view text);
  void Copy() const;
  void Cut();
  void Paste();
  void Paint(HDC dc);

  HWND window_;
  HFONT font_ = 0;
  EditBuffer buffer_;
  char mask_ = 0;          // the password character, 0 to show the text
  std::size_t scroll_ = 0; // the first character shown
  bool focused_ = false;
  bool dragging_ = false;
};

} // namespace plat::dialogs

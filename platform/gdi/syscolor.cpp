// The system colours of the classic platform's default scheme.
#include "platform/core/object.h"
#include "platform/win16.h"

DWORD GetSysColor(short index) {
  plat::Trace("GetSysColor", {index});
  static constexpr COLORREF kColours[] = {
      RGB(192, 192, 192), // scroll bar
      RGB(192, 192, 192), // desktop
      RGB(0, 0, 128),     // active caption
      RGB(255, 255, 255), // inactive caption
      RGB(255, 255, 255), // menu
      RGB(255, 255, 255), // window
      RGB(0, 0, 0),       // window frame
      RGB(0, 0, 0),       // menu text
      RGB(0, 0, 0),       // window text
      RGB(255, 255, 255), // caption text
      RGB(192, 192, 192), // active border
      RGB(192, 192, 192), // inactive border
      RGB(255, 255, 255), // application workspace
      RGB(0, 0, 128),     // highlight
      RGB(255, 255, 255), // highlighted text
      RGB(192, 192, 192), // button face
      RGB(128, 128, 128), // button shadow
      RGB(128, 128, 128), // grey text
      RGB(0, 0, 0),       // button text
      RGB(0, 0, 0),       // inactive caption text
      RGB(255, 255, 255), // button highlight
  };
  if (index < 0 || index >= static_cast<short>(sizeof kColours / sizeof kColours[0])) return 0;
  return kColours[index];
}

// The platform API: the KERNEL, USER and GDI calls the saver makes, under the platform's own names.
// Written from what the saver needs; every declaration here is ours.
//
// Widths follow the 16-bit platform where the saver's arithmetic depends on them: handles, WORD,
// BOOL, UINT, WPARAM, int-sized arguments and coordinates are 16-bit; LONG and DWORD are 32-bit.
// LPARAM, LRESULT and far pointers (FARPROC, LPSTR, the hook's message pointer) must carry a host
// pointer, so they are pointer-sized on this 64-bit host.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------------
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int16_t;
using UINT = std::uint16_t;
using ATOM = std::uint16_t;
using WPARAM = std::uint16_t;
using LPARAM = std::intptr_t;   // pointer-sized: carries far pointers
using LRESULT = std::intptr_t;  // pointer-sized: carries far pointers
using COLORREF = std::uint32_t; // 0x00BBGGRR
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

#ifndef TRUE
// One guard covers both names, so code that defines TRUE before this header has to define FALSE as
// well.
#define TRUE 1
#define FALSE 0
#endif

// Handles: small integers into the platform's tables; 0 is none.
using HANDLE = std::uint16_t;
using HINSTANCE = HANDLE;
using HMODULE = HANDLE;
using HGLOBAL = HANDLE;
using HRSRC = HANDLE;
using HWND = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HBITMAP = HANDLE;
using HBRUSH = HANDLE;
using HPEN = HANDLE;
using HFONT = HANDLE;
using HPALETTE = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HMENU = HANDLE;

// Far procedures. FARPROC is the generic one (void(*)(void) converts to and from any function
// pointer without a cast warning).
using FARPROC = void (*)();
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERFUNC = void (*)(HWND, UINT, UINT, DWORD); // the saver exports a procedure named TIMERPROC
using HOOKPROC = LRESULT (*)(short code, WPARAM, LPARAM);
using HHOOK = FARPROC; // what SetWindowsHook returns: the next filter in the chain

#define CALLBACK
#define PASCAL
#define FAR
#define NEAR
#define WINAPI

// The cast to DWORD drops the upper half of a pointer-sized LPARAM. The result is unsigned, so a
// coordinate has to go through short to get its sign back: 0xFFF6 reads as 65526 as a WORD but as
// -10 as a short.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD>(l) >> 16) & 0xFFFF))
#define LOBYTE(w) (static_cast<BYTE>((w)&0xFF))
// Each half is cut to a WORD before the two are joined. Without that, a negative low half would
// spread its sign bits over the high half. MAKELONG(-1, 2) gives 0x0002FFFF.
#define MAKELONG(lo, hi)                                                                                               \
  (static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
// The LONG is signed, so a high half of 0x8000 or more fills the upper 32 bits of the LPARAM with
// ones. LOWORD and HIWORD still recover both halves because they cut the value to 32 bits first.
#define MAKELPARAM(lo, hi) static_cast<LPARAM>(MAKELONG(lo, hi))
// The result is a number dressed as a pointer and must not be read as text. The cast to WORD keeps
// it below 0x10000, which is the range IS_INTRESOURCE tests for.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
// A null pointer passes this test too, as the number 0, so code that treats null specially has to
// check for it first.
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)
// Each part is cut to a byte before it is shifted, so an out-of-range value wraps instead of
// spilling into its neighbour: 256 becomes 0. RGB(255, 128, 0) gives 0x000080FF, with red in the
// low byte.
#define RGB(r, g, b) (static_cast<COLORREF>((BYTE)(r) | ((WORD)(BYTE)(g) << 8) | ((DWORD)(BYTE)(b) << 16)))
#define GetRValue(c) (static_cast<BYTE>(c))
#define GetGValue(c) (static_cast<BYTE>((c) >> 8))
#define GetBValue(c) (static_cast<BYTE>((c) >> 16))

struct POINT {
  short x, y;
};
// The right and bottom edges lie just outside the rectangle, so the width is right - left with no
// 1 added. The subtraction is done in int, but storing it in a short wraps once the edges are more
// than 32767 apart.
struct RECT {
  short left, top, right, bottom;
};
using LPRECT = RECT*;
using LPPOINT = POINT*;

// The message record. The fields the saver reads are the platform's; `ch` is private to the
// platform (the character a key produces, handed from input to TranslateMessage: its byte, or
// 0x100 for a key that produces none, or 0 for "as the keyboard layout gives").
struct MSG {
  HWND hwnd;
  UINT message;
  // At 16 bits this holds a handle, a key code or a small number but no pointer; pointers travel
  // in lParam.
  WPARAM wParam;
  LPARAM lParam;
  // Milliseconds in 32 bits, which wrap after about 49.7 days. Compare two times by unsigned
  // subtraction, not with less-than.
  DWORD time;
  POINT pt;
  // It takes a WORD because 0x100 lies outside the range of a byte. A record filled in by hand
  // needs 0 here if the keyboard layout is to decide, so it should not be left uninitialised.
  WORD ch;
};
using LPMSG = MSG*;

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  short cbClsExtra;
  // Extra bytes kept with each window and reached by non-negative offsets through GetWindowWord
  // and GetWindowLong. A class whose windows are run by DefDlgProc must reserve at least
  // DLGWINDOWEXTRA bytes here.
  short cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Besides a real brush, the platform accepts a system colour number plus 1. The 1 keeps
  // COLOR_SCROLLBAR, which is 0, apart from "no brush".
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct CREATESTRUCT {
  // Carries the last argument of CreateWindow or CreateWindowEx. The window procedure finds it
  // through lParam of WM_NCCREATE and WM_CREATE, early enough to attach its own data to the
  // window.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // These run in the reverse of the x, y, width, height order that CreateWindow takes, so a
  // positional initialiser must follow this order.
  short cy, cx, y, x;
  // Signed here, though CreateWindow takes a DWORD. A WS_POPUP window therefore has a negative
  // style, so test its bits with & and not by comparing with 0.
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct PAINTSTRUCT {
  // Good from BeginPaint until EndPaint gets the same record. It must not be kept for later
  // drawing or given to ReleaseDC.
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

struct TEXTMETRIC {
  // tmHeight is ascent plus descent and already contains the internal leading. The external
  // leading is outside it, so the step from one line of text to the next is tmHeight +
  // tmExternalLeading.
  short tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading;
  short tmAveCharWidth, tmMaxCharWidth;
};

// ---------------------------------------------------------------------------------------------
// DIBs and palettes
// ---------------------------------------------------------------------------------------------
#pragma pack(push, 1)
struct BITMAPFILEHEADER {
  WORD bfType;
  // This field sits at offset 2. Without the one-byte packing the compiler would move it to 4, and
  // a header read straight from a file would be misread from here on.
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  // Counted from the start of the file header. With 256 colours and no gap, the pixels start at 14
  // + 40 + 256 * 4 = 1078.
  DWORD bfOffBits;
};
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // A positive height means the rows are stored bottom row first; a negative one means top row
  // first. Take the absolute value before using it as a size.
  LONG biHeight;
  WORD biPlanes;
  // Each row is padded to a multiple of 4 bytes: (width * bits + 31) / 32 * 4. Ten pixels at 8
  // bits give 111 / 32 = 3, so the row takes 12 bytes.
  WORD biBitCount;
  DWORD biCompression;
  // May be 0 when the compression is BI_RGB; the size then has to be worked out from the padded
  // row length and the height.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // Zero means the full table for the depth at 8 bits or less, so an 8-bit image with 0 here has
  // 256 entries.
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  // Blue comes first, whereas PALETTEENTRY and COLORREF put red first. Colours have to be copied
  // field by field between them, or red and blue change places.
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry but used as the start of a longer table, so the space must be worked
  // out by hand: 256 colours need 40 + 256 * 4 = 1064 bytes. With DIB_PAL_COLORS the table holds
  // 16-bit palette indexes instead.
  RGBQUAD bmiColors[1];
};
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // The first of palNumEntries entries. Since sizeof already counts one, 256 entries need 8 + 255
  // * 4 = 1028 bytes.
  PALETTEENTRY palPalEntry[1];
};
#pragma pack(pop)
// Stops the build if the packing is lost, since these two records have to match their layout in a
// bitmap file byte for byte.
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40);

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------
// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// This makes GetMessage return 0 and so ends the message loop; it is not delivered to a window
// procedure.
#define WM_QUIT 0x0012
// wParam is the device context to erase. A nonzero answer says the background is done; 0 leaves
// fErase set for the next BeginPaint.
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
// Comes before WM_CREATE. An answer of 0 here cancels the creation, while WM_CREATE cancels it
// with -1.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
// A TRUE answer lets the platform give the focus to the control named in wParam. A procedure that
// calls SetFocus itself has to answer FALSE, or its choice is overridden.
#define WM_INITDIALOG 0x0110
// In the 16-bit layout wParam is the control's id, the low word of lParam its window and the high
// word the notification. EN_CHANGE from window 5 arrives with lParam 0x03000005.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_CTLCOLOR 0x0019
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// Numbers from here up belong to each window class, so they mean something only together with the
// receiver: WM_USER + 0 is DM_GETDEFID, BM_GETCHECK, STM_SETICON or EM_GETSEL depending on the
// window.
#define WM_USER 0x0400
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303

// Key state flags in mouse messages' wParam
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// System commands
#define SC_SIZE 0xF000
// The platform uses the low four bits of these codes itself, so mask wParam with 0xFFF0 before
// comparing: 0xF012 & 0xFFF0 is 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY 0xF150

// Window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// This is WS_BORDER and WS_DLGFRAME together. A plain & also succeeds for a window with just a
// border, so compare the masked value with the whole of WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L

// Class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// Without this style the second press of a double click arrives as another button-down message,
// not as WM_LBUTTONDBLCLK.
#define CS_DBLCLKS 0x0008
#define CS_SAVEBITS 0x0800

// Dialog styles and codes
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// The high word of the answer to DM_GETDEFID when a default button exists, with its id in the low
// word: 0x534B0001 for IDOK.
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#define DLGWINDOWEXTRA 30
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Buttons
#define BS_PUSHBUTTON 0x00L
// The button kinds are numbers in the low four bits, not flags: BS_AUTOCHECKBOX (3) contains the
// bits of both 1 and 2. Mask with 0x0F and compare; BS_LEFTTEXT is a separate bit that can be
// added.
#define BS_DEFPUSHBUTTON 0x01L
#define BS_CHECKBOX 0x02L
#define BS_AUTOCHECKBOX 0x03L
#define BS_RADIOBUTTON 0x04L
#define BS_3STATE 0x05L
#define BS_AUTO3STATE 0x06L
#define BS_GROUPBOX 0x07L
#define BS_USERBUTTON 0x08L
#define BS_AUTORADIOBUTTON 0x09L
#define BS_OWNERDRAW 0x0BL
#define BS_LEFTTEXT 0x20L
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5

// Statics
#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L
#define SS_ICON 0x03L
#define SS_NOPREFIX 0x80L
#define STM_SETICON (WM_USER + 0)
#define STM_GETICON (WM_USER + 1)

// Edits
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define EM_GETSEL (WM_USER + 0)
// In the 16-bit form lParam packs the start in its low word and the end in its high word.
// MAKELPARAM(0, -1) selects the whole text.
#define EM_SETSEL (WM_USER + 1)
// Limits what the user can type, not what SetWindowText puts in. The limit leaves out the closing
// zero, so the buffer that receives the text needs one byte more.
#define EM_LIMITTEXT (WM_USER + 21)
#define EM_SETPASSWORDCHAR (WM_USER + 28)
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
// Also sent when the program changes the text itself, so a handler that calls SetWindowText on the
// same control has to guard against being entered again.
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// Menus
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400

// Message boxes
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNO 0x0004
#define MB_ICONHAND 0x0010
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK 0x0040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_RETRYCANCEL 0x0005
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
// The low part of a message box type is a number, so it must be masked before comparing. MB_YESNO
// | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x0124, which the three masks split into 4, 0x20 and 0x100.
#define MB_TYPEMASK 0x000F
#define MB_ICONMASK 0x00F0
#define MB_DEFMASK 0x0F00

// Stock icons and cursors (with no instance)
#define IDI_APPLICATION MAKEINTRESOURCE(0x7F00)
#define IDI_HAND MAKEINTRESOURCE(0x7F01)
#define IDI_QUESTION MAKEINTRESOURCE(0x7F02)
#define IDI_EXCLAMATION MAKEINTRESOURCE(0x7F03)
#define IDI_ASTERISK MAKEINTRESOURCE(0x7F04)
// The same number as IDI_APPLICATION. The value alone does not tell icon from cursor; the choice
// of LoadIcon or LoadCursor does.
#define IDC_ARROW MAKEINTRESOURCE(0x7F00)
#define IDC_IBEAM MAKEINTRESOURCE(0x7F01)

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

// Window fields
#define GWL_WNDPROC (-4)
// Negative indexes name the fields each window has; indexes from 0 up are byte offsets into the
// class's cbWndExtra bytes.
#define GWW_HINSTANCE (-6)
#define GWW_HWNDPARENT (-8)
#define GWW_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// System metrics
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_PENWINDOWS 41
// One more than the highest index, for sizing a table of metrics; it is not a metric to ask for.
#define SM_CMETRICS 42

// Hooks
#define WH_MSGFILTER (-1)
// A dialog, message box or menu runs its own message loop, which the program's loop does not see.
// A WH_MSGFILTER hook sees those messages, and this code tells it which kind of loop is running.
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define HC_ACTION 0

// Help
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003

// Virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
// Key codes share their numbers with unrelated characters: 0x25 is also '%' and VK_DELETE's 0x2E
// is also '.'. Compare these names with wParam of WM_KEYDOWN, not of WM_CHAR.
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A
#define VK_NUMPAD0 0x60
// The keypad digits fill 0x60 to 0x69 just below this, so subtracting VK_NUMPAD0 gives the digit:
// 0x65 is 5.
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
// Which character an OEM key gives depends on the keyboard layout, so text should come from
// WM_CHAR and not from these codes.
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// GDI
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define PS_SOLID 0
#define PS_DOT 2
#define PS_NULL 5
#define TRANSPARENT 1
#define OPAQUE 2
#define SRCCOPY 0x00CC0020L
#define SRCPAINT 0x00EE0086L
// Used with SRCPAINT to draw a shape through a mask. ANDing a mask that is black inside the shape
// and white outside clears its place, then ORing an image that is black outside fills it without
// touching the surroundings.
#define SRCAND 0x008800C6L
// XOR undoes itself: the same blit made twice puts the destination back as it was.
#define SRCINVERT 0x00660046L
#define PATCOPY 0x00F00021L
#define PATINVERT 0x005A0049L
#define DSTINVERT 0x00550009L
#define BLACKNESS 0x00000042L
#define WHITENESS 0x00FF0062L
#define FW_NORMAL 400
#define FW_BOLD 700
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define ANSI_CHARSET 0
// Cannot be mistaken for a colour made with RGB, whose top byte is 0; white is 0x00FFFFFF.
#define CLR_INVALID 0xFFFFFFFFL
// System colours
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20

// DrawText
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
// DT_VCENTER and DT_BOTTOM take effect together with DT_SINGLELINE; wrapped text has to be
// measured with DT_CALCRECT and placed by hand.
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP 0x0100
// Measures instead of drawing and changes the rectangle passed in, so pass a copy if the original
// is still needed.
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800

// Memory
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

// Resource types given by number
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)

// ---------------------------------------------------------------------------------------------
// KERNEL
// ---------------------------------------------------------------------------------------------
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// Returns 0 on failure and leaves the old block in place. Keep the old handle until the result is
// checked, or the block can no longer be freed. After success, addresses from an earlier lock may
// be out of date.
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
HGLOBAL GlobalFree(HGLOBAL mem); // 0 on success, the handle on failure
// Each successful lock needs its own GlobalUnlock, and the address should not be used once the
// last lock is gone.
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem); // nonzero while the block stays locked
HGLOBAL GlobalHandle(const void* lockedAddress);
DWORD GlobalSize(HGLOBAL mem);
UINT GlobalFlags(HGLOBAL mem); // low byte: lock count
void hmemcpy(void* dst, const void* src, LONG bytes);

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
// Takes the pointer MakeProcInstance returned, not the original procedure. Free it after the
// dialog, timer or hook that uses it has ended.
void FreeProcInstance(FARPROC procInstance);

HINSTANCE LoadLibrary(LPCSTR name); // 32 or less on failure
void FreeLibrary(HINSTANCE library);
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name); // name, or MAKEINTRESOURCE(ordinal)
short GetModuleFileName(HINSTANCE module, LPSTR buffer, short size);
HMODULE GetModuleHandle(LPCSTR name);

// Resources are reached in a fixed order: FindResource, LoadResource, LockResource, then
// FreeResource when done. The HRSRC found here is just a locator and not a memory handle, though
// both types are the same to the compiler.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
BOOL FreeResource(HGLOBAL resource);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);
short LoadString(HINSTANCE instance, UINT id, LPSTR buffer, short size);

// The result is unsigned while the default is signed, so a default of -1 comes back as 65535 and
// has to be cast to short before comparing.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, short defaultValue, LPCSTR file);
short GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, short size, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
UINT GetWindowsDirectory(LPSTR buffer, UINT size);
// The platform's own addition: why the last failed WritePrivateProfileString failed, as a short
// sentence for a message box ("" after a success). Returns the length copied.
short GetProfileWriteError(LPSTR buffer, short size);
// The platform's own addition: wrong passwords in a row in this lock, kept by the platform across
// restarts of the saver's process (0 at a fresh start).
WORD GetWrongPasswordCount();
void SetWrongPasswordCount(WORD count);

// Wraps after about 49.7 days, but unsigned subtraction stays right across the wrap: from
// 0xFFFFFFF0 to 0x00000010 is 0x20, or 32 ms.
DWORD GetTickCount();
DWORD GetCurrentTime();

// Text in the ANSI code page (Windows-1252)
short lstrlen(LPCSTR text);
// No size is passed, so the destination must already have room for the text and its closing zero.
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
LPSTR lstrcat(LPSTR dst, LPCSTR src);
short lstrcmp(LPCSTR a, LPCSTR b);
short lstrcmpi(LPCSTR a, LPCSTR b);
LPSTR AnsiUpper(LPSTR text); // in place; a value below 0x10000 is one character, returned upper-cased
LPSTR AnsiLower(LPSTR text);
BOOL IsCharAlpha(char c);
BOOL IsCharUpper(char c);
BOOL IsCharLower(char c);
// The buffer's size is not passed, so it has to fit the longest result: %d of a short can take 6
// characters ("-32768") plus the closing zero.
short wsprintf(LPSTR buffer, LPCSTR format, ...); // %d %u %x %X %s %c %ld %lu %lx, width and 0 flag

// ---------------------------------------------------------------------------------------------
// USER
// ---------------------------------------------------------------------------------------------
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* wc);
// WM_NCCREATE and WM_CREATE are handled before this returns, so a variable meant to receive the
// handle is not yet set while they run. The result is 0 on failure.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, short x, short y, short width,
                    short height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, short x, short y, short width, short height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL IsChild(HWND parent, HWND window);
BOOL EnableWindow(HWND window, BOOL enable); // nonzero if the window was disabled before
BOOL ShowWindow(HWND window, short show);    // nonzero if the window was visible before
BOOL MoveWindow(HWND window, short x, short y, short width, short height, BOOL repaint);
void GetWindowRect(HWND window, LPRECT rect); // screen pixels
void GetClientRect(HWND window, LPRECT rect);
void ClientToScreen(HWND window, LPPOINT point);
void ScreenToClient(HWND window, LPPOINT point);
HWND WindowFromPoint(POINT point);
void SetWindowText(HWND window, LPCSTR text);
// The size includes the closing zero, so a buffer of 10 receives at most 9 characters.
short GetWindowText(HWND window, LPSTR buffer, short size);
short GetWindowTextLength(HWND window);
LONG GetWindowLong(HWND window, short index);
LONG SetWindowLong(HWND window, short index, LONG value);
WORD GetWindowWord(HWND window, short index);
WORD SetWindowWord(HWND window, short index, WORD value);
HWND GetParent(HWND window);
HWND GetDesktopWindow();
HWND GetWindow(HWND window, UINT relation);
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND GetFocus();
HWND SetFocus(HWND window); // the window that had the focus
HWND GetCapture();
HWND SetCapture(HWND window);
void ReleaseCapture();
BOOL BringWindowToTop(HWND window);

// Returns before the message is handled, so anything lParam points to must outlive the caller's
// stack frame. SendMessage waits for the answer and can carry pointers to locals.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(LPMSG msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
// Call it before DispatchMessage: it turns key-down messages into WM_CHAR or WM_SYSCHAR, and edit
// controls get no typed text without it.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(short exitCode);
// The number is chosen at run time, so it has to be compared with an if; it cannot be a case
// label.
UINT RegisterWindowMessage(LPCSTR name);
BOOL WaitMessage();
DWORD GetMessagePos();
LONG GetMessageTime();
// Gives the state as of the last message taken from the queue, while GetAsyncKeyState gives it at
// the moment of the call. As the result is a signed short, "down" can be tested as less than 0.
short GetKeyState(short virtualKey);      // high bit: down; low bit: toggled
short GetAsyncKeyState(short virtualKey); // high bit: down now

short GetSystemMetrics(short index);
void GetCursorPos(LPPOINT point);
void SetCursorPos(short x, short y);
HCURSOR SetCursor(HCURSOR cursor); // the previous cursor; none hides it
// Changes a counter and returns it; the cursor shows while the count is 0 or more. Every hiding
// call therefore needs a matching showing call.
short ShowCursor(BOOL show);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DrawIcon(HDC dc, short x, short y, HICON icon);
BOOL DestroyIcon(HICON icon);
DWORD GetSysColor(short index);
void MessageBeep(UINT type);
UINT GetDoubleClickTime();

// Marks the area and returns; drawing happens later through WM_PAINT. Calling UpdateWindow next
// has it painted at once.
void InvalidateRect(HWND window, const RECT* rect, BOOL erase); // rect none: the whole client area
void ValidateRect(HWND window, const RECT* rect);
void UpdateWindow(HWND window);
// Also clears the window's update area. A WM_PAINT handler that skips it, and does not validate
// the window otherwise, is sent WM_PAINT again and again.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
short ReleaseDC(HWND window, HDC dc);

// The interval is 16 bits, so the longest is 65535 ms, about 65 seconds; longer waits have to
// count ticks. With no window the id is ignored, and the returned one is what KillTimer needs.
UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERFUNC proc); // 0 on failure
BOOL KillTimer(HWND window, UINT id);

HHOOK SetWindowsHook(short hookType, FARPROC filter);
BOOL UnhookWindowsHook(short hookType, FARPROC filter);
// nextHook points to the variable holding what SetWindowsHook returned, so that variable must live
// as long as the hook.
LRESULT DefHookProc(short code, WPARAM wParam, LPARAM lParam, HHOOK* nextHook);
BOOL CallMsgFilter(LPMSG msg, short code);

// Rectangles
void SetRect(LPRECT rect, short left, short top, short right, short bottom);
void SetRectEmpty(LPRECT rect);
void CopyRect(LPRECT dst, const RECT* src);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL IsRectEmpty(const RECT* rect);
// The left and top edges count as inside, the right and bottom as outside: for {0, 0, 10, 10} the
// point (0, 0) is in and (10, 5) is out.
BOOL PtInRect(const RECT* rect, POINT point);
void OffsetRect(LPRECT rect, short dx, short dy);
void InflateRect(LPRECT rect, short dx, short dy);
BOOL EqualRect(const RECT* a, const RECT* b);

// Dialogs and controls
short DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc); // -1: not created
short DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM init);
short DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialogTemplate, HWND owner, DLGPROC dialogProc);
// Marks the dialog to close; the rest of the dialog procedure still runs, and the box goes away
// after it returns. The result becomes the return value of DialogBox.
void EndDialog(HWND dialog, short result);
// Not to be called from a DLGPROC, since it calls that procedure itself and would recurse. A
// DLGPROC returns FALSE to ask for the default handling.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A nonzero result means the message has been dealt with, so it must not also go to
// TranslateMessage and DispatchMessage.
BOOL IsDialogMessage(HWND dialog, LPMSG msg);
HWND GetDlgItem(HWND dialog, short id);
short GetDlgCtrlID(HWND window);
LRESULT SendDlgItemMessage(HWND dialog, short id, UINT message, WPARAM wParam, LPARAM lParam);
void SetDlgItemText(HWND dialog, short id, LPCSTR text);
short GetDlgItemText(HWND dialog, short id, LPSTR buffer, short size);
void SetDlgItemInt(HWND dialog, short id, UINT value, BOOL isSigned);
// translated tells a real 0 from text that is not a number. A negative value comes back unsigned:
// -5 reads as 65531 until it is cast to short.
UINT GetDlgItemInt(HWND dialog, short id, BOOL* translated, BOOL isSigned);
void CheckDlgButton(HWND dialog, short id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, short id);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Turns dialog units into pixels, horizontally in quarters and vertically in eighths of the font's
// base size. With an 8 by 16 base, 40 by 14 units become 80 by 28 pixels.
void MapDialogRect(HWND dialog, LPRECT rect);
DWORD GetDialogBaseUnits();
short MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data);

HMENU GetSystemMenu(HWND window, BOOL revert);        // revert: the standard menu comes back; result none
BOOL EnableMenuItem(HMENU menu, UINT id, UINT flags); // the previous state, or -1
UINT GetMenuState(HMENU menu, UINT id, UINT flags);

// Drawing with USER
short FillRect(HDC dc, const RECT* rect, HBRUSH brush);
short FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
void InvertRect(HDC dc, const RECT* rect);
// Drawn by XOR, so a second call with the same rectangle removes it; move the rectangle only after
// erasing the old one.
void DrawFocusRect(HDC dc, const RECT* rect);
short DrawText(HDC dc, LPCSTR text, short count, LPRECT rect, UINT format); // count -1: to the zero

// Window frames, hit testing and mouse activation
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu); // client rectangle -> window rectangle
// The left and top can turn negative, so take differences for the window size: {0, 0, 100, 50}
// with a 1-pixel border becomes {-1, -1, 101, 51}, a 102 by 52 window.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTBORDER 18
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
#define SIZE_RESTORED 0

// ---------------------------------------------------------------------------------------------
// GDI
// ---------------------------------------------------------------------------------------------
HGDIOBJ GetStockObject(short object);
// Keep the returned object and select it back before deleting your own, because an object must not
// be deleted while it is selected.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object); // the object selected before, or 0
BOOL DeleteObject(HGDIOBJ object);
HDC CreateCompatibleDC(HDC dc); // dc none: compatible with the screen
BOOL DeleteDC(HDC dc);
// Pass a screen or window context here. A fresh memory context holds a 1 by 1 monochrome bitmap,
// so a bitmap made to match it would be monochrome too.
HBITMAP CreateCompatibleBitmap(HDC dc, short width, short height);
HBITMAP CreateBitmap(short width, short height, UINT planes, UINT bitsPerPixel, const void* bits);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(short style, short width, COLORREF color);
// A negative height asks for the character height, a positive one for the whole cell with internal
// leading. For a point size use -(points * LOGPIXELSY / 72): 10 points at 96 per inch give -13.
HFONT CreateFont(short height, short width, short escapement, short orientation, short weight, BYTE italic,
                 BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                 BYTE pitchAndFamily, LPCSTR face);
BOOL BitBlt(HDC dst, short x, short y, short width, short height, HDC src, short srcX, short srcY, DWORD rop);
BOOL PatBlt(HDC dc, short x, short y, short width, short height, DWORD rop);
// For a bottom-up DIB srcY counts from the bottom row, so taking part of an image needs its
// vertical offset turned round.
short StretchDIBits(HDC dc, short x, short y, short width, short height, short srcX, short srcY, short srcWidth,
                    short srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// Call it after SelectPalette and before drawing; until then the selected palette's colours are
// not mapped to the device.
UINT RealizePalette(HDC dc);
BOOL UnrealizeObject(HGDIOBJ object);
COLORREF GetPixel(HDC dc, short x, short y);
COLORREF SetPixel(HDC dc, short x, short y, COLORREF color);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
short SetBkMode(HDC dc, short mode);
DWORD MoveTo(HDC dc, short x, short y);
// The end point itself is not drawn, so a line from 0 to 10 covers pixels 0 to 9.
BOOL LineTo(HDC dc, short x, short y);
BOOL Rectangle(HDC dc, short left, short top, short right, short bottom);
BOOL TextOut(HDC dc, short x, short y, LPCSTR text, short count);
DWORD GetTextExtent(HDC dc, LPCSTR text, short count); // width low word, height high word
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
short SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, short saved);
// Can shrink the clipping area but not widen it. Wrap it in SaveDC and RestoreDC to get the
// earlier area back.
short IntersectClipRect(HDC dc, short left, short top, short right, short bottom);
short GetDeviceCaps(HDC dc, short index);
#define HORZRES 8
#define VERTRES 10
// The colour depth is BITSPIXEL times PLANES: a 16-colour display may report 1 bit and 4 planes.
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
// Meaningful when RASTERCAPS has RC_PALETTE set, so test that bit first.
#define SIZEPALETTE 104
// RASTERCAPS bits
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHDIB 0x2000
// Results of IntersectClipRect
#define RGN_ERROR 0 // the platform calls it ERROR; that name clashes with too much
// Nothing is left inside the clipping area, so the drawing can be skipped.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

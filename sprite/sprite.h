// The sprite engine: packed DIBs from resources, sprites with masks, off-screen buffers and the
// flicker-free move.
#pragma once

#include "platform/port.h"

using PackedDib = HGLOBAL;

HGLOBAL LoadDibResource(HINSTANCE instance, WORD id);
void DrawDib(HDC dc, HGLOBAL dib, short x, short y, DWORD rop);
void FreeDib(HGLOBAL dib);

// Records, each in a moveable block of its own.
struct Sprite {
  HGLOBAL Mask;
  HGLOBAL Image;
  short Width;
  short Height;
};
struct Offscreen {
  HDC MemoryDC;
  HBITMAP PreviousBitmap;
  short Width;
  short Height;
};

HGLOBAL CreateSprite(HGLOBAL image, HGLOBAL mask, short width, short height);
void DestroySprite(HGLOBAL sprite);
HGLOBAL CreateOffscreen(HDC dc, short width, short height);
void DestroyOffscreen(HGLOBAL buffer);
HDC OffscreenDC(HGLOBAL buffer);
DWORD OffscreenSize(HGLOBAL buffer);
void GrabToOffscreen(HDC dc, HGLOBAL buffer, short x, short y);
void PutOffscreen(HDC dc, HGLOBAL buffer, short x, short y);

HGLOBAL MoveSprite(HDC dc, HGLOBAL sprite, short x, short y, HGLOBAL saveBuffer, short oldX, short oldY);

// The flicker-free move: everything is composed in a work buffer spanning the old and the new
// place, and the DC receives exactly one copy.
#include "sprite/sprite.h"

// Moves a sprite by restoring the background under its old place and drawing it at the new one,
// all in a work buffer. The returned save buffer holds the background now covered, and the caller
// passes it in with the sprite's position at the next move. A null save buffer means a first draw,
// which creates one; a null result means nothing was drawn.
HGLOBAL MoveSprite(HDC dc, HGLOBAL spriteBlock, short x, short y, HGLOBAL saveBuffer, short oldX, short oldY) {
  Sprite* sprite = static_cast<Sprite*>(GlobalLock(spriteBlock));
  if (!sprite) return 0;

  RECT newRect, oldRect, unionRect;
  SetRect(&newRect, x, y, static_cast<short>(x + sprite->Width), static_cast<short>(y + sprite->Height));
  if (saveBuffer) {
    DWORD size = OffscreenSize(saveBuffer);
    SetRect(&oldRect, oldX, oldY, static_cast<short>(oldX + static_cast<short>(LOWORD(size))),
            static_cast<short>(oldY + static_cast<short>(HIWORD(size))));
  } else {
    oldRect = newRect;
    oldX = x;
    oldY = y;
  }
  UnionRect(&unionRect, &newRect, &oldRect);
  short unionWidth = static_cast<short>(unionRect.right - unionRect.left);
  short unionHeight = static_cast<short>(unionRect.bottom - unionRect.top);
  short ox = oldX <= x ? oldX : x;
  short oy = oldY <= y ? oldY : y;
  // Moving from (10, 20) to (14, 18) puts the work buffer's origin at (10, 18), the sprite at (4,
  // 0) in it and the old background at (0, 2).
  short offsetX = static_cast<short>(x - ox);
  short offsetY = static_cast<short>(y - oy);

  HGLOBAL work = CreateOffscreen(dc, unionWidth, unionHeight);
  if (!work) {
    GlobalUnlock(spriteBlock);
    return 0;
  }
  HDC workDC = OffscreenDC(work);
  GrabToOffscreen(dc, work, ox, oy);
  if (saveBuffer) {
    PutOffscreen(workDC, saveBuffer, static_cast<short>(oldX - ox), static_cast<short>(oldY - oy));
  } else {
    saveBuffer = CreateOffscreen(dc, sprite->Width, sprite->Height);
    if (!saveBuffer) {
      GlobalUnlock(spriteBlock);
      DestroyOffscreen(work);
      return 0;
    }
  }
  // This must follow the restore: where the places overlap, the old sprite would otherwise be
  // saved as background.
  GrabToOffscreen(workDC, saveBuffer, offsetX, offsetY);
  // The AND blackens the sprite's shape and keeps the rest; the OR then adds the colours.
  if (sprite->Mask) DrawDib(workDC, sprite->Mask, offsetX, offsetY, SRCAND);
  if (sprite->Image) DrawDib(workDC, sprite->Image, offsetX, offsetY, SRCPAINT);
  BitBlt(dc, ox, oy, unionWidth, unionHeight, workDC, 0, 0, SRCCOPY);
  DestroyOffscreen(work);
  GlobalUnlock(spriteBlock);
  return saveBuffer;
}

// Sprite and Offscreen records, each in a moveable block locked only for the duration of a call.
#include "sprite/sprite.h"

namespace {

// Manages sprites and off-screen buffers through global handles, so callers hold no pointers into
// the blocks. NewRecord returns its block still locked, and the creating function fills in the
// fields before unlocking it. A sprite owns its mask and image; a buffer owns a memory DC with its
// bitmap selected, which the grab and put calls copy to and from.
template <class Record>
HGLOBAL NewRecord(Record** record) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(Record));
  if (!block) return 0;
  *record = static_cast<Record*>(GlobalLock(block));
  if (!*record) {
    GlobalFree(block);
    return 0;
  }
  return block;
}

} // namespace

HGLOBAL CreateSprite(HGLOBAL image, HGLOBAL mask, short width, short height) {
  Sprite* sprite;
  HGLOBAL block = NewRecord(&sprite);
  if (!block) return 0;
  sprite->Mask = mask;
  sprite->Image = image;
  sprite->Width = width;
  sprite->Height = height;
  GlobalUnlock(block);
  return block;
}

// Frees the mask and image too, so the handles given to CreateSprite must not be used or freed
// after this.
void DestroySprite(HGLOBAL block) {
  Sprite* sprite = static_cast<Sprite*>(GlobalLock(block));
  if (!sprite) return;
  if (sprite->Mask) FreeDib(sprite->Mask);
  if (sprite->Image) FreeDib(sprite->Image);
  GlobalUnlock(block);
  GlobalFree(block);
}

HGLOBAL CreateOffscreen(HDC dc, short width, short height) {
  Offscreen* buffer;
  HGLOBAL block = NewRecord(&buffer);
  if (!block) return 0;
  buffer->MemoryDC = CreateCompatibleDC(dc);
  // Made from the caller's DC on purpose: a new memory DC holds a monochrome bitmap, and one
  // compatible with it would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  buffer->PreviousBitmap = static_cast<HBITMAP>(SelectObject(buffer->MemoryDC, bitmap));
  buffer->Width = width;
  buffer->Height = height;
  GlobalUnlock(block);
  return block;
}

void DestroyOffscreen(HGLOBAL block) {
  Offscreen* buffer = static_cast<Offscreen*>(GlobalLock(block));
  if (!buffer) return;
  // A bitmap cannot be deleted while a DC holds it, so the original one goes back first, and the
  // call returns ours.
  HGDIOBJ own = SelectObject(buffer->MemoryDC, buffer->PreviousBitmap);
  DeleteObject(own);
  DeleteDC(buffer->MemoryDC);
  GlobalUnlock(block);
  GlobalFree(block);
}

// The DC still belongs to the buffer: it lasts until DestroyOffscreen, and the caller must not
// delete it.
HDC OffscreenDC(HGLOBAL block) {
  Offscreen* buffer = static_cast<Offscreen*>(GlobalLock(block));
  if (!buffer) return 0;
  HDC dc = buffer->MemoryDC;
  GlobalUnlock(block);
  return dc;
}

DWORD OffscreenSize(HGLOBAL block) {
  Offscreen* buffer = static_cast<Offscreen*>(GlobalLock(block));
  if (!buffer) return 0;
  // Width goes in the low word and height in the high word, as MoveSprite unpacks them: 64 x 64
  // gives 0x00400040.
  DWORD size = static_cast<DWORD>(MAKELONG(buffer->Width, buffer->Height));
  GlobalUnlock(block);
  return size;
}

void GrabToOffscreen(HDC dc, HGLOBAL block, short x, short y) {
  Offscreen* buffer = static_cast<Offscreen*>(GlobalLock(block));
  if (!buffer) return;
  BitBlt(buffer->MemoryDC, 0, 0, buffer->Width, buffer->Height, dc, x, y, SRCCOPY);
  GlobalUnlock(block);
}

void PutOffscreen(HDC dc, HGLOBAL block, short x, short y) {
  Offscreen* buffer = static_cast<Offscreen*>(GlobalLock(block));
  if (!buffer) return;
  BitBlt(dc, x, y, buffer->Width, buffer->Height, buffer->MemoryDC, 0, 0, SRCCOPY);
  GlobalUnlock(block);
}

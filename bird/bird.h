// The walking bird.
#pragma once

#include <cstddef>

#include "platform/port.h"

struct BirdState {
  HGLOBAL Sprites[2][4]; // [Facing][pose]; facing left first
  HGLOBAL SaveBuffer;
  short PrevX;
  short PrevY;
  WORD FrameIndex;
  short HoldCount;
  short X;
  short Y;
  WORD Facing;  // 0 left, 1 right
  WORD Heading; // 0 to 7, clockwise from up
  short ScreenWidth;
  short ScreenHeight;
};
// The platform's layout: the nine handles, then the ten 16-bit fields, with no gap.
static_assert(offsetof(BirdState, ScreenHeight) == 9 * sizeof(HGLOBAL) + 9 * 2);

extern const WORD PeckSequence[8];

void InitBird(HINSTANCE instance, WORD configureFlag);
void FreeBird(WORD configureFlag);
void StepBird();
void MoveBird(BirdState* state);

// The bird's own generator. It lives in a namespace because the C library owns the global names.
namespace saver {
void srand(WORD seed);
short rand();
DWORD RandState(); // for tests
} // namespace saver

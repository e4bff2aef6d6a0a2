// The bird: a 64 x 64 masked sprite that walks a few pixels each tick, pecks, looks back, turns now
// and then, and comes in again from the opposite edge.
#include "bird/bird.h"

#include "resources/zub.h"
#include "sprite/sprite.h"

// Null until InitBird has filled in a whole state, and StepBird and FreeBird do nothing while it
// is. The state sits in a movable global block that stays locked as long as the bird lives, so
// this pointer holds between ticks.
BirdState* Bird;
char SaverName[32];
// Pose for each FrameIndex: stand, peck down and up three times, look back.
const WORD PeckSequence[8] = {0, 1, 2, 1, 2, 1, 2, 3};

namespace {

DWORD RandomState = 1;

struct Step {
  short dx, dy;
};
// Clockwise from straight up in eighths of a turn, with y growing downwards: 2 is right, 6 is
// left.
const Step HeadingSteps[8] = {{0, -2}, {3, -2}, {3, 0}, {3, 2}, {0, 2}, {-3, 2}, {-3, 0}, {-3, -2}};

WORD StraightHeading(WORD facing) { return facing == 1 ? 2 : 6; }

// InitBird counts its way through the pictures: picture and mask of pose 0, of pose 1, and so on.
static_assert(IDB_LEFT_PECK_DOWN == IDB_LEFT_STANDING + 2 && IDB_LEFT_PECK_UP == IDB_LEFT_STANDING + 4 &&
              IDB_LEFT_LOOKING_BACK_MASK == IDB_LEFT_STANDING + 7);
static_assert(IDB_RIGHT_PECK_DOWN == IDB_RIGHT_STANDING + 2 && IDB_RIGHT_PECK_UP == IDB_RIGHT_STANDING + 4 &&
              IDB_RIGHT_LOOKING_BACK_MASK == IDB_RIGHT_STANDING + 7);

} // namespace

namespace saver {

void srand(WORD seed) { RandomState = seed; }

// A linear congruential generator that returns bits 16 to 30 of the state, so 0 to 32767: never
// negative, which keeps the callers' remainders in range.
short rand() {
  RandomState = RandomState * 214013UL + 2531011UL;
  return static_cast<short>((RandomState >> 16) & 0x7FFF);
}

DWORD RandState() { return RandomState; }

} // namespace saver

void InitBird(HINSTANCE instance, WORD configureFlag) {
  lstrcpy(SaverName, "Zub");
  if (configureFlag) return;

  saver::srand(LOWORD(GetTickCount()));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BirdState));
  if (!block) return;
  BirdState* state = static_cast<BirdState*>(GlobalLock(block));
  if (!state) {
    GlobalFree(block);
    return;
  }
  state->HoldCount = 0;
  state->FrameIndex = 0;
  state->ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  state->ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  // This may lie beyond the wrap limits; the first StepBird then brings the bird in from the
  // opposite edge.
  state->X = static_cast<short>(saver::rand() % state->ScreenWidth);
  state->Y = static_cast<short>(saver::rand() % state->ScreenHeight);
  state->SaveBuffer = 0;
  state->Facing = static_cast<WORD>(saver::rand() & 1);
  state->Heading = StraightHeading(state->Facing);
  for (WORD facing = 0; facing < 2; ++facing) {
    WORD first = facing ? IDB_RIGHT_STANDING : IDB_LEFT_STANDING;
    for (WORD pose = 0; pose < 4; ++pose) {
      HGLOBAL mask = LoadDibResource(instance, static_cast<WORD>(first + 1 + 2 * pose));
      HGLOBAL image = LoadDibResource(instance, static_cast<WORD>(first + 2 * pose));
      state->Sprites[facing][pose] = CreateSprite(image, mask, 64, 64);
    }
  }
  // Set last, so a tick cannot meet a half-filled state.
  Bird = state;
}

void MoveBird(BirdState* state) {
  if (state->Heading >= 8) return;
  state->X = static_cast<short>(state->X + HeadingSteps[state->Heading].dx);
  state->Y = static_cast<short>(state->Y + HeadingSteps[state->Heading].dy);
}

void StepBird() {
  if (!Bird) return;
  HDC dc = GetDC(SaverWindow);
  if (!dc) return;
  BirdState* b = Bird;

  if (saver::rand() % 80 == 0) {
    b->Facing = static_cast<WORD>(saver::rand() & 1);
    b->Heading = StraightHeading(b->Facing);
  }
  if (saver::rand() % 10 == 0) {
    // Keeps the heading on the side the bird faces: 1 to 3 go right, 5 to 7 left, the middle one
    // level.
    WORD k = static_cast<WORD>(saver::rand() % 3);
    b->Heading = static_cast<WORD>(b->Facing == 1 ? 1 + k : 5 + k);
  }
  MoveBird(b);

  // Wraps with 43 of the sprite's 64 columns still showing. On a 640-pixel screen X = 598 becomes
  // -21, which the next test leaves alone, so one tick cannot wrap twice.
  if (b->X > b->ScreenWidth - 43) b->X = -21;
  if (b->X < -21) b->X = static_cast<short>(b->ScreenWidth - 43);
  if (b->Y > b->ScreenHeight - 43) b->Y = -21;
  if (b->Y < -21) b->Y = static_cast<short>(b->ScreenHeight - 43);

  HGLOBAL previous = b->SaveBuffer;
  b->SaveBuffer = MoveSprite(dc, b->Sprites[b->Facing][PeckSequence[b->FrameIndex]], b->X, b->Y, previous, b->PrevX,
                             b->PrevY);
  // A failed move hands the old buffer back to us; nobody else would ever free it.
  if (!b->SaveBuffer && previous) DestroyOffscreen(previous);
  // The next move needs the place where SaveBuffer's background was taken, so this follows
  // MoveSprite.
  b->PrevX = b->X;
  b->PrevY = b->Y;

  // Tests the count before the decrement, so a hold of n shows a frame for n + 1 ticks, 2 to 7.
  // The very first frame lasts one tick, as the count starts at 0.
  short hold = b->HoldCount--;
  if (hold == 0) {
    b->HoldCount = static_cast<short>(saver::rand() % 6 + 1);
    if (++b->FrameIndex == 8) b->FrameIndex = 0;
  }
  ReleaseDC(SaverWindow, dc);
}

void FreeBird(WORD configureFlag) {
  if (configureFlag) return;
  if (!Bird) return;
  for (WORD pose = 0; pose < 4; ++pose) {
    if (Bird->Sprites[0][pose]) DestroySprite(Bird->Sprites[0][pose]);
    if (Bird->Sprites[1][pose]) DestroySprite(Bird->Sprites[1][pose]);
  }
  if (Bird->SaveBuffer) DestroyOffscreen(Bird->SaveBuffer);
  // Only the locked pointer was kept, so the handle is looked up from it before unlocking.
  HGLOBAL block = GlobalHandle(Bird);
  GlobalUnlock(block);
  GlobalFree(block);
}

void CALLBACK TIMERPROC(HWND window, UINT message, TIMERID timerId, DWORD time) {
  (void)window, (void)message, (void)timerId, (void)time;
  StepBird();
}

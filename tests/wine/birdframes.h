// The bird from a fixed start, as the same code runs it on our platform and on Windows (Wine):
// the saver's own InitBird and StepBird on a window over the whole screen, with the background
// painted first, and the pixels of the bird's region read back with GetPixel at checkpoints.
// frames_test.cpp runs it on the headless screen, framecheck.cpp under Wine; the two records must
// be the same.
#pragma once

#include "bird/bird.h"
#include "resources/zub.h"

namespace birdframes {

// The backgrounds: black, and upright stripes of the sixteen standard colours and a few others,
// 7 pixels wide, so that every pixel the bird leaves must come back exactly.
enum Background { Black = 0, Stripes = 1 };

constexpr int Ticks = 240;          // steps of the bird
constexpr int Every = 10;           // a checkpoint after every tenth
constexpr int Margin = 16;          // the region: the bird's 64 x 64 box and this much around it
constexpr WORD Seed = 0x2A17;       // the generator's state after InitBird
constexpr short StartX = 300, StartY = 200;

inline COLORREF StripeColour(int i) {
  static const COLORREF colours[] = {
      RGB(0, 0, 0),     RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),  RGB(0, 0, 128),   RGB(128, 0, 128),
      RGB(0, 128, 128), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 0, 0),    RGB(0, 255, 0),   RGB(255, 255, 0),
      RGB(0, 0, 255),   RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255), RGB(17, 99, 201), RGB(250, 128, 7)};
  return colours[i % (sizeof colours / sizeof colours[0])];
}

inline void PaintBackground(HWND window, Background background, short width, short height) {
  HDC dc = GetDC(window);
  for (short x = 0; x < width; x = static_cast<short>(x + 7)) {
    RECT r;
    SetRect(&r, x, 0, static_cast<short>(x + 7), height);
    HBRUSH brush = CreateSolidBrush(background == Black ? RGB(0, 0, 0) : StripeColour(x / 7));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  ReleaseDC(window, dc);
}

// One checkpoint: where the bird stands, then the region's pixels row by row as 0x00RRGGBB.
struct Checkpoint {
  int tick;
  short x, y;
  WORD facing, frame;
  short left, top, right, bottom;
  unsigned pixels[(64 + 2 * Margin) * (64 + 2 * Margin)];
};

inline Checkpoint LastCheckpoint; // large: kept out of the stack

// Runs the bird on `window` (the saver window, over the whole screen of width x height) and hands
// each checkpoint to `sink`. The bird is made and freed here.
template <class Sink>
void Run(HINSTANCE instance, HWND window, Background background, short width, short height, Sink&& sink) {
  PaintBackground(window, background, width, height);
  AppInstance = instance;
  SaverWindow = window;
  Bird = nullptr;
  InitBird(instance, 0);
  if (!Bird) return;
  saver::srand(Seed);
  Bird->X = StartX;
  Bird->Y = StartY;
  Bird->Facing = 1;
  Bird->Heading = 2;
  Checkpoint& c = LastCheckpoint;
  for (int tick = 1; tick <= Ticks; ++tick) {
    WORD frame = Bird->FrameIndex; // the pose StepBird draws, before it moves on
    StepBird();
    if (tick % Every) continue;
    c.tick = tick;
    c.x = Bird->X;
    c.y = Bird->Y;
    c.facing = Bird->Facing;
    c.frame = frame;
    c.left = static_cast<short>(c.x - Margin < 0 ? 0 : c.x - Margin);
    c.top = static_cast<short>(c.y - Margin < 0 ? 0 : c.y - Margin);
    c.right = static_cast<short>(c.x + 64 + Margin > width ? width : c.x + 64 + Margin);
    c.bottom = static_cast<short>(c.y + 64 + Margin > height ? height : c.y + 64 + Margin);
    HDC dc = GetDC(window);
    int i = 0;
    for (short y = c.top; y < c.bottom; ++y)
      for (short x = c.left; x < c.right; ++x) {
        COLORREF p = GetPixel(dc, x, y);
        c.pixels[i++] = static_cast<unsigned>(GetRValue(p)) << 16 | static_cast<unsigned>(GetGValue(p)) << 8 |
                        GetBValue(p);
      }
    ReleaseDC(window, dc);
    sink(static_cast<const Checkpoint&>(c));
  }
  FreeBird(0);
  Bird = nullptr;
}

} // namespace birdframes

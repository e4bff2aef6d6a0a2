/* zubpic: the pictures zubx (X) and zubwl (Wayland) share: PPM files, the bird's bitmaps, and the
 * judgement of a walking bird, frame by frame. No display: each tool grabs its own screen. */
#ifndef ZUBPIC_H
#define ZUBPIC_H

#include <stdint.h>

typedef struct {
  int w, h;
  uint32_t* px; /* 0x00RRGGBB */
} Image;

double now_ms(void);

/* P6 with 255 as the largest value; "-" writes to stdout. 0 on failure. */
int write_ppm(const char* path, const Image* im);
int read_ppm(const char* path, Image* im);
/* Uncompressed 1-, 4- and 8-bit BMP files. */
int read_bmp(const char* path, Image* bm);

enum { kBox = 64, kSprites = 8 };

typedef struct {
  uint32_t colour[kBox * kBox];
  unsigned char bird[kBox * kBox]; /* 1 where the mask is black */
} Sprite;

/* bird101.bmp ... bird116.bmp of DIR: each picture with its mask. */
int load_sprites(const char* dir, Sprite* s);

typedef struct {
  long count; /* -1: the sizes differ */
  int x0, y0, x1, y1; /* inclusive */
} Diff;

Diff diff_images(const Image* a, const Image* b);

/* Where the bird is judged: SCALE device pixels across one of its pixels; where it lives (the
 * screen, or the window the saver draws in, whose edges cut it; exclusive ends); whether its box
 * starts on a block's edge. */
typedef struct {
  int scale;
  int x0, y0, x1, y1;
  int aligned;
} Stage;

Stage whole_screen(int scale);
int in_stage(const Stage* st, int x, int y);

/* The box holding every differing pixel, which sprite and where; 0 when none fits. */
int find_bird(const Stage* st, const Sprite* sprites, const Image* ref, const Image* scr, const Diff* d, int* bx,
              int* by, int* which);

/* A walk, frame by frame. */
typedef struct {
  int frames, seen, fits, unfit, steps, bad, wraps, maxdx, maxdy, moving, outside;
  int px, py, have, lastFit;
  double pt, firstT, lastT;
  uint32_t* last; /* the last frame, to skip repeats */
  int lastW, lastH;
} Walk;

void walk_start(Walk* w);
/* One grab at T ms: 0 when it repeats the last frame, 1 when the bird fits (or is not there), -1
 * when no bird fits. TOOL names the tool in the lines it writes on stderr. */
int walk_frame(Walk* w, const Stage* st, const Sprite* sprites, const Image* ref, const Image* scr, double t,
               const char* tool);
double walk_rate(const Walk* w);
/* Nearly every frame is the background with exactly one bird on it, moving on every tick by at
 * most 3 across and 2 up or down, about 18 times a second, never outside where it lives. */
int walk_ok(const Walk* w);

#endif

/* The pictures zubx and zubwl share (zubpic.h). */
#include "zubpic.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Compares screen grabs with a reference picture and judges from the difference whether one sprite
   walks as it should. A caller loads the sprites, clears a Walk, then hands each grab to
   walk_frame, which drops repeats, takes the difference and has find_bird look for a sprite and
   place that explain it. The Walk carries counters and the last place from call to call, and
   walk_ok weighs them at the end. Pixels are compared as whole 32-bit words, so the top byte must
   agree too; the readers here leave it 0. */
double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* ---- files ---------------------------------------------------------------------------------- */

int write_ppm(const char* path, const Image* im) {
  FILE* f = strcmp(path, "-") == 0 ? stdout : fopen(path, "wb");
  if (!f) return 0;
  fprintf(f, "P6\n%d %d\n255\n", im->w, im->h);
  for (size_t i = 0; i < (size_t)im->w * (size_t)im->h; ++i) {
    unsigned char rgb[3] = {(unsigned char)(im->px[i] >> 16), (unsigned char)(im->px[i] >> 8), (unsigned char)im->px[i]};
    fwrite(rgb, 1, 3, f);
  }
  /* fclose reports a failed last flush, so a full disk gives 0. With "-" this closes stdout, and
     nothing can be printed there afterwards. */
  return fclose(f) == 0;
}

int read_ppm(const char* path, Image* im) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  int w = 0, h = 0, max = 0;
  if (fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || max != 255 || w <= 0 || h <= 0) {
    fclose(f);
    return 0;
  }
  /* Exactly one byte parts the header from the pixels. White space in the format would also
     swallow first pixels such as 0x20 or 0x0A. */
  fgetc(f);
  im->w = w;
  im->h = h;
  im->px = malloc(sizeof(uint32_t) * (size_t)w * (size_t)h);
  for (size_t i = 0; i < (size_t)w * (size_t)h; ++i) {
    unsigned char rgb[3];
    if (fread(rgb, 1, 3, f) != 3) {
      fclose(f);
      return 0;
    }
    im->px[i] = (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
  }
  fclose(f);
  return 1;
}

/* Little-endian whatever the host: the bytes 36 04 give 0x0436, 1078. */
static unsigned rd16(const unsigned char* p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }
static uint32_t rd32(const unsigned char* p) { return rd16(p) | (uint32_t)rd16(p + 2) << 16; }

int read_bmp(const char* path, Image* bm) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  /* The whole file must fit in these 64 KiB: a longer one is cut here, and rows that reach past
     the cut are refused below. */
  static unsigned char buf[1 << 16];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  if (n < 54 || buf[0] != 'B' || buf[1] != 'M') return 0;
  uint32_t offBits = rd32(buf + 10), hdr = rd32(buf + 14);
  int w = (int)rd32(buf + 18), h = (int)rd32(buf + 22);
  unsigned bpp = rd16(buf + 28);
  uint32_t comp = rd32(buf + 30), used = rd32(buf + 46);
  if (comp != 0 || (bpp != 1 && bpp != 4 && bpp != 8) || w <= 0 || h == 0) return 0;
  int topDown = h < 0;
  if (topDown) h = -h;
  /* A count of 0 in the header means the full palette, so 16 entries at 4 bits. */
  uint32_t colours = used ? used : (1u << bpp);
  const unsigned char* pal = buf + 14 + hdr;
  /* Rows are padded to 4 bytes: 65 one-bit pixels take (65 + 31) / 32 * 4 = 12 bytes. */
  size_t stride = ((size_t)w * bpp + 31) / 32 * 4;
  if (offBits + stride * (size_t)h > n || 14 + hdr + colours * 4 > n) return 0;
  bm->w = w;
  bm->h = h;
  bm->px = malloc(sizeof(uint32_t) * (size_t)w * (size_t)h);
  for (int y = 0; y < h; ++y) {
    /* BMP rows run from the bottom up unless the height was negative, so y 0 normally reads row h
       - 1. */
    const unsigned char* row = buf + offBits + stride * (size_t)(topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      unsigned idx;
      if (bpp == 8)
        idx = row[x];
      else if (bpp == 4)
        idx = (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
      else
        idx = (row[x / 8] >> (7 - (x & 7))) & 1;
      if (idx >= colours) idx = 0;
      const unsigned char* q = pal + idx * 4;
      bm->px[y * w + x] = (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
    }
  }
  return 1;
}

int load_sprites(const char* dir, Sprite* s) {
  for (int i = 0; i < kSprites; ++i) {
    char ip[4096], mp[4096];
    /* Odd numbers are pictures and the next even ones their masks: i = 0 reads 101 and 102, i = 7
       reads 115 and 116. */
    snprintf(ip, sizeof ip, "%s/bird%d.bmp", dir, 101 + 2 * i);
    snprintf(mp, sizeof mp, "%s/bird%d.bmp", dir, 102 + 2 * i);
    Image img = {0, 0, NULL}, mask = {0, 0, NULL};
    if (!read_bmp(ip, &img) || !read_bmp(mp, &mask) || img.w != kBox || img.h != kBox || mask.w != kBox ||
        mask.h != kBox)
      return 0;
    for (int p = 0; p < kBox * kBox; ++p) {
      s[i].bird[p] = (mask.px[p] & 0xFFFFFF) == 0;
      s[i].colour[p] = img.px[p];
    }
    free(img.px);
    free(mask.px);
  }
  return 1;
}

/* ---- comparing ------------------------------------------------------------------------------ */

Diff diff_images(const Image* a, const Image* b) {
  /* The box starts inside out, so the first differing pixel sets all four edges. */
  Diff r = {0, 1 << 30, 1 << 30, -1, -1};
  if (a->w != b->w || a->h != b->h) {
    r.count = -1;
    return r;
  }
  for (int y = 0; y < a->h; ++y)
    for (int x = 0; x < a->w; ++x)
      if (a->px[y * a->w + x] != b->px[y * a->w + x]) {
        ++r.count;
        if (x < r.x0) r.x0 = x;
        if (y < r.y0) r.y0 = y;
        if (x > r.x1) r.x1 = x;
        if (y > r.y1) r.y1 = y;
      }
  return r;
}

Stage whole_screen(int scale) {
  /* An end of 1 << 30 means no edge; walk_frame tests for that same value. */
  Stage st = {scale > 0 ? scale : 1, 0, 0, 1 << 30, 1 << 30, 0};
  return st;
}

int in_stage(const Stage* st, int x, int y) { return x >= st->x0 && x < st->x1 && y >= st->y0 && y < st->y1; }

/* Does sprite s at (bx, by) over ref give exactly what the screen shows inside its box? */
static int sprite_fits(const Stage* st, const Sprite* s, const Image* ref, const Image* scr, int bx, int by) {
  /* Counts the bird's visible pixels. Without it, a box where nothing of the bird shows would fit
     a bare background. */
  int inside = 0;
  const int box = kBox * st->scale;
  for (int j = 0; j < box; ++j) {
    int y = by + j;
    if (y < 0 || y >= scr->h) continue;
    for (int i = 0; i < box; ++i) {
      int x = bx + i;
      if (x < 0 || x >= scr->w) continue;
      /* At scale 2, i = 5 and j = 3 fall on sprite column 2 of row 1, so p = 66. */
      int p = j / st->scale * kBox + i / st->scale;
      int shown = s->bird[p] && in_stage(st, x, y);
      uint32_t want = shown ? s->colour[p] : ref->px[y * ref->w + x];
      if (scr->px[y * scr->w + x] != want) return 0;
      inside += shown;
    }
  }
  return inside > 0;
}

int find_bird(const Stage* st, const Sprite* sprites, const Image* ref, const Image* scr, const Diff* d, int* bx,
              int* by, int* which) {
  const int box = kBox * st->scale, k = st->scale;
  if (d->x1 - d->x0 >= box || d->y1 - d->y0 >= box) return 0;
  /* Only boxes that cover the whole difference are tried: columns 100 to 140 at scale 1 allow x
     from 77 to 100. The difference must not be empty. */
  for (int s = 0; s < kSprites; ++s)
    for (int y = d->y1 - box + 1; y <= d->y0; ++y)
      for (int x = d->x1 - box + 1; x <= d->x0; ++x) {
        if (st->aligned && (((x % k) + k) % k || ((y % k) + k) % k)) continue;
        if (sprite_fits(st, &sprites[s], ref, scr, x, y)) {
          *bx = x;
          *by = y;
          *which = s;
          return 1;
        }
      }
  return 0;
}

/* ---- a walk --------------------------------------------------------------------------------- */

void walk_start(Walk* w) {
  memset(w, 0, sizeof *w);
  w->firstT = -1;
}

int walk_frame(Walk* w, const Stage* st, const Sprite* sprites, const Image* ref, const Image* scr, double t,
               const char* tool) {
  const size_t bytes = sizeof(uint32_t) * (size_t)scr->w * (size_t)scr->h;
  /* Repeats leave before any counter moves, so walk_rate measures new pictures and not how often
     the tool grabs. */
  if (w->last && w->lastW == scr->w && w->lastH == scr->h && memcmp(w->last, scr->px, bytes) == 0) return 0;
  if (!w->last || w->lastW != scr->w || w->lastH != scr->h) {
    free(w->last);
    w->lastW = scr->w;
    w->lastH = scr->h;
    w->last = malloc(bytes);
  }
  memcpy(w->last, scr->px, bytes);
  ++w->frames;
  Diff df = diff_images(ref, scr);
  if (df.count == 0) return 1; /* the bird is not (yet) on the screen */
  ++w->seen;
  if (!in_stage(st, df.x0, df.y0) || !in_stage(st, df.x1, df.y1)) {
    ++w->outside;
    if (w->outside <= 3)
      fprintf(stderr, "%s: frame at %.0f ms: pixels changed in %d,%d-%d,%d, outside the window\n", tool, t, df.x0,
              df.y0, df.x1, df.y1);
  }
  int bx, by, which;
  if (!find_bird(st, sprites, ref, scr, &df, &bx, &by, &which)) {
    ++w->unfit;
    w->lastFit = 0;
    if (w->unfit <= 3)
      fprintf(stderr, "%s: frame at %.0f ms: %ld pixels differ in %d,%d-%d,%d and no bird fits\n", tool, t, df.count,
              df.x0, df.y0, df.x1, df.y1);
    return -1;
  }
  w->lastFit = 1;
  ++w->fits;
  if (w->firstT < 0) w->firstT = t;
  w->lastT = t;
  if (w->have) {
    int dx = bx - w->px, dy = by - w->py;
    const int aw = st->x1 < (1 << 30) ? st->x1 - st->x0 : scr->w, ah = st->y1 < (1 << 30) ? st->y1 - st->y0 : scr->h;
    /* A move of over half the area counts as a wrap: in 640 pixels, a dx of -600 is beyond -320. */
    if (dx > aw / 2 || dx < -aw / 2 || dy > ah / 2 || dy < -ah / 2) {
      ++w->wraps;                /* came back in from the other side */
    } else if (t - w->pt < 85) { /* consecutive ticks */
      /* After a longer gap a tick may have been missed, so that distance is not judged. */
      ++w->steps;
      if (abs(dx) > w->maxdx) w->maxdx = abs(dx);
      if (abs(dy) > w->maxdy) w->maxdy = abs(dy);
      if (abs(dx) > 3 * st->scale || abs(dy) > 2 * st->scale) {
        ++w->bad;
        fprintf(stderr, "%s: the bird jumped by %d,%d in %.0f ms\n", tool, dx, dy, t - w->pt);
      }
      if (dx || dy) ++w->moving;
    }
  }
  /* Reached only after a fit, so an unfit frame leaves the older place and time to measure from. */
  w->px = bx;
  w->py = by;
  w->pt = t;
  w->have = 1;
  return 1;
}

double walk_rate(const Walk* w) {
  double span = (w->lastT - w->firstT) / 1000;
  /* n fits span n - 1 ticks: 37 fits over 2 seconds give 18. A single fit has no span and gives 0. */
  return span > 0 ? (w->fits - 1) / span : 0;
}

int walk_ok(const Walk* w) {
  const double rate = walk_rate(w);
  /* Up to a tenth of the seen frames may be unfit, 2 of 20, and a tenth of the steps may stand
     still; one bad step or one change outside fails the walk. */
  return w->seen >= 10 && w->unfit * 10 <= w->seen && w->bad == 0 && w->moving * 10 >= w->steps * 9 &&
         w->steps > 0 && rate >= 14 && rate <= 23 && w->lastFit && w->outside == 0;
}

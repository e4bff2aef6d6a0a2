/* Loaded into a program (LD_PRELOAD) to count its calls of the C library's allocator from
 * ALLOCS_AFTER_MS after its start (default 3000: past the start-up) for ALLOCS_FOR_MS (default
 * 10000), printed on stderr then as "allocs: N in MS ms" (a thread of its own waits for that).
 * With ALLOCS_TRACE=1 each counted call prints its call stack too. bench/x11/allocs.sh runs it. */
#define _GNU_SOURCE
#include <execinfo.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static long long start_ms, after_ms = 3000, for_ms = 10000;
static volatile int counting;
static long calls;
static int tracing, in_trace;

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void sleep_ms(long long ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
  while (nanosleep(&t, &t) != 0) {
  }
}

static void* report(void* unused) {
  (void)unused;
  sleep_ms(after_ms);
  const long long from = now_ms();
  counting = 1;
  sleep_ms(for_ms);
  counting = 0;
  char line[96];
  int n = snprintf(line, sizeof line, "allocs: %ld in %lld ms\n", calls, now_ms() - from);
  if (n > 0) (void)!write(2, line, (size_t)n);
  return NULL;
}

__attribute__((constructor)) static void begin(void) {
  const char* a = getenv("ALLOCS_AFTER_MS");
  if (a) after_ms = atoll(a);
  a = getenv("ALLOCS_FOR_MS");
  if (a) for_ms = atoll(a);
  tracing = getenv("ALLOCS_TRACE") != NULL;
  if (tracing) { /* load what backtrace needs now */
    void* f[2];
    backtrace(f, 2);
  }
  start_ms = now_ms();
  pthread_t t;
  if (pthread_create(&t, NULL, report, NULL) == 0) pthread_detach(t);
}

static void count(void) {
  if (!counting || in_trace) return;
  __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
  if (!tracing) return;
  in_trace = 1;
  void* frames[16];
  int n = backtrace(frames, 16);
  (void)!write(2, "-- alloc\n", 9);
  backtrace_symbols_fd(frames + 1, n - 1, 2);
  in_trace = 0;
}

void* malloc(size_t n) { count(); return __libc_malloc(n); }
void* calloc(size_t n, size_t size) { count(); return __libc_calloc(n, size); }
void* realloc(void* p, size_t n) { count(); return __libc_realloc(p, n); }
void* aligned_alloc(size_t alignment, size_t n) { count(); return __libc_memalign(alignment, n); }
void* memalign(size_t alignment, size_t n) { count(); return __libc_memalign(alignment, n); }
int posix_memalign(void** p, size_t alignment, size_t n) {
  count();
  *p = __libc_memalign(alignment, n);
  return *p ? 0 : 12;
}

#include "frontend/post_load_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int s_left = 0;
static int s_ticks = 0;
static unsigned long long s_presented = 0, s_skipped = 0;

void post_load_probe_arm() {
  const char* v = std::getenv("PSX_POST_LOAD_PROBE");
  if (v == nullptr || std::strcmp(v, "1") != 0) return;
  s_left = 300;
  s_ticks = 0;
  s_presented = s_skipped = 0;
}

int post_load_probe_left() { return s_left; }

void post_load_probe_tick(bool accelerated, bool presented) {
  if (s_left <= 0) return;
  ++s_ticks;
  if (presented)
    ++s_presented;
  else
    ++s_skipped;
  (void)accelerated;
  if (--s_left == 0)
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu\n", s_ticks, s_presented,
                 s_skipped);
}

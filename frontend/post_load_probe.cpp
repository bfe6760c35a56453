#include "frontend/post_load_probe.h"

#include <cstdio>

#include "app/frontend_values.h"

static int s_ticks = 0;
static unsigned long long s_presented = 0, s_skipped = 0;

void post_load_probe_tick(bool accelerated, bool presented) {
  (void)accelerated;
  if (fe_run.post_load_probe_vblanks <= 0) return;
  ++s_ticks;
  if (presented)
    ++s_presented;
  else
    ++s_skipped;
  if (--fe_run.post_load_probe_vblanks > 0) return;
  std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu\n", s_ticks, s_presented,
               s_skipped);
  s_ticks = 0;
  s_presented = s_skipped = 0;
}

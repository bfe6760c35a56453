// Drives the dynamic-resolution controllers from commands on standard
// input and prints their state after each, for the Python model
// (dynres_model_test.py) to compare:
//   gpu FLOOR CEILING START | cost FLOOR CEILING START   (init with defaults)
//   g NOW PERIOD INTERVAL BUSY SKIP                       (GPU-load frame)
//   c NOW PERIOD INTERVAL FRAMES COST WAIT SKIP GEN       (render-cost frame)
//   h NOW SECONDS | f LEVEL | e SECONDS | r               (hold, force, ema, rearm)
// Each line of output: level downs ups undos relapses windows held_windows
// [thin_windows fast_downs] scaled_share reason.
#include <cstdio>
#include <cstring>

#include "present/dynres_control.h"

namespace {
dynres_gpu_controller g;
dynres_cost_controller k;
bool cost = false;

void print() {
  if (cost)
    std::printf("%d %llu %llu %llu %llu %llu %llu %llu %llu %.17g %s\n", k.level,
                (unsigned long long)k.downs, (unsigned long long)k.ups, (unsigned long long)k.undos,
                (unsigned long long)k.relapses, (unsigned long long)k.windows,
                (unsigned long long)k.held_windows, (unsigned long long)k.thin_windows,
                (unsigned long long)k.fast_downs, k.scaled_share, k.last_reason);
  else
    std::printf("%d %llu %llu %llu %llu %llu %llu %.17g %s\n", g.level, (unsigned long long)g.downs,
                (unsigned long long)g.ups, (unsigned long long)g.undos,
                (unsigned long long)g.relapses, (unsigned long long)g.windows,
                (unsigned long long)g.held_windows, g.scaled_share, g.last_reason);
}
}  // namespace

int main() {
  char line[512];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    int a = 0, b = 0, c = 0, frames = 0, skip = 0;
    double now = 0, period = 0, interval = 0, busy = 0, cost_s = 0, wait = 0, gen = 0, seconds = 0;
    if (std::sscanf(line, "gpu %d %d %d", &a, &b, &c) == 3) {
      cost = false;
      dynres_gpu_init(&g, nullptr, a, b, c);
    } else if (std::sscanf(line, "cost %d %d %d", &a, &b, &c) == 3) {
      cost = true;
      dynres_cost_init(&k, nullptr, a, b, c);
    } else if (std::sscanf(line, "g %lf %lf %lf %lf %d", &now, &period, &interval, &busy, &skip) == 5) {
      const dynres_gpu_frame f{period, interval, busy, skip};
      dynres_gpu_sample(&g, now, &f);
    } else if (std::sscanf(line, "c %lf %lf %lf %d %lf %lf %d %lf", &now, &period, &interval, &frames,
                           &cost_s, &wait, &skip, &gen) == 8) {
      const dynres_cost_frame f{period, interval, frames, cost_s, wait, skip, gen};
      dynres_cost_sample(&k, now, &f);
    } else if (std::sscanf(line, "h %lf %lf", &now, &seconds) == 2) {
      if (cost)
        dynres_cost_hold(&k, now, seconds);
      else
        dynres_gpu_hold(&g, now, seconds);
    } else if (std::sscanf(line, "f %d", &a) == 1) {
      if (cost)
        dynres_cost_force(&k, a);
      else
        dynres_gpu_force(&g, a);
    } else if (std::sscanf(line, "e %lf", &seconds) == 1) {
      dynres_ema(&g, seconds);
    } else if (std::strncmp(line, "r", 1) == 0) {
      dynres_cost_rearm_descent(&k);
    } else {
      continue;
    }
    print();
  }
  return 0;
}

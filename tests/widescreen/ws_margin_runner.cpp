// Answers widescreen margin-model queries for the Python model test, one
// per input line:
//   view num den mode hres guard lv side  -> "sq_n sq_d cull nw widened extra lv x half present side"
//   angle a w                             -> ws_widen_angle(a, w)
// The display is 256, 320, 512 or 640 wide (hres 0..3), never suspended.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "widescreen/ws_config.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_sites.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"

int main() {
  renderer_select(RENDERER_SOFTWARE);
  gpu_test_reset();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "angle") {
      int a, w;
      in >> a >> w;
      std::printf("%d\n", ws_widen_angle(a, w));
    } else if (op == "view") {
      int num, den, mode, hres, guard, lv, side;
      in >> num >> den >> mode >> hres >> guard >> lv >> side;
      ws_engine_reset();
      gpu.hres1 = static_cast<u32>(hres & 3);
      gpu.hres2 = 0;
      gpu.h_display_x1 = gpu.h_display_x2 = 0;
      gpu.display_disabled = 0;
      gpu_half_screen_ages = {0, 0};
      ws_set_full_2d(1);
      ws_set_guard_pixels(static_cast<u32>(guard));
      ws_configure(num, den, 0, 0, mode);
      ws_set_local_viewport(lv, side);
      i32 n, d, x = 0, half = 0, present = 0, s = 0;
      ws_squash_ratio(&n, &d);
      const int ok = ws_local_viewport_query(&x, &half, &present, &s);
      std::printf("%d %d %d %d %d %d %d %d %d %d %d\n", n, d, ws_cull_margin(), ws_native_wide_margin(),
                  ws_widened_display_width(), ws_native_wide_extra_width(), ok, x, half, present, s);
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

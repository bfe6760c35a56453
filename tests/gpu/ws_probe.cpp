// Answers widescreen-arithmetic and layout queries for the Python model
// test, one per input line:
//   squash n d v a          -> squash(v, a)
//   width n d w             -> scaled width of w
//   coord n d v a f         -> squash_coord(v, a, f) with f as a decimal
//   layout W dense inplace k  key x w y h (k times)
//                           -> "anchor root" of each record
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_ports.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_gpu_services.h"
#include "app/gpu_ports.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_ui_groups.h"

int main() {
  app_install_ports();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    ws_engine_reset();
    if (op == "layout") {
      int W, dense, inplace, k;
      in >> W >> dense >> inplace >> k;
      std::vector<ui_layout_record> r(k);
      for (auto& x : r) {
        long long key;
        in >> key >> x.x >> x.w >> x.y >> x.h;
        x.key = (u32)key;
      }
      gpu_ui_groups_layout(r.data(), k, W, dense, inplace);
      for (int i = 0; i < k; i++) std::printf("%s%d %d", i ? " " : "", r[i].anchor, r[i].root);
      std::printf("\n");
      continue;
    }
    int n, d;
    in >> n >> d;
    // Squash mode with the ratio n:d: the target aspect 4n:3d, never
    // suspended.
    ws_configure(4 * n, 3 * d, 0, 0, 1);
    ws_set_full_2d(1);
    if (op == "squash") {
      int v, a;
      in >> v >> a;
      std::printf("%d\n", gpu_ws_squash(v, a));
    } else if (op == "width") {
      int w;
      in >> w;
      std::printf("%d\n", gpu_ws_scaled_width(w));
    } else if (op == "coord") {
      int v, a;
      double f;
      in >> v >> a >> f;
      std::printf("%d\n", gpu_ws_squash_coord(v, a, f));
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

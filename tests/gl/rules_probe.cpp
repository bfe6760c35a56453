// Answers one request per input line with the renderer's pure rules, for the
// Python model (rules_model_test.py):
//   scale R MAX BUDGET MODE  -> n w windowed effective hr reason
//   budget TEXT|-            -> bytes
//   tile X0 Y0 X1 Y1         -> the 32 row words (hex) of a fresh mask
//   dirty K x0 y0 x1 y1 ...  -> count, then the entries, of a fresh list
//   texel D OFF SRC OLD NEW  -> the source texel
//   wclass W M ORIGIN THRESH ON FLAT IGNORE X0 X1 X2 -> the backdrop-stretch class
//   wparams W M ORIGIN SHIFT ON PCT EDGE CLASS       -> x offset, scale, centre
//   wdirty W OFFSET SCALE CENTRE X0 Y0 X1 Y1 X2 Y2   -> a fresh slot's dirty rectangle
//   limits START END         -> first last (a textured rectangle's sampling limits)
//   stats N id ...           -> the used slots (index id count) of a fresh table
//   recsize P                -> the ring record size of a payload of P bytes
//   flips N PLAN y ...       -> per display frame (origin (0, y)) of a fresh planner,
//                               with a plan pending from frame PLAN on (-1 never):
//                               its kind, flush flag and flip_vblanks
//   fgcount F S H T B M      -> the count of forced F, slots S, hold passed H,
//                               stale T, back-off ready B, ceiling M (rule: min(2, M)),
//                               then the np counters
//   wideviews W M L T R B    -> a one-view solve's rectangle after the native-wide
//                               run-on into the margins, and the views changed
//   warp PX PY IZ CX CY F M0..M11 OX -> the warp's moved corner x, y and depth
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "diag/gpu_diag_services.h"
#include "widescreen/ws_config.h"
#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/framegen/gl_framegen_planner.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/framegen/gl_reproject_rules.h"
#include "gl/gl_renderer.h"
#include "gl/surfaces/gl_scale.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/surfaces/gl_wide.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "scale") {
      long long r, max, budget, mode;
      in >> r >> max >> budget >> mode;
      gl_scale_choice c = gl_scale_choose(static_cast<i32>(r), static_cast<i32>(max),
                                          static_cast<u64>(budget), static_cast<i32>(mode));
      std::printf("%d %d %d %d %d %d\n", c.surface_scale, c.window_scale, c.windowed ? 1 : 0,
                  c.effective_scale, c.hr_scale, c.clamp_reason);
    } else if (op == "budget") {
      std::string text;
      in >> text;
      std::printf("%llu\n", static_cast<unsigned long long>(
                                gl_scale_budget(text == "-" ? nullptr : text.c_str())));
    } else if (op == "tile") {
      i32 x0, y0, x1, y1;
      in >> x0 >> y0 >> x1 >> y1;
      gl_vram_tiles = gl_tile_mask{};
      gl_vram_tile_mask_set(x0, y0, x1, y1, 1);
      for (u64 r : gl_vram_tiles.rows) std::printf("%llx ", static_cast<unsigned long long>(r));
      std::printf("\n");
    } else if (op == "dirty") {
      int k;
      in >> k;
      gl_vram_dirty = gl_dirty_list{};
      gl_rs.gl_active = 0;
      for (int i = 0; i < k; ++i) {
        i32 x0, y0, x1, y1;
        in >> x0 >> y0 >> x1 >> y1;
        gl_mark_vram_rect_dirty(x0, y0, x1, y1);
      }
      std::printf("%d", gl_vram_dirty.count);
      for (int i = 0; i < gl_vram_dirty.count; ++i) {
        const gl_dirty_rect& e = gl_vram_dirty.entries[i];
        std::printf(" %d %d %d %d", e.x0, e.y0, e.x1, e.y1);
      }
      std::printf("\n");
    } else if (op == "texel") {
      i32 d, off, src, old_scale, new_scale;
      in >> d >> off >> src >> old_scale >> new_scale;
      std::printf("%d\n", gl_scaled_source_texel(d, off, src, old_scale, new_scale));
    } else if (op == "wclass") {
      i32 w, m, origin, thresh, on, flat, ignore;
      float v[6] = {};
      in >> w >> m >> origin >> thresh >> on >> flat >> ignore >> v[0] >> v[2] >> v[4];
      gl_wide.width = w;
      gl_wide.margin = m;
      gl_wide_ops.display_origin = origin;
      ws_backdrop_stretch_thresh = thresh;
      ws_backdrop_stretch_on = on;
      ws_config.flat_backdrop = flat != 0;
      std::printf("%d\n", gl_prim_in_wide_view(v, 3, 2, ignore != 0));
    } else if (op == "wparams") {
      i32 w, m, origin, shift, on, pct, edge, cls;
      in >> w >> m >> origin >> shift >> on >> pct >> edge >> cls;
      gl_wide.width = w;
      gl_wide.margin = m;
      gl_wide_ops.display_origin = origin;
      gl_wide_ops.rect_shift = shift;
      ws_backdrop_stretch_on = on;
      ws_backdrop_stretch_pct = pct;
      ws_config.textured_edge_scale = static_cast<u32>(edge);
      float off, scale, centre;
      gl_wide_copy_params(cls, &off, &scale, &centre);
      std::printf("%.9g %.9g %.9g\n", off, scale, centre);
    } else if (op == "wdirty") {
      i32 w;
      float off, scale, centre, v[6];
      in >> w >> off >> scale >> centre >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
      gl_wide.width = w;
      gl_wide_target& t = gl_wide.targets[0];
      t = gl_wide_target{};
      t.used = 1;
      t.surface.fbo = 1;  // a slot needs only its framebuffer name here
      gl_wide_dirty_from_prim(1, v, 3, 2, off, scale, centre, false);
      std::printf("%d %d %d %d\n", t.dx0, t.dy0, t.dx1, t.dy1);
    } else if (op == "limits") {
      i32 start, end, first, last;
      in >> start >> end;
      gl_rect_sampling_limits(start, end, &first, &last);
      std::printf("%d %d\n", first, last);
    } else if (op == "stats") {
      int n;
      in >> n;
      static gl_flush_table t;
      t = gl_flush_table{};
      for (int i = 0; i < n; ++i) {
        u32 id;
        in >> id;
        gl_flush_stats_count(&t, id);
      }
      for (int i = 0; i < 128; ++i)
        if (t.slots[i].count != 0)
          std::printf("%d %u %llu ", i, t.slots[i].id,
                      static_cast<unsigned long long>(t.slots[i].count));
      std::printf("\n");
    } else if (op == "recsize") {
      unsigned long long p;
      in >> p;
      std::printf("%llu\n", static_cast<unsigned long long>(render_ring_record_size(p)));
    } else if (op == "flips") {
      int n, plan_from;
      in >> n >> plan_from;
      fg_planner pl;
      fg_planner_init(&pl);
      for (int i = 0; i < n; ++i) {
        i32 y;
        in >> y;
        if (i == plan_from) fg_plan_start(&pl, 2, 1, 100, 10, 0);
        const fg_flip_result f = fg_detect_flip(&pl, fg_rect{0, y, 320, 240});
        std::printf("%d %d %d ", static_cast<int>(f.kind), f.flush_pending, pl.flip_vblanks);
      }
      std::printf("\n");
    } else if (op == "fgcount") {
      int f, slots, hold, stale, backoff, ceiling;
      in >> f >> slots >> hold >> stale >> backoff >> ceiling;
      fg_planner pl;
      fg_planner_init(&pl);
      fg_count_inputs c{};
      c.forced = f != 0;
      c.slots = slots;
      c.hold_passed = hold != 0;
      c.stale = stale != 0;
      c.backoff_ready = backoff != 0;
      c.ceiling = ceiling;
      c.decide = [](double, double, double, double, double, i32 m) { return m < 2 ? m : 2; };
      const i32 n = fg_plan_count(&pl, c);
      std::printf("%d %llu %llu %llu %llu\n", n, static_cast<unsigned long long>(pl.np[0]),
                  static_cast<unsigned long long>(pl.np[1]), static_cast<unsigned long long>(pl.np[2]),
                  static_cast<unsigned long long>(pl.np[3]));
    } else if (op == "wideviews") {
      i32 w, m;
      framegen_solve_result r{};
      r.views = 1;
      in >> w >> m >> r.view[0].rect[0] >> r.view[0].rect[1] >> r.view[0].rect[2] >> r.view[0].rect[3];
      const i32 n = fg_wide_view_extents(&r, w, m);
      const float* q = r.view[0].rect;
      std::printf("%.9g %.9g %.9g %.9g %d\n", q[0], q[1], q[2], q[3], n);
    } else if (op == "warp") {
      float px, py, iz, ox, m[12];
      gl_rp_view v{0, 0, 1, 1};
      in >> px >> py >> iz >> v.cx >> v.cy >> v.focal;
      for (float& k : m) in >> k;
      in >> ox;
      float out[3];
      gl_reproject_warp_point(px, py, iz, &v, m, ox, out);
      std::printf("%.9g %.9g %.9g\n", out[0], out[1], out[2]);
    } else {
      std::printf("?\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

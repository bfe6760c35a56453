// Answers the widescreen report and cone queries of the Python test, one
// per input line:
//   ring count len               -> the backdrop ring body after `count`
//                                   records (entry i: input i, final
//                                   i * 97 - 30000, pc 0x80010000 + 4i),
//                                   written into a buffer of len bytes
//   ui items dropped len         -> the UI-group body with that many items
//                                   and dropped ranks
//   status len                   -> the snapshot body of a record whose
//                                   fields count up from 1 in order
//                                   (ot_rank -1)
//   tags len                     -> the tag-statistics body (HUD fields
//                                   11.., background fields 21..)
//   fov x z y fx fz fy cos margin -> ws_point_in_wide_fov
// A body line is "<characters written> <body>".
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/recorders.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_cone.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_status.h"
#include "widescreen/ws_tags.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ui_groups.h"
#include "gpu/renderer.h"

namespace {

// The return value is printed even when nothing fits, so the test sees it for a zero-length
// buffer. An empty vector need not have storage to print, so an empty string takes its place.
void print_body(int n, const std::vector<char>& buf) {
  std::printf("%d %s\n", n, buf.empty() ? "" : buf.data());
}

}  // namespace

// Queries run one after another in a single process, so each branch sets up the state it reads. A
// line whose first word matches no branch gets no answer line.
int main() {
  renderer_select(RENDERER_SOFTWARE);
  gpu_test_reset();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "ring") {
      u32 count = 0;
      size_t len = 0;
      in >> count >> len;
      // Clears what earlier queries left, so the body holds this query's records alone.
      ws_engine_reset();
      for (u32 i = 0; i < count; i++) {
        // The frame number moves on after every four records: records 0 to 3 share frame 1000 and
        // record 4 starts 1001.
        host_frame_count = 1000 + i / 4;
        // The third argument wraps at 300, so record 300 passes 0 again. The fifth starts at
        // -30000 and changes sign between record 309 (-27) and record 310 (70), so a long ring
        // covers both signs.
        ws_backdrop_ring_record(0x80010000u + 4 * i, 1 + (i & 1), static_cast<i32>(i % 300),
                                static_cast<i32>(i), static_cast<i32>(i * 97) - 30000,
                                static_cast<i32>(i % 7), -static_cast<i32>(i % 5), i % 11, 0x800A0000u + i,
                                0x1F800000u + i);
      }
      std::vector<char> buf(len);
      // A length of 0 is sent as a null pointer with size 0, because data() of an empty vector
      // need not be null.
      const int n = ws_backdrop_ring_json(len ? buf.data() : nullptr, len);
      print_body(n, buf);
    } else if (op == "ui") {
      u32 items = 0, dropped = 0;
      size_t len = 0;
      in >> items >> dropped >> len;
      ws_engine_reset();
      gpu_ui_groups_test_reset();
      ws_configure(16, 9, 0, 0, 1);
      ws_set_auto_ui_squash(1);
      // The count keeps the requested number even above UI_ITEMS_MAX, while the loop below stops
      // at the end of the array.
      ui_item_count = items;
      ui_ot_rank = items ? 7 : 0xFFFF;
      for (u32 i = 0; i < items && i < UI_ITEMS_MAX; i++) {
        ui_item& it = ui_items[i];
        // Clears fields that the lines below do not set, so nothing remains from an earlier query.
        it = {};
        it.key = 0xC0DE0000u + i;
        it.op = static_cast<u8>(i % 3 == 0 ? 0x64 : 0x2C);
        // Starts at -40 in steps of 13, so items 0 to 3 have a negative x (item 3 is at -1) and
        // item 4 is at 12.
        it.x = static_cast<i32>(i * 13) - 40;
        it.w = 16 + static_cast<i32>(i % 9);
        // Stays within -30 to 229: item 37 gives 229, then item 38 wraps to -24.
        it.y = static_cast<i32>(i * 7 % 260) - 30;
        it.h = 8 + static_cast<i32>(i % 5);
        // Rounds the index down to a multiple of 4, so items 4 to 7 all name item 4 as their root.
        it.root = static_cast<i32>(i / 4 * 4);
        it.anchor = static_cast<i32>(i % 3) - 1;
        it.src = 0x00100000u + 32 * i;
      }
      // The total may exceed the eight detail entries that the loop fills.
      ui_stats.rank_dropped_count = dropped;
      for (u32 i = 0; i < dropped && i < 8; i++)
        ui_stats.rank_dropped[i] = {static_cast<i32>(i), static_cast<i32>(2 * i), 10, 12,
                                    static_cast<u16>(i + 1), static_cast<u8>(0x60 + i)};
      ui_stats.stale_why[2] = 3;
      ui_stats.stale_addr = 0x1234ABCDu;
      std::vector<char> buf(len);
      const int n = ws_ui_groups_json(len ? buf.data() : nullptr, len);
      print_body(n, buf);
    } else if (op == "status") {
      size_t len = 0;
      in >> len;
      ws_status st{};
      int v = 1;
      // The order of this list fixes the expected numbers: configured gets 1 and sides[4] gets 16.
      // Moving an entry changes the body the Python test expects.
      for (i32* f : {&st.configured, &st.active, &st.game_mode, &st.suspended, &st.cull_margin,
                     &st.activation_margin, &st.squash[0], &st.squash[1], &st.mode, &st.nw_extra,
                     &st.view_anchor, &st.sides[0], &st.sides[1], &st.sides[2], &st.sides[3], &st.sides[4]})
        *f = v++;
      // Lies above 32 bits on purpose of the check: v is 17 here, so the value is 4294967313, and
      // a body cut to 32 bits would show 17.
      st.frame = 0x100000000ull + v++;
      for (u32* f : {&st.layer_generations, &st.last_tag_frame, &st.last_3d_frame, &st.gte_verts,
                     &st.last_world3d_frame, &st.ovh_prims, &st.last_ovh_frame})
        *f = static_cast<u32>(v++);
      // v is 25 here. The rank takes the place of 28, so the last two fields get 29 and 30, and
      // adding 6 lets the next block start at 31.
      st.auto_ui = {v, v + 1, v + 2, 0xFFFFu, static_cast<u64>(v + 4), static_cast<u64>(v + 5)};
      v += 6;
      for (u64* f : {&st.aspect_cone.calls, &st.aspect_cone.identity_43, &st.aspect_cone.vanilla_keep,
                     &st.aspect_cone.visible_keep, &st.aspect_cone.guard_keep, &st.aspect_cone.hysteresis_keep,
                     &st.aspect_cone.outside_reject, &st.aspect_cone.queue_reject})
        *f = static_cast<u64>(v++);
      // Runs over the array's own length, so a change of its size shifts all the numbers after it.
      for (u32& q : st.aspect_cone.queue_highwater) q = static_cast<u32>(v++);
      st.terrain_angle = {static_cast<u64>(v), static_cast<u64>(v + 1), static_cast<u32>(v + 2),
                          static_cast<u32>(v + 3)};
      v += 4;
      auto& b = st.backdrop;
      b.veto = v++;
      b.eval_frame = static_cast<u32>(v++);
      b.rects = static_cast<u32>(v++);
      for (i32* f : {&b.full, &b.short_, &b.x[0], &b.x[1], &b.reveal}) *f = v++;
      for (u32* f : {&b.canon_pct, &b.left_pct, &b.right_pct}) *f = static_cast<u32>(v++);
      b.last_short = static_cast<u32>(v++);
      b.evaluations = static_cast<u64>(v++);
      b.short_frames = static_cast<u64>(v++);
      std::vector<char> buf(len);
      const int n = ws_status_json(&st, len ? buf.data() : nullptr, len);
      print_body(n, buf);
    } else if (op == "tags") {
      size_t len = 0;
      in >> len;
      // Both records are assigned whole, so this query needs no reset first.
      ws_hud_tag_stats = {11, 12, 13, 14, 15, 16, 17};
      ws_background_tag_stats = {21, 22, 23, 24, 25, 26, 27};
      std::vector<char> buf(len);
      const int n = ws_tag_stats_json(len ? buf.data() : nullptr, len);
      print_body(n, buf);
    } else if (op == "fov") {
      int x, z, y, fx, fz, fy, c, m;
      in >> x >> z >> y >> fx >> fz >> fy >> c >> m;
      // Prints the bare result, without the character count that starts a body line.
      std::printf("%d\n", ws_point_in_wide_fov(x, z, y, fx, fz, fy, c, m));
    }
    // Output to a pipe is normally held back until a buffer fills, so a caller that waits for each
    // answer would hang without this.
    std::fflush(stdout);
  }
  return 0;
}

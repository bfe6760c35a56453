// GP0 dispatch and its statistics.
#include "gpu/gpu_dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "diag/recorders.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_tags.h"
#include "gpu/renderer.h"
#include "platform/output_folder.h"

// Runs each complete GP0 command and gathers statistics about it on the way. The dispatcher counts
// the opcode, passes side geometry to the renderer when that is configured and, for opcodes 20 to
// 7F, feeds the census, the off-screen counter and the coverage grid before it executes the
// command. They all take the command and its draw area from the shared gpu record, so gp0_cmd_buf
// must be complete on entry. The coverage grid has its own cycle: a drawing command opens it,
// textured rectangles mark it, and a polygon or line closes it into a summary. Frames are told
// apart by the host frame count.
gpu_class_counters gpu_command_classes;
u32 gpu_frame_has_shaded_poly = 0;
u32 gpu_last_shaded_poly_frame = 0;
gpu_offscreen_stats_record gpu_offscreen_stats;
gpu_coverage_record gpu_coverage;
i32 gpu_split_pass = -1;

static u32 s_last_dispatch_frame = 0;
static i32 s_side_clear_stamp[512];
static i32 s_side_clear_generation[512];

// ---- census ----
struct census_entry {
  u32 frame;
  u32 src_addr;
  i16 cam_x, cam_y;
  i16 x, y;
  i16 xmin, xmax;
  i16 base_x;
  u8 opcode;
  u8 tagged;
};
// A power of two, so that masking the running count gives the ring slot. At 24 bytes an entry the
// ring takes 48 MiB, which is why it is allocated only when the first primitive is recorded.
constexpr u32 CENSUS_ENTRIES = 1u << 21;
static census_entry* s_census = nullptr;
// Total ever recorded, not capped at the ring size; the CSV writer needs the excess to find the
// oldest entry.
static u64 s_census_count = 0;
static i32 s_census_on = 0;
static std::string s_census_folder = "diagnostics";

static u32 frame_now() { return (u32)host_frame_count; }

// Polylines do not pass through gpu_gp0_dispatch, so the draw class needs this separate way in to
// include them.
void gpu_count_draw_command() { gpu_command_classes.draw++; }

void gpu_dispatch_reset_stats() {
  // Puts the remembered frames 1000 back, so that the "previous frame" tests in offscreen_note
  // fail after a reset. The subtraction may wrap: at frame 5 it gives 4294966301, which still
  // differs from every nearby frame.
  const u32 old = frame_now() - 1000;
  gpu_coverage = {};
  gpu_offscreen_stats = {old, 0, 0, old, old};
  gpu_last_shaded_poly_frame = old;
}

// ---- side geometry ----

void gpu_packet_native_wide_sides(i32 sides[5]) {
  const u32 rec = gpu_sprite_tag_addr();
  gpu_geometry.ws_native_wide_sides(sides);
  if (rec != 0 && (gpu.gp0_cmd_source_addr & 0x1FFFFFFF) != 4) {
    const u32 tag = gpu_sprite_tag_word() & 0x7FFFFFFF;
    const u32 a = rec + 4;
    const u32 anchor_word = bus_read32(a + 12);
    // The second tag kind keeps the anchor in the low half only, so it is sign-extended from 16
    // bits; the other kinds use the whole word.
    i32 c = tag == SPRITE_TAG_SECOND ? (i32)(i16)(anchor_word & 0xFFFF) : (i32)anchor_word;
    const i32 p1 = (i32)bus_read32(a + 16), p2 = (i32)bus_read32(a + 20);
    sides[2] = c;
    sides[3] = p1;
    sides[4] = p2;
    if (gpu_geometry.ws_mode() == 2) {
      const i32 m = gpu_geometry.ws_suppressed() ? 0 : gpu_geometry.ws_native_wide_margin();
      c += m;
      sides[0] = c - p1;
      sides[1] = 2 * m - p2 - c;
    } else {
      sides[0] = c - p1;
      sides[1] = -p2 - c;
    }
  }
}

static void side_clear_rule(const i32 sides[5]) {
  const i32 f = gpu.draw_area_top;
  const bool region = gpu_sprite_region_configured();
  if (f < 0 || f >= 512 || !(region || sides[3] != 0 || sides[4] != 0)) return;
  const i32 want = region ? 0 : (i32)(frame_now() + 1);
  const i32 have = region ? s_side_clear_generation[f] : s_side_clear_stamp[f];
  if (have == want || !gpu_display_x_history_has((u32)gpu.draw_area_left)) return;
  s_side_clear_stamp[f] = (i32)(frame_now() + 1);
  s_side_clear_generation[f] = 0;
  renderer_wide_fill_flags(gpu.draw_area_left, f, gpu.draw_area_bottom - f + 1, 0, 3);
}

static void side_geometry(u8 op) {
  if (!gpu_sprite_region_configured() && !gpu_geometry.ws_margin_doubling_configured()) return;
  i32 sides[5];
  gpu_geometry.ws_native_wide_sides(sides);
  const bool nw = gpu_geometry.ws_mode() == 2 && !gpu_geometry.ws_suppressed();
  if (op >= 0x20 && op < 0x80 && gpu_sprite_region_configured() && nw && gpu_geometry.ws_display_width() <= 384)
    side_clear_rule(sides);
  gpu_packet_native_wide_sides(sides);
  // A packet found by the tag lookup gets an empty rectangle in native-wide mode. The zeroes are
  // still sent, because the renderer would otherwise keep the values of the preceding command.
  if (nw && gpu.gp0_cmd_source_addr != 0xFFFFFFFFu && gpu_packet_tag_lookup(nullptr))
    sides[2] = sides[3] = sides[4] = 0;
  renderer_set_wide_rect(0, sides[2], sides[3], sides[4]);
}

// ---- census ----

static void census_record(u8 op) {
  if (!s_census) {
    s_census = (census_entry*)std::calloc(CENSUS_ENTRIES, sizeof(census_entry));
    if (!s_census) {
      // Turning the census off here avoids retrying a failed allocation for every primitive.
      s_census_on = 0;
      return;
    }
  }
  // Once the ring is full the oldest entry is overwritten.
  census_entry& e = s_census[s_census_count & (CENSUS_ENTRIES - 1)];
  i32 x, y, xmin, xmax;
  gpu_vertex_unpack(gpu.gp0_cmd_buf[1], &x, &y);
  gpu_prim_x_extent(op, &xmin, &xmax);
  e = {frame_now(), gpu.gp0_cmd_source_addr, (i16)bus_read16(0x1F800176u),
       (i16)bus_read16(0x1F800186u), (i16)x, (i16)y, (i16)xmin, (i16)xmax,
       (i16)gpu.draw_area_left, op, (u8)gpu_geometry.ws_primitive_sprite_tag()};
  s_census_count++;
}

// Switching the census off or on again keeps the entries and the count, so a recording can be
// stopped first and written afterwards.
i32 gpu_census_enable(i32 on) {
  s_census_on = on != 0;
  return s_census_on;
}
u64 gpu_census_count() { return s_census_count; }

// The census file's name inside the output folder: under the census
// folder, when the name is a plain relative one.
static bool census_path_ok(const char* path, std::string* out) {
  if (path == nullptr || !output_folder_name_ok(path)) return false;
  *out = s_census_folder.empty() ? std::string(path) : s_census_folder + "/" + path;
  // The joined name is checked again, since the folder part has not been through the check yet.
  return output_folder_name_ok(out->c_str());
}

i32 gpu_census_write_csv(u32 first_frame, u32 last_frame, const char* path) {
  // The name is checked first, so that a refused one is refused whether or
  // not anything was counted.
  std::string target;
  if (!census_path_ok(path, &target)) return -1;
  if (!s_census) return 0;
  std::string text = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
  const u64 held = s_census_count < CENSUS_ENTRIES ? s_census_count : CENSUS_ENTRIES;
  i32 rows = 0;
  for (u64 i = 0; i < held; i++) {
    // Walks from oldest to newest. With 2^21 + 5 recorded, held is 2^21 and the first slot read is
    // 5, the oldest entry not yet overwritten.
    const census_entry& e = s_census[(s_census_count - held + i) & (CENSUS_ENTRIES - 1)];
    if (e.frame < first_frame || e.frame > last_frame) continue;
    char line[160];
    // The widest possible line is 80 characters, so the text is never cut and n is its real
    // length.
    const int n = std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n",
                                e.frame, e.src_addr, e.cam_x, e.cam_y, e.x, e.y, e.xmin, e.xmax,
                                e.base_x, e.opcode, e.tagged);
    text.append(line, static_cast<size_t>(n));
    rows++;
  }
  // A range that matches no entry still writes the file, with the header alone, and returns 0.
  if (!output_folder_write(target.c_str(), text)) return -1;
  return rows;
}

// ---- off-screen polygons ----

static void offscreen_note(u8 op) {
  if (gpu_geometry.ws_primitive_sprite_tag()) return;
  i32 xmin, xmax;
  gpu_prim_x_extent(op, &xmin, &xmax);
  const i32 w = gpu_geometry.ws_display_width();
  // The limits themselves do not count: on a 320-pixel display a polygon must start left of -24 or
  // end right of 344.
  if (!(xmin < -k_ws_overhang_pixels || xmax > w + k_ws_overhang_pixels)) return;
  gpu_offscreen_stats_record& s = gpu_offscreen_stats;
  const u32 f = frame_now();
  if (s.last_frame == f) {
    s.count++;
  } else {
    // The old count is only the previous frame's if the frames are adjacent; after a gap it
    // becomes 0.
    s.prev_count = s.last_frame + 1 == f ? s.count : 0;
    s.last_frame = f;
    s.count = 1;
  }
  // Testing for exactly 4 makes this run once per frame, at the moment the count passes 3.
  if (s.count == 4) {
    if (s.last_over3_frame + 1 == f) s.consecutive_frame = f;
    s.last_over3_frame = f;
  }
}

// ---- coverage grid ----

static void coverage_start() {
  gpu_coverage_record& c = gpu_coverage;
  const u32 f = frame_now();
  if (c.active && f < c.frame) {
    c.summary_frame = c.summary_rects = 0;
    c.summary_min_x = c.summary_max_x = c.summary_margin = 0;
    c.centre_covered = c.reveal = c.percent = c.left_percent = c.right_percent = 0;
  }
  // A grid that no polygon or line has closed is summarised now, before its contents are wiped
  // below.
  if (c.pending) gpu_coverage_summarise();
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  c.active = c.pending = 1;
  c.frame = f;
  c.width = gpu_geometry.ws_display_width();
  c.height = d.height ? d.height : 240;
  c.margin = gpu_geometry.ws_native_wide_margin();
  const i32 span = c.width + 2 * c.margin;
  // The grid has at most 1024 columns of 8 pixels. A wider span gets a window of 8192 pixels
  // centred on the display. Width 320 with margin 53 spans 426 pixels, giving origin -53 and 54
  // columns.
  c.origin = span <= 8192 ? -c.margin : (c.width - 8192) / 2;
  c.columns = span > 8192 ? 1024 : std::max(0, (span + 7) / 8);
  if (c.height < 0) {
    c.band_height = 1;
    c.bands = 0;
  } else {
    // Rounding the band height up keeps the bands within the 32 bits of a column's mask: 240 lines
    // give 30 bands of 8, 512 lines give 32 of 16.
    c.band_height = (c.height + 31) / 32;
    if (c.band_height < 1) c.band_height = 1;
    c.bands = (c.height + c.band_height - 1) / c.band_height;
  }
  c.rects = 0;
  // Inverted limits, so that the first rectangle sets both.
  c.min_x = 0x7FFFFFFF;
  c.max_x = (i32)0x80000000;
  std::memset(c.grid, 0, sizeof c.grid);
}

// Rounds an edge to the nearest column boundary: offsets 0 to 4 give column 0, 5 to 12 give column
// 1. Rectangles that share an edge round it alike, so no gap appears between them.
static i32 column_of(i32 x, i32 origin) {
  const i32 rel = x - origin + 3;
  return rel < 0 ? 0 : rel / 8;
}

void gpu_coverage_mark_rect(i32 x0, i32 y0, i32 x1, i32 y1) {
  gpu_coverage_record& c = gpu_coverage;
  if (!c.active || !c.pending || x0 >= x1 || y0 >= y1) return;
  c.rects++;
  c.min_x = std::min(c.min_x, x0);
  c.max_x = std::max(c.max_x, x1);
  const i32 first = column_of(x0, c.origin);
  const i32 end = std::min(column_of(x1, c.origin), c.columns);
  u32 mask = 0;
  for (i32 k = 0; k < c.bands && k < 32; k++) {
    // A band counts as covered when its centre line lies inside the rectangle; y1 is exclusive.
    const i32 centre = k * c.band_height + c.band_height / 2;
    if (centre >= y0 && centre < y1) mask |= 1u << k;
  }
  for (i32 col = first; col < end && col < 1024; col++) c.grid[col] |= mask;
}

void gpu_coverage_summarise() {
  gpu_coverage_record& c = gpu_coverage;
  // Cleared before the early return, so an empty grid is closed too while the preceding summary
  // stays in place.
  c.pending = 0;
  if (!c.active || c.rects == 0 || c.margin < 1 || c.width < 1 || c.height < 1) return;
  const i32 d0 = column_of(0, c.origin), d1 = std::min(column_of(c.width, c.origin), c.columns);
  u64 cells = 0, covered = 0;
  const i32 bands = std::min(c.bands, 32);
  for (i32 col = d0; col < d1; col++)
    for (i32 k = 0; k < bands; k++) {
      cells++;
      covered += (c.grid[col] >> k) & 1;
    }
  c.summary_frame = c.frame;
  c.summary_rects = c.rects;
  c.summary_min_x = c.min_x;
  c.summary_max_x = c.max_x;
  c.summary_margin = c.margin;
  c.summaries++;
  if (cells == 0) {
    c.centre_covered = c.reveal = 0;
    return;
  }
  c.percent = (i32)(100 * covered / cells);
  c.centre_covered = covered * 100 >= cells * 90;
  if (!c.centre_covered) {
    c.reveal = c.left_percent = c.right_percent = 0;
    return;
  }
  // Margins are judged only on bands that are at least 90 percent covered across the display, so a
  // letterboxed picture's empty bands do not count against them.
  u32 full = 0;
  i32 full_count = 0;
  for (i32 k = 0; k < bands; k++) {
    i32 n = 0;
    for (i32 col = d0; col < d1; col++) n += (c.grid[col] >> k) & 1;
    if ((i64)n * 100 >= (i64)(d1 - d0) * 90) {
      full |= 1u << k;
      full_count++;
    }
  }
  auto margin_percent = [&](i32 from, i32 to) {
    i64 possible = (i64)(to - from) * full_count, got = 0;
    for (i32 col = from; col < to; col++) got += __builtin_popcount(c.grid[col] & full);
    // The division truncates, so a single missing cell already gives less than 100. A side without
    // columns counts as full.
    return possible > 0 ? (i32)(100 * got / possible) : 100;
  };
  c.left_percent = margin_percent(0, d0);
  c.right_percent = margin_percent(d1, c.columns);
  i32 reveal = c.left_percent < 100 || c.right_percent < 100;
  if (!reveal) {
    reveal = 1;
    // Matters when the span exceeds 8192 and the grid cannot see the outer edges: the extreme
    // rectangle edges then decide. For smaller spans the grid reaches both edges, and full margins
    // mean no reveal.
    if (c.origin <= -c.margin || c.min_x <= -c.margin)
      reveal = (c.origin + 8 * c.columns < c.width + c.margin) && (c.max_x < c.width + c.margin);
  }
  c.reveal = reveal;
  if (!reveal) return;
  c.reveals++;
  // Two reveals at most 6 frames apart confirm each other: frames 100 and 106 do, 100 and 107 do
  // not.
  if (c.seen && c.frame - c.last_reveal_frame <= 6) {
    c.confirmed_frame = c.frame;
    c.confirmed = 1;
  }
  c.last_reveal_frame = c.frame;
  c.seen = 1;
}

static void coverage_note(u8 op) {
  if (gpu_geometry.ws_mode() != 2 || gpu_geometry.ws_native_wide_margin() <= 0) return;
  gpu_coverage_record& c = gpu_coverage;
  // Also reopens a grid closed earlier in the same frame, so rectangles drawn after a polygon form
  // a new batch.
  if (!c.active || c.frame != frame_now() || !c.pending) coverage_start();
  if (op >= 0x60 && (op & 0x04) && !gpu_geometry.ws_primitive_sprite_tag() && !gpu_geometry.ws_primitive_is_hud() &&
      gpu_sprite_tag_addr() == 0) {
    i32 x, y;
    gpu_vertex_unpack(gpu.gp0_cmd_buf[1], &x, &y);
    const u32 kind = (op >> 3) & 3;
    i32 w = 1, h = 1;
    if (kind == 0) {
      // Variable-size textured rectangles carry their size in the fourth word, after the texture
      // coordinates. A zero width or height marks nothing.
      w = (i32)(gpu.gp0_cmd_buf[3] & 0x3FF);
      h = (i32)((gpu.gp0_cmd_buf[3] >> 16) & 0x1FF);
    } else if (kind >= 2) {
      w = h = kind == 2 ? 8 : 16;
    }
    gpu_coverage_mark_rect(x, y, x + w, y + h);
  } else if (op < 0x60 && c.pending) {
    gpu_coverage_summarise();
  }
}

// ---- dispatch ----

void gpu_gp0_dispatch() {
  const u8 op = (u8)(gpu.gp0_cmd_buf[0] >> 24);
  gpu_opcode_counts[op]++;
  const u32 f = frame_now();
  // The flag is cleared by a new frame's first command, so until then it still describes an
  // earlier frame.
  if (f != s_last_dispatch_frame) {
    s_last_dispatch_frame = f;
    gpu_frame_has_shaded_poly = 0;
  }
  if (op >= 0x30 && op <= 0x3F) {
    gpu_frame_has_shaded_poly = 1;
    gpu_last_shaded_poly_frame = f;
  }
  side_geometry(op);
  if (op < 0x20 || op >= 0x80) {
    if (op <= 0x01)
      gpu_command_classes.nop++;
    else if (op == 0x02)
      gpu_command_classes.fill++;
    else if (op < 0xE0)
      gpu_command_classes.other++;
    else if (op >= 0xE1 && op <= 0xE6)
      gpu_command_classes.env++;
    // Opcodes E0 and E7 to FF belong to no class but are executed like the rest.
    gpu_gp0_execute(op);
    return;
  }
  if (s_census_on) census_record(op);
  if (op < 0x40) offscreen_note(op);
  coverage_note(op);
  gpu_command_classes.draw++;
  // Split-screen packets are executed twice only when the UI-group scan
  // recorded them as duplicates; without recorded items they run once.
  gpu_gp0_execute(op);
}

u32 gpu_opcode_count(u32 opcode) { return gpu_opcode_counts[opcode & 0xFF]; }

void gpu_state_counters(u64* nop, u64* fill, u64* draw, u64* env, u64* other) {
  if (nop) *nop = gpu_command_classes.nop;
  if (fill) *fill = gpu_command_classes.fill;
  if (draw) *draw = gpu_command_classes.draw;
  if (env) *env = gpu_command_classes.env;
  if (other) *other = gpu_command_classes.other;
}

void gpu_state_draw_area(gpu_draw_area_record* out) {
  *out = {gpu.draw_area_left, gpu.draw_area_top, gpu.draw_area_right, gpu.draw_area_bottom,
          gpu.draw_offset_x, gpu.draw_offset_y};
}

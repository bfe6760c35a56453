// The GPU save block, its checked loader, the render-pass checkpoint and the
// state hash.
//
// Block layout (offset, width, field); little-endian, packed, so the
// polyline and transfer fields from 224 on are not aligned:
//   0..140   u32 x 36  texpage_x .. gp0_state (gpu_core_state order)
//   144      u32 x 16  gp0_cmd_buf
//   208..220 u32 x 4   gp0_words_collected, gp0_words_needed,
//                      gp0_next_source_addr, gp0_cmd_source_addr
//   224 u16 polyline_color   226 u32 polyline_prev_x  230 u32 polyline_prev_y
//   234 u16 polyline_prev_c  236 u32 polyline_semi_trans
//   240 u32 polyline_has_prev
//   244..254 u16 x 6   vram_write_x, y, w, h, col, row
//   256 u32 vram_write_remaining  260 u32 vram_read_active
//   264..274 u16 x 6   vram_read_x, y, w, h, col, row
//   276 u32 fmv_upload_right_edge 280 u32 fmv_settle_frames
//   284 u32 last_display_height
//   288 u32 texture_disable_allowed  292 u32 rect_flip_x  296 u32 rect_flip_y
//
// Blocks written before the last three fields existed are 288 bytes long
// and still load: the rectangle flips are then off, and the texture-disable
// bit they carry stays allowed (those runs set it without GP1(09h)).
#include "gpu/gpu_state.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/irq_state.h"
#include "diag/recorders.h"
#include "gpu/gpu.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_tags.h"
#include "gpu/gpu_ui_groups.h"
#include "gpu/renderer.h"

namespace {

// Moves the GPU state in and out of a packed byte block, with for_each_field as the single
// description of its order and widths. Saving, loading, hashing and the text dump all walk that
// list. A load parses into a copy, checks it with state_in_range and replaces the global gpu only
// on success, then brings the renderer and widescreen services in line. The render-pass checkpoint
// adds the tag tables and frame statistics the block lacks, and one save serves one restore.
constexpr u64 FNV_BASIS = 0x14650fb0739d0383ull;
constexpr u64 FNV_PRIME = 0x100000001b3ull;

// Calls f(name, pointer, width) for every block field in order; the three
// last fields are flagged as not dumped.
template <class S, class F>
bool for_each_field(S& s, F&& f) {
// The order and widths listed here are the save format, so moving or resizing an entry makes
// existing blocks unreadable and changes the hash. The walk stops as soon as f returns false. The
// sixteen gp0_cmd_buf words come with a null name, which f has to expect.
#define TW_GPU_FIELD(name, w) \
  if (!f(#name, &s.name, w, true)) return false;
  TW_GPU_FIELD(texpage_x, 4) TW_GPU_FIELD(texpage_y, 4) TW_GPU_FIELD(semi_transparency, 4)
  TW_GPU_FIELD(texpage_colors, 4) TW_GPU_FIELD(dither_enabled, 4)
  TW_GPU_FIELD(draw_to_display, 4) TW_GPU_FIELD(texture_disable, 4)
  TW_GPU_FIELD(texture_window_value, 4) TW_GPU_FIELD(set_mask_bit, 4)
  TW_GPU_FIELD(check_mask_bit, 4) TW_GPU_FIELD(interlace_field, 4) TW_GPU_FIELD(reverse_flag, 4)
  TW_GPU_FIELD(draw_area_left, 4) TW_GPU_FIELD(draw_area_top, 4)
  TW_GPU_FIELD(draw_area_right, 4) TW_GPU_FIELD(draw_area_bottom, 4)
  TW_GPU_FIELD(draw_offset_x, 4) TW_GPU_FIELD(draw_offset_y, 4) TW_GPU_FIELD(hres1, 4)
  TW_GPU_FIELD(hres2, 4) TW_GPU_FIELD(vres, 4) TW_GPU_FIELD(video_mode, 4)
  TW_GPU_FIELD(display_depth, 4) TW_GPU_FIELD(vertical_interlace, 4)
  TW_GPU_FIELD(display_disabled, 4) TW_GPU_FIELD(irq1_flag, 4) TW_GPU_FIELD(dma_direction, 4)
  TW_GPU_FIELD(lcf, 4) TW_GPU_FIELD(display_area_x, 4) TW_GPU_FIELD(display_area_y, 4)
  TW_GPU_FIELD(h_display_x1, 4) TW_GPU_FIELD(h_display_x2, 4) TW_GPU_FIELD(v_display_y1, 4)
  TW_GPU_FIELD(v_display_y2, 4) TW_GPU_FIELD(gpuread_latch, 4) TW_GPU_FIELD(gp0_state, 4)
  for (int i = 0; i < 16; i++)
    if (!f(nullptr, &s.gp0_cmd_buf[i], 4, true)) return false;
  TW_GPU_FIELD(gp0_words_collected, 4) TW_GPU_FIELD(gp0_words_needed, 4)
  TW_GPU_FIELD(gp0_next_source_addr, 4) TW_GPU_FIELD(gp0_cmd_source_addr, 4)
  TW_GPU_FIELD(polyline_color, 2) TW_GPU_FIELD(polyline_prev_x, 4)
  TW_GPU_FIELD(polyline_prev_y, 4) TW_GPU_FIELD(polyline_prev_c, 2)
  TW_GPU_FIELD(polyline_semi_trans, 4) TW_GPU_FIELD(polyline_has_prev, 4)
  TW_GPU_FIELD(vram_write_x, 2) TW_GPU_FIELD(vram_write_y, 2) TW_GPU_FIELD(vram_write_w, 2)
  TW_GPU_FIELD(vram_write_h, 2) TW_GPU_FIELD(vram_write_col, 2)
  TW_GPU_FIELD(vram_write_row, 2) TW_GPU_FIELD(vram_write_remaining, 4)
  TW_GPU_FIELD(vram_read_active, 4) TW_GPU_FIELD(vram_read_x, 2) TW_GPU_FIELD(vram_read_y, 2)
  TW_GPU_FIELD(vram_read_w, 2) TW_GPU_FIELD(vram_read_h, 2) TW_GPU_FIELD(vram_read_col, 2)
  TW_GPU_FIELD(vram_read_row, 2)
  if (!f("fmv_upload_right_edge", &s.fmv_upload_right_edge, 4, false)) return false;
  // The false flag keeps fmv_upload_right_edge, fmv_settle_frames and last_display_height out of
  // the text dump; the block and the hash still contain them.
  if (!f("fmv_settle_frames", &s.fmv_settle_frames, 4, false)) return false;
  if (!f("last_display_height", &s.last_display_height, 4, false)) return false;
  // These three must stay last: a 288-byte block ends right before them, and 288 + 12 gives the
  // present 300 bytes.
  TW_GPU_FIELD(texture_disable_allowed, 4) TW_GPU_FIELD(rect_flip_x, 4)
  TW_GPU_FIELD(rect_flip_y, 4)
#undef TW_GPU_FIELD
  return true;
}

// Widens a field to the 32-bit pattern that gets written: a draw offset of -5 becomes 0xFFFFFFFB,
// and field_store casts it back to -5.
template <class T>
u32 field_value(const T* p) {
  return (u32)*p;
}

template <class T>
void field_store(T* p, u32 v) {
  *p = (T)v;
}

// The state's ranges as the GPU's own commands can leave them; a block
// outside them did not come from this GPU and is refused.
bool state_in_range(const gpu_core_state& s) {
  // These limits match the bit widths that gpu_read_status packs: 4, 1, 2 and 2 bits.
  if (s.texpage_x > 15 || s.texpage_y > 1 || s.semi_transparency > 3 || s.texpage_colors > 3)
    return false;
  for (u32 flag : {s.dither_enabled, s.draw_to_display, s.texture_disable, s.set_mask_bit,
                   s.check_mask_bit, s.interlace_field, s.reverse_flag, s.hres2, s.vres,
                   s.video_mode, s.display_depth, s.vertical_interlace, s.display_disabled,
                   s.irq1_flag, s.lcf, s.polyline_semi_trans, s.vram_read_active,
                   s.texture_disable_allowed, s.rect_flip_x, s.rect_flip_y})
    if (flag > 1) return false;
  // The texture-disable bit may be set only with the permission, as GP1(09h) clears it when the
  // permission goes.
  if (s.texture_disable > s.texture_disable_allowed) return false;
  if (s.texture_window_value > 0xFFFFF || s.hres1 > 3 || s.dma_direction > 3) return false;
  for (i32 e : {s.draw_area_left, s.draw_area_top, s.draw_area_right, s.draw_area_bottom})
    if (e < 0 || e > 1023) return false;
  // The range of an 11-bit signed number, the width in which GP1 reports the offsets.
  if (s.draw_offset_x < -1024 || s.draw_offset_x > 1023 || s.draw_offset_y < -1024 ||
      s.draw_offset_y > 1023)
    return false;
  if (s.display_area_x > 1023 || s.display_area_y > 511 || s.h_display_x1 > 0xFFF ||
      s.h_display_x2 > 0xFFF || s.v_display_y1 > 0x3FF || s.v_display_y2 > 0x3FF)
    return false;
  // The command input: the FIFO positions index gp0_cmd_buf.
  if (s.gp0_state > GP0_SHADED_POLYLINE) return false;
  // gp0_words_collected is signed, so a stored 0xFFFFFFFF arrives as -1 and would index before the
  // buffer.
  if (s.gp0_words_collected < 0 || s.gp0_words_collected > 16 || s.gp0_words_needed > 16)
    return false;
  if ((u32)s.gp0_words_collected > s.gp0_words_needed) return false;
  if (s.gp0_state == GP0_PARAMETERS) {
    // The length is worked out again from the stored command word and must agree with the saved
    // one. For opcode 0x2C it is 9, so between 1 and 8 words may have been collected; with 9 the
    // command would already have run.
    const u32 n = gp0_command_word_count(s.gp0_cmd_buf[0] >> 24);
    if (n != s.gp0_words_needed || n < 2 || s.gp0_words_collected < 1 ||
        (u32)s.gp0_words_collected >= n)
      return false;
  }
  // Polylines: progress 0..3 (a flat polyline stops at 2), 15-bit colours,
  // and a previous vertex no further out than a 16-bit X plus the offset
  // (the line-length test subtracts vertices).
  if (s.polyline_has_prev > 3) return false;
  if (s.polyline_color > 0x7FFF || s.polyline_prev_c > 0x7FFF) return false;
  for (i32 v : {s.polyline_prev_x, s.polyline_prev_y})
    if (v < -0x10000 || v > 0x10000) return false;
  // A flat polyline never counts past 2; 3 has a meaning only in the shaded sequence.
  if (s.gp0_state == GP0_FLAT_POLYLINE && s.polyline_has_prev > 2) return false;
  // The upload rectangle and its position inside it.
  if (s.vram_write_x > 1023 || s.vram_write_y > 511 || s.vram_write_w > 1024 ||
      s.vram_write_h > 512 || s.vram_write_col > 1024 || s.vram_write_row > 512)
    return false;
  // vram_write_pixel tests for the end after advancing, so a running upload needs a real rectangle
  // and a position inside it.
  if (s.gp0_state == GP0_CPU_TO_VRAM) {
    const u32 w = s.vram_write_w, h = s.vram_write_h;
    if (w < 1 || h < 1 || s.vram_write_col >= w || s.vram_write_row >= h) return false;
    // Full rows from the current one on, less the columns already done: w 3, h 2, row 1, column 1
    // leave 3 - 1 = 2 pixels, and the bound below then allows 1 or 2 words. A count of 0 is
    // refused because vram_write_word decrements before it compares with 0.
    const u32 pixels_left = (h - s.vram_write_row) * w - s.vram_write_col;
    if (s.vram_write_remaining < 1 || s.vram_write_remaining > (pixels_left + 1) / 2 + 1)
      return false;
  } else if (s.vram_write_remaining > (1024u * 512u + 1) / 2) {
    // Outside an upload a leftover count is tolerated up to a transfer of the whole VRAM, 262144
    // words.
    return false;
  }
  // The download rectangle.
  if (s.vram_read_x > 1023 || s.vram_read_y > 511 || s.vram_read_w > 1024 ||
      s.vram_read_h > 512 || s.vram_read_col > 1024 || s.vram_read_row > 512)
    return false;
  // Position and size matter only while a download runs; otherwise old values within the limits
  // above are accepted.
  if (s.vram_read_active &&
      (s.vram_read_w < 1 || s.vram_read_h < 1 || s.vram_read_col >= s.vram_read_w ||
       s.vram_read_row >= s.vram_read_h))
    return false;
  // Matches the clamp to 1024 in vram_write_flush.
  return s.fmv_upload_right_edge <= 1024;
}

// ---- checkpoint store (allocated on the first checkpoint) ----
struct checkpoint_store {
  // Larger than the 300-byte block; gpu_checkpoint_save refuses a state that would not fit.
  u8 block[512];
  u32 gpustat_reads;
  gpu_offset_y_stats_record offset_stats;
  gpu_half_marks half_marks;
  prim_tag_table hud, hud_class, side_fill, backdrop_quad;
  tile_tag_table tiles;
  ws_sprite_tag_entry sprite_tags[WS_SPRITE_TAG_SLOTS];
  ws_backdrop_stretch_entry stretch[WS_BACKDROP_STRETCH_SLOTS];
  ws_packet_anchor_entry anchors[WS_PACKET_ANCHOR_SLOTS];
  gpu_ui_groups_snapshot ui;
  gpu_coverage_record coverage;
  gpu_offscreen_stats_record offscreen;
  u32 frame_has_shaded, last_shaded_frame;
};
// Kept after the first save and reused, so later checkpoints do not allocate.
std::unique_ptr<checkpoint_store> s_checkpoint;
// Bytes of a checkpoint waiting to be restored; 0 means there is none, even though the store is
// still allocated.
u32 s_checkpoint_size = 0;

// Must list the same tables as copy_side_tables_in. A table missing from either one would keep
// changes made after the checkpoint.
void copy_side_tables_out(checkpoint_store& c) {
  c.gpustat_reads = gpustat_read_count;
  c.offset_stats = gpu_offset_y_stats;
  c.half_marks = gpu_half_screen_marks;
  c.hud = gpu_hud_tags;
  c.hud_class = gpu_hud_class_tags;
  c.side_fill = gpu_side_fill_tags;
  c.backdrop_quad = gpu_backdrop_quad_tags;
  c.tiles = gpu_tile_tags;
  std::memcpy(c.sprite_tags, gpu_ws_sprite_tags, sizeof c.sprite_tags);
  std::memcpy(c.stretch, gpu_ws_backdrop_stretch_tags, sizeof c.stretch);
  std::memcpy(c.anchors, gpu_ws_packet_anchors, sizeof c.anchors);
  gpu_ui_groups_save(&c.ui);
}

void copy_side_tables_in(const checkpoint_store& c) {
  gpustat_read_count = c.gpustat_reads;
  gpu_offset_y_stats = c.offset_stats;
  gpu_half_screen_marks = c.half_marks;
  gpu_hud_tags = c.hud;
  gpu_hud_class_tags = c.hud_class;
  gpu_side_fill_tags = c.side_fill;
  gpu_backdrop_quad_tags = c.backdrop_quad;
  gpu_tile_tags = c.tiles;
  std::memcpy(gpu_ws_sprite_tags, c.sprite_tags, sizeof c.sprite_tags);
  std::memcpy(gpu_ws_backdrop_stretch_tags, c.stretch, sizeof c.stretch);
  std::memcpy(gpu_ws_packet_anchors, c.anchors, sizeof c.anchors);
  gpu_ui_groups_restore(&c.ui);
}

// The frame-classification scalars of the dispatcher.
void copy_scalars_out(checkpoint_store& c) {
  c.coverage = gpu_coverage;
  c.offscreen = gpu_offscreen_stats;
  c.frame_has_shaded = gpu_frame_has_shaded_poly;
  c.last_shaded_frame = gpu_last_shaded_poly_frame;
}
void copy_scalars_in(const checkpoint_store& c) {
  gpu_coverage = c.coverage;
  gpu_offscreen_stats = c.offscreen;
  gpu_frame_has_shaded_poly = c.frame_has_shaded;
  gpu_last_shaded_poly_frame = c.last_shaded_frame;
}

}  // namespace

// With a null cur it only adds up the size; otherwise it writes and advances the cursor. It
// returns 0 when a field does not fit, and the fields before that one have then already been
// written and counted.
int gpu_state_serialise(gpu_state_cursor* c) {
  if (!c) return 0;
  if (!c->cur) {
    c->count += GPU_STATE_BYTES;
    return 1;
  }
  return for_each_field(gpu, [&](const char*, auto* p, u32 w, bool) {
    if (!c->end || c->end < c->cur || (size_t)(c->end - c->cur) < w) return false;
    const u32 v = field_value(p);
    // Writing by shifts gives little-endian bytes on every host and needs no alignment: 0x1234
    // with width 2 is stored as 34 12.
    for (u32 i = 0; i < w; i++) c->cur[i] = (u8)(v >> (8 * i));
    c->cur += w;
    c->count += w;
    return true;
  }) ? 1 : 0;
}

// Fields are stored as they are read, with no range check, so a short block leaves the target
// partly overwritten. parse_block therefore gives it a copy.
int gpu_state_deserialise(gpu_state_read_cursor* c, gpu_core_state* into) {
  if (!c || !c->cur || !into) return 0;
  return for_each_field(*into, [&](const char*, auto* p, u32 w, bool) {
    if (!c->end || c->end < c->cur || (size_t)(c->end - c->cur) < w) return false;
    u32 v = 0;
    for (u32 i = 0; i < w; i++) v |= (u32)c->cur[i] << (8 * i);
    field_store(p, v);
    c->cur += w;
    c->count += w;
    return true;
  }) ? 1 : 0;
}

u32 gpu_state_size() {
  gpu_state_cursor c{nullptr, nullptr, 0};
  gpu_state_serialise(&c);
  return (u32)c.count;
}

void gpu_state_save(u8* out) { (void)gpu_state_save2(out); }

// The caller must provide GPU_STATE_BYTES of room, since no length is passed in.
int gpu_state_save2(u8* out) {
  if (!out) return 0;
  gpu_state_cursor c{out, out + GPU_STATE_BYTES, 0};
  return gpu_state_serialise(&c);
}

int gpu_state_size_ok(size_t size) {
  return size == GPU_STATE_BYTES || size == GPU_STATE_BYTES_OLD;
}

// Parses the block into a copy of the current state and checks it. An old
// 288-byte block stops before the last three fields, which take their
// values for such runs.
static bool parse_block(const u8* block, size_t size, gpu_core_state* next) {
  if (!block || !gpu_state_size_ok(size)) return false;
  *next = gpu;
  gpu_state_read_cursor c{block, block + size, 0};
  // For an old block this is expected to be false: the walk runs out of bytes at
  // texture_disable_allowed, and the count of exactly 288 shows that everything before it was
  // read.
  const bool whole = gpu_state_deserialise(&c, next) != 0;
  if (size == GPU_STATE_BYTES_OLD) {
    if (c.count != GPU_STATE_BYTES_OLD) return false;
    // Copying the bit itself satisfies the permission rule in state_in_range whether the bit is 0
    // or 1.
    next->texture_disable_allowed = next->texture_disable;
    next->rect_flip_x = next->rect_flip_y = 0;
  } else if (!whole || c.count != GPU_STATE_BYTES) {
    return false;
  }
  return state_in_range(*next);
}

int gpu_state_check(const u8* block, size_t size) {
  // Static storage, shared between calls, so two checks must not run at the same time. The live
  // state is only read.
  static gpu_core_state next;
  return parse_block(block, size, &next) ? 1 : 0;
}

int gpu_state_load(const u8* block, size_t size) {
  static gpu_core_state next;
  // Nothing has been changed up to here, so a refused block leaves the running GPU as it was.
  if (!parse_block(block, size, &next)) return 0;
  gpu = next;
  // After-load steps.
  cpu_set_video_standard((i32)gpu.video_mode);
  const u32 frame = (u32)host_frame_count;
  gpu_geometry.ws_gpu_reset_state(frame);
  gpu_dispatch_reset_stats();
  gpu_tags_reset();
  // The backdrop stretch tags go stale; sprite tags and packet anchors carry
  // frame stamps and stay.
  for (ws_backdrop_stretch_entry& e : gpu_ws_backdrop_stretch_tags) e.valid = 0;
  // The renderer holds its own copy of these settings and does not see the assignment to gpu, so
  // they are sent again.
  renderer_set_draw_area(gpu.draw_area_left, gpu.draw_area_top, gpu.draw_area_right,
                         gpu.draw_area_bottom);
  renderer_set_dither((i32)gpu.dither_enabled);
  // A block saved in the middle of an upload resumes it, so the renderer is told whether one is
  // running.
  renderer_hd_upload(gpu.gp0_state == GP0_CPU_TO_VRAM ? 1 : 0);
  gpu_geometry.ws_apply_present_geometry();
  return 1;
}

int gpu_checkpoint_save() {
  gpu_state_cursor count{nullptr, nullptr, 0};
  gpu_state_serialise(&count);
  // Measured first so that the write below cannot run past the 512-byte block.
  if (count.count > 512) return 0;
  if (!s_checkpoint) s_checkpoint = std::make_unique<checkpoint_store>();
  checkpoint_store& c = *s_checkpoint;
  gpu_state_cursor w{c.block, c.block + (count.count & 0x3FF), 0};
  if (!gpu_state_serialise(&w)) return 0;
  s_checkpoint_size = (u32)count.count;
  copy_side_tables_out(c);
  copy_scalars_out(c);
  return 1;
}

int gpu_checkpoint_restore() {
  if (s_checkpoint_size == 0 || !s_checkpoint) return 0;
  const checkpoint_store& c = *s_checkpoint;
  // Reads just the bytes the save produced. The block comes from this same process, so it goes
  // straight into gpu without the range checks of a load.
  gpu_state_read_cursor r{c.block, c.block + s_checkpoint_size, 0};
  (void)gpu_state_deserialise(&r, &gpu);
  // The tag tables come back together with the registers, so primitives drawn afterwards find the
  // tags as they were at the checkpoint.
  copy_side_tables_in(c);
  copy_scalars_in(c);
  // The renderer settings are pushed again from the restored fields, because changes made since
  // the checkpoint also reached the renderer.
  renderer_set_texture_window((i32)gpu.texture_window_value);
  renderer_set_draw_area(gpu.draw_area_left, gpu.draw_area_top, gpu.draw_area_right,
                         gpu.draw_area_bottom);
  renderer_set_draw_offset(gpu.draw_offset_x, gpu.draw_offset_y);
  renderer_set_mask_bits((i32)gpu.set_mask_bit, (i32)gpu.check_mask_bit);
  renderer_set_dither((i32)gpu.dither_enabled);
  gpu_geometry.ws_apply_present_geometry();
  copy_scalars_in(c);
  // Uses up the checkpoint; a second restore without a new save returns 0.
  s_checkpoint_size = 0;
  return 1;
}

// Hashes the serialised bytes and not the struct, so padding and host byte order do not affect the
// result. A return of 0 also stands for a state that could not be serialised.
u64 gpu_state_hash() {
  u8 buf[512];
  gpu_state_cursor count{nullptr, nullptr, 0};
  gpu_state_serialise(&count);
  if (count.count > sizeof buf) return 0;
  gpu_state_cursor w{buf, buf + sizeof buf, 0};
  if (!gpu_state_serialise(&w)) return 0;
  u64 h = FNV_BASIS;
  for (u64 i = 0; i < w.count; i++) {
    // Each byte is mixed in before the multiplication, which makes the result depend on byte order
    // as well as content.
    h ^= buf[i];
    h *= FNV_PRIME;
  }
  // The status-read count is outside the block and is added as one whole word at the end.
  h ^= gpustat_read_count;
  return h * FNV_PRIME;
}

void gpu_state_dump_text(char* buf, size_t len) {
  // Two bytes are the minimum for one character and the terminator.
  if (!buf || len < 2) return;
  buf[0] = 0;
  size_t used = 0;
  int fifo = 0;
  bool ok = true;
  for_each_field(gpu, [&](const char* name, auto* p, u32, bool dumped) {
    if (!dumped) return true;
    // Ends the walk once the text is full; what has been written so far stays and is terminated.
    if (len - used < 2) return false;
    const u32 v = field_value(p);
    // Values are hexadecimal without a prefix, so a negative offset shows as its 32-bit pattern,
    // for example fffffffb for -5.
    const int n = name ? std::snprintf(buf + used, len - used, " %s %llx", name,
                                       (unsigned long long)v)
                       : std::snprintf(buf + used, len - used, " gp0_cmd_buf%d %08x", fifo++, v);
    if (n < 0) {
      ok = false;
      return false;
    }
    // snprintf returns the length it wanted, not what it wrote. With len 10 the first entry wants
    // 12 characters, so used becomes 9, the next field stops the walk and no newline is added.
    used = (size_t)n >= len - used ? len - 1 : used + (size_t)n;
    return true;
  });
  if (!ok) {
    // A formatting error empties the text instead of leaving a partial dump.
    buf[0] = 0;
    return;
  }
  if (len - used >= 2) {
    buf[used++] = '\n';
    buf[used] = 0;
  }
}

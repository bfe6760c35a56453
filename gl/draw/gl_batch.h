// Primitive batches of the OpenGL renderer: consecutive primitives with the
// same draw state are gathered into the untextured batch (flat and shaded
// triangles, line quads, 1x line lists) or the textured batch and drawn with
// one draw call when the state changes, the batch is full or anything must
// see the result. Also the flush-reason statistics and the deferred queue
// that repeats batches into high-resolution windows and native-wide targets
// later. Context thread only.
#pragma once

#include "core/types.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/draw/textured_path.h"  // textured_state_key

// ---- vertex layouts (see the primitive programs) ----
struct gl_untextured_vertex {
  float x, y;        // native VRAM pixels
  float r, g, b, a;  // colour 0..1 and the packed alpha code
};
static_assert(sizeof(gl_untextured_vertex) == 24);

struct gl_textured_vertex {
  float x, y;
  float u, v;
  float r, g, b, a;  // a: 1, or -(sz + 65536 cp) for a 3D vertex
  float tpage_x, tpage_y;
  float clut_x, clut_y;
  float depth;       // 0 4-bit, 1 8-bit, 2 15-bit
  float raw;         // 1 = no modulation
  float limits[4];   // u min, v min, u max, v max (inclusive)
  float semi;        // 0 opaque, else mode + 1; + 8 when dither-eligible
  float q;           // perspective weight (0 = affine)
  float twin;        // texture-window word
  float hd_source[4];
  float hd_mode;
  float filter;
};
static_assert(sizeof(gl_textured_vertex) == 108);

constexpr i32 GL_UNTEXTURED_VERTICES = 10920;  // the batch uses 8,190, the line list the rest
constexpr i32 GL_TEXTURED_VERTICES = 8190;
constexpr i32 GL_LINE_LIST_MAX = (GL_UNTEXTURED_VERTICES - 8190) / 2;

enum : i32 { GL_PRIM_TRIANGLES = 0, GL_PRIM_LINES = 1 };

// Depth modes of a batch.
enum : u8 { GL_BATCH_DEPTH_NONE = 0, GL_BATCH_DEPTH_TEST = 1, GL_BATCH_DEPTH_WRITE_ONLY = 2 };

struct gl_line_entry {
  gl_untextured_vertex a, b;  // the endpoints as a 1x line
  i32 quad_start;             // index of its quad in the batch
};

struct gl_untextured_batch {
  gl_untextured_vertex v[GL_UNTEXTURED_VERTICES];
  i32 count;
  u8 lines;       // a GL_LINES batch (1), or a 1x line's points (2)
  i8 cls;         // -1 opaque or the semi-transparency mode
  u8 set_mask;
  u8 stretch;     // backdrop-stretch class 0..2
  u8 depth_mode;
  u8 is_3d;
  gl_line_entry line_list[GL_LINE_LIST_MAX];
  i32 line_count;
};
extern gl_untextured_batch gl_ub;

struct gl_textured_batch {
  gl_textured_vertex v[GL_TEXTURED_VERTICES];
  i32 count;
  i8 cls;
  u8 set_mask;
  u8 depth_mode;
  u8 is_3d;
  u32 texture, palette, replacement;  // 0 = vram_raw_1x / none
  textured_state_key key;  // of the first triangle after the batch was emptied
};
extern gl_textured_batch gl_tb;

// ---- flush statistics ----
struct gl_flush_slot {
  u32 id;
  u64 count;
};
struct gl_flush_table {
  gl_flush_slot slots[128];
};
extern gl_flush_table gl_flush_stats_untextured, gl_flush_stats_textured;
// Counts a flush reason (open addressing from id & 127; a full table drops it).
void gl_flush_stats_count(gl_flush_table* t, u32 id);
// Counts a flush of batch 0 (textured) or 1 (untextured) under `id`, only
// when that batch holds something.
void gl_batch_count_flush_reason(i32 batch, u32 id);
// The count of a reason (0 when never counted).
u64 gl_flush_stats_get(const gl_flush_table* t, u32 id);
// Textured flushes so far and the milliseconds they took.
extern u64 gl_textured_flush_count;
// Batches drawn out so far, both kinds.
u64 gl_batch_flushes();
extern double gl_textured_flush_ms;

// ---- queueing ----
// Queues an untextured primitive: mode GL_PRIM_TRIANGLES (count 3) or
// GL_PRIM_LINES (count 2), 15-bit colours, class -1 opaque or the mode.
void gl_queue_primitive(i32 mode, const i32* xs, const i32* ys, const u16* colours, i32 count,
                        i32 cls);
// Appends a textured triangle's three vertices (complete but for the depth
// code) with its key; flushes on a key change or a full batch. `exact`: the
// triangle as the draw slot received it, for the 1x rasteriser walk (null:
// the plain path).
struct gl_exact_triangle;
void gl_queue_textured_triangle(const gl_textured_vertex* tri, i32 cls, bool shaded,
                                const gl_exact_triangle* exact = nullptr);

// ---- flushing ----
// gl_flush_untextured_batch, gl_flush_textured_batch and gl_flush_batches
// (gl/draw/gl_batch_flush.h).
// Averages (semi-transparency mode 0) truncate in the software renderer;
// where the surface holds whole 5-bit levels (1x, accurate blending, no
// texture filtering: gl_average_levels_settle), the boxes that averages
// drew are brought back to whole levels before another average blends over
// them. An average over the pixels of an earlier one in the same batch
// flushes the batch first (site GL_SITE_AVERAGE_ALONE; textured averages
// share a draw only through the guest slot lookups). A pixel thus takes at most one average over a half level
// before it is settled, which never reaches the next level.
// gl_average_levels_flush settles every drawn box now; gl_average_settles
// counts the settlings.
bool gl_average_levels_settle();
void gl_average_levels_flush();
extern u64 gl_average_settles;
constexpr u32 GL_SITE_AVERAGE_ALONE = 4716;
// Draws a batch whose line list is not empty: lines as GL_LINES, the rest
// as triangles (vertices already in the bound buffer).
void gl_draw_line_runs(i32 triangle_count, i32 line_count);

// ---- deferred queue ----
struct gl_deferred_record {
  u8 kind;  // 1 textured, 2 untextured
  i8 cls;
  u8 set_mask;
  u8 check_mask;
  u32 texture, palette, replacement;
  i32 area_left, area_top, area_right, area_bottom;
  u64 first_float;
  i32 count;
  u32 wide_target;  // native-wide framebuffer; 0 = a window record
  i32 x_offset;
  float x_scale, x_center;
  i32 scissor[4];
  u8 depth_mode;
};
struct gl_deferred_queue {
  gl_deferred_record* records;
  i32 count, capacity;
  float* pool;
  u64 used, pool_capacity;
};
extern gl_deferred_queue gl_deferred;
// Appends a record of kind 1 or 2 with a copy of the vertices; null when the
// queue could not grow (what was queued is then replayed first and the
// record dropped).
gl_deferred_record* gl_batch_append(u8 kind, const void* vertices, i32 count,
                                    i32 floats_per_vertex);
// The queue's replay: gl_flush_hires_window_updates (gl/draw/gl_batch_flush.h).
// Frees the queue's storage.
void gl_deferred_release();

// ---- seams for the native-wide renderer ----
// Null members keep the plain behaviour: no wide target, class 0.
struct gl_batch_hooks {
  // Backdrop-stretch class (0..2) of a primitive's vertices.
  i32 (*prim_in_wide_view)(const float* xs, const i32 n);
  // A native-wide target is current.
  bool (*wide_target_current)();
  // Before a batch draws: prepare the current wide target's stencil.
  void (*wide_stencil_prepare)();
  // After a batch drew into vram_target: repeat it into the wide target
  // (vertices in the bound buffer; kind 1 textured, 2 untextured).
  void (*wide_copy)(u8 kind, const void* vertices, i32 count);
};
extern gl_batch_hooks gl_hooks;

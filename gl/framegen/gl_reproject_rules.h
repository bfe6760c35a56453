// The pure rules behind frame generation's reprojected and replayed
// in-between images on the render thread: the per-view projection
// estimate, which class each captured triangle gets in the class map (warp
// with its view, keep, take the source, take the previous real frame), the
// class vertex buffer, the warp grid's cell test and corner motion (the CPU
// form of the warp program), the fill's choice of image, and the replay's
// decisions: which triangles are redrawn over a warped image, where they
// move, and how their positions are handed to the direct operations.
#pragma once

#include "core/types.h"
#include "present/framegen_capture.h"
#include "present/framegen_motion.h"
#include "present/framegen_solver.h"

// Classes of the class map.
enum : u8 {
  GL_RP_SOURCE = 0,  // take the source image
  GL_RP_WARP = 1,    // reprojectable: warp with its view's motion
  GL_RP_KEEP = 2,    // three-dimensional but not reprojectable: keep the target
  GL_RP_SPRITE = 3,  // moving sprite: the previous real frame where available
};

// A view's projection: centre, focal length (H) and whether it had samples.
struct gl_rp_view {
  float cx, cy, focal, valid;
};

// The views' projections estimated from the list's camera vertices; views
// without samples get (0, 0, 1, 0).
void gl_reproject_view_params(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                              gl_rp_view out[FRAMEGEN_MAX_VIEWS]);
// The small-area limit N: 0.15 x the largest view rectangle area.
double gl_reproject_small_area(const framegen_solve_result* result);
// 1 when the entry's three vertices are object vertices of a view and one
// of them does not follow its object's solved pose.
int gl_reproject_place_object(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                              const framegen_solve_result* result, u32 index);
// The class of entry `index` (and its view through *view).
u8 gl_reproject_classify(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                         const framegen_solve_result* result, const gl_rp_view views[FRAMEGEN_MAX_VIEWS],
                         double small_area, u8 sprite, u32 index, u8* view);
// 1 when the small-primitive pass sets entry `index` back to the source:
// two-dimensional and at most 160 x 120, or a positive bounding box below
// small_area; a moving sprite keeps its class.
int gl_reproject_small_entry(const framegen_primitive* e, double small_area, u8 sprite);
// The same for a rectangle of w x h guest pixels.
int gl_reproject_small_rect(i32 w, i32 h);

// The class vertex buffer: five floats per vertex (x, y, 1/z, class, view).
struct gl_rp_vertices {
  float* data;
  u32 count;     // floats used
  u32 capacity;  // floats; 0x50000 at first, doubling
};
void gl_rp_vertices_free(gl_rp_vertices* b);
// Appends a class-0 rectangle (two triangles); 0 when the buffer cannot grow.
int gl_reproject_append_vertices(gl_rp_vertices* b, float x0, float y0, float x1, float y1);
// Appends one triangle of three (x, y, 1/z) with its class and view.
int gl_reproject_append_triangle(gl_rp_vertices* b, const float xyz[9], u8 cls, u8 view);

// The key of a class pass (it is skipped while key and size repeat).
u64 gl_reproject_class_key(u64 capture_counter, i32 w, i32 list_index);
// The class target's size and the warp's vertex count for w x h pixels.
void gl_reproject_sizes(i32 w, i32 h, i32* class_w, i32* class_h, u64* warp_vertices);

// One corner texel of the class map.
struct gl_rp_texel {
  float inv_z, cls, view;
};
// 1 when a warp cell of four corners moves: every corner reprojectable,
// positive 1/z, one view, and depths within 6 % plus 4 of each other.
int gl_reproject_cell_good(const gl_rp_texel corners[4]);
// Moves one corner at pixel (px, py) with 1/z by its view's rigid motion m
// (three rows of rotation and translation): out = moved x, y and depth
// (0..1). ox shifts the area inside a native-wide target.
void gl_reproject_warp_point(float px, float py, float inv_z, const gl_rp_view* view, const float m[12], float ox,
                             float out[3]);
// The fill's image for a pixel of class cls: 0 source, 1 keep (discard),
// 2 the previous real frame.
int gl_reproject_fill_choice(float cls, int has_previous);

// The x offset that places the other real frame's primitives in a target
// whose own frame is placed at x_offset: each frame's positions sit at its
// own wide offset (its native-wide margin, 0 for a 4:3 frame) inside its
// native-wide picture, so the other frame's differ by the difference.
float gl_reproject_other_offset(float x_offset, float list_wide_offset, float other_wide_offset);
// The class map primitives of a list (its own triangles first, then the
// small-primitive pass over list and, when given, other): appends to b and
// fills sprite (one flag per primitive of list). x_offset shifts the list's
// positions, other_x_offset the other's (see gl_reproject_other_offset).
// 0 when b cannot grow.
int gl_reproject_class_primitives(const framegen_capture_list* list, const framegen_capture_list* other,
                                  const framegen_vertex_placement* placement, const framegen_solve_result* result,
                                  const gl_rp_view views[FRAMEGEN_MAX_VIEWS], float x_offset,
                                  float other_x_offset, u8* sprite, gl_rp_vertices* b);
// The warp's per-view motion rows at `fraction` (views without a pose keep
// zero rows).
void gl_reproject_motion_rows(const framegen_solve_result* result, double fraction,
                              float rows[FRAMEGEN_MAX_VIEWS][12]);
// Replay without a warp: the positions of list's vertices at `fraction`
// (the motion model when the placements cover the list, else as captured)
// with the flat primitives moved from other towards them. Returns 1 when
// motion positions were made.
// With gaps (may be null) the edge gaps of the moved views (all 0 without
// motion positions).
int gl_replay_positions_at(const framegen_capture_list* list, const framegen_capture_list* other,
                           framegen_solve_result* result, const framegen_vertex_placement* placement,
                           double fraction, float* xs, float* ys, framegen_edge_gaps* gaps = nullptr);

// A strip of a generated frame's border, display-relative guest pixels.
struct gl_margin_strip {
  i32 x, y, w, h;
};
// The strips (left, right, top, bottom, in that order; up to four) that a
// moved view leaves uncovered: its rectangle rect (left, top, right,
// bottom, inclusive, display-relative) clipped to the w x h display, and
// for each edge whose gap is positive a strip of ceil(gap) + 1 pixels
// (at most the clipped view's width or height) along it. Returns the count.
i32 gl_margin_strips(const float rect[4], const float gap[4], i32 w, i32 h, gl_margin_strip out[4]);

// Replay over a warped image: whether triangle `index` of `kind` is drawn
// again, with its moved positions in xs, ys. marked holds the views seen
// with a camera vertex in this replay (bit 4: no view).
int gl_replay_after_warp(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                         const framegen_solve_result* result, u32 index, i32 kind, double fraction, u8* marked,
                         float xs[3], float ys[3]);
// Display-origin shift and rounding of replayed positions: xy the rounded
// positions; 1 when the exact positions must go as 16.16 sub-pixel
// positions (sub), 0 when the rounded ones are exact.
int gl_replay_positions(const float xs[3], const float ys[3], i32 ox, i32 oy, int depth_active, i32 xy[6],
                        i32 sub[6]);

// The GL passes of frame generation's reprojection: the three programs
// (class map, warp grid, fill), the class target, and one reprojection of
// a real frame's picture into a target: the class pass that draws the
// classified captured primitives into the class map, the warp that moves
// every reprojectable cell of the picture by its view's motion with a
// depth test, and the fill that takes the source (or the previous real
// frame) where nothing is to be kept. Render thread only, with a context.
#pragma once

#include "core/types.h"
#include "gl/framegen/gl_reproject_rules.h"

struct gl_reproject_state {
  u32 fill, cls, warp;       // programs (0 none)
  u32 class_vao, class_vbo;  // class vertices (attribute 0: four floats, 1: the view)
  u32 empty_vao;             // the warp and the fill draw without attributes
  u32 class_texture, class_fbo;
  i32 class_w, class_h;
  u8 built;                  // the programs exist
  u8 failed;                 // they could not be built: reprojection is off
  i32 debug;                 // PSX_RP_DEBUG
  u8 no_previous;            // PSX_RP_NOPREV
  u8 finish_classes;         // wait for the class pass before the warp reads it
  u64 successes, failures;
};
extern gl_reproject_state gl_rp;

// Builds the programs once; 1 when they exist. A failure switches
// reprojection off for good.
int gl_build_reproject_programs();
// Deletes every object of the reprojection and forgets the programs.
void gl_reproject_release();

// Clears a framebuffer's colour to (0, 0, 0, 0), stencil to 0 and depth
// to 1 with the scissor test off, unbinds and flushes; the generation cost
// estimator then skips its next two samples (a new target is slower).
void gl_clear_fbo(u32 fbo);
// Copies colour (sx, sy, w, h) of src to (dx, dy) of dst at the same size,
// nearest, scissor off, bindings reset.
void gl_blit_rect_nearest(u32 src_fbo, u32 dst_fbo, i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);

// One reprojection. The picture is source_texture (w x scale by h x scale
// pixels); the target framebuffer must have a depth buffer.
struct gl_reproject_job {
  u32 source_texture;
  u32 previous_texture;      // the previous real frame; 0 none
  u32 target_fbo;
  i32 x, y, w, h;            // displayed area in guest pixels
  float x_offset;            // shift inside a native-wide target
  i32 scale;                 // target pixels per guest pixel
  const gl_rp_vertices* classes;        // class map primitives (class target texels)
  gl_rp_view views[FRAMEGEN_MAX_VIEWS]; // per view projection
  float motion[FRAMEGEN_MAX_VIEWS][12]; // per view three rows of rotation | translation
};
// 1 when the picture was reprojected into the target; 0 (counted) when a
// program, the class target or the sizes do not allow it.
int gl_reproject_run(const gl_reproject_job* job);

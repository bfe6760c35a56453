// Renderer switches set before or beside the OpenGL renderer: post
// anti-aliasing, the precision-geometry features, texture-window batching
// and the fast native-wide path. The drawing code reads them.
#include "gl/gl_startup.h"

static i32 s_post_aa = 0;
static i32 s_pgxp_depth = 0;
static i32 s_pgxp_color_perspective = 0;
static i32 s_pgxp_seam = 0;
static float s_depth_threshold = 0.0f;
static int s_texture_window_batching = 0;
static int s_wide_fast = 0;

void gl_set_post_aa(i32 mode) { s_post_aa = mode; }
void set_pgxp_depth(i32 on) { s_pgxp_depth = on; }
void set_pgxp_color_perspective(i32 on) { s_pgxp_color_perspective = on; }
void set_pgxp_seam(i32 mode) { s_pgxp_seam = mode; }
void set_pgxp_depth_threshold(float value) { s_depth_threshold = value; }

int gl_pgxp_features_active() {
  return s_pgxp_depth != 0 || s_pgxp_color_perspective != 0 || s_pgxp_seam != 0;
}

void set_texture_window_batching(int on) { s_texture_window_batching = on != 0; }
int texture_window_batching() { return s_texture_window_batching; }

void set_wide_fast(int on) { s_wide_fast = on != 0; }
int wide_fast() { return s_wide_fast; }

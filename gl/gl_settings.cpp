// Renderer switches set before or beside the OpenGL renderer: post
// anti-aliasing, texture-window batching and the fast native-wide path (the
// precision-geometry switches live with the depth code). The drawing code
// reads them.
#include "gl/gl_startup.h"

static i32 s_post_aa = 0;
static int s_texture_window_batching = 0;
static int s_wide_fast = 0;

// Modes other than 0, 1 and 2 mean off.
void gl_set_post_aa(i32 mode) { s_post_aa = mode >= 0 && mode <= 2 ? mode : 0; }
i32 gl_post_aa_get() { return s_post_aa; }

void set_texture_window_batching(int on) { s_texture_window_batching = on != 0; }
int texture_window_batching() { return s_texture_window_batching; }

void set_wide_fast(int on) { s_wide_fast = on != 0; }
int wide_fast() { return s_wide_fast; }

// Stand-in for the OpenGL renderer's services, replaced by the OpenGL
// renderer: there is no OpenGL table, so selecting it falls back to software.
#include "gl/gl_services.h"

const renderer_backend_ops* gl_ops_table() { return nullptr; }
int gl_pgxp_features_active() { return 0; }

static int s_texture_window_batching = 0;
void set_texture_window_batching(int on) { s_texture_window_batching = on != 0; }
int texture_window_batching() { return s_texture_window_batching; }

static int s_wide_fast = 0;
void set_wide_fast(int on) { s_wide_fast = on != 0; }
int wide_fast() { return s_wide_fast; }

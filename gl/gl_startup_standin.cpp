// Start-up's OpenGL services.
//
// Stand-in until the OpenGL renderer lands and replaces this file: no
// renderer can be created (start-up then uses the software backend, or
// refuses a hidden OpenGL validation), and the settings are only kept.
#include "gl/gl_startup.h"

static i32 s_post_aa = 0;
static i32 s_pgxp[3] = {};
static float s_depth_threshold = 0.0f;

int gl_renderer_create(host_window*) { return 0; }
void gl_set_post_aa(i32 mode) { s_post_aa = mode; }
void set_pgxp_depth(i32 on) { s_pgxp[0] = on; }
void set_pgxp_color_perspective(i32 on) { s_pgxp[1] = on; }
void set_pgxp_seam(i32 mode) { s_pgxp[2] = mode; }
void set_pgxp_depth_threshold(float value) { s_depth_threshold = value; }

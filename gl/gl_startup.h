// What start-up asks of the OpenGL renderer: its creation on the game window,
// its teardown and the settings applied before it.
#pragma once

#include "core/types.h"
#include "gl/gl_services.h"  // set_texture_window_batching

struct host_window;

// Creates the OpenGL renderer on the window (null: a windowless EGL context,
// for headless validation and the tests); 1 ready, 0 failed (everything made
// is destroyed and the caller keeps the software renderer).
int gl_renderer_create(host_window* window);
// Tears the renderer down (objects, context) and clears gl_active.
void gl_renderer_teardown();
// Post anti-aliasing: 0 off, 1 fxaa, 2 fxaa_hq; any other mode is stored as 0.
void gl_set_post_aa(i32 mode);
i32 gl_post_aa_get();
void set_pgxp_depth(i32 on);
void set_pgxp_color_perspective(i32 on);
void set_pgxp_seam(i32 mode);
void set_pgxp_depth_threshold(float value);

// What start-up asks of the OpenGL renderer.
//
// Stand-in header: the OpenGL renderer replaces it with its own.
#pragma once

#include "core/types.h"
#include "gl/gl_services.h"  // set_texture_window_batching

struct host_window;

// Creates the OpenGL renderer on the window; nonzero on success.
int gl_renderer_create(host_window* window);
void gl_set_post_aa(i32 mode);
void set_pgxp_depth(i32 on);
void set_pgxp_color_perspective(i32 on);
void set_pgxp_seam(i32 mode);
void set_pgxp_depth_threshold(float value);

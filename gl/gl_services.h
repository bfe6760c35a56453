// Services of the OpenGL renderer that the GPU's backend selection and
// start-up use: the operations table and a few renderer switches.
#pragma once

struct renderer_backend_ops;

// The threaded table while the render thread runs, else the direct one.
const renderer_backend_ops* gl_ops_table();

// Batching of draws that share a texture window (game.toml [video]
// texture_window_batching).
void set_texture_window_batching(int on);
int texture_window_batching();

// The fast native-wide path (game.toml [widescreen] nw_full_mirror off).
void set_wide_fast(int on);
int wide_fast();

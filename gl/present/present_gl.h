// Presentation over the OpenGL renderer: the present passes (the
// internal-scale VRAM surface, a native-wide target or a CPU image drawn
// into the window with the renderer's present program, clears, the
// last-present capture) and the GL
// present backend (drawable, read-backs, swap), registered when the
// renderer came up on a window. Also the route's OpenGL presenter: the
// oversize present of the displayed area (the wide present while
// native-wide rendering is in effect), falling back to sync_cpu and the CPU
// image when it declines.
#pragma once

#include "core/types.h"

struct gpu_display_state;

// Registers the passes, the backend, the upload marker and the route's
// presenter (the OpenGL renderer must be active on a window).
void present_gl_register();
// Takes them back (the software presenter then serves).
void present_gl_unregister();
// True while the presenter is registered (tests also set it).
extern bool gl_renderer_created;
// True between present_gl_register and present_gl_unregister.
bool present_gl_registered();

// The route's OpenGL presenter: shows the displayed area `d` (`plain`: a
// 4:3 picture; `linear`: bilinear smoothing) and returns true, or declines
// (false, also while unregistered) and the 2D path serves.
bool present_gl_frame(const gpu_display_state* d, bool plain, bool linear);
// Shows a CPU image (0xAARRGGBB rows, w x h; null pixels: a black frame)
// for the pictures the renderer cannot show from its own surface (24-bit
// movies); false while unregistered.
bool present_gl_image(const u32* pixels, i32 w, i32 h, bool plain);
// A present while a modal menu holds the game: the last picture shown,
// again, with the host overlays (the save-state menu) drawn over it by the
// present's finish; before any picture was shown, a black frame under them.
// With the render thread the context is held here first. False while
// unregistered.
bool present_gl_hold_frame();

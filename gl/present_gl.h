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

// Registers the passes, the backend, the upload marker and the route's
// presenter (the OpenGL renderer must be active on a window).
void present_gl_register();
// Takes them back (the software presenter then serves).
void present_gl_unregister();

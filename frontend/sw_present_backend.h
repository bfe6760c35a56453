// The window's 2D present renderer as the presentation backend, so a
// software present ends in the same finish (overlays, shots, swap) as an
// OpenGL one: the drawable is the renderer's output, shots read its pixels
// and the swap presents it, feeding the slow-present rule.
#pragma once

#include "core/types.h"
#include "gl/present/present_fit.h"

// Makes the window's 2D present renderer the presentation backend.
void present_use_software_backend();
// A software present of a w x h CPU image shown in `dst`: probe (path 2),
// window capture, finish. The caller has drawn the picture.
void present_software_done(i32 w, i32 h, present_box dst);

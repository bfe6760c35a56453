// The present path's composition of two frame textures into the window
// picture with a blend factor (the in-between presents of render passes).
#pragma once

#include "core/types.h"

// Composes lower and upper (RGBA8 textures of w x h) at factor (0 = lower
// alone) into the window and presents it; adaptive asks for the
// change-adaptive blend. 1 when presented.
int gl_present_compose(u32 lower, u32 upper, double factor, int adaptive, i32 w, i32 h);

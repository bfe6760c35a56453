// The present path's composition of two frame textures.
//
// Stand-in until the OpenGL present path lands and replaces this file:
// nothing is composed, so no in-between frame is presented.
#include "gl/gl_present_compose.h"

int gl_present_compose(u32, u32, double, int, i32, i32) { return 0; }

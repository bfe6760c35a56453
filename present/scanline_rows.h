// The scanline effect: each row of a picture magnified from a number of
// source lines is darkened by 1 - strength x gate x (1 - sin(pi x
// fract(y))), where gate = clamp(rows / lines - 1, 0, 1) fades the effect in
// from no magnification to twice, and y is the source line position at the
// row's bottom edge. At twice the size each source line's first row keeps
// its brightness and its second is darkened by the whole strength. The
// OpenGL present program computes the same in its shader; the software
// present shades its rows with these factors. Pure functions; any thread.
#pragma once

#include "core/types.h"

// The factor (0..1) of output row `row` of `rows` showing `lines` source
// lines; 1 when the picture is not magnified or the sizes are not positive.
float scanline_row_factor(i32 row, i32 rows, i32 lines, float strength);

// Fault injection for the renderer's tests: a program whose source is
// replaced by one that does not compile, and scales from which the full-VRAM
// surface allocation and the scale switch's native-wide replacements are
// made to fail. Off (negative / 0) in normal runs.
#pragma once

#include "core/types.h"

// The built-in programs, in build order.
enum : i32 {
  GL_PROGRAM_PRESENT = 0,
  GL_PROGRAM_BLEND,
  GL_PROGRAM_UNTEXTURED,
  GL_PROGRAM_TEXTURED,
  GL_PROGRAM_COPY,
  GL_PROGRAM_WIDE_COPY,
  GL_PROGRAM_PACK,
  GL_PROGRAM_MASK_STENCIL,
  GL_PROGRAM_RESCALE,
};

struct gl_fault_plan {
  i32 broken_program = -1;   // GL_PROGRAM_* built from a broken source
  i32 fail_surface_from = 0; // the VRAM target fails at this scale and above
  i32 fail_wide_from = 0;    // native-wide replacements of a scale switch fail from here
};
extern gl_fault_plan gl_faults;

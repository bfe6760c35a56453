// The internal-scale decision of the OpenGL renderer: the GPU size limit, the
// memory budget, the scale of the full-VRAM surface and the choice between
// that surface and high-resolution windows (VRAM at 1x, displayed areas at
// the scale). Pure functions: the renderer feeds them the driver's limits and
// the environment values.
#pragma once

#include <cstdio>

#include "core/types.h"

// Why the scale was lowered (bit set).
enum : i32 { GL_CLAMP_TEXTURE_LIMIT = 1, GL_CLAMP_MEMORY_BUDGET = 2 };

// The default memory budget: 2048 MiB.
constexpr u64 GL_DEFAULT_BUDGET_BYTES = 0x80000000ull;

// The limit used for every size check: the smallest positive of the four
// driver values (0 = no known limit), lowered (never raised) by
// PSX_GL_MAX_DIM when that parses (atoi) to a positive value below it.
i32 gl_scale_max_dim(i32 max_texture, i32 max_renderbuffer, i32 viewport_w, i32 viewport_h,
                     const char* env_max_dim);
// PSX_GL_VRAM_BUDGET_MB in bytes: digits only, a count of MiB; unset, empty,
// any other character, or more digits once the value reached 16,777,217 give
// the default. "0" means no budget.
u64 gl_scale_budget(const char* env_budget_mb);

// PSX_GL_HIRES_WINDOW: first character '0' forbids the windows, '1' forces
// them, anything else (or unset) allows them.
enum : i32 { GL_HIRES_FORBID = 0, GL_HIRES_FORCE = 1, GL_HIRES_ALLOW = 2 };
i32 gl_scale_hires_mode(const char* env_hires_window);

struct gl_scale_choice {
  i32 surface_scale;   // n: the largest full-VRAM surface scale that fits (1..32)
  i32 window_scale;    // w: the largest high-resolution window scale (0 = none)
  bool windowed;       // VRAM stays at 1x; displayed areas at effective_scale
  i32 effective_scale; // the picture's scale
  i32 hr_scale;        // the full-VRAM surface's scale (1 when windowed)
  i32 clamp_reason;    // GL_CLAMP_* bits
};

// Chooses the scales for a request of 1..32 under the limit (0 = none) and
// the budget (0 = none).
gl_scale_choice gl_scale_choose(i32 requested, i32 max_dim, u64 budget, i32 hires_mode);
// Prints the choice's line, when it has one: the high-resolution window line,
// or the clamp line when the surface scale differs from the request.
void gl_scale_report(const gl_scale_choice& c, i32 requested, i32 max_dim, u64 budget,
                     std::FILE* out);

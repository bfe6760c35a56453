// The render passes' in-between presents: two frame textures of a pass slot
// composed by the temporal blend's composition, timed for the pass planner.
#include "gl/present/gl_present_compose.h"

#include "gl/present/gl_blend.h"
#include "platform/host_clock.h"
#include "gl/render_pass/render_pass_gl.h"

int gl_present_compose(u32 lower, u32 upper, double factor, int adaptive, i32, i32) {
  const u64 t0 = plat_monotonic_ns();
  if (gl_present_compose(lower, upper, static_cast<float>(factor), adaptive ? 1 : 0) == 0) return 0;
  pass_note_compose(plat_monotonic_ns() - t0);
  return 1;
}

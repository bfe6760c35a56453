// Stand-in for the present path's overlays and oversize presents, replaced
// by the presentation subsystem: the images are only held, and the presents
// draw nothing (no present path exists yet), reporting that nothing was
// presented. The last call is kept.
#include "present/present_overlays.h"

present_overlay_state present_overlays = {};

present_oversize_call present_oversize_last = {};

int gl_present_oversize(i32 x, i32 y, i32 width, i32 height, i32 linear, i32 fit_4_3) {
  present_oversize_last = {31, {x, y, width, height, linear, fit_4_3}, present_overlays};
  return 0;
}
int gl_present_oversize_wide(i32 origin, i32 width, i32 height, i32 value) {
  present_oversize_last = {32, {origin, width, height, value, 0, 0}, present_overlays};
  return 0;
}

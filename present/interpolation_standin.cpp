// Stand-in of frame blending (present/interpolation.h): the presentation
// module replaces this file.
#include "present/interpolation.h"

interpolation_call interpolation_last = {};
u32 interpolation_calls = 0;

void set_interpolation(i32 mode, double host_refresh_hz, i32 rate, double guest_hz, i32 kind) {
  interpolation_last = {mode, host_refresh_hz, rate, guest_hz, kind};
  ++interpolation_calls;
}

// Temporal frame blending of presentation.
//
// Stand-in header: the presentation module replaces it. Until then the last
// configuration is only kept.
#pragma once

#include "core/types.h"

// (Re)configures frame blending: mode (0 = off), host refresh rate (Hz),
// configured interpolation rate (0 = the display's), guest frame rate (Hz),
// blend kind.
void set_interpolation(i32 mode, double host_refresh_hz, i32 rate, double guest_hz, i32 kind);

struct interpolation_call {
  i32 mode;
  double host_refresh_hz;
  i32 rate;
  double guest_hz;
  i32 kind;
};
// The last configuration and the number of calls.
extern interpolation_call interpolation_last;
extern u32 interpolation_calls;

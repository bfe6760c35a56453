// Start-up's precision set-up.
//
// Stand-in until the geometry precision module lands and replaces this
// file: the settings are taken as they are (no mod, no override).
#include "geometry/pgxp_startup.h"

void pgxp_configure(const pgxp_settings* in, pgxp_result* out) {
  *out = pgxp_result{in->geometry, in->perspective, in->cpu_tracking, in->culling, 0, -1, -1, -1};
}

// Stand-in for the precision shadow, replaced by the geometry subsystem: no
// shadow exists yet, so there is nothing to drop.
#include "geometry/geometry_services.h"

void pgxp_invalidate_word(u32) {}

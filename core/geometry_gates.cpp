/*
 * Defines the shared gates and backdrop records, all starting at zero.
 */
#include "core/geometry_gates.h"

i32 ws_interp_sites_live = 0;
i32 pgxp_tracking_live = 0;
i32 ws_backdrop_records_itself = 0;
i32 ws_backdrop_seen = 0;
u32 ws_backdrop_ref_words[2] = {0, 0};

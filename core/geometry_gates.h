// The gates the interpreter, the bus and the translated code test before
// they call the widescreen engine or the precision tracker (through
// core/geometry_port.h and the precision hooks of core/aot_abi.h), and the
// backdrop records the interpreter and the widescreen engine share. The
// engine and the tracker keep the gates up to date, so a run without them
// pays one load per check.
#pragma once

#include "core/types.h"

// Nonzero while any site list or site override of the widescreen engine may
// change an interpreted result; while 0 every site call is the plain value
// or test, and the interpreter skips them all.
extern i32 ws_interp_sites_live;
// Nonzero while the precision tracker records; while 0 the pgxp_on_* hooks
// return at once, and the interpreter and translated code skip their calls.
extern i32 pgxp_tracking_live;

// Set by a caller that records the backdrop extension itself (with its full
// context, through the backdrop ring) just before it asks for the extended
// x; the extension clears it.
extern i32 ws_backdrop_records_itself;
// Set by the interpreter at a backdrop site.
extern i32 ws_backdrop_seen;
// The two backdrop reference words the interpreter records at a site.
extern u32 ws_backdrop_ref_words[2];

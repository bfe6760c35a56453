// Services of the geometry precision layer that the guest memory bus calls.
//
// Stand-in header: the GTE/precision subsystem replaces it.
#pragma once

#include "core/types.h"

// Drops the precision shadow of the RAM or scratchpad word that holds the
// given physical address (a device or host write replaced its value).
void pgxp_invalidate_word(u32 physical);

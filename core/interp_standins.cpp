// Stand-ins for the core services of interp_links.h whose modules are not
// built yet. Each does the least its service promises: the VSync fast path
// never takes a call, no clamp sites, no game-start work, no hot-address
// counting, no function lockstep. Each definition moves to its module when
// that lands (precise slices: core/precise_slice.cpp; the code-site caches:
// core/interp_sites.cpp).
#include "core/interp_links.h"







// Stand-ins for switches of translated code whose modules are not built yet;
// each definition moves to its module when that lands: lockstep verification
// moved to core/lockstep.cpp; precise event slices (exec_precise_slice_enabled,
// off). Off is the least they promise: no slices.
#include "core/aot_abi.h"

i32 exec_precise_slice_enabled = 0;

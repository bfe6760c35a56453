// The process-wide variables of the translated-code interface that belong to
// translated code itself (see core/aot_abi.h).
#include "core/aot_abi.h"

u32 exec_current_block_key = 0;
i32 exec_fast_copies_off = 0;

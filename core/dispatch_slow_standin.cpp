// Stand-in for the dispatch slow path, replaced by the slow-path module: no
// executor exists yet, so it records the miss and reports "not handled".
#include "core/dispatch_slow.h"

i32 dispatch_slow_active = 0;
i32 exec_phase_code = 0;
u64 dispatch_slow_calls = 0;
u32 dispatch_slow_last_pc = 0;
int (*dispatch_slow_standin_handler)(cpu_state*, u32, u32) = nullptr;

int dispatch_slow_path(cpu_state* ctx, u32 pc, u32 return_pc) {
  ++dispatch_slow_calls;
  dispatch_slow_last_pc = pc;
  if (dispatch_slow_standin_handler) return dispatch_slow_standin_handler(ctx, pc, return_pc);
  return 0;
}

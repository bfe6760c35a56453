// Stand-in for the diagnostics module's serial-port and memory-card hooks,
// replaced by that module: no trace is kept and nothing is armed (the
// debug server that would read them is never started).
#include "diag/card_trace.h"

void dbg_note_sio_write(u32, u32, u8) {}
void card_data_trace_arm(u8, u8, u8, u8) {}
void card_read_summary_push(u8, u8, u16, u8, u8, const u8*) {}

// Stand-in for the diagnostics recorders, replaced by the diagnostics
// module. No recorder can be armed yet, so the notes have nothing to record.
#include "diag/recorders.h"

i32 record_frame_armed = 0;
i32 parity_watch_armed = 0;
i32 card_record_armed = 0;

void record_frame_note_read(u32, u32) {}
void parity_note_watch_hit(u32, u32, u32) {}
void card_data_write_record(u32, u32, u32) {}

// The frame loop's shared records (frontend/frame_state.h).
#include "frontend/frame_state.h"

// Both periods start at the NTSC value, about 16.68 ms, until a video standard or refresh sync
// changes them.
double present_frame_period_ms[2] = {FRAME_PERIOD_NTSC_MS, FRAME_PERIOD_NTSC_MS};
bool mod_pacing_lock = false;
bool host_window_exists = false;
frame_blend_settings frame_blend;
frame_body_state frame_keep;
const void* frame_current_buffer = nullptr;
present_pacing_state present_pacing;

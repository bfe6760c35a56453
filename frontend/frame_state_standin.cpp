// Stand-in of the frame body's state and the display re-sync
// (frontend/frame_state.h): the frame loop's modules replace this file.
#include "frontend/frame_state.h"

double present_frame_period_ms[2] = {FRAME_PERIOD_NTSC_MS, FRAME_PERIOD_NTSC_MS};
bool mod_pacing_lock = false;
bool host_window_exists = false;
frame_blend_settings frame_blend;
bool gl_renderer_created = false;
frame_body_state frame_body;
const void* frame_current_buffer = nullptr;
u32 present_sync_host_refresh_calls = 0;

void present_sync_host_refresh(int, int) { ++present_sync_host_refresh_calls; }

// The host frame that the GPU's VBlank handler runs once per video frame.
//
// Stand-in header: the frame loop replaces it.
#pragma once

// Runs one host frame (pacing, events, input, audio, present) and returns
// into the guest's VBlank. Start-up registers it with gpu_set_frame_callback.
void frame_loop_host_frame();

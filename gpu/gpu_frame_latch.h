// The GPU's deferred frame-callback latch, as the interrupt service and the
// interrupt-state reset use it (gpu/gpu_vblank.cpp).
#pragma once

// Runs the host frame callback a VBlank latched during a netplay session.
void gpu_run_deferred_frame_callback();
// Clears the latch and its busy guard.
void gpu_frame_latch_clear();

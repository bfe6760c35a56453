// What start-up asks of the frame loop, input, audio output and hotkeys when
// it brings the host side up.
#pragma once

#include <string>

#include "core/types.h"
#include "frontend/frame_callback.h"  // frame_callback
#include "frontend/frame_state.h"     // present_sync_host_refresh
#include "frontend/hotkey_map.h"      // host_keymap
#include "frontend/present_route.h"   // present_buffer_reserve
#include "frontend/window_cadence.h"  // window size, vsync, cadence, scale



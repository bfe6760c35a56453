// The debug input laid over the console's pads each host frame (see
// debug/dbg_run_state.h).
#include <cstring>

#include "debug/dbg_run_state.h"
#include "devices/sio.h"
#include "diag/recorders.h"

namespace {
// What this frame's answers were, so that a second pass in the same frame
// (the low-latency re-sample) lays the same words.
struct frame_input {
  u64 frame = ~0ull;
  i32 port1 = -1, port2 = -1, pad_type = -1;
  bool axes = false, host = false;
  u8 sticks[4] = {128, 128, 128, 128};
  u16 host_buttons = 0xFFFF;
  u8 host_axes[4] = {128, 128, 128, 128};
};
frame_input s_in;
}  // namespace

void dbg_input_pads_apply() {
  if (s_in.frame != host_frame_count) {
    s_in.frame = host_frame_count;
    s_in.port1 = dbg_input_port1_buttons();
    s_in.port2 = dbg_input_port2_buttons();
    s_in.pad_type = dbg_input_pad_type();
    s_in.axes = dbg_input_axes(s_in.sticks);
    u8 lt = 0, rt = 0;
    s_in.host = dbg_input_host_layer(&s_in.host_buttons, s_in.host_axes, &lt, &rt);
  }
  if (s_in.pad_type >= 0 && pad_type_get(0) != static_cast<u8>(s_in.pad_type))
    pad_request_type(0, static_cast<u32>(s_in.pad_type));
  if (s_in.port1 >= 0) pad_set_buttons(0, static_cast<u16>(s_in.port1));
  if (s_in.host) {
    pad_set_buttons(0, static_cast<u16>(pad_buttons_get(0) & s_in.host_buttons));
    pad_set_sticks(0, s_in.host_axes[0], s_in.host_axes[1], s_in.host_axes[2], s_in.host_axes[3]);
  }
  if (s_in.axes) pad_set_sticks(0, s_in.sticks[0], s_in.sticks[1], s_in.sticks[2], s_in.sticks[3]);
  if (s_in.port2 >= 0) {
    pad_set_connected(1, true);
    pad_set_buttons(1, static_cast<u16>(s_in.port2));
  }
}

// The loading queries the execution core asks: data loading and the speed
// divisor applied when the game's own code starts.
#include "core/device_calls.h"

#include "cdrom/cdrom.h"
#include "diag/recorders.h"

// False while an XA stream plays; true while reading; else true until 30
// host frames after the newest read burst.
int cdrom_data_loading() {
  const cdrom_controller_state& c = cdrom_controller;
  if (c.xa_stream_active) return 0;
  if (c.reading) return 1;
  u32 count = 0;
  const cdrom_burst* b = cdrom_burst_latest(&count);
  if (b == nullptr) return 0;
  return static_cast<u64>(b->last_frame) + 30 >= static_cast<u32>(host_frame_count) ? 1 : 0;
}

u32 cdrom_apply_speed_divisor() { return static_cast<u32>(cdrom_apply_speed_divisor_now()); }

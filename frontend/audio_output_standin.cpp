// Stand-in for the frame loop's audio output (replaced by the host audio
// module with its resampler and output stream): the pump drains the SPU's
// output ring into memory instead of a device.
#include "frontend/audio_output.h"

static std::vector<spu_frame> s_kept;

void audio_pump() {
  spu_tick();
  spu_frame buf[2048];
  audio_event_note(AUDIO_EV_RENDER, 0, spu_out_ring_count());
  for (;;) {
    const u32 n = spu_out_ring_read(buf, 2048);
    if (n == 0) break;
    const u32 room = s_kept.size() < AUDIO_OUTPUT_KEEP_FRAMES ? AUDIO_OUTPUT_KEEP_FRAMES - s_kept.size() : 0;
    const u32 keep = n < room ? n : room;
    s_kept.insert(s_kept.end(), buf, buf + keep);
    audio_tap_note(AUDIO_TAP_HOST, buf, static_cast<i32>(keep));
    if (keep < n) audio_event_note(AUDIO_EV_SINK_DROP, n - keep, 0);
  }
}

const std::vector<spu_frame>& audio_output_frames() { return s_kept; }
void audio_output_clear() { s_kept.clear(); }

/*
 * Paces the host to the guest's video standard, clears front-end state between guest runs and
 * reads guest RAM. The pacing step compares a switch counter with the last value it adopted, so a
 * call without a new switch ends at once. The three jobs share no state with one another.
 */
#include "frontend/pacing.h"

#include <cstring>

#include "core/bus.h"
#include "core/irq_state.h"
#include "frontend/frame_state.h"
#include "gpu/gpu_frame_latch.h"
#include "present/interpolation.h"
#include "gl/present/present_gl.h"

u32 video_standard_seen = 0;

void video_standard_pacing() {
  const u32 changes = cpu_video_standard_changes();
  if (changes == video_standard_seen) return;
  // Adopted before the exits below, so one switch is handled at most once.
  video_standard_seen = changes;
  if (mod_pacing_lock) return;
  const bool pal = cpu_is_pal() != 0;
  const double period = pal ? FRAME_PERIOD_PAL_MS : FRAME_PERIOD_NTSC_MS;
  if (period == present_frame_period_ms[0]) return;
  present_frame_period_ms[0] = period;
  present_frame_period_ms[1] = period;
  std::printf("tarnwick: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC",
              1000.0 / period);
  if (host_window_exists) present_sync_host_refresh(1, 0);
  if (frame_blend.mode != 0 && gl_renderer_created)
    set_interpolation(frame_blend.mode, frame_blend.host_refresh_hz, frame_blend.rate, 1000.0 / period,
                      frame_blend.kind);
}

void frontend_run_reset() {
  frame_body_state& s = frame_keep;
  s.present_pending = false;
  s.present_pending_restage = false;
  s.soft_frame_presented = false;
  s.fps_start_ms = 0;
  s.fps_start_frame = 0;
  s.base_title[0] = '\0';
  s.period_estimate_ms = 0.0;
  s.period_estimate_samples = 0;
  s.tick_mod30_a = 0;
  s.tick_mod30_b = 0;
  s.countdown = 0;
  s.display_last_seen = 0;
  s.display_change_countdown = 0;
  s.display_active = false;
  s.display_blank_seen = false;
  s.display_activity_logged = false;
  s.audio_fade_in_frames = 0;
  gpu_frame_latch_clear();
  s.smooth_prev_frame = frame_current_buffer;
  std::memset(s.smooth_frame_key, 0, sizeof s.smooth_frame_key);
  s.smooth_history_valid = false;
}

u32 turbo_guest_read(u32 address, u32 size) {
  const u8* ram = bus_ram_base();
  const u32 ram_size = bus_ram_size();
  if (ram == nullptr || ram_size == 0 || size == 0) return 0;
  // The mask folds mirrors onto RAM and needs a power-of-two size: with 2 MiB, 0x80010000 &
  // 0x1FFFFF gives 0x10000.
  const u32 offset = address & (ram_size - 1u);
  u32 value = 0;
  // Bytes past the end of RAM are not read and stay 0 in the result.
  for (u32 i = 0; i < size && offset + i < ram_size; ++i)
    value |= static_cast<u32>(ram[offset + i]) << ((8u * i) & 31u);
  return value;
}

// The reset after a state load: what the loaded sections do not carry, made
// to match them. Kept apart from the full reset so that the load pulls in
// only the modules it touches.
#include "core/clock.h"
#include "core/irq_state.h"
#include "devices/irq.h"
#include "diag/capture.h"
#include "gpu/gpu_frame_latch.h"
#include "state/console_reset.h"

void console_reset_after_load(cpu_state* ctx) {
  clock_reset_for_context(ctx);
  cpu_irq_state_reset_after_load();
  vblank_reset_sio_pacing();
  gpu_frame_latch_clear();
  // The frame fingerprints restart here when a client asked for that.
  dbg_fingerprint_reset_if_requested();
}

// VBlank pacing from the cycle accumulator, with its hold during exception
// delivery and open card transactions, and the 768-cycle SPU sample event.
#include <cstdlib>
#include <cstring>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/device_deadlines.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/turbo.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/vblank_gpu_port.h"
#include "diag/device_trace.h"
#include "diag/event_ring.h"
#include "diag/exit_handlers.h"
#include "platform/env_switches.h"

u32 vblank_cycle_accum = 0;
u32 vblank_last_sio_seq = 0;
u64 vblank_last_sio_cycle = 0;
u64 vblank_paced_raises = 0;

static void (*s_hook)() = nullptr;

static void no_gpu() {}
static const vblank_gpu_port k_no_gpu = {no_gpu};
static const vblank_gpu_port* s_gpu = &k_no_gpu;

void vblank_set_gpu_port(const vblank_gpu_port* port) { s_gpu = port != nullptr ? port : &k_no_gpu; }
// PSX_SPU_SAMPLE_EVENTS: -1 not read yet, 1 on, 0 off.
static i32 s_sample_events = -1;

constexpr u8 VBLANK_EVENT_SOURCE = 16;

static vblank_device_view s_view = {sio_transfer_seq, sio_card_transaction_open, spu_ctrl_get};

void vblank_set_device_view(vblank_device_view view) {
  s_view.transfer_seq = view.transfer_seq ? view.transfer_seq : sio_transfer_seq;
  s_view.card_transaction_open =
      view.card_transaction_open ? view.card_transaction_open : sio_card_transaction_open;
  s_view.spu_ctrl = view.spu_ctrl ? view.spu_ctrl : spu_ctrl_get;
}

// The hook decides whether the sample event runs: the devices' answers change.
void vblank_set_hook(void (*hook)()) {
  s_hook = hook;
  device_deadlines_changed();
}

void vblank_accum_add(u32 cycles) {
  vblank_cycle_accum += cycles;
  vblank_pace();
}

u32 vblank_accum_get() { return vblank_cycle_accum; }
void vblank_accum_set(u32 cycles) { vblank_cycle_accum = cycles; }

// An open card transaction holds VBlank until the port has been silent for
// VBLANK_CARD_HOLD_PERIODS frame periods (a clock behind the last exchange
// counts as no time passed). Answers the cycles left of the hold, 0 when
// nothing holds.
static u64 card_hold_left(u32 period) {
  if (!s_view.card_transaction_open()) return 0;
  const u64 now = clock_now();
  const u64 end = vblank_last_sio_cycle + static_cast<u64>(VBLANK_CARD_HOLD_PERIODS) * period;
  return now < end ? end - now : 0;
}

static bool card_hold(u32 period) { return card_hold_left(period) != 0; }

u32 vblank_cycles_left() {
  const u32 period = video_timing.vblank_cycles;
  if (vblank_cycle_accum < period) return period - vblank_cycle_accum;
  // A due VBlank held by an open card transaction cannot be delivered before
  // the hold ends: the schedule may run the devices up to then in one step
  // (an exchange on the port meanwhile is a register access, after which the
  // devices are asked again).
  if (cpu_in_exception()) return 0;
  const u64 left = card_hold_left(period);
  return left > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(left);
}

void vblank_pace() {
  exit_handlers_poll();
  const u32 seq = s_view.transfer_seq();
  if (seq != vblank_last_sio_seq) {
    vblank_last_sio_seq = seq;
    vblank_last_sio_cycle = clock_now();
  }
  if (cpu_in_exception()) return;
  // A held burst ends only when the hold does, so every VBlank of it runs
  // its full sequence.
  for (;;) {
    const u32 period = video_timing.vblank_cycles;
    if (vblank_cycle_accum < period) return;
    if (card_hold(period)) return;
    vblank_cycle_accum -= period;
    irq_passes_since_vblank = 0;
    const u32 now = static_cast<u32>(clock_now());
    event_ring_push(EVENT_DEQ, VBLANK_EVENT_SOURCE, now);
    event_ring_push(EVENT_ENQ, VBLANK_EVENT_SOURCE, now + period);
    irq_raise(IRQ_VBLANK, 0);
    ++vblank_paced_raises;
    event_ring_push_kind(EVENT_ISTAT_RAISE, IRQ_VBLANK);
    s_gpu->on_vblank();
    turbo_eval_conditions();
    if (s_hook != nullptr) s_hook();
  }
}

// Only exactly "0" turns the event off.
static bool sample_events_on() {
  if (s_sample_events < 0) {
    const char* v = env_switch_value("PSX_SPU_SAMPLE_EVENTS");
    s_sample_events = (v != nullptr && std::strcmp(v, "0") == 0) ? 0 : 1;
  }
  return s_sample_events != 0;
}

static bool sample_grid_live() {
  return sample_events_on() && s_hook != nullptr && (s_view.spu_ctrl() & 0x40u) != 0;
}

u32 spu_sample_cycles_to_next() {
  if (!sample_grid_live()) return CLOCK_NO_EVENT;
  return SPU_SAMPLE_CYCLES - static_cast<u32>(clock_now() % SPU_SAMPLE_CYCLES);
}

void spu_sample_event() {
  if (!sample_grid_live()) return;
  if (clock_now() % SPU_SAMPLE_CYCLES == 0) s_hook();
}

void vblank_reset_sio_pacing() {
  vblank_last_sio_seq = s_view.transfer_seq();
  vblank_last_sio_cycle = clock_now();
}

void vblank_reset() {
  vblank_cycle_accum = 0;
  vblank_paced_raises = 0;
  vblank_reset_sio_pacing();
}

void irq_vblank_test_reset() {
  irq_bind_cause(nullptr);
  vblank_cycle_accum = 0;
  vblank_last_sio_seq = 0;
  vblank_last_sio_cycle = 0;
  vblank_paced_raises = 0;
  s_hook = nullptr;
  s_sample_events = -1;
  vblank_set_device_view({nullptr, nullptr, nullptr});
}

// The interrupt controller, the VBlank pacing and the SPU sample event.
//
// The controller holds I_STAT and I_MASK (served by the bus at 0x1F801070
// and 0x1F801074, core/bus_io.h) and mirrors "any enabled line pending" into
// bit 10 of the guest's COP0 Cause word. Devices raise lines only through
// irq_raise.
//
// VBlank comes from an accumulator of guest cycles, not from the root
// counters: each time it passes the frame period of `video_timing`
// (core/irq_state.h) interrupt 0 is raised and the GPU's VBlank handler runs.
// A due VBlank waits while a guest exception is being delivered and while a
// memory-card transaction is open with serial traffic in the last 10 frame
// periods; the held VBlanks then follow in one burst.
//
// The sample event runs the host hook on the 768-cycle SPU output grid while
// the SPU interrupt enable (SPUCNT bit 6) is on.
//
// Next-event contract shared by every timed device: a query answers the
// cycles until that device's next event as a u32, CLOCK_NO_EVENT
// (0xFFFFFFFF) for none and 0 for due now, under a mask of interrupt lines so
// that only events which can raise an enabled interrupt set a deadline.
//
// Main thread only; the counters are plain words other threads read racily.
#pragma once

#include "core/types.h"
#include "core/device_calls.h"

// Interrupt lines in I_STAT / I_MASK bit order.
enum irq_source : u32 {
  IRQ_VBLANK = 0,
  IRQ_GPU = 1,
  IRQ_CDROM = 2,
  IRQ_DMA = 3,
  IRQ_TMR0 = 4,
  IRQ_TMR1 = 5,
  IRQ_TMR2 = 6,
  IRQ_SIO0 = 7,
  IRQ_SIO1 = 8,
  IRQ_SPU = 9,
  IRQ_LIGHTPEN = 10,
  IRQ_SOURCE_LINES = 11,
};
constexpr u32 IRQ_LINE_BITS = 0x7FFu;
constexpr u32 IRQ_CAUSE_PENDING = 0x400u;  // Cause bit 10

// ---- interrupt controller (irq_status / irq_mask live in core/bus_io.h) ----
// Binds the Cause word (null unbinds) and syncs it when non-null.
void irq_bind_cause(u32* cause);
// Sets I_STAT bit (source mod 32), syncs Cause, notes (source, detail) in the
// device trace. The detail is diagnostic only.
void irq_raise(u32 source, u32 detail);

// ---- VBlank pacing ----
extern u32 vblank_last_sio_seq;     // serial exchange counter as last seen
extern u64 vblank_paced_raises;     // VBlanks raised since start ("cycle_paced_raise")
// Card-transaction hold: frame periods of serial silence after which an open
// transaction no longer holds VBlank.
constexpr u32 VBLANK_CARD_HOLD_PERIODS = 10;

// Installs the host hook run at every VBlank and sample event (null = none).
void vblank_set_hook(void (*hook)());
// Adds cycles (wrapping at 32 bits), then vblank_pace.
void vblank_accum_add(u32 cycles);
u32 vblank_accum_get();
void vblank_accum_set(u32 cycles);
// The pacing's start: accumulator and raise count 0, the serial exchange
// counter taken as seen at the current cycle (call after the port's reset).
void vblank_reset();
// Only the serial bookkeeping of vblank_reset: after a state load, the port's
// restored counter is the one seen now.
void vblank_reset_sio_pacing();

// ---- SPU sample event ----
constexpr u32 SPU_SAMPLE_CYCLES = 768;
// Runs the hook when the event is on and clock_now is on the 768 grid.
void spu_sample_event();

// The device queries the pacing and the sample event read
// (sio_transfer_seq, sio_card_transaction_open and spu_ctrl_get by default);
// tests replace them. Null entries restore the defaults.
struct vblank_device_view {
  u32 (*transfer_seq)();
  int (*card_transaction_open)();
  u32 (*spu_ctrl)();
};
void vblank_set_device_view(vblank_device_view view);

// For tests: Cause unbound, accumulator and counters 0, no hook, the
// default device view, the sample switch undecided again (the controller
// words are the bus's: bus_io_reset).
void irq_vblank_test_reset();

// The controller's scheduler step and its next-event answer.
#include "cdrom/cdrom_events.h"

#include "cdrom/cdrom.h"
#include "core/clock.h"

void cdrom_event(u32 elapsed) {
  cdrom_lid_step();
  cdrom_deliver_irq();
  cdrom_second_response();
  cdrom_dequeue_if_idle();
  cdrom_rearm_step();
  cdrom_sector_step(elapsed);
  cdrom_play_step(elapsed);
  cdrom_raise_owed_data_end();
  cdrom_lid_step();
  cdrom_deliver_irq();
}

static u32 left_until(u64 deadline) {
  if (deadline == 0 || clock_cycles >= deadline) return 0;
  const u64 d = deadline - clock_cycles;
  return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<u32>(d);
}

static u32 min_u32(u32 a, u32 b) { return a < b ? a : b; }

bool cdrom_countdown_frozen();  // cdrom_timing.cpp

// An interrupt already signalled needs no further step until it is
// acknowledged, so only one not yet delivered counts.
u32 cdrom_cycles_to_next_event(u32 mask) {
  const cdrom_controller_state& c = cdrom_controller;
  if (!(mask & 4u)) return CLOCK_NO_EVENT;
  u32 r = CLOCK_NO_EVENT;
  if ((c.irq_flag & c.irq_enable & 7) != 0 && !c.irq_delivered) r = left_until(c.irq_deadline);
  if (c.pending) {
    if (clock_cycles < c.pending_deadline) r = min_u32(r, left_until(c.pending_deadline));
    else if (c.irq_flag == 0) r = 0;
  }
  if (c.int1_rearm_deadline != 0) r = min_u32(r, left_until(c.int1_rearm_deadline));
  if (c.reading && !cdrom_countdown_frozen() && c.read_delay > 0)
    r = min_u32(r, static_cast<u32>(c.read_delay));
  if (c.lid_open && !c.lid_irq_pending) r = min_u32(r, left_until(c.lid_close_deadline));
  // A played audio sector goes to the SPU's CD input at its own cycle, so a
  // step never runs past it: the sample engine renders up to the push first.
  if (c.play_active) r = min_u32(r, c.play_delay > 0 ? static_cast<u32>(c.play_delay) : 0u);
  return r;
}

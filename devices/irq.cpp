// The interrupt controller: I_STAT/I_MASK (owned by the bus) mirrored into
// COP0 Cause bit 10, and the one raise path every device uses.
#include "devices/irq.h"

#include "core/bus_io.h"
#include "core/device_deadlines.h"
#include "diag/device_trace.h"

static u32* s_cause = nullptr;

void irq_sync_cause() {
  u32* c = s_cause;
  if (c == nullptr) return;
  if ((irq_status & irq_mask & IRQ_LINE_BITS) != 0)
    *c |= IRQ_CAUSE_PENDING;
  else
    *c &= ~IRQ_CAUSE_PENDING;
}

void irq_bind_cause(u32* cause) {
  s_cause = cause;
  if (cause != nullptr) irq_sync_cause();
}

void irq_raise(u32 source, u32 detail) {
  irq_status |= 1u << (source & 31u);
  irq_sync_cause();
  device_deadlines_changed();
  devtrace_emit(source, detail);
}

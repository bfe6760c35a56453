// What the interrupt service asks of the save-state layer above it: the work
// of a block boundary (the slot executor, the netplay hook, the self-check
// snapshot and the rewind hook, in that order) and whether the rollback
// self-check is on, which holds the idle skip and the same-thread restore
// mode. The save-state layer fills the port (state_irq_boundary_port,
// state/state_ports.h) and app/ installs it at start-up; until then a
// boundary does nothing and the self-check reads as off.
#pragma once

#include "core/types.h"

struct cpu_state;

struct irq_boundary_port {
  // The block-boundary work at a safe point; `pc` is the resume pc.
  void (*block_boundary)(cpu_state* ctx, u32 pc);
  // Nonzero while the rollback self-check is configured and on.
  int (*selfcheck_enabled)();
};

// Installs the calls; null restores the defaults. The service keeps the
// pointer.
void irq_set_boundary_port(const irq_boundary_port* port);

// The installed calls (never null).
const irq_boundary_port& irq_boundary();

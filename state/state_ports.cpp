#include "state/state_ports.h"

#include "cdrom/cdrom_state_port.h"
#include "core/irq_boundary_port.h"
#include "core/run_state_port.h"
#include "state/netplay_null.h"
#include "state/run_restart.h"
#include "state/savestate_dump.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"
#include "state/ui_services.h"

static void block_boundary(cpu_state* ctx, u32 pc) {
  savestate_execute_pending(ctx, pc);
  net_block_boundary_hook(ctx, pc);
  selfcheck_snapshot_at_boundary(ctx, pc);
  rewind_block_boundary_hook(ctx, pc);
}

static const irq_boundary_port k_boundary = {block_boundary, selfcheck_enabled};
static const cdrom_state_port k_cdrom = {savestate_set_disc_suffix};
static const run_state_port k_run = {run_restart_query, savestate_dump_pending};

void state_register_ports() {
  irq_set_boundary_port(&k_boundary);
  cdrom_set_state_port(&k_cdrom);
  run_set_state_port(&k_run);
}

/*
 * Holds the one table of pointers through which diagnostics read console state. It starts on
 * constants that read 0, layers merge their own fields into it, and a reset puts the constants
 * back, so readers dereference without a null test.
 */
#include "diag/diag_probe.h"

static const u64 k_zero64 = 0;
static const u32 k_zero32 = 0;
static const i32 k_zero_i32 = 0;
static u32 zero_u32() { return 0; }
static int zero_int() { return 0; }
static i32 zero_i32() { return 0; }
static u32 zero_reg(const cpu_state*, u32) { return 0; }

// Positional: the entries follow the field order of diag_probe_port, and neighbours share a type,
// so swapping two would still compile.
static const diag_probe_port k_defaults = {
    &k_zero64, &k_zero32, &k_zero32, &k_zero32, &k_zero32, &k_zero32, &k_zero32,
    &k_zero_i32, &k_zero32, zero_u32, zero_int, zero_i32, zero_reg,
};

diag_probe_port diag_probe = k_defaults;

template <class T>
static void take(T& field, T given, T) {
  // Null means not supplied: a layer that sets only irq_status keeps the clock_cycles another
  // installed earlier.
  if (given != nullptr) field = given;
}

void diag_set_probe_port(const diag_probe_port* port) {
  if (port == nullptr) return;
  const diag_probe_port& p = *port;
  const diag_probe_port& d = k_defaults;
  // A new port field needs its own line here, or it stays at its default.
  take(diag_probe.clock_cycles, p.clock_cycles, d.clock_cycles);
  take(diag_probe.clock_pending, p.clock_pending, d.clock_pending);
  take(diag_probe.store_pc, p.store_pc, d.store_pc);
  take(diag_probe.last_dispatch_key, p.last_dispatch_key, d.last_dispatch_key);
  take(diag_probe.ovl_in_progress, p.ovl_in_progress, d.ovl_in_progress);
  take(diag_probe.irq_status, p.irq_status, d.irq_status);
  take(diag_probe.irq_mask, p.irq_mask, d.irq_mask);
  take(diag_probe.slow_active, p.slow_active, d.slow_active);
  take(diag_probe.block_key, p.block_key, d.block_key);
  take(diag_probe.frame_number, p.frame_number, d.frame_number);
  take(diag_probe.in_exception, p.in_exception, d.in_exception);
  take(diag_probe.phase, p.phase, d.phase);
  take(diag_probe.cpu_reg, p.cpu_reg, d.cpu_reg);
}

void diag_probe_reset() { diag_probe = k_defaults; }

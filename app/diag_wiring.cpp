// How start-up connects diagnostics to the running program (see
// app/diag_wiring.h).
#include "app/diag_wiring.h"

#include <cstdlib>

#include "cdrom/cdrom.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/cpu_state.h"
#include "core/interp.h"
#include "core/sched.h"
#include "core/segment_miss.h"
#include "debug/dbg_display_ring.h"
#include "debug/dbg_run_state.h"
#include "debug/debug_server.h"
#include "devices/mdec.h"
#include "diag/capture.h"
#include "diag/diag.h"
#include "frontend/frame_body.h"
#include "diag/freeze_watchdog.h"
#include "diag/recorders.h"
#include "diag/run_report.h"

static int report_cpu(run_report_cpu* out) {
  const cpu_state* c = cpu_context_ptr;
  if (c == nullptr) return 0;
  out->pc = dbg_guest_pc(c);
  out->hi = c->hi;
  out->lo = c->lo;
  out->sr = c->cop0[12];
  out->cause = c->cop0[13];
  out->epc = c->cop0[14];
  for (int i = 0; i < 32; ++i) out->gpr[i] = c->gpr[i];
  return 1;
}

// The interpreter keeps only its last refusal (no block position).
static int report_interp(run_report_interp* out) {
  if (interp_refusal.count == 0) return 0;
  *out = run_report_interp{};
  out->midblock_count = interp_refusal.count;
  out->pc = interp_refusal.pc;
  out->insn = interp_refusal.word;
  out->reason = interp_refusal.message;
  return 1;
}

static u32 report_segmiss_top(run_report_segmiss_site* out, u32 max) {
  u32 pcs[50], homes[50], kinds[50];
  u64 counts[50];
  const u32 n = segmiss_top_sites(pcs, homes, counts, kinds, max < 50 ? max : 50);
  for (u32 i = 0; i < n; ++i) out[i] = {pcs[i], homes[i], counts[i], segmiss_kind_name(kinds[i])};
  return n;
}

void startup_report_sources_fill(run_report_sources* into) {
  run_report_sources& s = *into;
  s = {};
  s.exit_origin = [] { return sched_exit_origin; };
  s.set_exit_origin = sched_set_exit_origin;
  s.frame = [] { return host_frame_count; };
  s.dispatch_depth = [] { return bios_dispatch_depth; };
  s.last_func_addr = [] { return exec_last_dispatch_key; };
  s.last_store_pc = [] { return exec_store_pc; };
  s.cpu = report_cpu;
  s.interp_unsupported = report_interp;
  s.ram = []() -> const u8* { return bus_ram_ptr; };
  s.ram_mask = [] { return bus_ram_mask; };
  s.ram_active_size = [] { return bus_ram_active_size; };
  s.scratchpad = []() -> const u8* { return bus_scratchpad_base(); };
  s.segmiss_total = segmiss_total;
  s.segmiss_unique = segmiss_site_count;
  s.segmiss_top = report_segmiss_top;
}

// Read on the emulation thread, at its beats and in its signal handler.
static void watchdog_read(watchdog_values* v) {
  v->frame = host_frame_count;
  v->cycle = clock_now();
  v->current_func = exec_last_dispatch_key;
  v->store_pc = exec_store_pc;
  v->i_stat = irq_status;
  v->i_mask = irq_mask;
  v->total_checks = irq_total_checks;
  v->in_exception = cpu_in_exception();
  v->mdec_since_decode = mdec_cycles_since_decode();
  v->irq_deliver_count = irq_deliveries;
  v->vblank_deliver_count = vblank_delivered;
  v->vblank_ack_count = irq_vblank_ack_count;
  const cdrom_controller_state& cd = cdrom_controller;
  v->cd_response_count = static_cast<u64>(static_cast<u32>(cd.response_seq));
  v->cd_answer_owed = cd.pending != 0 || cd.queued != 0 || cd.reading != 0 || (cd.irq_flag != 0 && cd.irq_delivered == 0);
}

void startup_watchdog_sources_fill(watchdog_sources* w) {
  *w = {};
  w->read = watchdog_read;
  w->send_stall_ms = dbg_send_stall_ms;
}

// The running fingerprints of the frame just begun, kept for the server's
// frame_fingerprint command. A reset asked for with "reset_on_load" waits
// for the next state load (console_reset_after_load), not the next frame.
void startup_fingerprint_frame() { dbg_fingerprint_push(static_cast<u32>(host_frame_count)); }

bool startup_debug_server(bool port_set, u16 port) {
  if (!debug_server_start_if_asked(port_set, port)) return false;
  std::atexit(debug_server_stop);
  // The display ring fills only while a server is there to read it.
  frame_hook_register(dbg_display_ring_frame_hook);
  frame_hook_register(startup_fingerprint_frame);
  return true;
}

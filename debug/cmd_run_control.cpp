// The running state of the game as a debugging client sees it: save-state
// requests staged for the next safe point, the save-state, rewind and
// snapshot-safety reports, the turbo flag, the one-shot dirty break, and the
// run-control commands that are retired and always refuse.
#include <string_view>

#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/net_session.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_run_state.h"
#include "diag/capture.h"
#include "modrt/mod_hooks.h"
#include "state/netplay_null.h"
#include "state/savestate_slots.h"
#include "state/ui_services.h"

// Yields bare JSON literals, so the format strings use %s without quotes around it.
static const char* yes_no(bool b) { return b ? "true" : "false"; }
// Slots run from 0 to 11, twelve in all; the range error prints this same constant.
static constexpr i32 k_last_slot = 11;

void dbg_cmd_rewind_status(i32 id, const char*) {
  char status[160];
  // The callee is given the id and fills in the complete reply, which is why it is printed without
  // an envelope, unlike the save-state status below.
  rewind_status_json(id, status, sizeof status);
  dbg_reply_printf("%s\n", status);
}

// Checks the arguments in the order slot, range, op, then stages the request. An "ok" reply means
// the request was accepted, not that the state has been written or loaded.
void dbg_cmd_savestate(i32 id, const char* line) {
  // A missing slot and a negative one both end up below 0 and get the same "missing slot" answer.
  const i32 slot = dbg_arg_int(line, "slot", -1);
  if (slot < 0) return dbg_reply_error(id, "missing slot");
  if (slot > k_last_slot) {
    dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot, k_last_slot);
    return;
  }
  char op[16];
  if (dbg_request_arg(line, "op", op, sizeof op) == nullptr) return dbg_reply_error(id, "missing op");
  // Compares the text, not the pointers, and is case-sensitive: "Save" is neither operation and is
  // refused.
  const bool save = std::string_view(op) == "save";
  if (!save && std::string_view(op) != "load") return dbg_reply_error(id, "op must be save|load");
  int staged = 0;
  // In a netplay session only the host may ask, and the request takes the synced path instead of
  // the local one, so it is not applied to one side alone.
  if (net_session_active() != 0) {
    if (net_is_host() == 0) return dbg_reply_error(id, "savestate refused (netplay guest; host-only)");
    staged = save ? net_request_synced_save(slot) : net_request_synced_load(slot);
  } else {
    staged = save ? savestate_request_save(slot) : savestate_request_load(slot);
  }
  // Zero from any of the four request functions lands here, so the message lists several possible
  // causes.
  if (staged == 0)
    return dbg_reply_error(
        id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, save ? "save" : "load", slot);
}

void dbg_cmd_savestate_status(i32 id, const char*) {
  char status[256];
  // The callee supplies only the members of an object; the braces, id and ok flag are added here.
  savestate_status_json(status, sizeof status);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,%s}", id, status);
}

void dbg_cmd_snapshot_status(i32 id, const char*) {
  // Read once, so the reported pc is the very value that the "safe" verdict is computed from.
  const u32 pc = cpu_resume_latch();
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,\"pc\":\"0x%08X\","
      "\"safe\":%s}",
      id, yes_no(mod_hook_in_progress()), cpu_host_call_depth(), static_cast<int>(cpu_irq_check_site_get()), pc,
      yes_no(cpu_save_point_ok(pc) != 0));
}

void dbg_cmd_turbo(i32 id, const char* line) {
  i32 v = dbg_arg_int(line, "enabled", -1);
  // "on" is accepted as a second spelling and is looked at only when "enabled" is missing or
  // negative.
  if (v < 0) v = dbg_arg_int(line, "on", -1);
  if (v < 0) return dbg_reply_error(id, "missing enabled");
  // Any positive number counts as on, so enabled = 5 is stored as 1. The reply then reads the flag
  // back instead of echoing the argument.
  dbg_turbo_set(v != 0 ? 1u : 0u);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, static_cast<int>(dbg_turbo_enabled()));
}

void dbg_cmd_turbo_state(i32 id, const char*) {
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, static_cast<int>(dbg_turbo_enabled()));
}

// This handler and the next three ignore their arguments and change nothing; they answer with an
// error only.
void dbg_cmd_pause(i32 id, const char*) {
  dbg_reply_error(id,
                  "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead "
                  "of synthesizing a snapshot");
}

void dbg_cmd_continue(i32 id, const char*) {
  dbg_reply_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void dbg_cmd_step(i32 id, const char*) {
  dbg_reply_error(id,
                  "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                  "synchronously");
}

void dbg_cmd_run_to_frame(i32 id, const char*) {
  dbg_reply_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer "
                      "instead");
}

void dbg_cmd_dirty_break_range(i32 id, const char* line) {
  u64 lo = 0, hi = 0;
  if (!dbg_arg_hex(line, "lo", &lo)) return dbg_reply_error(id, "missing lo");
  if (!dbg_arg_hex(line, "hi", &hi)) return dbg_reply_error(id, "missing hi");
  // Bounds are parsed as 64 bits but compared and armed as 32, so the check sees exactly the
  // values that are armed. Equal bounds are refused: lo = hi = 0x80010000 is an invalid range.
  if (static_cast<u32>(lo) >= static_cast<u32>(hi)) return dbg_reply_error(id, "invalid range");
  dbg_dirty_break_arm(static_cast<u32>(lo), static_cast<u32>(hi));
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id,
                   static_cast<u32>(lo), static_cast<u32>(hi));
}

void dbg_cmd_dirty_break_clear(i32 id, const char*) {
  // Answers ok whether or not a break was armed.
  dbg_dirty_break_disarm();
  dbg_reply_printf("{\"id\":%d,\"ok\":true}", id);
}

void dbg_cmd_dirty_break_state(i32 id, const char*) {
  u32 lo = 0, hi = 0;
  // The armed range and the hit record are read separately, so a reply can carry the details of a
  // hit while "active" is false.
  const bool armed = dbg_dirty_break_armed(&lo, &hi) != 0;
  const dirty_break_hit b = dbg_dirty_break_state();
  // "paused" is a constant, in keeping with the retired pause command; the field is always present
  // for clients that read it.
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
      "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
      "\"frame\":%u,\"paused\":%s}",
      id, yes_no(armed), lo, hi, static_cast<unsigned long long>(b.hits), b.target, b.ra, b.a0, b.a1, b.a2, b.a3,
      b.sp, b.frame, "false");
}

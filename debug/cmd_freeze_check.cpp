// One reply with what tells why a running game seems frozen: where the
// guest is, pending and delivered interrupts, the serial port and card
// protocol, the interpreter counters, the precise-slice bookkeeping and the
// nested interrupt gate. Reads only.
#include <string>

#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/dispatch_slow.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/precise_slice.h"
#include "debug/dbg_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/sio.h"
#include "diag/recorders.h"

using ull = unsigned long long;

// Collects counters and state from the interrupt, serial, interpreter, precise-slice and clock
// modules and joins them into one flat JSON object. The snapshot calls fill local variables first;
// other values are read directly while the text is formatted. The object is built in five
// consecutive pieces, each but the last ending in a comma, so their order and punctuation belong
// together. The last piece opens the hist array, which stays empty and is closed just before the
// reply is sent. Keys without a source here are filled with constant zeros.
void dbg_cmd_freeze_check(i32 id, const char* line) {
  // The window is only echoed in the reply; it does not limit or select any of the values gathered
  // below.
  const i32 window = dbg_arg_count(line, "window", 256, 65536);
  u64 checks = 0, entries = 0, reentry = 0;
  i32 since_vblank = 0, in_exc = 0, cooldown = 0;
  cpu_irq_stats(&checks, &since_vblank, &in_exc, &cooldown, &entries, &reentry);
  u32 pending = 0;
  i32 countdown = 0;
  u16 stat = 0, ctrl = 0;
  bool card_open = false;
  sio_freeze_snapshot(&pending, &countdown, &stat, &ctrl, &card_open);
  u32 sio_head = 0, sio_total = 0;
  sio_irq_ring(&sio_head, &sio_total);
  // A reference, not a copy: the slice fields are read when their piece of the reply is formatted.
  const precise_slice_record& ps = precise_slice_stats;
  // The interpreter keeps no abort or guard-yield counts, no asynchronous
  // return-from-exception or dirty-reach bookkeeping and no pc-0 dispatch
  // record: those keys answer 0.
  std::string text;
  text.reserve(8192);
  // The arguments must stay in the order of the keys, since the format string is all that ties
  // them together. dispatch_count shows the low 32 bits of exec_dispatch_count, and pending is
  // reduced to 0 or 1.
  dbg_textf(&text,
            "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
            "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
            "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
            "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
            id, exec_last_dispatch_key, exec_store_pc, static_cast<ull>(checks),
            static_cast<u32>(exec_dispatch_count), in_exc, cooldown, static_cast<ull>(entries),
            static_cast<ull>(reentry), pending != 0 ? 1 : 0, countdown, stat, ctrl, card_open ? 1 : 0, irq_status,
            irq_mask);
  // Two keys have live sources: dirty_ram_blocks reports exec_slow_dispatch_count, and
  // dirty_ram_insns reports exec_dispatch_count, the same counter as dispatch_count above but cast
  // to 64 bits.
  dbg_textf(&text,
            "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
            "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
            "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
            "\"dirty_ram_guard_yields\":%llu,",
            0u, 0u, 0ull, 0ull, 0ull, 0ull, 0u, static_cast<ull>(exec_slow_dispatch_count),
            static_cast<ull>(exec_dispatch_count), 0ull, 0ull);
  // Some keys differ from the record's field names: slice_first_pc is entry_pc_copy,
  // slice_first_insn is entry_word and slice_committed is exit_pc. fn_entry_total is a constant 0.
  dbg_textf(&text,
            "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
            "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
            "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,",
            static_cast<ull>(ps.slices), static_cast<ull>(ps.interrupts), ps.entry_pc, ps.entry_pc_copy,
            ps.entry_word, ps.exit_pc, ps.irq_istat, ps.irq_imask, ps.irq_sr, ps.entry_deliverable, 0ull);
  // The paused, step_count, run_to, client_connected and recent_ keys are constants, so a 0 there
  // says nothing about the session. The serial counters, the cycle count and the frame count are
  // live.
  dbg_textf(&text,
            "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
            "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,"
            "\"run_to\":%u,\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\","
            "\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,",
            sio_total, sio_transfer_seq(), static_cast<int>(sio_mc_max_state_get()),
            static_cast<int>(sio_mc_aborts_get()), static_cast<int>(sio_mc_read_done_get()),
            static_cast<int>(sio_tx_writes_get()), static_cast<ull>(clock_now()), static_cast<ull>(host_frame_count),
            0, 0, 0u, 0, window, 0u, 0u, 0u);
  // Only the four nestgate values are live in this piece; every pczero key is a constant 0.
  dbg_textf(&text,
            "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
            "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
            "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
            0ull, 0u, 0u, 0u, 0u, 0u, static_cast<ull>(nestgate_depth), static_cast<ull>(nestgate_rfepend),
            static_cast<ull>(nestgate_escreason), static_cast<ull>(nestgate_iec));
  text += "]}";
  dbg_reply_append(text.c_str());
}

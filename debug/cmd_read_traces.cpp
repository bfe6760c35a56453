// The probed guest pcs, the MMIO, read and GP1 trace rings with the read
// trace's address ranges, and the capture freeze frame. Nothing records into
// the probes or rings yet: dumps list nothing, the tables are kept as set.
#include <string>

#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_run_handlers.h"
#include "debug/dbg_run_state.h"
#include "debug/dbg_text.h"
#include "debug/debug_presets.h"
#include "diag/recorders.h"

// Clears the top three address bits, so the mirrors of one location compare equal: 0x80010000 and
// 0xA0010000 both become 0x00010000.
static constexpr u32 k_phys = 0x1FFFFFFFu;
// Upper limit for the reply buffer of a ring dump, 134217728 bytes.
static constexpr std::size_t k_dump_max = 128u * 1024u * 1024u;

static void reply_ok(i32 id) { dbg_reply_printf("{\"id\":%d,\"ok\":true}", id); }

// 0 stands for "not set" and reads as 32, the same default that arming uses, so a cleared table
// still reports a usable limit.
static u32 sample_max(const dbg_pc_probe_table& t) { return t.sample_max != 0 ? t.sample_max : 32u; }

// Replaces the whole table before reading the request. A request that yields no pcs therefore ends
// in an error with the earlier set already gone.
void dbg_cmd_pc_probe_arm(i32 id, const char* line) {
  // t refers to the shared table. The preset and list calls take no table argument, and the count
  // check below relies on them filling this one.
  dbg_pc_probe_table& t = *dbg_pc_probes();
  t = dbg_pc_probe_table{};
  t.sample_max = static_cast<u32>(dbg_arg_count(line, "n", 32, 64));
  const i32 intro = dbg_arg_int(line, "nd_intro", 0);
  // Presets 2 to 5 are taken as given and any other non-zero value selects 1, so 9 and -3 both
  // load preset 1. The reply repeats the number that was asked for.
  if (intro != 0) dbg_pc_probe_preset(intro >= 2 && intro <= 5 ? intro : 1);
  char pcs[512];
  // Runs after the preset, so explicit pcs join the preset ones in the same table.
  if (dbg_request_arg(line, "pcs", pcs, sizeof pcs) != nullptr) dbg_pc_probe_add_list(pcs);
  if (t.count <= 0) return dbg_reply_error(id, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
  t.armed = true;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"nd_intro\":%d}", id, t.count,
                   sample_max(t), intro);
}

// The reply goes out in pieces, one per probed pc. The counters and last values are constant
// zeros; only the pcs, the armed flag and the limit come from the table.
void dbg_cmd_pc_probe_dump(i32 id, const char*) {
  const dbg_pc_probe_table& t = *dbg_pc_probes();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[",
                   id, t.armed ? 1 : 0, t.count, sample_max(t), 0u);
  for (int i = 0; i < t.count; ++i)
    dbg_reply_printf(
        "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
        "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
        "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
        dbg_sep(i == 0), t.pcs[i], 0ull, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
  dbg_reply_append("],\"samples\":[");
  dbg_reply_append("]}");
}

void dbg_cmd_pc_probe_clear(i32 id, const char*) {
  *dbg_pc_probes() = dbg_pc_probe_table{};
  reply_ok(id);
}

// An empty dump of one of the 80-byte record rings.
static void ring_dump(i32 id, const char* line, dbg_ring ring, const char* missing, i32 fallback, i32 max) {
  if (!dbg_traces()->ring_ready[ring]) return dbg_reply_error(id, missing);
  // Allows 512 bytes per record plus 256 for the frame. The default count of 65536 gives 33554688
  // bytes, while 262144 records come out 256 bytes above k_dump_max and are cut to it.
  std::size_t size = static_cast<std::size_t>(dbg_arg_count(line, "count", fallback, max)) * 512u + 256u;
  if (size > k_dump_max) size = k_dump_max;
  std::string text;
  if (!dbg_text_reserve(id, &text, size, "oom")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[],\"emitted\":%u}", id, 0ull,
            0u, 0u);
  dbg_reply_append(text.c_str());
}

void dbg_cmd_mmio_dump(i32 id, const char* line) {
  ring_dump(id, line, DBG_RING_MMIO, "mmio trace not initialized", 65536, 262144);
}

void dbg_cmd_mmio_clear(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_MMIO);
  reply_ok(id);
}

void dbg_cmd_capture_freeze(i32 id, const char* line) {
  dbg_trace_tables& t = *dbg_traces();
  const i32 frame = dbg_arg_int(line, "frame", -1);
  // A missing or negative frame leaves the setting alone, so the command also serves as a plain
  // query.
  if (frame >= 0) t.capture_freeze_frame = static_cast<u32>(frame);
  const u32 cur = static_cast<u32>(host_frame_count);
  // Subtracting 1 makes 0 mean "never": it wraps to the largest u32, which is below no frame
  // number. A freeze frame of 100 gives 99, so frozen turns 1 once cur reaches 100.
  const int frozen = t.capture_freeze_frame - 1u < cur ? 1 : 0;
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                   t.capture_freeze_frame, cur, frozen);
}

void dbg_cmd_rtrace_dump(i32 id, const char* line) {
  ring_dump(id, line, DBG_RING_RTRACE, "rtrace not initialized", 65536, 262144);
}

void dbg_cmd_rtrace_clear(i32 id, const char*) {
  dbg_ring_clear(DBG_RING_RTRACE);
  reply_ok(id);
}

// Adds one address range to the read trace; a full table is refused before the bounds are looked
// at.
void dbg_cmd_rtrace_arm(i32 id, const char* line) {
  dbg_trace_tables& t = *dbg_traces();
  if (t.rtrace_count >= k_dbg_rtrace_ranges) return dbg_reply_error(id, "max ranges reached");
  u64 lo = 0, hi = 0;
  if (!dbg_arg_hex(line, "lo", &lo)) return dbg_reply_error(id, "missing lo");
  if (!dbg_arg_hex(line, "hi", &hi)) return dbg_reply_error(id, "missing hi");
  // The slot is taken only after both bounds were parsed, so a failed request leaves the table
  // unchanged.
  const int slot = t.rtrace_count++;
  // Stored as physical addresses: lo 0x80010000 and hi 0xA001FFFF become 0x00010000 and
  // 0x0001FFFF. The reply shows the masked values.
  t.rtrace[slot] = {static_cast<u32>(lo) & k_phys, static_cast<u32>(hi) & k_phys};
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                   t.rtrace[slot].lo, t.rtrace[slot].hi);
}

void dbg_cmd_rtrace_ranges(i32 id, const char*) {
  const dbg_trace_tables& t = *dbg_traces();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, t.rtrace_count);
  for (int i = 0; i < t.rtrace_count; ++i) {
    if (i > 0) dbg_reply_append(",");
    dbg_reply_printf("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, t.rtrace[i].lo, t.rtrace[i].hi);
  }
  dbg_reply_append("]}");
}

// Only the range count is live. The capacity equals the largest count that the read trace dump
// accepts, so the two numbers should change together.
void dbg_cmd_rtrace_stats(i32 id, const char*) {
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}",
      id, 0ull, 262144, 0ull, 0ull, dbg_traces()->rtrace_count);
}

// The largest count would need twice k_dump_max, so ring_dump cuts the buffer to that limit.
void dbg_cmd_gp1_dump(i32 id, const char* line) {
  ring_dump(id, line, DBG_RING_GP1, "gp1 trace not initialized", 4096, 524288);
}

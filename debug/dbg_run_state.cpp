// What the debug server keeps about the running game (see
// debug/dbg_run_state.h).
#include "debug/dbg_run_state.h"

#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/aot_abi.h"
#include "core/cpu_state.h"
#include "core/game_rules.h"
#include "core/interp.h"
#include "debug/debug_presets.h"
#include "devices/sio.h"
#include "diag/capture.h"
#include "diag/debug_poll_port.h"
#include "diag/recorders.h"
#include "gpu/gpu_display.h"

// Holds the debug server's view of the running game in static tables, most of which commands reach
// and change through the pointers returned here. The start function resets the trace tables,
// history and function filter, and allocates the history ring that the frame tick fills. The
// button readers count injected input down as they are called, so the pad feed calls them once per
// host frame and keeps the answers for a second pass. Input overrides live elsewhere and are
// fetched on every call.
static dbg_trace_tables s_traces{};
static u32 s_turbo = 0;
static dbg_input_route_state s_route{};
static dbg_history_state s_history{};
static dbg_fn_filter_state s_filter{};

dbg_trace_tables* dbg_traces() { return &s_traces; }

// No recorder writes into a ring yet, so a ready ring holds no records and
// emptying it has nothing to clear.
void dbg_ring_clear(dbg_ring) {}

u32 dbg_turbo_enabled() { return s_turbo; }
void dbg_turbo_set(u32 on) { s_turbo = on != 0 ? 1u : 0u; }

dbg_input_route_state* dbg_input_route() { return &s_route; }

i32 dbg_input_port1_buttons() {
  dbg_input_route_state& r = s_route;
  // A running route wins over the port 1 override, whose countdown stands still meanwhile. Before
  // the start frame the override still applies.
  if (r.active && r.index < r.count && host_frame_count >= r.start_frame) {
    // The word is read before the step advances, so a step's last frame still gets its own
    // buttons: with 2 frames remaining, two calls return this word and the third returns the next
    // step's.
    const i32 word = static_cast<i32>(r.steps[r.index].buttons);
    if (r.remaining != 0 && --r.remaining == 0) {
      ++r.index;
      if (r.index < r.count) {
        r.remaining = r.steps[r.index].frames;
      } else {
        r.active = false;
      }
    }
    return word;
  }
  dbg_input_override& o = *dbg_input_overrides();
  const i32 word = o.port1_buttons;
  // The word goes out once more on the call that brings the counter to 0, so a count of 3 gives
  // three frames before -1 says there is no override. A count that is already 0 is not run down,
  // and the word stays until it is changed.
  if (word >= 0 && o.port1_frames_left > 0 && --o.port1_frames_left == 0) o.port1_buttons = -1;
  return word;
}

i32 dbg_input_port2_buttons() {
  dbg_input_override& o = *dbg_input_overrides();
  const i32 word = o.port2_buttons;
  if (word >= 0 && o.port2_frames_left > 0 && --o.port2_frames_left == 0) o.port2_buttons = -1;
  return word;
}

bool dbg_input_axes(u8 out[4]) {
  const dbg_input_override& o = *dbg_input_overrides();
  if (!o.axes_valid) return false;
  std::memcpy(out, o.axes, 4);
  return true;
}

bool dbg_input_host_layer(u16* buttons, u8 axes[4], u8* lt, u8* rt) {
  const dbg_input_override& o = *dbg_input_overrides();
  // The outputs are left untouched when there is no host layer, so the result must be checked
  // before they are used.
  if (!o.host_active) return false;
  *buttons = static_cast<u16>(o.host_buttons);
  std::memcpy(axes, o.host_axes, 4);
  *lt = o.host_lt;
  *rt = o.host_rt;
  return true;
}

i32 dbg_input_pad_type() { return dbg_input_overrides()->pad_type; }

dbg_history_state* dbg_history() { return &s_history; }

// `count` is the newest recorded frame number plus one, not a number of records. With a ring of
// 100 slots and a count of 250, the oldest frame still held would be 150.
u64 dbg_history_oldest() { return s_history.count > k_dbg_history_frames ? s_history.count - k_dbg_history_frames : 0; }

const dbg_frame_record* dbg_history_slot(u64 frame) {
  const dbg_history_state& h = s_history;
  // The lower bound is both the first recorded frame and the oldest one not yet overwritten;
  // without these checks the modulo below would return another frame's record.
  if (h.records == nullptr || h.count == 0 || frame < h.first || frame < dbg_history_oldest() || frame >= h.count)
    return nullptr;
  return &h.records[frame % k_dbg_history_frames];
}

void dbg_frame_tick() {
  const cpu_state* c = cpu_context_ptr;
  // Recording needs the ring from the start function; if its allocation failed, ticks do nothing
  // and lookups return null.
  if (s_history.records == nullptr || c == nullptr) return;
  const u64 f = host_frame_count;
  if (s_history.count == 0) s_history.first = f;
  dbg_frame_record& r = s_history.records[f % k_dbg_history_frames];
  // The slot may hold a frame from an earlier lap of the ring, so it is cleared before being
  // filled.
  r = dbg_frame_record{};
  r.frame = static_cast<u32>(f);
  r.verify = -1;
  std::memcpy(r.gpr, c->gpr, sizeof r.gpr);
  r.hi = c->hi;
  r.lo = c->lo;
  r.sr = c->cop0[COP0_SR];
  r.cause = c->cop0[COP0_CAUSE];
  r.epc = c->cop0[COP0_EPC];
  r.i_stat = irq_status;
  r.i_mask = irq_mask;
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  r.disp_x = static_cast<u16>(d.display_x);
  r.disp_y = static_cast<u16>(d.display_y);
  r.disp_w = static_cast<u16>(d.width);
  r.disp_h = static_cast<u16>(d.height);
  r.disp_disabled = static_cast<u8>(d.disabled);
  r.pad_buttons = pad_buttons_get(0);
  r.sio_stat = sio_stat_get();
  r.sio_ctrl = sio_ctrl_get();
  r.total_dispatches = f;
  std::strcpy(r.last_func, "(no tracking)");
  for (int i = 0; i < 4; ++i) {
    const u32 at = s_history.region[i];
    r.snap_addr[i] = at;
    // Address 0 marks an unused region; its snapshot bytes keep the zeros set above.
    if (at == 0) continue;
    for (u32 b = 0; b < k_dbg_snapshot_bytes; ++b) r.snap[i][b] = bus_read8(at + b);
  }
  // The count only moves forward, so ticking the same or an earlier frame number again does not
  // shrink the history.
  if (f + 1 > s_history.count) s_history.count = f + 1;
}

dbg_fn_filter_state* dbg_fn_filter() { return &s_filter; }

bool dbg_fn_filter_parse(const char* text) {
  // Cleared before parsing, so text that cannot be read leaves the filter off and every function
  // passes.
  s_filter = dbg_fn_filter_state{};
  if (text == nullptr) return false;
  char* end = nullptr;
  const unsigned long lo = std::strtoul(text, &end, 0);
  if (end == text) return false;
  const char* p = end;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '-' && *p != ',') return false;
  ++p;
  const unsigned long hi = std::strtoul(p, &end, 0);
  if (end == p) return false;
  for (p = end; *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';) ++p;
  if (*p != '\0') return false;
  s_filter.lo = static_cast<u32>(lo);
  s_filter.hi = static_cast<u32>(hi);
  // Equal or reversed bounds leave the filter off. "0x1000-0x2000" and "0x1000,0x2000" both turn
  // it on, and both end addresses then pass.
  s_filter.on = s_filter.lo < s_filter.hi;
  return s_filter.on;
}

bool dbg_fn_filter_passes(u32 pc) { return !s_filter.on || (pc >= s_filter.lo && pc <= s_filter.hi); }

void dbg_run_state_start(const char* fn_filter) {
  dbg_trace_tables& t = s_traces;
  std::memset(t.watch, 0, sizeof t.watch);
  const game_wtrace_range* ranges = nullptr;
  const i32 n = game_rules_wtrace_ranges(&ranges);
  std::memset(t.wtrace, 0, sizeof t.wtrace);
  for (i32 i = 0; i < n && i < k_dbg_wtrace_ranges; ++i) t.wtrace[i] = {ranges[i].lo, ranges[i].hi};
  t.wtrace_count = n;
  t.boot_range_count = 1 + dbg_wtrace_boot_range_count();
  t.trans_range_count = 1 + dbg_wtrace_boot_range_count();
  std::memset(t.rtrace, 0, sizeof t.rtrace);
  t.rtrace[0] = {0x1F801800u, 0x1F801804u};
  t.rtrace[1] = {0x1F801070u, 0x1F801078u};
  t.rtrace_count = 2;
  for (bool& ready : t.ring_ready) ready = true;
  // Zero pages from the system: memory is touched only as frames are kept.
  if (s_history.records == nullptr)
    s_history.records = static_cast<dbg_frame_record*>(std::calloc(k_dbg_history_frames, sizeof(dbg_frame_record)));
  // A count of 0 makes lookups refuse every frame, so a restart can reuse the ring without wiping
  // its old records.
  s_history.count = 0;
  s_history.first = 0;
  std::memset(s_history.region, 0, sizeof s_history.region);
  dbg_fn_filter_parse(fn_filter);
}

// Asks several sources in order and takes the first nonzero answer, since 0 means that a source
// has none. The context's own pc comes last, and a null context gives 0.
u32 dbg_guest_pc(const cpu_state* ctx) {
  if (const u32 at = debug_server_poll_pc(); at != 0) return at;
  // Interpreted code: the key of the function translated code entered last
  // says nothing of it.
  if (const u32 at = interp_current_pc(); at != 0) return at;
  if (exec_current_block_key != 0) return exec_current_block_key;
  return ctx != nullptr ? ctx->pc : 0u;
}

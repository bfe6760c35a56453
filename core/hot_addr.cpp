// Hot-address counters and the boundary probe.
#include "core/hot_addr.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/text_out.h"
#include "diag/diag.h"
#include "diag/recorders.h"
#include "platform/fiber.h"
#include "platform/env_switches.h"

// Zeroed at the first watched crossing of each new host frame, before that crossing's depth is
// read.
i32 exec_mixed_depth = 0;
// Frame 0xFFFFFFFF marks a counter with no hit yet, so its first hit opens a frame without filing
// an empty history entry.
interp_hot_counter_record dispatch_hot_a954 = {0xFFFFFFFFu, 0, 0, 0, {}};
interp_hot_counter_record dispatch_hot_6264 = {0xFFFFFFFFu, 0, 0, 0, {}};

// ---- hot counters ----

void hot_counter_hit(interp_hot_counter_record* c) {
  const u32 f = static_cast<u32>(host_frame_count);
  if (c->frame == f) {
    ++c->count;
    return;
  }
  // The first hit in a new frame closes the previous one. Three hits in frame 10 and then one in
  // frame 12 file {10, 3, cycles now}, raise max to at least 3 and restart at frame 12 with count
  // 1. Frames without hits leave no entry, and max does not include the frame still being counted.
  if (c->frame != 0xFFFFFFFFu) {
    c->history[c->seq & 31] = {c->frame, c->count, clock_cycles};
    ++c->seq;
    if (c->count > c->max) c->max = c->count;
  }
  c->frame = f;
  c->count = 1;
}

void hot_address_note(u32 pc) {
  if (pc == HOT_ADDR_A954) hot_counter_hit(&dispatch_hot_a954);
  else if (pc == HOT_ADDR_6264) hot_counter_hit(&dispatch_hot_6264);
}

static void counter_json(text_out* o, const char* name, const interp_hot_counter_record& c) {
  text_put(o, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
      c.max, c.frame, c.count);
  // History runs oldest first: with seq 40 the entries 8..39 are printed, read from slots 8..31
  // and then 0..7.
  const u64 kept = c.seq < 32 ? c.seq : 32;
  for (u64 i = c.seq - kept; i < c.seq; ++i) {
    // An entry takes at most 59 characters, so the list ends between entries and not inside one.
    if (o->room() < 96) break;
    const interp_hot_history_entry& h = c.history[i & 31];
    text_put(o, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i == c.seq - kept ? "" : ",", h.frame, h.count,
        static_cast<unsigned long long>(h.cycle));
  }
  text_put(o, "]},\n");
}

// Produces a fragment, not a whole JSON object: each of the three members ends in a comma, so the
// caller supplies the braces and a following member.
int dispatch_hot_counters_json(char* buf, int len) {
  text_out o{buf, len, 0};
  if (buf && len > 0) buf[0] = 0;
  counter_json(&o, "reentry_interp_8001A954", interp_hot_counter);
  counter_json(&o, "dispatch_8001A954", dispatch_hot_a954);
  counter_json(&o, "dispatch_80046264", dispatch_hot_6264);
  return o.len;
}

// ---- boundary probe state ----

static u32 s_watch[XPROBE_WATCH_MAX];
static int s_watch_count = 0;
// Set once a list has been taken from either source; from then on PSX_XPROBE_WATCH is not read.
static u8 s_watch_parsed = 0;

// A trip value of 0 or less leaves that test off.
static i32 s_frame_trip = 0;
static i32 s_stk_trip = 0;
static i32 s_warmup = 0;
static u8 s_env_read = 0;
static u8 s_tripped = 0;

// Frame that the per-frame figures below belong to; 0xFFFFFFFF until the first watched crossing.
static u32 s_trip_frame = 0xFFFFFFFFu;
static u32 s_cr = 0, s_a954 = 0, s_stk = 0;
static i32 s_dmax = 0;
static u64 s_frame_start = 0;
// Frame and cycle at which a mixed depth above 0 was first seen; later sightings do not replace
// them.
static u32 s_first_depth_frame = 0xFFFFFFFFu;
static u64 s_first_depth_cycle = 0;

// Both rings are indexed by sequence number masked with size - 1, so the sizes must stay powers of
// two. The sequence numbers keep counting past the ring size and tell how many entries are
// retained.
static xprobe_crossing s_cross[XPROBE_CROSSINGS];
static u64 s_cross_seq = 0;
static xprobe_summary s_sum[XPROBE_SUMMARIES];
static u64 s_sum_seq = 0;

static const char* const OP_NAMES[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

static bool is_watch_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// Reads addresses until the first token that is no number or 32 addresses.
static void parse_into_list(const char* text) {
  s_watch_count = 0;
  const char* s = text;
  while (s && *s && s_watch_count < static_cast<int>(XPROBE_WATCH_MAX)) {
    while (*s && is_watch_separator(*s)) ++s;
    if (*s == 0) break;
    char* end = nullptr;
    // Base 0 takes hex just with a 0x prefix. "8001A954" yields decimal 8001, and the next token
    // "A954" is no number and ends the list.
    const unsigned long v = std::strtoul(s, &end, 0);
    if (end == s) break;
    // The segment bits are dropped here and in xprobe_is_watched, so 0x8001A954 and 0xA001A954
    // both match as 0x0001A954.
    s_watch[s_watch_count++] = static_cast<u32>(v) & 0x1FFFFFFFu;
    s = end;
  }
}

void xprobe_watch_parse(const char* text) {
  // Marks the list as taken, so the first lookup does not overwrite it from the environment. Null
  // or empty text gives an empty list, which turns recording off.
  s_watch_parsed = 1;
  parse_into_list(text);
}

int xprobe_watch_count() { return s_watch_count; }
int xprobe_watch_get(int i, u32* out) {
  if (i < 0 || i >= s_watch_count) return 0;
  if (out) *out = s_watch[i];
  return 1;
}

int xprobe_is_watched(u32 pc) {
  if (!s_watch_parsed) {
    s_watch_parsed = 1;
    parse_into_list(env_switch_value("PSX_XPROBE_WATCH"));
  }
  const u32 p = pc & 0x1FFFFFFFu;
  for (int i = 0; i < s_watch_count; ++i)
    if (s_watch[i] == p) return 1;
  return 0;
}

void xprobe_arm(int frame_trip, int stk_kb, int warmup) {
  s_frame_trip = frame_trip;
  s_stk_trip = stk_kb;
  s_warmup = warmup;
  s_tripped = 0;
  s_env_read = 1;  // armed values are not replaced by the environment later
}

int xprobe_tripped() { return s_tripped; }

static void read_thresholds() {
  if (s_env_read) return;
  s_env_read = 1;
  static const char* const names[3] = {"PSX_XPROBE_FRAME_TRIP", "PSX_XPROBE_STK_KB",
                                       "PSX_XPROBE_WARMUP"};
  i32* dst[3] = {&s_frame_trip, &s_stk_trip, &s_warmup};
  for (int i = 0; i < 3; ++i) {
    const char* v = env_switch_value(names[i]);
    // An unset or empty variable keeps the present value; text that is no number becomes 0 and so
    // disarms that test.
    if (v == nullptr || v[0] == 0) continue;
    *dst[i] = static_cast<i32>(std::strtol(v, nullptr, 10));
  }
}

// Host stack in use in KiB.
static u32 host_stack_kb() { return static_cast<u32>(plat_stack_bytes_in_use() / 1024u); }

// Files the figures of s_trip_frame. For a finished frame this runs at the next frame's first
// watched crossing, so the cycle span reaches up to that crossing.
static void push_summary() {
  s_sum[s_sum_seq & (XPROBE_SUMMARIES - 1)] = {s_trip_frame, s_cr, s_a954, s_dmax, s_stk,
                                               clock_cycles - s_frame_start};
  ++s_sum_seq;
}

void xprobe_on_crossing(cpu_state* ctx, u32 target, u32 link, int is_return) {
  // An unwatched target leaves no trace: it neither counts towards the frame nor opens a new one.
  if (!xprobe_is_watched(target)) return;
  const u32 f = static_cast<u32>(host_frame_count);
  // Frame bookkeeping.
  if (f == s_trip_frame) {
    ++s_cr;
  } else {
    // Has to come before the figures are cleared, since the summary is built from them.
    if (s_trip_frame != 0xFFFFFFFFu) push_summary();
    s_trip_frame = f;
    s_cr = 1;
    s_a954 = 0;
    s_dmax = 0;
    s_stk = 0;
    s_frame_start = clock_cycles;
    exec_mixed_depth = 0;
  }
  // Depth.
  if (target == HOT_ADDR_A954) ++s_a954;
  if (exec_mixed_depth > s_dmax) s_dmax = exec_mixed_depth;
  if (exec_mixed_depth > 0 && s_first_depth_frame == 0xFFFFFFFFu) {
    s_first_depth_frame = f;
    s_first_depth_cycle = clock_cycles;
  }
  // Host stack.
  const u32 kb = host_stack_kb();
  if (kb > s_stk) s_stk = kb;
  // The crossing.
  const i32 depth = exec_mixed_depth;
  // Clamps to the 16-bit field: -1 is stored as 0 and 70000 as 65535.
  const u16 d = depth <= 0 ? 0 : depth > 0xFFFF ? 0xFFFF : static_cast<u16>(depth);
  // Recorded before the trip test, so the crossing that trips the probe is in the ring when the
  // run halts.
  s_cross[s_cross_seq & (XPROBE_CROSSINGS - 1)] = {
      f,           clock_cycles,  link,      target,   is_return ? ctx->gpr[2] : ctx->gpr[4],
      ctx->gpr[29], ctx->gpr[31], kb,        irq_status, irq_mask,
      d,           6,             static_cast<u8>(20 + (is_return ? 1 : 0))};
  ++s_cross_seq;
  // Trip.
  read_thresholds();
  // Compared as signed 64-bit values, so a negative warmup means no warmup. With warmup 600,
  // frames 0..599 are recorded but cannot trip.
  if (s_tripped || static_cast<i64>(f) < static_cast<i64>(s_warmup)) return;
  // Both limits are exceeded, not reached: a frame trip of 100 fires at the 101st crossing of one
  // frame. The stack test uses this crossing's value, not the frame's maximum.
  if ((s_frame_trip > 0 && s_cr > static_cast<u32>(s_frame_trip)) ||
      (s_stk_trip > 0 && kb > static_cast<u32>(s_stk_trip))) {
    // Set before the halt so that a report made from there on shows the trip.
    s_tripped = 1;
    fatal_halt(
        "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
        "threshold — see xprobe rings)");
  }
}

u64 xprobe_crossing_count() { return s_cross_seq; }
const xprobe_crossing* xprobe_crossing_at(u64 seq) {
  // Retained numbers are the last 16384: with 20000 recorded, 3616..19999 resolve. The pointer
  // leads into the ring, and its entry is overwritten 16384 crossings later.
  if (seq >= s_cross_seq || s_cross_seq - seq > XPROBE_CROSSINGS) return nullptr;
  return &s_cross[seq & (XPROBE_CROSSINGS - 1)];
}

// Codes above max_named give "?" instead of indexing the table; callers pass 5 or 6, both within
// its seven names.
static const char* op_name(u8 op, u8 max_named) {
  return op <= max_named ? OP_NAMES[op] : "?";
}

int xprobe_report_json(char* buf, int len) {
  text_out o{buf, len, 0};
  if (buf && len > 0) buf[0] = 0;
  // The current frame's summary is normally filed when the next frame starts, so its figures so
  // far are pushed here to appear in the list below.
  if (s_trip_frame != 0xFFFFFFFFu) push_summary();
  text_put(&o,
      "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    "
      "\"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, "
      "\"stk_kb_trip\": %d, \"warmup\": %d,\n",
      s_tripped, s_trip_frame, exec_mixed_depth, s_first_depth_frame,
      static_cast<unsigned long long>(s_first_depth_cycle), s_frame_trip, s_stk_trip, s_warmup);

  const u64 oldest = s_cross_seq > XPROBE_CROSSINGS ? s_cross_seq - XPROBE_CROSSINGS : 0;
  text_put(&o, "    \"watched\": [");
  bool first = true;
  for (u64 i = oldest; i < s_cross_seq; ++i) {
    if (o.room() < 240) break;
    const xprobe_crossing& c = s_cross[i & (XPROBE_CROSSINGS - 1)];
    // Entries with op 6 are listed even when their target has since left the watch list.
    if (c.op != 6 && !xprobe_is_watched(c.tgt)) continue;
    text_put(&o,
        "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
        "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u}",
        first ? "" : ",", c.f, static_cast<unsigned long long>(c.cyc), op_name(c.op, 6), c.site,
        c.src, c.tgt, c.ds, c.sp, c.ra, c.d, c.stk);
    first = false;
  }
  text_put(&o, "],\n");

  text_put(&o, "    \"summary\": [");
  const u64 sum_oldest = s_sum_seq > XPROBE_SUMMARIES ? s_sum_seq - XPROBE_SUMMARIES : 0;
  for (u64 i = sum_oldest; i < s_sum_seq; ++i) {
    if (o.room() < 160) break;
    const xprobe_summary& s = s_sum[i & (XPROBE_SUMMARIES - 1)];
    text_put(&o, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
        i == sum_oldest ? "" : ",", s.f, s.cr, s.a954, s.dmax, s.stk,
        static_cast<unsigned long long>(s.cyc));
  }
  text_put(&o, "],\n");

  // Detail: from 24 crossings before the trip frame's first retained one.
  u64 anchor = s_cross_seq;
  for (u64 i = oldest; i < s_cross_seq; ++i) {
    if (s_cross[i & (XPROBE_CROSSINGS - 1)].f == s_trip_frame) {
      anchor = i;
      break;
    }
  }
  if (anchor == s_cross_seq) anchor = s_cross_seq;  // none: count back from the end
  // Gives the lead-up to the trip frame: a first crossing at 100 starts the list at 76. One fewer
  // than 24 entries after the oldest starts at the oldest, which also keeps the unsigned
  // subtraction from wrapping.
  u64 start = anchor >= oldest + 24 ? anchor - 24 : oldest;
  text_put(&o, "    \"detail\": [");
  for (u64 i = start; i < s_cross_seq; ++i) {
    // The longest entry stays below 240 characters. The three lists share one buffer, so a long
    // watched list can leave this one short or empty.
    if (o.room() < 240) break;
    const xprobe_crossing& c = s_cross[i & (XPROBE_CROSSINGS - 1)];
    text_put(&o,
        "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
        "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u,\"ist\":\"0x%X\","
        "\"imk\":\"0x%X\"}",
        i == start ? "" : ",", c.f, static_cast<unsigned long long>(c.cyc), op_name(c.op, 5),
        c.site, c.src, c.tgt, c.ds, c.sp, c.ra, c.d, c.stk, c.ist, c.imk);
  }
  text_put(&o, "]\n  }");
  return o.len;
}

void hot_addr_test_reset() {
  exec_mixed_depth = 0;
  dispatch_hot_a954 = {0xFFFFFFFFu, 0, 0, 0, {}};
  dispatch_hot_6264 = {0xFFFFFFFFu, 0, 0, 0, {}};
  s_watch_count = 0;
  s_watch_parsed = 0;
  s_frame_trip = s_stk_trip = s_warmup = 0;
  s_env_read = 0;
  s_tripped = 0;
  s_trip_frame = 0xFFFFFFFFu;
  s_cr = s_a954 = s_stk = 0;
  s_dmax = 0;
  s_frame_start = 0;
  s_first_depth_frame = 0xFFFFFFFFu;
  s_first_depth_cycle = 0;
  // Zeroing the sequence numbers is enough to empty the rings; the old entries stay in memory but
  // are no longer reachable.
  s_cross_seq = 0;
  s_sum_seq = 0;
}

/*
 * Records what the running program does for later inspection, and freezes the picture history on
 * request. Dispatch misses and BIOS calls go into a ring of recent records plus a hash table of
 * counts. Reads of one chosen frame, cycle measurements and a break on dispatch targets must be
 * armed first, while fingerprints are pushed once the caller asks. Readers get copies or pointers
 * borrowed from the static state. A capture mark writes a PNG through the installed port, then
 * holds the GPU and the image rings until it is released.
 */
#include "diag/capture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "diag/cycle_profile.h"
#include "diag/diag_probe.h"
#include "diag/gpu_timeline.h"
#include "diag/png_writer.h"
#include "diag/present_image_ring.h"
#include "diag/recorders.h"
#include "diag/trace_ring.h"
#include "diag/zeroed_ring.h"
#include "platform/atomic_file.h"
#include "platform/env_switches.h"

cpu_state* cpu_context_ptr = nullptr;
// Set by record_frame_arm when both the frame and the address window are usable.
// record_frame_note_read does not test it; it checks the window and frame itself.
i32 record_frame_armed = 0;

namespace {

// Low 32 bits of the frame count, for the compact records. Code that must match an exact frame
// compares the full 64-bit count instead.
u32 frame32() { return static_cast<u32>(host_frame_count); }

// ---- dispatch misses ----
struct miss_count {
  u32 phys;  // 0 = free
  u64 count;
};
trace_ring<dispatch_miss_record, DISPATCH_MISS_CAPACITY> s_misses;
miss_count s_miss_counts[DISPATCH_MISS_COUNT_SLOTS];
// Number of occupied count slots. A miss whose probe finds no slot is not included, so this can
// stay below the number of distinct addresses missed.
u32 s_miss_unique = 0;

// ---- BIOS calls ----
struct bioscall_count {
  u32 table;
  u32 index;
  // The count marks a free slot here, because table 0 with index 0 would otherwise look the same
  // as an empty one.
  u64 count;  // 0 = free
};
trace_ring<bioscall_record, BIOSCALL_CAPACITY> s_bioscalls;
bioscall_count s_bioscall_counts[BIOSCALL_COUNT_SLOTS];
u32 s_bioscall_unique = 0;

// ---- record-frame reads ----
struct record_frame_state {
  u32 lo = 0, hi = 0;
  i64 frame = -1;
  std::vector<record_frame_read> log;  // reserved when armed, never grown while recording
  u64 overflow = 0;
} s_rf;

// ---- cycle watch, dirty break ----
struct cycle_watch_state {
  bool armed = false;
  u32 anchor = 0, end = 0, capacity = 0;
  // True between the anchor and the end address; start has a meaning only while this is set.
  bool waiting = false;
  u64 start = 0;
  // The previous dispatch, valid only while have_last is set; cycle_watch_step uses it to drop
  // repeats.
  u32 last_target = 0;
  u64 last_cycle = 0;
  bool have_last = false;
  u32 count = 0;
  cycle_watch_record records[CYCLE_WATCH_CAPACITY];
} s_cw;

struct dirty_break_state {
  bool armed = false;
  u32 lo = 0, hi = 0;
  dirty_break_hit hit{};
} s_db;

struct fingerprint_state {
  u64 wr = FINGERPRINT_SEED, pc = FINGERPRINT_SEED, wc = 0, ws = 0, mmio = FINGERPRINT_SEED, mc = 0,
      sp = FINGERPRINT_SEED, sc = 0, qc = 0;
  zeroed_ring<fingerprint_record> ring;  // taken on the first push
  // The slot the next push overwrites. Once total reaches FINGERPRINT_CAPACITY, it is also the
  // oldest record.
  u32 write_index = 0;
  u64 total = 0;
  bool reset_requested = false;
} s_fp;

int s_fmv_quiet = 0;
// -1 until the environment switch has been read, then 0 or 1 for the rest of the run.
int s_fmv_switch = -1;
struct trigger_override {
  int on;
  u8 lt, rt;
} s_trigger{};

diag_capture_port s_capture{};
capture_mark_state s_mark{};

}  // namespace

// ---- the CPU record ----

void dbg_set_cpu_context(cpu_state* ctx) {
  // The pointer is kept, not the registers, so ctx must stay alive until another context is set.
  cpu_context_ptr = ctx;
  gcp_configure();
}

u32 dbg_cpu_ra() { return cpu_context_ptr != nullptr ? diag_probe.cpu_reg(cpu_context_ptr, 31) : 0; }

// ---- dispatch misses ----

// One more miss of phys in the count table (open addressing).
static void miss_count_add(u32 phys) {
  if (phys == 0) return;  // 0 marks a free count slot
  for (u32 i = 0; i < 512; ++i) {
    // Pairs of neighbouring slots are tried in turn, which amounts to a linear probe over 1,024
    // slots. For phys 0x80 it starts at slot 0x20, then tries 0x21, 0x22 and so on. If all of them
    // hold other addresses, the miss stays out of the table and is found only in the ring.
    const u32 f = (phys / 4 + 2 * i) & 0xFFFFu;
    for (u32 k = 0; k < 2; ++k) {
      miss_count& c = s_miss_counts[(f + k) & (DISPATCH_MISS_COUNT_SLOTS - 1)];
      if (c.phys == phys) {
        ++c.count;
        return;
      }
      // The first free slot ends the search, so a key must never be removed on its own: addresses
      // stored behind the gap would no longer be found and would be entered twice.
      if (c.phys == 0) {
        c = {phys, 1};
        ++s_miss_unique;
        return;
      }
    }
  }
}

void dbg_dispatch_miss_note(u32 pc, u32 phys, u32 ra, u32 a0, u32 a1) {
  const u64 n = s_misses.total();
  // The number n is used up even when the ring gives no slot to write, and the miss is still
  // counted below.
  s_misses.publish(n + 1);
  dispatch_miss_record* r = s_misses.slot_for_write(n);
  if (r != nullptr) *r = {n, pc, phys, ra, a0, a1, frame32()};
  miss_count_add(phys);
}

u32 dbg_dispatch_miss_slot(u32 slot, u64* count) {
  const miss_count& c = s_miss_counts[slot & (DISPATCH_MISS_COUNT_SLOTS - 1)];
  if (count != nullptr) *count = c.count;
  return c.phys;
}

// Clears only the count and leaves the address in place, so probes for addresses further along
// still pass through. The unique total does not change either.
void dbg_dispatch_miss_slot_zero(u32 slot) { s_miss_counts[slot & (DISPATCH_MISS_COUNT_SLOTS - 1)].count = 0; }

// Recounts from the records the ring still offers, so misses already overwritten drop out of the
// counts, and counts zeroed by hand come back for records still held.
void dbg_dispatch_miss_rebuild() {
  for (miss_count& c : s_miss_counts) c = miss_count{};
  s_miss_unique = 0;
  const u64 total = s_misses.total();
  for (u64 n = s_misses.newest_from(total, DISPATCH_MISS_CAPACITY); n < total; ++n) miss_count_add(s_misses.at(n).phys);
}

void dbg_dispatch_miss_read(u64 n, dispatch_miss_record* out) {
  if (out != nullptr) *out = s_misses.at(n);
}
u64 dbg_dispatch_miss_total() { return s_misses.total(); }
u32 dbg_dispatch_miss_unique() { return s_miss_unique; }
u64 dbg_dispatch_miss_count(u32 phys) {
  // Scans the whole table rather than probing. Address 0 is refused because it would match a free
  // slot.
  for (const miss_count& c : s_miss_counts)
    if (c.phys == phys && phys != 0) return c.count;
  return 0;
}
u64 dbg_dispatch_tail_total() { return 0; }
u32 dbg_dispatch_tail_at(u64) { return 0; }

// ---- BIOS calls ----

void dbg_bioscall_note(u32 table, u32 index, u32 fn, u32 a0, u32 a1, u32 a2, u32 a3, u32 ra) {
  const u64 n = s_bioscalls.total();
  s_bioscalls.publish(n + 1);
  bioscall_record* r = s_bioscalls.slot_for_write(n);
  if (r != nullptr)
    *r = {n, table, index, fn, a0, a1, a2, a3, ra, *diag_probe.last_dispatch_key, frame32(),
          static_cast<u8>(diag_probe.in_exception() ? 1 : 0)};
  // Mixes table and index into the first slot: table 0xA0 with index 0x3F gives 0x28 ^ 0x6A8F =
  // 0x6AA7, before the mask to the table size. Up to 2,048 slots are tried; beyond that the call
  // is only in the ring.
  u32 f = ((table / 4) ^ (index * 433u)) & 0xFFFFu;
  for (u32 i = 0; i < 1024; ++i, f += 2) {
    for (u32 k = 0; k < 2; ++k) {
      bioscall_count& c = s_bioscall_counts[(f + k) & (BIOSCALL_COUNT_SLOTS - 1)];
      if (c.count != 0 && c.table == table && c.index == index) {
        ++c.count;
        return;
      }
      if (c.count == 0) {
        c = {table, index, 1};
        ++s_bioscall_unique;
        return;
      }
    }
  }
}

bool dbg_bioscall_count_slot(u32 slot, u32* table, u32* index, u64* count) {
  const bioscall_count& c = s_bioscall_counts[slot & (BIOSCALL_COUNT_SLOTS - 1)];
  *table = c.table;
  *index = c.index;
  *count = c.count;
  return c.count != 0;
}

u64 dbg_bioscall_total() { return s_bioscalls.total(); }
bool dbg_bioscall_read(u64 n, bioscall_record* out) { return s_bioscalls.read(n, out); }
u32 dbg_bioscall_unique() { return s_bioscall_unique; }
u64 dbg_bioscall_count(u32 table, u32 index) {
  for (const bioscall_count& c : s_bioscall_counts)
    if (c.count != 0 && c.table == table && c.index == index) return c.count;
  return 0;
}

// ---- record-frame reads ----

void record_frame_arm(u32 lo, u32 hi, i64 frame) {
  // The window is stored even when it ends up disarmed, so record_frame_set_frame can later arm
  // the same addresses for another frame. Reads already logged are kept.
  s_rf.lo = lo;
  s_rf.hi = hi;
  s_rf.frame = frame;
  const bool on = frame >= 0 && lo < hi;
  // All memory is taken here, so that noting a read never allocates in the middle of the recorded
  // frame.
  if (on && s_rf.log.capacity() < RECORD_FRAME_CAPACITY) s_rf.log.reserve(RECORD_FRAME_CAPACITY);
  record_frame_armed = on ? 1 : 0;
}

void record_frame_note_read(u32 physical, u32 value) {
  // The window includes lo and excludes hi. The sign of the frame is tested before the cast, which
  // would turn -1 into a huge frame number.
  if (physical < s_rf.lo || physical >= s_rf.hi || s_rf.frame < 0 ||
      static_cast<u64>(s_rf.frame) != host_frame_count)
    return;
  if (s_rf.log.size() < RECORD_FRAME_CAPACITY && s_rf.log.size() < s_rf.log.capacity())
    s_rf.log.push_back({4, physical, value, 0, 0, diag_clock_now()});
  else
    ++s_rf.overflow;
}

u32 record_frame_view(const record_frame_read** log, u64* overflow) {
  // The pointer is borrowed from the log, and the size is the one at this moment. Recording more
  // reads does not move the data, since the log never grows past its reserved capacity.
  if (log != nullptr) *log = s_rf.log.data();
  if (overflow != nullptr) *overflow = s_rf.overflow;
  return static_cast<u32>(s_rf.log.size());
}

void record_frame_set_frame(i64 frame) {
  // The log is emptied first, so it never mixes reads of two frames. Any negative frame is stored
  // as -1 and disarms the recording.
  record_frame_clear();
  record_frame_arm(s_rf.lo, s_rf.hi, frame < 0 ? -1 : frame);
}

i64 record_frame_armed_frame() { return s_rf.frame; }

void record_frame_clear() {
  s_rf.log.clear();
  s_rf.overflow = 0;
}

// ---- the dispatch-target hook ----

void dbg_cycle_watch_arm(u32 anchor, u32 end, u32 capacity) {
  s_cw.armed = true;
  // Dropping the top three bits makes the mirrors of an address equal: 0x80010000 and 0xA0010000
  // both become 0x00010000. An end that masks to 0 selects the mode without an end address.
  s_cw.anchor = anchor & 0x1FFFFFFFu;
  s_cw.end = end & 0x1FFFFFFFu;
  // Clamped to 1..CYCLE_WATCH_CAPACITY, which keeps every index in cycle_watch_step inside
  // records.
  s_cw.capacity = capacity < 1 ? 1 : capacity > CYCLE_WATCH_CAPACITY ? CYCLE_WATCH_CAPACITY : capacity;
  s_cw.waiting = false;
  s_cw.have_last = false;
  s_cw.count = 0;
  for (cycle_watch_record& r : s_cw.records) r = cycle_watch_record{};
}
void dbg_cycle_watch_disarm() { s_cw.armed = false; }
void dbg_cycle_watch_clear() { s_cw = cycle_watch_state{}; }
int dbg_cycle_watch_armed() { return s_cw.armed ? 1 : 0; }
u32 dbg_cycle_watch_view(const cycle_watch_record** records) {
  if (records != nullptr) *records = s_cw.records;
  return s_cw.count;
}

void dbg_dirty_break_arm(u32 lo, u32 hi) {
  s_db.armed = true;
  s_db.lo = lo;
  s_db.hi = hi;
  // Clears the last hit but carries the hit count over, so hits adds up across arms.
  s_db.hit = dirty_break_hit{s_db.hit.hits, 0, 0, 0, 0, 0, 0, 0, 0};
}

void dbg_dirty_break_disarm() { s_db.armed = false; }

int dbg_dirty_break_armed(u32* lo, u32* hi) {
  if (lo != nullptr) *lo = s_db.lo;
  if (hi != nullptr) *hi = s_db.hi;
  return s_db.armed ? 1 : 0;
}
dirty_break_hit dbg_dirty_break_state() { return s_db.hit; }

static void cycle_watch_step(u32 target) {
  const u32 c = target & 0x1FFFFFFFu;
  const u64 t = diag_clock_now();
  // The same target seen again at the same clock value counts as one dispatch; otherwise it could
  // be recorded twice.
  if (s_cw.have_last && c == s_cw.last_target && t == s_cw.last_cycle) return;
  s_cw.have_last = true;
  s_cw.last_target = c;
  s_cw.last_cycle = t;
  bool recorded = false;
  if (s_cw.end != 0) {
    // With an end address, each record holds the cycles from anchor to end: an anchor at 1,000 and
    // an end at 1,450 store 450. Another anchor while waiting does not restart the measurement.
    // Testing the end first lets anchor and end be the same address, which then starts and stops
    // in turn.
    if (s_cw.waiting && c == s_cw.end) {
      s_cw.records[s_cw.count] = {s_cw.count, c, t - s_cw.start};
      s_cw.waiting = false;
      recorded = true;
    } else if (!s_cw.waiting && c == s_cw.anchor) {
      s_cw.start = t;
      s_cw.waiting = true;
    }
  } else if (c == s_cw.anchor) {
    if (s_cw.count >= s_cw.capacity) {
      s_cw.armed = false;
      return;
    }
    // Without an end address, the record holds the clock value itself, not a difference.
    s_cw.records[s_cw.count] = {s_cw.count, c, t};
    recorded = true;
  }
  // Filling the last record disarms the watch. The branch with an end address has no bounds check
  // of its own and relies on this.
  if (recorded && ++s_cw.count >= s_cw.capacity) s_cw.armed = false;
}

// Answers 1 only for the dispatch that hits the armed break. The cycle watch runs first, so it
// sees that target too. The break compares the target as given, without removing the mirror bits
// as the watch does.
int dbg_dispatch_target_hook(u32 target, const cpu_state* ctx) {
  if (s_cw.armed) cycle_watch_step(target);
  if (!s_db.armed || target < s_db.lo || target >= s_db.hi) return 0;
  // The break fires once; it must be armed again to catch another dispatch.
  s_db.armed = false;
  dirty_break_hit& h = s_db.hit;
  ++h.hits;
  auto reg = [&](u32 i) { return ctx != nullptr ? diag_probe.cpu_reg(ctx, i) : 0u; };
  h.target = target;
  h.ra = reg(31);
  h.a0 = reg(4);
  h.a1 = reg(5);
  h.a2 = reg(6);
  h.a3 = reg(7);
  h.sp = reg(29);
  h.frame = frame32();
  return 1;
}

// ---- the frame-fingerprint ring ----

void dbg_fingerprint_push(u32 frame) {
  if (!s_fp.ring) {
    try {
      s_fp.ring = zeroed_ring_alloc<fingerprint_record>(FINGERPRINT_CAPACITY);
    } catch (const std::bad_alloc&) {
      // The frame is dropped without being counted, and the next push tries the allocation again.
      return;
    }
  }
  // Copies the running values without restarting them, so each record covers everything since the
  // last reset, not one frame alone.
  s_fp.ring[s_fp.write_index] = {frame, s_fp.wr, s_fp.pc, s_fp.wc, s_fp.ws, s_fp.mmio, s_fp.mc,
                                 s_fp.sp, s_fp.sc, s_fp.qc, diag_clock_now()};
  s_fp.write_index = (s_fp.write_index + 1) % FINGERPRINT_CAPACITY;
  ++s_fp.total;
}

// Only leaves a request; the values change when dbg_fingerprint_reset_if_requested is next called,
// so the caller of that function picks the moment.
void dbg_fingerprint_request_reset() { s_fp.reset_requested = true; }

void dbg_fingerprint_reset_if_requested() {
  if (!s_fp.reset_requested) return;
  s_fp.reset_requested = false;
  s_fp.wr = s_fp.pc = s_fp.mmio = s_fp.sp = FINGERPRINT_SEED;
  s_fp.wc = s_fp.ws = s_fp.mc = s_fp.sc = s_fp.qc = 0;
  // The ring memory and its old records stay, so readers must go by total to know which entries
  // belong to the new run.
  s_fp.write_index = 0;
  s_fp.total = 0;
}

u64 dbg_fingerprint_view(const fingerprint_record** ring, u32* write_index) {
  // Null until the first successful push has allocated the ring.
  if (ring != nullptr) *ring = s_fp.ring.get();
  if (write_index != nullptr) *write_index = s_fp.write_index;
  return s_fp.total;
}

// ---- FMV quiet, trigger override ----

void dbg_fmv_quiet_set(int flag) {
  if (s_fmv_switch < 0) {
    const char* v = env_switch_value("PSX_DEBUG_FMV_QUIET");
    // Only the first character counts: an unset switch means on, and any value starting with 0
    // turns the quiet mode off whatever flag is passed.
    s_fmv_switch = v == nullptr || v[0] != '0' ? 1 : 0;
  }
  s_fmv_quiet = flag != 0 && s_fmv_switch != 0 ? 1 : 0;
}
int dbg_fmv_quiet() { return s_fmv_quiet != 0 ? 1 : 0; }

void dbg_trigger_override_set(int on, u8 lt, u8 rt) { s_trigger = {on != 0 ? 1 : 0, lt, rt}; }
int dbg_trigger_override(u8* lt, u8* rt) {
  // While the override is off, lt and rt are left untouched.
  if (s_trigger.on == 0) return 0;
  if (lt != nullptr) *lt = s_trigger.lt;
  if (rt != nullptr) *rt = s_trigger.rt;
  return 1;
}

size_t ce_profile_json(char* buf, size_t size) {
  const int n = std::snprintf(buf, size,
                              "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,"
                              "\"kb\":%u,\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                              0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
  // This is the length the full text needs, without its terminator, so a result of size or more
  // means the text in buf was cut short.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// ---- the capture mark ----

void diag_set_capture_port(const diag_capture_port* port) { s_capture = port != nullptr ? *port : diag_capture_port{}; }

// Answers null on success and a fixed message on failure. out must not be null; width and height
// are optional and written only on success.
const char* dbg_wide_shot_image(std::vector<u8>* out, i32* width, i32* height) {
  const diag_capture_port& c = s_capture;
  if (c.sync_cpu != nullptr) c.sync_cpu();
  if (c.has_wide_display == nullptr || c.render_wide_display == nullptr || c.has_wide_display() == 0)
    return "active backend has no wide compositor";
  const i32 extra = c.wide_extra_width != nullptr ? c.wide_extra_width() : 0;
  if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
  i32 dx = 0, dy = 0, dw = 0, dh = 0;
  if (c.display_area == nullptr || c.display_area(&dx, &dy, &dw, &dh) == 0 || dw == 0 || dh == 0)
    return "display disabled";
  i32 scale = c.scale != nullptr ? c.scale() : 1;
  if (scale < 1) scale = 1;
  const i32 v = c.viewport_present_width != nullptr ? c.viewport_present_width() : 0;
  // A presented viewport width takes precedence over the display width plus the extra columns.
  // With a display of 320x240, 106 extra columns, scale 2 and no viewport, the picture is 852x480,
  // while each buffer row has 2,048 pixels.
  const i32 w = (v >= 1 ? v : dw + extra) * scale;
  const i32 origin = v >= 1 && c.viewport_x != nullptr ? c.viewport_x() : dx;
  const i32 h = dh * scale;
  if (w <= 0 || h <= 0) return "display disabled";
  // A renderer writes its whole wide row, which may be wider than the
  // picture: rows as wide as VRAM can be at this scale keep it inside.
  const size_t row = std::max<size_t>(static_cast<size_t>(w), static_cast<size_t>(1024) * scale);
  std::vector<u32> px;
  std::vector<u8>& rgb = *out;
  try {
    px.assign(row * static_cast<size_t>(h), 0);
  } catch (const std::bad_alloc&) {
    return "alloc failed";
  }
  // The stride is passed in bytes, four per pixel, and covers the whole buffer row rather than the
  // picture width.
  if (c.render_wide_display(px.data(), static_cast<i32>(row * 4), origin, dy, dh) < 1)
    return "no wide surface for displayed buffer";
  try {
    rgb.resize(static_cast<size_t>(w) * h * 3);
  } catch (const std::bad_alloc&) {
    return "alloc failed";
  }
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      // Source rows are row pixels apart but output rows are packed at w, so the two indexes
      // differ. Bits 16-23 become the first output byte, and the top byte is dropped.
      const u32 p = px[static_cast<size_t>(y) * row + x];
      u8* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      o[0] = static_cast<u8>(p >> 16);
      o[1] = static_cast<u8>(p >> 8);
      o[2] = static_cast<u8>(p);
    }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return nullptr;
}

const char* dbg_wide_shot_png(const char* path, i32* width, i32* height) {
  std::vector<u8> rgb;
  i32 w = 0, h = 0;
  if (const char* e = dbg_wide_shot_image(&rgb, &w, &h)) return e;
  if (const char* e = dbg_png_write_rgb(path, rgb.data(), w, h)) return e;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return nullptr;
}

const char* dbg_png_write_rgb(const char* path, const u8* rgb, i32 width, i32 height) {
  atomic_file f;
  std::string error;
  if (path == nullptr || !atomic_file_open(&f, path, &error)) return "cannot open file";
  if (png_write_rgb_stored(f.fp, rgb, width, height) != 1) {
    // An encode that fails partway is aborted, never committed to path.
    atomic_file_abort(&f);
    return "png encode failed";
  }
  if (!atomic_file_commit(&f, false, &error)) return "cannot open file";
  return nullptr;
}

void dbg_capture_mark() {
  // Until the release, further marks are ignored and not counted, so the first mark's frame and
  // file name stay.
  if (s_mark.frozen) return;
  s_mark.frame = host_frame_count;
  ++s_mark.marks;
  std::snprintf(s_mark.file, sizeof s_mark.file, "capture_mark_%llu_wide.png",
                static_cast<unsigned long long>(s_mark.frame));
  // The picture is taken before anything is frozen. A failed shot only clears shot_ok; the freeze
  // goes ahead regardless.
  s_mark.shot_ok = dbg_wide_shot_png(s_mark.file, nullptr, nullptr) == nullptr ? 1 : 0;
  s_mark.frozen = 1;
  if (s_capture.gpu_freeze != nullptr) s_capture.gpu_freeze(1);
  if (s_capture.render_sync != nullptr) s_capture.render_sync("capture_mark");
  present_image_ring_set_frozen(1);
  gpu_timeline_set_frozen(1);
}

void dbg_capture_release() {
  if (!s_mark.frozen) return;
  // Only the freeze is undone: the frame, file name and shot result of the last mark remain
  // readable.
  s_mark.frozen = 0;
  if (s_capture.gpu_freeze != nullptr) s_capture.gpu_freeze(0);
  present_image_ring_set_frozen(0);
  gpu_timeline_set_frozen(0);
}

const capture_mark_state& dbg_capture_mark_state() { return s_mark; }

// ---- empty trace hooks ----

void dbg_note_block_key(u32) {}

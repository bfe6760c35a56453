// The drive's save block (4,935 bytes, little-endian, fields packed in a
// fixed order) and the boost after a slot load that pulls far deadlines in.
//
// One walk over the fields serves counting, saving and loading, so the size
// and the layout cannot disagree. A load parses into a copy of the
// controller, checks the FIFO counts, the slot size and position and the
// positions, and commits only a block that passes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_state.h"
#include "core/clock.h"

namespace {

cdrom_controller_state& C = cdrom_controller;

constexpr u32 BLOCK_SIZE = 4935u;
constexpr i32 BOOST_VBLANKS = 180;
constexpr i32 BOOST_CAP = 4096;

i32 boost_vblanks_left = 0;

u32 left_until(u64 deadline) {
  if (deadline == 0 || clock_cycles >= deadline) return 0;
  const u64 d = deadline - clock_cycles;
  return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<u32>(d);
}

// Counts (buffer null), writes or reads the fields in block order.
struct block_io {
  u8* out = nullptr;        // saving
  const u8* in = nullptr;   // loading
  u32 pos = 0;

  void bytes(void* p, u32 n) {
    if (out) std::memcpy(out + pos, p, n);
    if (in) std::memcpy(p, in + pos, n);
    pos += n;
  }
  void byte(u8& v) { bytes(&v, 1); }
  void word(u32& v) {
    u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
               static_cast<u8>(v >> 24)};
    bytes(b, 4);
    if (in) v = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
                static_cast<u32>(b[3]) << 24;
  }
  void word(i32& v) {
    u32 u = static_cast<u32>(v);
    word(u);
    v = static_cast<i32>(u);
  }
  void dword(u64& v) {
    u32 lo = static_cast<u32>(v), hi = static_cast<u32>(v >> 32);
    word(lo);
    word(hi);
    v = static_cast<u64>(hi) << 32 | lo;
  }
  // Written as value, not read back.
  void write_only(u32 value, u32 n) {
    if (out) {
      for (u32 i = 0; i < n; ++i) out[pos + i] = i < 4 ? static_cast<u8>(value >> (8 * i)) : 0;
    }
    pos += n;
  }
};

// Distances to deadlines travel in `distances` while loading.
struct distances {
  u32 irq = 0, pending = 0;
};

void walk(block_io& io, cdrom_controller_state& c, distances& d) {
  const bool saving = io.out != nullptr;
  io.byte(c.index);
  io.byte(c.stat);
  io.byte(c.request);
  io.byte(c.irq_enable);
  io.byte(c.irq_flag);
  io.word(c.irq_delivered);
  io.word(c.response_seq);
  io.word(c.delivered_seq);
  if (saving) d.irq = left_until(c.irq_deadline);
  io.word(d.irq);
  io.bytes(c.params, 16);
  io.word(c.param_count);
  io.bytes(c.response, 16);
  io.word(c.response_read);
  io.word(c.response_count);
  cdrom_sector_slot& s = c.slots[saving ? c.slot_current % CDROM_SLOTS : 0];
  io.bytes(s.data, CDROM_SLOT_BYTES);
  io.word(s.read_pos);
  io.write_only(s.size > 0 && s.read_pos < s.size ? 1 : 0, 4);
  io.word(s.size);
  io.bytes(c.last_sector, CDROM_SLOT_BYTES);
  io.word(c.last_sector_lba);
  io.word(c.last_sector_size);
  io.write_only(0, 16);
  u32 frame = 0;
  io.word(frame);
  if (!saving) c.last_sector_frame = frame;
  io.byte(c.last_sector_mode);
  io.byte(c.last_sector_have_raw);
  io.byte(c.last_header_mode);
  io.byte(c.last_file);
  io.byte(c.last_channel);
  io.byte(c.last_submode);
  io.byte(c.last_coding);
  io.bytes(c.seek_msf, 3);
  io.word(c.setloc_lba);
  io.word(c.far_seek);
  io.word(c.reading);
  for (i32& v : c.read_msf) io.word(v);
  io.byte(c.mode);
  io.byte(c.read_cmd);
  io.word(c.read_delay);
  io.byte(c.filter_file);
  io.byte(c.filter_channel);
  io.byte(c.muted);
  io.word(c.play_active);
  io.word(c.play_track);
  io.word(c.play_lba);
  io.word(c.play_delay);
  io.word(c.play_end_pending);
  io.word(c.xa_end_pending);
  io.dword(c.play_sectors);
  for (i32& v : c.xa_history) io.word(v);
  io.byte(c.xa_file);
  io.byte(c.xa_channel);
  io.byte(c.xa_coding);
  io.word(c.xa_stream_active);
  io.word(c.speed_divisor);
  io.word(c.speed_divisor_requested);
  io.word(c.instant_max_per_frame);
  io.byte(c.pending_cmd);
  io.word(c.pending);
  if (saving) d.pending = c.pending ? left_until(c.pending_deadline) : 0;
  io.word(d.pending);
  io.word(c.pending_phase);
  io.byte(c.queued_cmd);
  io.bytes(c.queued_params, 16);
  io.word(c.queued_count);
  io.word(c.queued);
  io.byte(c.int1_deferred);
  io.byte(c.int1_deferred_stat);
}

bool in_range(i32 v, i32 lo, i32 hi) { return v >= lo && v <= hi; }

// The checks a block must pass before it is committed.
bool block_sound(const cdrom_controller_state& c, const distances& d) {
  const cdrom_sector_slot& s = c.slots[0];
  const bool msf_ok = in_range(c.read_msf[0], 0, 99) && in_range(c.read_msf[1], 0, 59) &&
                      in_range(c.read_msf[2], 0, 74) && c.seek_msf[0] <= 99 && c.seek_msf[1] <= 59 &&
                      c.seek_msf[2] <= 74;
  bool history_ok = true;
  for (i32 v : c.xa_history) history_ok = history_ok && in_range(v, -32768, 32767);
  return c.index <= 3 && c.irq_flag <= 0x1F && in_range(c.param_count, 0, 16) &&
         in_range(c.response_count, 0, 16) && in_range(c.response_read, 0, c.response_count) &&
         in_range(c.queued_count, 0, 16) && in_range(s.size, 0, static_cast<i32>(CDROM_SLOT_BYTES)) &&
         in_range(s.read_pos, 0, s.size) &&
         in_range(c.last_sector_size, 0, static_cast<i32>(CDROM_SLOT_BYTES)) &&
         c.last_sector_lba >= -150 && msf_ok && in_range(c.play_track, 0, 99) && history_ok &&
         in_range(c.instant_max_per_frame, 1, 4096) && d.irq <= 0x7FFFFFFFu &&
         d.pending <= 0x7FFFFFFFu;
}

bool probe_on() { return std::getenv("PSX_POST_LOAD_PROBE") != nullptr; }
bool probe_prints() {
  const char* v = std::getenv("PSX_POST_LOAD_PROBE");
  return v != nullptr && v[0] == '1';
}

void clamps(bool print) {
  const u64 cap = clock_cycles + BOOST_CAP;
  if (C.pending && C.pending_deadline > cap) {
    if (print)
      std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", C.pending_cmd,
                   static_cast<i32>(left_until(C.pending_deadline)), BOOST_CAP);
    C.pending_deadline = cap;
  }
  if (C.reading && !C.xa_stream_active && C.read_delay > BOOST_CAP) {
    if (print) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", C.read_delay, BOOST_CAP);
    C.read_delay = BOOST_CAP;
    C.read_deadline = cap;
  }
  if (C.irq_deadline != 0 && C.irq_deadline > cap) C.irq_deadline = cap;
}

}  // namespace

u32 cdrom_state_size() {
  block_io io;
  distances d;
  static cdrom_controller_state scratch;
  walk(io, scratch, d);
  return io.pos;
}

void cdrom_state_save(void* buffer) {
  if (buffer == nullptr) return;
  block_io io;
  io.out = static_cast<u8*>(buffer);
  distances d;
  walk(io, C, d);
}

// Parses a block into a copy of the live state; null when it is refused.
static std::unique_ptr<cdrom_controller_state> parse_block(const void* buffer, u32 size,
                                                           distances& d) {
  if (buffer == nullptr || size != BLOCK_SIZE) return nullptr;
  auto copy = std::make_unique<cdrom_controller_state>(C);
  block_io io;
  io.in = static_cast<const u8*>(buffer);
  walk(io, *copy, d);
  if (io.pos != BLOCK_SIZE || !block_sound(*copy, d)) return nullptr;
  return copy;
}

bool cdrom_state_check(const void* buffer, u32 size) {
  distances d;
  return parse_block(buffer, size, d) != nullptr;
}

bool cdrom_state_load(const void* buffer, u32 size) {
  distances d;
  auto copy = parse_block(buffer, size, d);
  if (copy == nullptr) return false;
  cdrom_controller_state& c = *copy;
  for (u32 i = 1; i < CDROM_SLOTS; ++i) c.slots[i].size = c.slots[i].read_pos = 0;
  c.slot_current = c.slot_latest = 0;
  c.int1_deferred_slot = 0;
  c.int1_rearm_deadline = 0;
  c.setloc_pending = 0;
  const u64 now = clock_cycles;
  c.irq_deadline = d.irq > 0 ? now + d.irq : 0;
  c.pending_deadline = c.pending ? now + d.pending : 0;
  if (!c.reading) c.read_deadline = 0;
  else if (c.read_delay > 0) c.read_deadline = now + static_cast<u32>(c.read_delay);
  c.lid_close_deadline = 0;
  c.lid_open = 0;
  c.shell_open_latch = 0;
  c.lid_irq_pending = 0;
  if (cdrom_disc != nullptr) {
    if ((c.stat & CDROM_STAT_SHELL) && (c.stat & CDROM_STAT_ERROR)) {
      c.lid_open = 1;
      c.shell_open_latch = 1;
      c.lid_close_deadline = now + CDROM_LID_CLOSE_CYCLES;
    } else if (c.stat & CDROM_STAT_SHELL) {
      c.shell_open_latch = 1;
    }
  }
  C = c;
  return true;
}

void cdrom_savestate_boost() {
  boost_vblanks_left = BOOST_VBLANKS;
  const bool print = probe_on() && probe_prints();
  clamps(print);
  if (print)
    std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", BOOST_VBLANKS,
                 BOOST_CAP);
}

void cdrom_savestate_boost_tick() {
  if (boost_vblanks_left <= 0) return;
  clamps(false);
  --boost_vblanks_left;
}

bool cdrom_savestate_boost_pending() {
  if (boost_vblanks_left <= 0) return false;
  return (C.pending && clock_cycles < C.pending_deadline) || (C.reading && !C.xa_stream_active);
}

i32 cdrom_savestate_boost_left() { return boost_vblanks_left; }
void cdrom_savestate_boost_cancel() { boost_vblanks_left = 0; }

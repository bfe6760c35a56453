// The drive's save block (4,935 bytes, little-endian, fields packed in a
// fixed order) and the boost after a slot load that pulls far deadlines in.
//
// One walk over the fields (core/state_block.h) serves counting, saving and
// loading, so the size and the layout cannot disagree. A load parses into a
// copy of the controller, checks the FIFO counts, the slot size and position
// and the positions, and commits only a block that passes.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_state.h"
#include "core/clock.h"
#include "core/state_block.h"
#include "platform/env_switches.h"

namespace {

cdrom_controller_state& C = cdrom_controller;

// parse_block compares the given size with this constant, not with cdrom_state_size(). A field
// added to or removed from walk() needs this number changed too, or every saved block is refused.
constexpr u32 BLOCK_SIZE = 4935u;
constexpr i32 BOOST_VBLANKS = 180;
constexpr i32 BOOST_CAP = 4096;

i32 boost_vblanks_left = 0;

// Turns an absolute deadline into cycles from now: at clock 1,000 a deadline of 1,500 gives 500.
// The result 0 stands both for no deadline and for one already reached, and long distances are
// capped at 31 bits, the limit block_sound accepts.
u32 left_until(u64 deadline) {
  if (deadline == 0 || clock_cycles >= deadline) return 0;
  const u64 d = deadline - clock_cycles;
  return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<u32>(d);
}

// Distances to deadlines travel in `distances` while loading.
struct distances {
  u32 irq = 0, pending = 0;
};

// The order and width of these calls are the block format. Moving, adding or resizing one changes
// how existing blocks are read, so both directions must go through this one list.
void walk(state_fields& f, cdrom_controller_state& c, distances& d) {
  const bool saving = f.saving();
  f.u8_(c.index);
  f.u8_(c.stat);
  f.u8_(c.request);
  f.u8_(c.irq_enable);
  f.u8_(c.irq_flag);
  f.u32_(c.irq_delivered);
  f.u32_(c.response_seq);
  f.u32_(c.delivered_seq);
  if (saving) d.irq = left_until(c.irq_deadline);
  f.u32_(d.irq);
  f.raw(c.params, 16);
  f.u32_(c.param_count);
  f.raw(c.response, 16);
  f.u32_(c.response_read);
  f.u32_(c.response_count);
  // Only the current slot is in the block. A load puts it into slot 0 whichever slot it came from,
  // which is why cdrom_state_load points slot_current at 0 and empties the others.
  cdrom_sector_slot& s = c.slots[saving ? c.slot_current % CDROM_SLOTS : 0];
  f.raw(s.data, CDROM_SLOT_BYTES);
  f.u32_(s.read_pos);
  // Tells whether the slot still has unread bytes. It is computed from size and read position,
  // since no field of the controller holds it.
  f.derived(s.size > 0 && s.read_pos < s.size ? 1 : 0, 4);
  f.u32_(s.size);
  f.raw(c.last_sector, CDROM_SLOT_BYTES);
  f.u32_(c.last_sector_lba);
  f.u32_(c.last_sector_size);
  f.derived(0, 16);
  // Passes through a local that is 0 while saving, so the live frame number is not written. A load
  // stores whatever the block holds.
  u32 frame = 0;
  f.u32_(frame);
  if (!saving) c.last_sector_frame = frame;
  f.u8_(c.last_sector_mode);
  f.u8_(c.last_sector_have_raw);
  f.u8_(c.last_header_mode);
  f.u8_(c.last_file);
  f.u8_(c.last_channel);
  f.u8_(c.last_submode);
  f.u8_(c.last_coding);
  f.raw(c.seek_msf, 3);
  f.u32_(c.setloc_lba);
  f.u32_(c.far_seek);
  f.u32_(c.reading);
  for (i32& v : c.read_msf) f.u32_(v);
  f.u8_(c.mode);
  f.u8_(c.read_cmd);
  f.u32_(c.read_delay);
  f.u8_(c.filter_file);
  f.u8_(c.filter_channel);
  f.u8_(c.muted);
  f.u32_(c.play_active);
  f.u32_(c.play_track);
  f.u32_(c.play_lba);
  f.u32_(c.play_delay);
  f.u32_(c.play_end_pending);
  f.u32_(c.xa_end_pending);
  f.field(c.play_sectors, 8);
  for (i32& v : c.xa_history) f.u32_(v);
  f.u8_(c.xa_file);
  f.u8_(c.xa_channel);
  f.u8_(c.xa_coding);
  f.u32_(c.xa_stream_active);
  f.u32_(c.speed_divisor);
  f.u32_(c.speed_divisor_requested);
  f.u32_(c.instant_max_per_frame);
  f.u8_(c.pending_cmd);
  f.u32_(c.pending);
  // The distance means something only while a command is pending, so a stale deadline is written
  // as 0.
  if (saving) d.pending = c.pending ? left_until(c.pending_deadline) : 0;
  f.u32_(d.pending);
  f.u32_(c.pending_phase);
  f.u8_(c.queued_cmd);
  f.raw(c.queued_params, 16);
  f.u32_(c.queued_count);
  f.u32_(c.queued);
  f.u8_(c.int1_deferred);
  f.u8_(c.int1_deferred_stat);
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

bool probe_on() { return env_switch_value("PSX_POST_LOAD_PROBE") != nullptr; }
bool probe_prints() {
  const char* v = env_switch_value("PSX_POST_LOAD_PROBE");
  return v != nullptr && v[0] == '1';
}

// Pulls far deadlines in and never pushes one out. At clock 1,000,000 a command due at 1,050,000
// becomes due at 1,004,096, while one due at 1,002,000 keeps its time.
void clamps(bool print) {
  const u64 cap = clock_cycles + BOOST_CAP;
  if (C.pending && C.pending_deadline > cap) {
    if (print)
      std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", C.pending_cmd,
                   static_cast<i32>(left_until(C.pending_deadline)), BOOST_CAP);
    C.pending_deadline = cap;
  }
  // An XA stream is left out, so audio keeps its own pace. The countdown and its absolute deadline
  // must move together, because the deadline is what the timing record compares the sector with.
  if (C.reading && !C.xa_stream_active && C.read_delay > BOOST_CAP) {
    if (print) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", C.read_delay, BOOST_CAP);
    C.read_delay = BOOST_CAP;
    C.read_deadline = cap;
  }
  if (C.irq_deadline != 0 && C.irq_deadline > cap) C.irq_deadline = cap;
}

}  // namespace

// With a null buffer the writer only counts, so the size comes from the same walk that writes the
// fields. The scratch controller gives the walk something to visit without touching the live one.
u32 cdrom_state_size() {
  state_writer w{nullptr, 0};
  state_fields f{&w, nullptr};
  distances d;
  static cdrom_controller_state scratch;
  walk(f, scratch, d);
  return w.n;
}

void cdrom_state_save(void* buffer) {
  if (buffer == nullptr) return;
  state_writer w{static_cast<u8*>(buffer), 0};
  state_fields f{&w, nullptr};
  distances d;
  walk(f, C, d);
}

// Parses a block into a copy of the live state; null when it is refused.
static std::unique_ptr<cdrom_controller_state> parse_block(const void* buffer, u32 size,
                                                           distances& d) {
  if (buffer == nullptr || size != BLOCK_SIZE) return nullptr;
  // Starting from the live state keeps the present value of every field the block does not carry.
  // The caller then resets those that must not survive a load.
  auto copy = std::make_unique<cdrom_controller_state>(C);
  state_reader r{static_cast<const u8*>(buffer), size, 0, true};
  state_fields f{nullptr, &r};
  walk(f, *copy, d);
  // The walk must end exactly at the end of the block as well as yield values in range.
  if (!r.at_end() || !block_sound(*copy, d)) return nullptr;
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
  // Distances are rebased on the present clock, which need not match the clock at the time of
  // saving. A stored 500 loaded at clock 9,000 gives 9,500.
  c.irq_deadline = d.irq > 0 ? now + d.irq : 0;
  // Here a distance of 0 still gives a deadline, namely now, because the pending flag tells
  // whether a command exists.
  c.pending_deadline = c.pending ? now + d.pending : 0;
  if (!c.reading) c.read_deadline = 0;
  else if (c.read_delay > 0) c.read_deadline = now + static_cast<u32>(c.read_delay);
  c.lid_close_deadline = 0;
  c.lid_open = 0;
  c.shell_open_latch = 0;
  c.lid_irq_pending = 0;
  // The lid fields are not in the block and are rebuilt from the status bits. SHELL with ERROR
  // means the lid was open, and its closing time starts afresh from now. SHELL alone sets only the
  // latch. Without a disc all of them stay cleared.
  if (cdrom_disc != nullptr) {
    if ((c.stat & CDROM_STAT_SHELL) && (c.stat & CDROM_STAT_ERROR)) {
      c.lid_open = 1;
      c.shell_open_latch = 1;
      c.lid_close_deadline = now + CDROM_LID_CLOSE_CYCLES;
    } else if (c.stat & CDROM_STAT_SHELL) {
      c.shell_open_latch = 1;
    }
  }
  // The one write to the live controller. Every refusal returned earlier, so a failed load changes
  // nothing.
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

// Clamping again on each tick also shortens commands and reads that began after the load. The
// boost ends by itself after 180 ticks.
void cdrom_savestate_boost_tick() {
  if (boost_vblanks_left <= 0) return;
  clamps(false);
  --boost_vblanks_left;
}

// True while the boost is running and there is still something to speed up: a command not yet due,
// or a data read that is not an XA stream.
bool cdrom_savestate_boost_pending() {
  if (boost_vblanks_left <= 0) return false;
  return (C.pending && clock_cycles < C.pending_deadline) || (C.reading && !C.xa_stream_active);
}

i32 cdrom_savestate_boost_left() { return boost_vblanks_left; }
void cdrom_savestate_boost_cancel() { boost_vblanks_left = 0; }

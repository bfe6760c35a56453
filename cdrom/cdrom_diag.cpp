// The drive's trace ring, command and sector histories, status snapshot and
// sector dump. The rings are allocated on first use.
#include "cdrom/cdrom_diag.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "core/clock.h"
#include "core/bus.h"
#include "core/bios_dispatch.h"
#include "core/bus_io.h"
#include "diag/recorders.h"
#include "diag/zeroed_ring.h"

namespace {

cdrom_controller_state& C = cdrom_controller;

template <class T, u32 N>
struct ring {
  zeroed_ring<T> slots;
  u64 count = 0;
  // The slots are allocated on the first record; after that entry seq goes to slot seq % N, so the
  // oldest is replaced once N are held. The slot is zeroed first, so a field the caller leaves
  // unset reads 0 and not a leftover. In the command ring, entry 8192 lands in slot 0 again.
  T& next() {
    if (!slots) slots = zeroed_ring_alloc<T>(N);
    T& e = slots[count % N];
    e = T{};
    e.seq = count++;
    return e;
  }
  // out must have room for N entries, which come in slot order, not oldest first: after a wrap the
  // newest is at (count - 1) % N. Before the first record out is zeroed; a null out only asks for
  // the count.
  u64 view(T* out) const {
    if (out != nullptr) {
      if (slots) std::memcpy(out, slots.get(), sizeof(T) * N);
      else std::memset(out, 0, sizeof(T) * N);
    }
    return count;
  }
  // The allocation is kept and numbering restarts at 0. A zeroed slot also shows seq 0, so readers
  // need the returned count to tell whether slot 0 is filled.
  void clear() {
    if (slots) std::memset(slots.get(), 0, sizeof(T) * N);
    count = 0;
  }
};

ring<cdrom_trace_entry, CDROM_TRACE_RING> trace;
ring<cdrom_command_history_entry, CDROM_COMMAND_RING> commands;
ring<cdrom_sector_history_entry, CDROM_SECTOR_RING> sectors;
// Set when XA is decoded and consumed by the next sector record, which clears it.
bool sector_xa_decoded = false;
// Running totals that the ring clears leave alone; the status snapshot reports them as
// ring_dropped and ring_starved.
u64 slots_overwritten = 0, ring_starved = 0;

const cdrom_sector_slot& current_slot() { return C.slots[C.slot_current % CDROM_SLOTS]; }
bool slot_unread(const cdrom_sector_slot& s) { return s.size > 0 && s.read_pos < s.size; }

// A deadline of 0 means none is set. That and a passed deadline both give 0, so the result alone
// cannot tell them apart; longer waits are capped to fit an i32.
i32 left_until(u64 deadline) {
  if (deadline == 0 || clock_cycles >= deadline) return 0;
  const u64 d = deadline - clock_cycles;
  return d > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(d);
}

}  // namespace

// ---- trace ----

// Cycles the drive's plain sector countdown is behind the clock: a quiet
// register read does not step the devices, so the record gives the
// countdown as the step up to now would have left it.
static i32 countdown_lag() {
  // The lag counts only while a plain countdown is running and no scheduler step is in progress.
  // The cycle comparison also keeps the unsigned subtraction below from wrapping.
  if (!C.reading || clock_scheduler_busy || clock_nested_active || sched_last_cycle >= clock_cycles ||
      !cdrom_countdown_plain())
    return 0;
  const u64 lag = clock_cycles - sched_last_cycle;
  return lag > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(lag);
}

// Copies the controller's state as it stands at the call, so a caller that changes state must
// choose whether to record before or after. The sector fields describe the slot being read, not
// the newest one filled.
void cdrom_trace_record(u8 kind, u32 address, u32 value, u8 width) {
  cdrom_trace_entry& e = trace.next();
  const cdrom_sector_slot& s = current_slot();
  e.address = address;
  e.value = value;
  e.key = exec_last_dispatch_key;
  e.store_pc = exec_store_pc;
  e.frame = static_cast<u32>(host_frame_count);
  e.i_stat = irq_status;
  e.kind = kind;
  e.width = width;
  e.index = C.index;
  e.stat = C.stat;
  e.irq_enable = C.irq_enable;
  e.irq_flag = C.irq_flag;
  e.param_count = static_cast<u8>(C.param_count);
  e.response_read = static_cast<u8>(C.response_read);
  e.response_count = static_cast<u8>(C.response_count);
  e.sector_available = slot_unread(s) ? 1 : 0;
  e.request = C.request;
  e.mode = C.mode;
  e.pending_cmd = C.pending_cmd;
  e.pending = static_cast<u8>(C.pending);
  e.reading = static_cast<u8>(C.reading);
  e.read_cmd = C.read_cmd;
  e.read_pos = s.read_pos;
  e.size = s.size;
  // 0 means either nothing pending or already due; the pending field tells which.
  e.pending_left = C.pending ? left_until(C.pending_deadline) : 0;
  // A read_delay of 5000 last stepped 300 cycles ago is recorded as 4700. The value goes negative
  // when the sector is overdue. The status snapshot gives the countdown without this correction.
  e.read_delay = static_cast<i32>(static_cast<i64>(C.read_delay) - countdown_lag());
}

u64 cdrom_trace_view(cdrom_trace_entry* out) { return trace.view(out); }
void cdrom_trace_clear() { trace.clear(); }

// Case matters: cdrom_deliver_sector writes 'S' for a sector it files and adds 's' when that
// sector was not placed in a slot.
const char* cdrom_trace_kind_name(u8 kind) {
  switch (kind) {
    case 'N': return "init";
    case 'R': return "read";
    case 'W': return "write";
    case 'C': return "cmd";
    case 'X': return "xa_unsupported";
    case 'I': return "set_irq";
    case 'f': return "irq_masked";
    case 'F': return "fire_irq";
    case 'S': return "sector";
    case 's': return "sector_skip";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'A': return "xa_audio";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'D': return "dma";
    default: return "unknown";
  }
}

// ---- command history ----

void cdrom_command_history_record(u8 kind, u8 command, const u8* params, i32 count) {
  cdrom_command_history_entry& e = commands.next();
  e.cycle = clock_cycles;
  e.frame = static_cast<u32>(host_frame_count);
  e.key = exec_last_dispatch_key;
  e.store_pc = exec_store_pc;
  e.i_stat = irq_status;
  e.kind = kind;
  e.command = command;
  // Clamped to the 16 bytes the entry holds, which also keeps a negative count from turning into a
  // huge copy size.
  const i32 n = count < 0 ? 0 : (count > 16 ? 16 : count);
  e.param_count = static_cast<u8>(n);
  if (params != nullptr && n > 0) std::memcpy(e.params, params, static_cast<std::size_t>(n));
  e.stat = C.stat;
  e.request = C.request;
  e.irq_enable = C.irq_enable;
  e.irq_flag = C.irq_flag;
  e.mode = C.mode;
  std::memcpy(e.seek_msf, C.seek_msf, 3);
  for (int i = 0; i < 3; ++i) e.read_msf[i] = static_cast<u8>(C.read_msf[i]);
  e.read_cmd = C.read_cmd;
  e.reading = C.reading ? 1 : 0;
  e.pending_cmd = C.pending_cmd;
  e.pending = C.pending ? 1 : 0;
  e.queued_cmd = C.queued_cmd;
  e.queued = C.queued ? 1 : 0;
  // The same clamp protects the response copy below; the stored count is the clamped one.
  const i32 r = C.response_count < 0 ? 0 : (C.response_count > 16 ? 16 : C.response_count);
  e.response_count = static_cast<u8>(r);
  std::memcpy(e.response, C.response, static_cast<std::size_t>(r));
}

u64 cdrom_command_history_view(cdrom_command_history_entry* out) { return commands.view(out); }
void cdrom_command_history_clear() { commands.clear(); }

// ---- sector history ----

void cdrom_sector_note_xa_decoded() { sector_xa_decoded = true; }

// Mode, header bytes and have_raw are taken from the controller, not from the arguments, so the
// last-sector fields must already describe this sector. cdrom_deliver_sector fills them just
// before it calls.
void cdrom_sector_history_record(i32 lba, i32 size, bool delivered, bool xa_audio_handled,
                                 const u8* data) {
  cdrom_sector_history_entry& e = sectors.next();
  e.lba = lba;
  e.size = size;
  e.frame = static_cast<u32>(host_frame_count);
  e.mode = C.mode;
  e.have_raw = C.last_sector_have_raw;
  e.header_mode = C.last_header_mode;
  // File is the lowest byte: file 1, channel 2, submode 0x64, coding 1 give 0x01640201. The 's'
  // trace record packs the same bytes the other way round, as 0x01026401.
  e.subheader = static_cast<u32>(C.last_file) | static_cast<u32>(C.last_channel) << 8 |
                static_cast<u32>(C.last_submode) << 16 | static_cast<u32>(C.last_coding) << 24;
  e.delivered = delivered ? 1 : 0;
  e.xa_decoded = sector_xa_decoded ? 1 : 0;
  e.xa_audio = xa_audio_handled ? 1 : 0;
  e.data_bytes = 128;
  // Only the start of the sector is kept, and data must hold at least 128 bytes. With null data
  // the bytes stay zero.
  if (data != nullptr) std::memcpy(e.data, data, 128);
  // Cleared so that the next sector does not inherit the mark.
  sector_xa_decoded = false;
}

u64 cdrom_sector_history_view(cdrom_sector_history_entry* out) { return sectors.view(out); }
void cdrom_sector_history_clear() { sectors.clear(); }

// Called before the slot is refilled, with the position its reader had reached; that position
// becomes the trace value.
void cdrom_note_slot_overwritten(i32 read_pos) {
  ++slots_overwritten;
  cdrom_trace_record('O', 0, static_cast<u32>(read_pos), 0);
}
void cdrom_note_ring_starved() { ++ring_starved; }

// ---- status ----

void cdrom_status_snapshot(cdrom_status* out) {
  if (out == nullptr) return;
  cdrom_status& s = *out;
  s = cdrom_status{};
  const cdrom_sector_slot& slot = current_slot();
  // Trace entries since the last clear, which is also the seq the next one will get.
  s.seq = trace.count;
  s.index = C.index;
  s.stat = C.stat;
  s.request = C.request;
  s.irq_enable = C.irq_enable;
  s.irq_flag = C.irq_flag;
  s.mode = C.mode;
  std::memcpy(s.seek_msf, C.seek_msf, 3);
  s.pending_cmd = C.pending_cmd;
  s.queued_cmd = C.queued_cmd;
  s.queued = static_cast<u8>(C.queued ? 1 : 0);
  s.queued_count = static_cast<u8>(C.queued_count);
  s.has_disc = cdrom_disc_present() ? 1 : 0;
  s.param_count = C.param_count;
  s.response_read = C.response_read;
  s.response_count = C.response_count;
  s.sector_read_pos = slot.read_pos;
  s.sector_available = slot_unread(slot) ? 1 : 0;
  s.sector_size = slot.size;
  s.reading = C.reading;
  for (int i = 0; i < 3; ++i) s.read_msf[i] = C.read_msf[i];
  s.read_cmd = C.read_cmd;
  s.filter_file = C.filter_file;
  s.filter_channel = C.filter_channel;
  s.muted = C.muted;
  s.read_delay = C.read_delay;
  s.irq_left = left_until(C.irq_deadline);
  s.pending = C.pending;
  s.pending_left = C.pending ? left_until(C.pending_deadline) : 0;
  s.pending_phase = C.pending_phase;
  s.speed_divisor = C.speed_divisor;
  s.i_stat = irq_status;
  s.last_sector_lba = C.last_sector_lba;
  s.last_sector_size = C.last_sector_size;
  s.last_sector_frame = C.last_sector_frame;
  s.last_sector_mode = C.last_sector_mode;
  s.last_sector_have_raw = C.last_sector_have_raw;
  s.int1_pended = C.int1_deferred_total;
  s.int1_lost = C.int1_lost;
  s.ring_starved = ring_starved;
  s.ring_dropped = slots_overwritten;
  const cdrom_warm_stats w = cdrom_warm_stats_get();
  s.accel_consumer_waits = w.consumer_waits;
  s.accel_consumer_wait_cycles = w.consumer_wait_cycles;
  s.int1_pending_now = C.int1_deferred;
}

// info is filled even when dst is null or no sector has been filed, so a caller can ask for the
// state alone. The bytes come from the last-sector copy, not from the slot that info describes.
u32 cdrom_sector_dump(u32 offset, u32 length, u8* dst, cdrom_sector_dump_info* info) {
  if (info != nullptr) {
    const cdrom_sector_slot& slot = current_slot();
    info->sector_available = slot_unread(slot) ? 1 : 0;
    info->read_pos = slot.read_pos;
    info->size = slot.size;
    info->last_sector_lba = C.last_sector_lba;
    info->last_sector_size = C.last_sector_size;
    info->last_sector_frame = C.last_sector_frame;
    info->last_sector_mode = C.last_sector_mode;
    info->last_sector_have_raw = C.last_sector_have_raw;
  }
  if (dst == nullptr || C.last_sector_size <= 0) return 0;
  const u32 size = static_cast<u32>(C.last_sector_size) > CDROM_SLOT_BYTES
                       ? CDROM_SLOT_BYTES
                       : static_cast<u32>(C.last_sector_size);
  if (offset >= size) return 0;
  // Comparing with size - offset avoids overflow in offset + length. With a 2048-byte sector,
  // offset 2000 and length 100 copy 48 bytes.
  const u32 n = length < size - offset ? length : size - offset;
  std::memcpy(dst, C.last_sector + offset, n);
  return n;
}

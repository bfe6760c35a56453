// What the serial port, the pads and the cards record for the debug server
// and the watchdog: the byte trace ring, the interrupt ring, the card
// transaction ring, the card hand-off ring, the per-device audits and the
// counters. The three large rings are allocated on their first record.
#include <cstring>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/bios_dispatch.h"
#include "core/irq_state.h"
#include "devices/sio.h"
#include "diag/zeroed_ring.h"

// Copies the state of the serial port, pads and cards into fixed-size rings and counters as bytes
// move, and hands those out to readers. The port code calls the note and push functions, which
// sample sio_port at that moment, so their place in the caller decides which values are seen. A
// card transaction is opened, appended to byte by byte, then closed into its ring or dropped.
// Hand-off notes stay quiet until armed, and arming lasts until sio_diag_test_reset. Each ring
// overwrites its oldest entry when full, and its head is the next slot to write.
sio_counters sio_count = {};

static zeroed_ring<sio_trace_record> s_trace;
static u32 s_trace_head = 0;
static zeroed_ring<sio_irq_record> s_irq;
static u32 s_irq_head = 0;
static u32 s_irq_total = 0;
static zeroed_ring<card_txn_record> s_txn;
// Serves as both the running total and the ring position: the next closed record goes to this
// value modulo SIO_TXN_ENTRIES.
static u32 s_txn_closed = 0;
// The transaction in progress is built here, outside the ring, so the ring holds closed
// transactions only.
static card_txn_record s_txn_open_rec = {};
static bool s_txn_open = false;
static card_handoff_record s_handoff[SIO_HANDOFF_ENTRIES] = {};
static u32 s_handoff_head = 0;
static u32 s_handoff_total = 0;
static u8 s_handoff_armed = 0;
static sio_audit_record s_audit[3] = {};
// Guest address whose byte is sampled into every trace and interrupt record.
static u32 s_counter_address = 0x00007514u;

static u8 guest_counter_byte() { return bus_read8(s_counter_address); }

// The table is indexed by the reason code, so its order must follow the TXN codes: 2 gives
// "abort_reselect", and 7 or more gives "unknown".
const char* card_txn_end_name(u8 reason) {
  static const char* const k_names[] = {"open", "success", "abort_reselect", "abort_reset",
                                        "abort_slot", "abort_bad_cmd", "abort_other"};
  return reason < 7 ? k_names[reason] : "unknown";
}

// ---- hand-offs ----

static void handoff_push(u8 kind, u8 byte, u32 card_state) {
  card_handoff_record& r = s_handoff[s_handoff_head];
  r.kind = kind;
  r.byte = byte;
  r.imask = static_cast<u16>(irq_mask & 0x7FFu);
  r.pc = exec_store_pc;
  r.func = exec_last_dispatch_key;
  r.ctrl = sio_port.ctrl;
  r.stat = sio_port.stat;
  r.card_state = card_state;
  r.cyc = clock_now();
  s_handoff_head = (s_handoff_head + 1) % SIO_HANDOFF_ENTRIES;
  ++s_handoff_total;
}

// A byte 0x81 sent while control bit 1 is set arms the hand-off ring. Arming comes before the
// recording test, so that same 0x81 becomes the first entry it causes.
void sio_diag_note_tx(u8 byte) {
  ++sio_count.tx_writes;
  sio_count.last_ctrl_on_tx = sio_port.ctrl;
  if (byte == 0x81 && (sio_port.ctrl & 0x0002)) s_handoff_armed = 1;
  if (s_handoff_armed && (byte == 0x52 || byte == 0x53 || byte == 0x57 || byte == 0x81))
    handoff_push(HANDOFF_TX, byte, static_cast<u32>(sio_port.live.state));
}

// Only a change of mask bit 7 is noted: 0x01 to 0x81 pushes a set entry, while 0x80 to 0x81 pushes
// nothing.
void sio_card_handoff_note_imask(u32 old_mask, u32 new_mask) {
  if (!s_handoff_armed) return;
  const bool was = old_mask & 0x80u, now = new_mask & 0x80u;
  if (!was && now) handoff_push(HANDOFF_B7_SET, 0, static_cast<u32>(sio_port.live.state));
  if (was && !now) handoff_push(HANDOFF_B7_CLEAR, 0, static_cast<u32>(sio_port.live.state));
}

void sio_handoff_note_card_ack() {
  if (s_handoff_armed && (sio_port.last.kind == 1 || sio_port.device == SIO_DEV_CARD))
    handoff_push(HANDOFF_CARD_ACK, 0, static_cast<u32>(sio_port.live.state));
}

const card_handoff_record* sio_card_handoff_ring(u32* head, u32* total) {
  if (head) *head = s_handoff_head;
  if (total) *total = s_handoff_total;
  return s_handoff;
}
u32 sio_card_handoff_capacity() { return SIO_HANDOFF_ENTRIES; }
u8 sio_card_handoff_armed() { return s_handoff_armed; }

// The count accumulates, but the state and control word are those of the latest abort only.
void sio_diag_note_abort(i32 state) {
  ++sio_count.mc_aborts;
  sio_count.mc_abort_state = static_cast<u32>(state);
  sio_count.mc_abort_ctrl = sio_port.ctrl;
}

// ---- card transactions ----

bool sio_txn_is_open() { return s_txn_open; }

void sio_txn_open_if_none() {
  if (s_txn_open) return;
  s_txn_open_rec = card_txn_record{};
  // The number is the closed count at opening, which is also the position the record takes when it
  // closes. A dropped transaction does not use it up, so the next one gets the same number.
  s_txn_open_rec.txn_seq = s_txn_closed;
  s_txn_open_rec.start_byte_seq = sio_port.transfer_seq;
  s_txn_open_rec.start_func = exec_last_dispatch_key;
  s_txn_open_rec.slot = static_cast<u8>(sio_port.live_card_slot);
  s_txn_open_rec.sector = 0xFFFF;
  s_txn_open = true;
}

void sio_txn_append(u8 tx, u8 rx, bool ack_grew) {
  if (!s_txn_open) return;
  card_txn_record& r = s_txn_open_rec;
  // Only the first 256 bytes are stored, while the count goes on and stops at 0xFFFF. A reader
  // must therefore limit its index to 256, whatever the count says.
  if (r.bytes < 256) {
    r.tx[r.bytes] = tx;
    r.rx[r.bytes] = rx;
  }
  if (r.bytes < 0xFFFF) ++r.bytes;
  r.end_byte_seq = sio_port.transfer_seq;
  // The first nonzero command sticks, so later bytes cannot change it.
  if (sio_port.live.command != 0 && r.cmd == 0) r.cmd = sio_port.live.command;
  // For reads and writes, state 5 completes the frame number and moves on to 6 or 13, so the
  // number is taken only from 6 up. The final byte returns the state to 0 and leaves the noted
  // sector in place.
  if (sio_port.live.state >= 6) r.sector = sio_port.live.frame;
  if (ack_grew) ++r.acks;
}

void sio_txn_close(u8 reason) {
  if (!s_txn_open) return;
  card_txn_record& r = s_txn_open_rec;
  r.end_func = exec_last_dispatch_key;
  r.terminal_state = static_cast<u8>(sio_port.live.state);
  r.end_reason = reason;
  if (!s_txn) s_txn = zeroed_ring_alloc<card_txn_record>(SIO_TXN_ENTRIES);
  s_txn[s_txn_closed % SIO_TXN_ENTRIES] = r;
  ++s_txn_closed;
  s_txn_open = false;
  // A read command given up after exactly three bytes (0x81, 0x52 and one more) counts as an
  // aborted probe. It is pushed even when the ring is not armed yet, and then arms it for what
  // follows.
  if (reason == TXN_ABORT_OTHER && r.bytes == 3 && r.tx[0] == 0x81 && r.tx[1] == 0x52) {
    handoff_push(HANDOFF_PROBE_ABORT, 0x52, 0);
    s_handoff_armed = 1;
  }
}

// Forgets the open transaction without a ring entry or a step in the closed count.
void sio_txn_drop() { s_txn_open = false; }

const card_txn_record* sio_card_txn_ring(u32* head, bool* open, u32* closed_total) {
  if (head) *head = s_txn_closed % SIO_TXN_ENTRIES;
  if (open) *open = s_txn_open;
  if (closed_total) *closed_total = s_txn_closed;
  return s_txn.get();
}

// The pointer refers to the live record, which later appends change and the next opening
// overwrites.
const card_txn_record* sio_card_txn_current() { return s_txn_open ? &s_txn_open_rec : nullptr; }

// ---- byte trace and interrupts ----

void sio_trace_push(u8 tx, u8 mc_pre, u8 dev_pre, bool aborted) {
  if (!s_trace) s_trace = zeroed_ring_alloc<sio_trace_record>(SIO_TRACE_ENTRIES);
  sio_trace_record& r = s_trace[s_trace_head];
  const sio_port_state& p = sio_port;
  r.seq = p.transfer_seq;
  r.tx = tx;
  r.rx = p.rx_byte;
  r.mc_pre = mc_pre;
  r.mc_post = static_cast<u8>(p.live.state);
  r.dev_pre = dev_pre;
  r.dev_post = static_cast<u8>(p.device);
  r.ctrl = p.ctrl;
  r.func = exec_last_dispatch_key;
  r.abort = aborted ? 1 : 0;
  // Clamped to fit one byte: -5 is stored as 0 and 300 as 255.
  r.irq_cd = static_cast<u8>(p.irq_countdown < 0 ? 0 : p.irq_countdown > 255 ? 255 : p.irq_countdown);
  r.in_exc = static_cast<u8>(cpu_in_exception());
  r.ctr = guest_counter_byte();
  r.sr = bus_status_reg();
  r.slot0 = static_cast<u8>(p.parked[0].state);
  r.slot1 = static_cast<u8>(p.parked[1].state);
  s_trace_head = (s_trace_head + 1) % SIO_TRACE_ENTRIES;
}

const sio_trace_record* sio_trace_ring(u32* head, u32* total) {
  if (head) *head = s_trace_head;
  // The total is the port's own transfer count, not a count of pushes, and sio_diag_test_reset
  // does not clear it.
  if (total) *total = sio_port.transfer_seq;
  return s_trace.get();
}

void sio_irq_note(u32 i_stat_before) {
  if (!s_irq) s_irq = zeroed_ring_alloc<sio_irq_record>(SIO_IRQ_ENTRIES);
  sio_irq_record& r = s_irq[s_irq_head];
  const sio_port_state& p = sio_port;
  r.seq = s_irq_total;
  // Sequence, card state, kind, slot and delay come from the port's note of the last transfer,
  // while device and control word are the values at the time of this call.
  r.byte_seq = p.last.seq;
  r.i_stat_before = i_stat_before;
  r.i_stat_after = irq_status;
  r.mc_state = p.last.card_state;
  r.active_device = p.device;
  r.ctrl = p.ctrl;
  r.func = exec_last_dispatch_key;
  r.counter_7514 = guest_counter_byte();
  r.src = p.last.kind;
  r.slot = p.last.slot;
  r.delay = p.last.delay;
  s_irq_head = (s_irq_head + 1) % SIO_IRQ_ENTRIES;
  ++s_irq_total;
}

const sio_irq_record* sio_irq_ring(u32* head, u32* total) {
  if (head) *head = s_irq_head;
  if (total) *total = s_irq_total;
  return s_irq.get();
}

// ---- audits and snapshots ----

void sio_audit_note(u16 stat_pre, bool armed) {
  const u32 dev = sio_port.device;
  sio_audit_record& a = s_audit[dev == SIO_DEV_CARD ? SIO_AUDIT_CARD : dev == SIO_DEV_PAD ? SIO_AUDIT_PAD : SIO_AUDIT_NONE];
  ++a.tx_total;
  // At most one outcome is counted per byte, tested in this order. A byte that was acknowledged
  // with control bit 12 set but did not arm adds to tx_total alone, so the three outcomes may sum
  // to less than the total.
  if (armed) ++a.armed;
  else if (!(sio_port.stat & 0x0080)) ++a.no_ack;
  else if (!(sio_port.ctrl & 0x1000)) ++a.no_ackirqen;
  a.ctrl_last = sio_port.ctrl;
  a.stat_pre_last = stat_pre;
  a.stat_post_last = sio_port.stat;
  a.countdown_last = sio_port.irq_countdown;
}

void sio_arm_audit_snapshot(sio_audit_record out[3]) {
  if (out) std::memcpy(out, s_audit, sizeof s_audit);
}
// Pad bytes update another audit record, so this value survives them until the next card byte is
// audited.
i32 sio_countdown_after_last_card() { return s_audit[SIO_AUDIT_CARD].countdown_last; }

void sio_pace_state_snapshot(u64 out[16]) {
  if (out == nullptr) return;
  const sio_port_state& p = sio_port;
  // Readers know these values by position alone, so the order must stay fixed. The remaining
  // counts are widened through i64, which lets a negative one be recovered by casting back.
  const u64 v[16] = {1, 64, p.shift_active, static_cast<u64>(static_cast<i64>(p.shift_remaining)), p.tx_buffered,
                     p.ack_active, static_cast<u64>(static_cast<i64>(p.ack_remaining)), p.bus_owner, p.bus_byte_index,
                     sio_count.tx_writes_buffered, sio_count.tx_writes_dropped_busy, 0, sio_count.tx_buffer_promoted,
                     sio_count.tx_buffer_promoted_during_card, sio_count.pad_byte_processed_in_card_data, 0};
  std::memcpy(out, v, sizeof v);
}

// No burst figures are gathered here; the caller's ten entries are simply zeroed.
void sio_burst_stats_snapshot(u64 out[10]) {
  if (out) std::memset(out, 0, 10 * sizeof(u64));
}

void sio_freeze_snapshot(u32* legacy_pending, i32* legacy_countdown, u16* stat, u16* ctrl, bool* card_open) {
  if (legacy_pending) *legacy_pending = sio_port.irq_pending;
  if (legacy_countdown) *legacy_countdown = sio_port.irq_countdown;
  if (stat) *stat = sio_port.stat;
  if (ctrl) *ctrl = sio_port.ctrl;
  // Asks the port whether a transaction is open, which is separate from the s_txn_open flag of the
  // recorder.
  if (card_open) *card_open = sio_card_transaction_open() != 0;
}

u32 sio_mc_probes_get() { return sio_count.mc_probes; }
u32 sio_mc_reads_get() { return sio_count.mc_reads; }
u32 sio_mc_read_done_get() { return sio_count.mc_read_done; }
u32 sio_mc_aborts_get() { return sio_count.mc_aborts; }
u32 sio_mc_abort_state_get() { return sio_count.mc_abort_state; }
u32 sio_mc_max_state_get() { return sio_count.mc_max_state; }
u32 sio_tx_writes_get() { return sio_count.tx_writes; }
u32 sio_tx_gated_get() { return sio_count.tx_gated; }
u64 sio_card_timer_calls_get() { return sio_count.card_timer_calls; }

// Releases the allocated rings, so pointers obtained earlier from their accessors must not be used
// afterwards; the next record allocates again. The open record needs no clearing because opening a
// transaction starts it afresh.
void sio_diag_test_reset() {
  sio_count = sio_counters{};
  s_trace.reset();
  s_trace_head = 0;
  s_irq.reset();
  s_irq_head = s_irq_total = 0;
  s_txn.reset();
  s_txn_closed = 0;
  s_txn_open = false;
  std::memset(s_handoff, 0, sizeof s_handoff);
  s_handoff_head = s_handoff_total = 0;
  s_handoff_armed = 0;
  std::memset(s_audit, 0, sizeof s_audit);
}

// The SIO0 port: registers, the byte shifter with its one-byte buffer, the
// acknowledge timer, routing of each byte to the pad or the card, and the
// queries of the scheduler and the VBlank pacing.
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/bios_dispatch.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "diag/card_trace.h"
#include "diag/event_ring.h"
#include "diag/debug_poll_port.h"
#include "platform/env.h"

// Turns register writes into timed byte exchanges with a pad or a memory card. A data write loads
// the shifter or its buffer; when the byte time has run out, the byte is routed to a device, which
// leaves its answer in rx_byte and its acknowledge in stat. That acknowledge is hidden, delayed by
// a second timer, then shown again, with an interrupt if enabled. Pad bytes can also be exchanged
// during the write itself when an environment flag is set. Control writes open, close and reset
// transactions, and must cancel the timers so that no late byte reaches a new one.
sio_port_state sio_port = [] {
  sio_port_state s{};
  s.rx_byte = 0xFF;
  s.stat = 0x0005;
  s.live.flag = 0x08;
  s.parked[0].flag = 0x08;
  s.parked[1].flag = 0x08;
  return s;
}();

// When on, pad bytes skip the shifter and are exchanged inside write_data; card bytes keep their
// timing.
static env_flag s_pad_sync{"PSX_SIO_PAD_SYNC_RX", env_on_test::on_if_one};
static u32 s_access_count = 0;
static u32 s_sample_seq = 0;
static u64 s_sample_cycle = 0;
static bool s_sample_valid = false;

void sio_pad_sync_forget() { env_flag_forget(&s_pad_sync); }

static constexpr u16 STAT_TX_READY = 0x0001;
static constexpr u16 STAT_RX_READY = 0x0002;
static constexpr u16 STAT_TX_IDLE = 0x0004;
static constexpr u16 STAT_ACK = 0x0080;
static constexpr u16 STAT_IRQ = 0x0200;
static constexpr u16 CTRL_TX_ENABLE = 0x0001;
static constexpr u16 CTRL_SELECT = 0x0002;
static constexpr u16 CTRL_ACK = 0x0010;
static constexpr u16 CTRL_RESET = 0x0040;
static constexpr u16 CTRL_ACK_IRQ = 0x1000;

static u32 ctrl_port() { return (sio_port.ctrl >> 13) & 1u; }

// Leaves timing_active alone; each caller sets it as its own case requires.
static void cancel_timers() {
  sio_port_state& p = sio_port;
  p.shift_active = 0;
  p.shift_remaining = 0;
  p.shift_ack_irq = 0;
  p.tx_buffered = 0;
  p.buffered_ack_irq = 0;
  p.ack_active = 0;
  p.ack_remaining = 0;
  p.ack_irq_latched = 0;
}

// The card's flag is left out on purpose: it has to survive the end of a transaction.
static void clear_parked_progress(card_protocol_context* c) {
  c->state = 0;
  c->command = 0;
  c->frame = 0;
  c->frame_hi = 0;
  c->frame_lo = 0;
  c->counter = 0;
  c->checksum = 0;
}

// Called after the exchange, so transfer_seq already counts the byte being recorded: the first
// byte after a reset is stored with 1.
static void set_last_exchange(u8 kind) {
  sio_port.last = {kind, static_cast<u8>(sio_port.select_slot), static_cast<u8>(SIO_ACK_CYCLES),
                   static_cast<u8>(sio_port.live.state), sio_port.transfer_seq};
}

// Raises interrupt 7 and records it.
static void raise_sio_irq(u32 detail) {
  // The status is sampled before the raise so that the note can compare it with the result.
  const u32 before = irq_status;
  irq_raise(IRQ_SIO0, detail);
  event_ring_push(EVENT_DEQ, 28, detail);
  sio_irq_note(before);
}

// Returns to the power-on values of the initialiser above, plus both pads. The pads end up
// disconnected, so the host has to connect them again.
void sio_reset() {
  sio_port_state& p = sio_port;
  p.tx_byte = 0;
  p.rx_byte = 0xFF;
  p.stat = 0x0005;
  p.mode = p.ctrl = p.baud = 0;
  p.device = SIO_DEV_NONE;
  p.timing_active = 0;
  cancel_timers();
  p.bus_owner = SIO_OWNER_NONE;
  p.bus_byte_index = 0;
  p.irq_pending = 0;
  p.irq_countdown = 0;
  p.ack_hold = 0;
  p.last = {};
  p.transfer_seq = 0;
  p.live_card_slot = 0;
  p.live = card_protocol_context{};
  p.live.flag = 0x08;
  for (card_protocol_context& c : p.parked) {
    c = card_protocol_context{};
    c.flag = 0x08;
  }
  sio_txn_drop();
  // The pads' reset fields; both ports disconnected.
  pad_proto.state = 0;
  pad_proto.reply_len = pad_proto.index = pad_proto.command = 0;
  pad_proto.answering_slot = 0;
  for (pad_slot& s : pad_slots) {
    for (u8& m : s.actuator_map) m = 0xFF;
    s.vib_small = s.vib_large = 0;
    s.jog_last_rotation = 0;
    s.jog_force = 0;
    s.negcon[0] = s.negcon[1] = s.negcon[2] = 0;
    s.remembered_type = 1;
    s.buttons = 0xFFFF;
    s.type = PAD_DIGITAL;
    for (u8& v : s.sticks) v = 0x80;
    s.config_mode = 0;
    s.requested_type = 0xFF;
    s.mode_lock = 0;
    s.config_capable = 1;
  }
  pad_connected_bits = 0;
}

// ---- timers ----

static void complete_shift() {
  sio_port_state& p = sio_port;
  const u8 byte = p.shift_byte;
  // Must be read before the exchange, which may change both the device and the card state.
  const bool card_data = p.device == SIO_DEV_CARD && p.live.state >= 10 && p.live.state <= 12;
  sio_exchange_byte(byte);
  if (byte == 0x01 && card_data) ++sio_count.pad_byte_processed_in_card_data;
  ++sio_count.exchanges_completed;
  p.shift_active = 0;
  set_last_exchange(p.device == SIO_DEV_CARD ? 1 : 2);
  sio_trace_point(10, byte, p.rx_byte, 0);
  // The device uses the ACK bit of stat as a message to this function. It becomes a delay here and
  // is then removed, so the game does not see it until fire_ack.
  if (p.stat & STAT_ACK) {
    p.ack_active = 1;
    p.ack_remaining = static_cast<i32>(SIO_ACK_CYCLES);
    // The interrupt choice belongs to the byte, as latched when it was written, not to the control
    // register as it stands now.
    p.ack_irq_latched = p.shift_ack_irq;
  }
  p.stat &= static_cast<u16>(~STAT_ACK);
  if (p.tx_buffered) {
    // The buffered byte starts a full byte time of its own and takes its latched interrupt choice
    // with it. The acknowledge delay of the previous byte runs alongside.
    p.shift_byte = p.buffered_byte;
    p.shift_active = 1;
    p.shift_remaining = static_cast<i32>(SIO_BYTE_CYCLES);
    p.shift_ack_irq = p.buffered_ack_irq;
    p.tx_buffered = 0;
    p.buffered_ack_irq = 0;
    ++p.bus_byte_index;
    p.stat |= 0x0006;
    ++sio_count.tx_buffer_promoted;
    if (p.bus_owner == SIO_OWNER_CARD) ++sio_count.tx_buffer_promoted_during_card;
    sio_trace_point(7, p.shift_byte, 1, 0);
  } else {
    p.stat |= 0x0007;
    // A pending acknowledge still needs the clock, because sio_card_timer_advance does nothing
    // while timing_active is 0.
    if (!p.ack_active) p.timing_active = 0;
  }
}

static void fire_ack() {
  sio_port_state& p = sio_port;
  p.ack_active = 0;
  p.stat |= STAT_ACK;
  // Gives the acknowledge two status reads before sio_read_reg takes it down.
  p.ack_hold = 2;
  sio_trace_point(11, p.stat, p.ack_irq_latched, 0);
  // Fires when the interrupt was enabled at the write or is enabled now.
  if (p.ack_irq_latched || (p.ctrl & CTRL_ACK_IRQ)) {
    p.ack_irq_latched = 0;
    p.stat |= STAT_IRQ;
    ++sio_count.ack_irqs_raised;
    raise_sio_irq(0);
    sio_handoff_note_card_ack();
    if (!p.shift_active && !p.tx_buffered && !p.ack_active) p.timing_active = 0;
  } else {
    p.ack_irq_latched = 0;
  }
}

// Moves from event to event, since an event can start new timers that must use up the rest of n.
// With 100 cycles left on the shift, 40 on the acknowledge and n = 150, it fires the acknowledge
// after 40, completes the byte 60 later, and spends the last 50 on whatever that started. A timer
// already at zero fires with a step of 0, even when n is 0.
void sio_timers_advance(i32 n) {
  sio_port_state& p = sio_port;
  for (;;) {
    const bool shift_due = p.shift_active && p.shift_remaining <= 0;
    const bool ack_due = p.ack_active && p.ack_remaining <= 0;
    if (n <= 0 && !shift_due && !ack_due) return;
    int event = 0;  // 1 completion, 2 acknowledge
    i32 step = 0;
    if (shift_due) {
      event = 1;
    } else if (ack_due) {
      event = 2;
    } else {
      step = n;
      if (p.shift_active && p.shift_remaining > 0 && p.shift_remaining <= n) {
        step = p.shift_remaining;
        event = 1;
      }
      if (p.ack_active && p.ack_remaining > 0 &&
          (p.ack_remaining < step || (p.ack_remaining == step && event == 0))) {
        step = p.ack_remaining;
        event = 2;
      }
    }
    if (p.shift_active) p.shift_remaining -= step;
    if (p.ack_active) p.ack_remaining -= step;
    n -= step;
    if (event == 0) return;
    if (event == 1) {
      complete_shift();
    } else {
      fire_ack();
    }
  }
}

void sio_card_timer_advance(u32 cycles) {
  if (cycles == 0) return;
  ++sio_count.card_timer_calls;
  if (!sio_port.timing_active) return;
  ++sio_count.card_timer_active_calls;
  // The count is clamped because the signed step would turn negative above 0x7FFFFFFF.
  sio_timers_advance(cycles > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<i32>(cycles));
}

void sio_catch_up(i32 cycles) {
  sio_port_state& p = sio_port;
  if (cycles > 0) sio_timers_advance(cycles);
  if (p.irq_pending && p.irq_countdown > 0) {
    // Goes down by one per call whatever the cycle count, so the calls made by register accesses
    // count too.
    if (--p.irq_countdown == 0) {
      // Sets both transmit bits, ACK and the interrupt bit together.
      p.stat |= 0x0285;
      p.irq_pending = 0;
      p.ack_hold = 2;
      raise_sio_irq(1);
    }
  }
}

u32 sio_cycles_to_next_event(u32 irq_mask) {
  const sio_port_state& p = sio_port;
  // With the interrupt masked nothing here can wake the CPU, so no event is reported even while a
  // byte is shifting.
  if (!(irq_mask & (1u << IRQ_SIO0))) return CLOCK_NO_EVENT;
  u32 r = (p.irq_pending && p.irq_countdown > 0) ? static_cast<u32>(p.irq_countdown) : CLOCK_NO_EVENT;
  if (p.timing_active) {
    // The nearest of the running timers wins: 40 on the acknowledge and 100 on the shift give 40.
    if (p.ack_active && p.ack_remaining > 0 && static_cast<u32>(p.ack_remaining) < r) r = static_cast<u32>(p.ack_remaining);
    if (p.shift_active && p.shift_remaining > 0 && static_cast<u32>(p.shift_remaining) < r)
      r = static_cast<u32>(p.shift_remaining);
  }
  return r;
}

bool sio_quiet_until_now() {
  const sio_port_state& p = sio_port;
  if (p.irq_pending && p.irq_countdown > 0) return false;
  if (!p.timing_active) return true;  // the schedule's steps leave the timers alone
  // These cycles have passed but are not yet taken off the timers. With 100 left, 99 elapsed is
  // still quiet, while 100 means an event is due.
  const u64 elapsed = clock_cycles - sched_last_cycle;
  if (p.shift_active && (p.shift_remaining <= 0 || static_cast<u64>(p.shift_remaining) <= elapsed)) return false;
  if (p.ack_active && (p.ack_remaining <= 0 || static_cast<u64>(p.ack_remaining) <= elapsed)) return false;
  return true;
}

// ---- routing ----

static void close_if_open(u8 reason) {
  if (sio_txn_is_open()) sio_txn_close(reason);
}

void sio_exchange_byte(u8 byte) {
  sio_port_state& p = sio_port;
  const u8 mc_pre = static_cast<u8>(p.live.state);
  const u8 dev_pre = static_cast<u8>(p.device);
  // Comparing these counters afterwards shows whether the card code acknowledged or aborted during
  // this byte.
  const u32 aborts_before = sio_count.mc_aborts;
  const u32 acks_before = sio_count.mc_acks;
  bool card_handled = false;
  auto card = [&] {
    sio_card_protocol(byte);
    card_handled = true;
  };
  auto refuse = [&] {
    p.rx_byte = 0xFF;
    p.stat |= 0x0005;
  };

  if (p.device == SIO_DEV_NONE) {
    // The port is read from the control register while no device is chosen; later bytes stay with
    // that slot even if the bit changes.
    p.select_slot = ctrl_port();
    if (byte == 0x81) {
      p.live = p.parked[p.select_slot];
      // A fresh select while the parked transaction was still under way abandons it, so the card
      // begins again from state 0.
      if (p.live.state != 0) {
        sio_diag_note_abort(p.live.state);
        close_if_open(TXN_ABORT_RESELECT);
        p.live.state = 0;
      }
      p.device = SIO_DEV_CARD;
      p.live_card_slot = p.select_slot;
      ++sio_count.mc_probes;
      sio_count.mc_last_caller = exec_last_dispatch_key;
      sio_txn_open_if_none();
      card();
    } else if (byte == 0x01) {
      if (p.live.state != 0) {
        // The card's progress is put back in its own slot before the pad takes the bus; otherwise
        // it would be lost when live.state is cleared.
        if (p.live_card_slot <= 1) p.parked[p.live_card_slot] = p.live;
        p.live.state = 0;
      }
      p.device = SIO_DEV_PAD;
      sio_pad_protocol(byte);
    } else {
      p.live = p.parked[p.select_slot];
      // A byte that selects nothing can continue a parked card transaction, but only on the slot
      // that was last live. On the other slot it is abandoned and the byte refused.
      if (p.live.state != 0 && p.select_slot == p.live_card_slot) {
        p.device = SIO_DEV_CARD;
        sio_txn_open_if_none();
        card();
      } else {
        if (p.live.state != 0) close_if_open(TXN_ABORT_SLOT);
        p.live.state = 0;
        refuse();
      }
    }
  } else if (p.device == SIO_DEV_PAD) {
    sio_pad_protocol(byte);
  } else if (p.device == SIO_DEV_CARD) {
    if (p.live.state != 0) {
      card();
    } else if (byte == 0x81) {
      sio_txn_open_if_none();
      card();
    } else {
      // The card has finished and the byte is no new card select, so the bus is freed. A 0x01 may
      // then address a pad without SELECT having dropped.
      p.device = SIO_DEV_NONE;
      p.select_slot = ctrl_port();
      if (byte == 0x01) {
        p.device = SIO_DEV_PAD;
        sio_pad_protocol(byte);
      } else {
        refuse();
      }
    }
  } else {
    refuse();
  }

  if (card_handled && sio_txn_is_open()) {
    sio_txn_append(byte, p.rx_byte, sio_count.mc_acks != acks_before);
    // State 0 after the byte means the transaction ended. The state before it tells why: 12, 18
    // and 22 count as success, and 1 as a bad command.
    if (p.live.state == 0) {
      u8 reason = TXN_ABORT_OTHER;
      if (mc_pre == 12 || mc_pre == 18 || mc_pre == 22) reason = TXN_SUCCESS;
      else if (mc_pre == 1) reason = TXN_ABORT_BAD_CMD;
      // A select byte that a card not loaded refuses leaves the record open.
      if (!(mc_pre == 0 && byte == 0x81)) sio_txn_close(reason);
    }
  }
  sio_trace_push(byte, mc_pre, dev_pre, sio_count.mc_aborts != aborts_before);
  ++p.transfer_seq;
}

// ---- registers ----

static void write_data(u8 byte) {
  sio_port_state& p = sio_port;
  p.tx_byte = byte;
  sio_diag_note_tx(byte);
  sio_trace_point(1, byte, p.ctrl, 0);
  // With transmission disabled the byte is remembered in tx_byte but goes nowhere.
  if (!(p.ctrl & CTRL_TX_ENABLE)) {
    ++sio_count.tx_gated;
    return;
  }
  if (env_flag_on(&s_pad_sync) && p.device != SIO_DEV_CARD &&
      (byte == 0x01 || p.device == SIO_DEV_PAD || p.bus_owner == SIO_OWNER_PAD)) {
    // An earlier byte still in flight must not complete later and overwrite this one's answer.
    cancel_timers();
    p.bus_owner = SIO_OWNER_PAD;
    ++p.bus_byte_index;
    p.timing_active = 0;
    const u16 stat_pre = p.stat;
    sio_exchange_byte(byte);
    bool armed = false;
    if ((p.stat & STAT_ACK) && (p.ctrl & CTRL_ACK_IRQ)) {
      // Clears ACK and both transmit bits, so the port looks busy until fire_ack. Without the
      // interrupt enable this is skipped, and an ACK set by the pad is visible in stat straight
      // away.
      p.stat &= 0xFF7A;
      p.ack_active = 1;
      p.ack_remaining = static_cast<i32>(SIO_SYNC_ACK_CYCLES);
      p.ack_irq_latched = 1;
      p.timing_active = 1;
      event_ring_push(EVENT_ENQ, 28, SIO_SYNC_ACK_CYCLES);
      set_last_exchange(2);
      armed = true;
    } else {
      p.stat |= 0x0005;
    }
    sio_audit_note(stat_pre, armed);
    return;
  }
  // The first byte after selection names the owner for the bytes that follow.
  if (p.bus_byte_index == 0) {
    p.bus_owner = byte == 0x81 ? SIO_OWNER_CARD : byte == 0x01 ? SIO_OWNER_PAD : SIO_OWNER_OTHER;
  }
  ++p.bus_byte_index;
  if (!p.shift_active) {
    p.shift_byte = byte;
    p.shift_active = 1;
    p.shift_remaining = static_cast<i32>(SIO_BYTE_CYCLES);
    // Latched now, because the control register may have changed by the time the byte completes.
    p.shift_ack_irq = (p.ctrl & CTRL_ACK_IRQ) ? 1 : 0;
    p.stat &= static_cast<u16>(~(STAT_TX_READY | STAT_TX_IDLE));
    p.timing_active = 1;
    sio_trace_point(7, byte, 0, 0);
  } else if (!p.tx_buffered) {
    p.buffered_byte = byte;
    p.tx_buffered = 1;
    p.buffered_ack_irq = (p.ctrl & CTRL_ACK_IRQ) ? 1 : 0;
    p.stat &= static_cast<u16>(~STAT_TX_IDLE);
    ++sio_count.tx_writes_buffered;
    sio_trace_point(8, byte, 0, 0);
  } else {
    ++sio_count.tx_writes_dropped_busy;
    sio_trace_point(9, byte, 0, 0);
  }
}

static void write_ctrl(u16 value) {
  sio_port_state& p = sio_port;
  const u16 old = p.ctrl;
  p.ctrl = value;
  sio_trace_point(4, old, value, 0);
  // Takes down ACK and the interrupt bit, and ends the hold so that later status reads have
  // nothing left to count.
  if (value & CTRL_ACK) {
    p.stat &= 0xFD7F;
    p.ack_hold = 0;
  }
  // The transaction record is closed before the states are zeroed. The card flags are kept, as
  // only progress is reset. The tests further down use the written value, so they still see its
  // SELECT bit although p.ctrl is now 0.
  if (value & CTRL_RESET) {
    sio_trace_point(14, value, 0, 0);
    if (p.live.state != 0) sio_diag_note_abort(p.live.state);
    close_if_open(TXN_ABORT_RESET);
    p.stat = 0x0005;
    p.mode = p.ctrl = p.baud = 0;
    pad_go_idle();
    p.live.state = 0;
    p.parked[0].state = p.parked[1].state = 0;
    p.device = SIO_DEV_NONE;
    p.irq_pending = 0;
    p.irq_countdown = 0;
    p.ack_hold = 0;
    cancel_timers();
    p.bus_owner = SIO_OWNER_NONE;
    p.bus_byte_index = 0;
    p.timing_active = 0;
  }
  // Selecting restarts the byte count, so the next write decides the owner again.
  if (!(old & CTRL_SELECT) && (value & CTRL_SELECT)) {
    sio_trace_point(12, value, 0, 0);
    p.bus_owner = SIO_OWNER_NONE;
    p.bus_byte_index = 0;
  }
  // Disabling transmission with work in flight discards it: the byte never reaches its device and
  // no acknowledge follows. While SELECT stays up, the owner and the byte count are kept.
  if ((old & CTRL_TX_ENABLE) && !(value & CTRL_TX_ENABLE) && (p.shift_active || p.tx_buffered || p.ack_active)) {
    cancel_timers();
    if (!(value & CTRL_SELECT)) {
      p.bus_owner = SIO_OWNER_NONE;
      p.bus_byte_index = 0;
    }
    p.timing_active = 0;
    p.stat |= 0x0005;
  }
  if ((old & CTRL_SELECT) && !(value & CTRL_SELECT)) {
    sio_trace_point(13, value, 0, 0);
    if (p.device == SIO_DEV_CARD && p.live.state != 0) close_if_open(TXN_ABORT_OTHER);
    // The next 0x81 reloads live from the parked copy, so the flag has to be stored there. This
    // must happen before device is cleared below; clear_parked_progress then leaves it in place.
    if (p.device == SIO_DEV_CARD && p.live_card_slot <= 1) p.parked[p.live_card_slot].flag = p.live.flag;
    p.live.state = 0;
    clear_parked_progress(&p.parked[0]);
    clear_parked_progress(&p.parked[1]);
    pad_go_idle();
    p.device = SIO_DEV_NONE;
    cancel_timers();
    p.bus_owner = SIO_OWNER_NONE;
    p.bus_byte_index = 0;
    p.timing_active = 0;
    p.stat |= 0x0005;
  }
}

// Register index: the offset rotated right by one bit; odd offsets and the
// second port's half of the window select nothing.
static u32 reg_index(u32 address) {
  // 0x1F801044 gives offset 4 and index 2, the status; 0x1F80104A gives index 5, the control
  // register. Offset 1 rotates to 0x80000000, which matches no case.
  const u32 off = address - 0x1F801040u;
  return (off >> 1) | (off << 31);
}

static void count_access() {
  if (++s_access_count % 1024u == 0) debug_server_poll();
}

u32 sio_read_reg(u32 address) {
  count_access();
  // Passing 0 leaves the byte and acknowledge timers where they are; only the interrupt countdown
  // moves.
  sio_catch_up(0);
  sio_port_state& p = sio_port;
  static u16 s_traced_stat = 0xFFFF;
  switch (reg_index(address)) {
    case 0:
      // Reading takes the byte as received, but rx_byte keeps its value, so a second read returns
      // the same byte.
      p.stat &= static_cast<u16>(~STAT_RX_READY);
      sio_trace_point(2, p.rx_byte, 0, 0);
      if (p.device == SIO_DEV_CARD && p.live.state >= 10 && p.live.state <= 12)
        card_data_trace_arm(p.rx_byte, static_cast<u8>(p.live.state), static_cast<u8>(p.live.counter),
                            static_cast<u8>(p.live_card_slot));
      return p.rx_byte;
    case 2: {
      // Taken before the hold is counted down, so the read that ends it still reports ACK. From a
      // hold of 2, two reads show the bit and the third does not.
      const u16 v = p.stat;
      // Only changes are traced, or a game polling the status in a loop would flood the trace.
      if (v != s_traced_stat) {
        s_traced_stat = v;
        sio_trace_point(3, v, 0, 0);
      }
      if (p.ack_hold > 0 && --p.ack_hold == 0) p.stat &= static_cast<u16>(~STAT_ACK);
      return v;
    }
    case 4: return p.mode;
    case 5: return p.ctrl;
    case 7: return p.baud;
    default: return 0;
  }
}

void sio_write_reg(u32 address, u32 value) {
  count_access();
  dbg_note_sio_write(address, value, 4);
  sio_port_state& p = sio_port;
  switch (reg_index(address)) {
    case 0: write_data(static_cast<u8>(value)); break;
    case 4:
      p.mode = static_cast<u16>(value);
      sio_trace_point(5, value & 0xFFFFu, 0, 0);
      break;
    case 5: write_ctrl(static_cast<u16>(value)); break;
    case 7:
      p.baud = static_cast<u16>(value);
      sio_trace_point(6, value & 0xFFFFu, 0, 0);
      break;
    default: break;
  }
  // Runs after the write, so the new register state is in place when the countdown moves; a read
  // does it first.
  sio_catch_up(0);
}

// ---- queries ----

int sio_card_transaction_open() {
  const sio_port_state& p = sio_port;
  return p.live.state != 0 || p.parked[0].state != 0 || p.parked[1].state != 0;
}

bool sio_card_recent_activity() {
  if (!sio_card_transaction_open()) {
    s_sample_valid = false;
    return false;
  }
  const u32 seq = sio_port.transfer_seq;
  const u64 now = clock_now();
  // No byte has moved since the last sample. The time runs from the query that first noticed the
  // new count, not from the exchange itself, and the answer turns false after
  // SIO_CARD_ACTIVITY_CYCLES.
  if (s_sample_valid && s_sample_seq == seq) return now - s_sample_cycle < SIO_CARD_ACTIVITY_CYCLES;
  s_sample_valid = true;
  s_sample_seq = seq;
  s_sample_cycle = now;
  return true;
}

u32 sio_transfer_seq() { return sio_port.transfer_seq; }
u16 sio_stat_get() { return sio_port.stat; }
u16 sio_ctrl_get() { return sio_port.ctrl; }

// The bus's argument is dropped, so this path never advances the two timers.
static void bus_catch_up(u32) { sio_catch_up(0); }

// True for the status register alone; a data read takes the received byte and so is not quiet.
bool sio_read_is_quiet(u32 address) { return reg_index(address) == 2; }

void sio_install_io() {
  bus_io_devices.sio_read_reg = sio_read_reg;
  bus_io_devices.sio_read_quiet = sio_read_is_quiet;
  bus_io_devices.sio_write_reg = sio_write_reg;
  bus_io_devices.sio_catch_up = bus_catch_up;
}

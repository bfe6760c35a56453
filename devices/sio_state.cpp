// The serial port's save block: 565 packed little-endian bytes (port
// registers and timers, pad protocol and configuration, card protocol
// contexts). The loader also takes the older 541-, 557- and 561-byte blocks.
// A block is parsed into a copy of the state, range-checked and only then
// committed, so a refused block changes nothing.
#include <cstring>

#include "core/state_block.h"
#include "devices/sio.h"

namespace {

// Everything the block holds, as one record.
struct sio_snapshot {
  sio_port_state port;
  pad_slot pads[2];
  u8 connected;
  pad_protocol_state proto;
};

void walk_context(state_fields& f, card_protocol_context& c) {
  f.u32_(c.state);
  f.u8_(c.command);
  f.u16_(c.frame);
  f.u8_(c.frame_hi);
  f.u8_(c.frame_lo);
  f.raw(c.buffer, 128);
  f.u32_(c.counter);
  f.u8_(c.checksum);
  f.u8_(c.flag);
}

bool size_known(u32 size) { return size == 565 || size == 561 || size == 557 || size == 541; }

bool context_ok(const card_protocol_context& c) { return c.counter >= 0 && c.counter <= 128; }

bool type_ok(u8 t) { return t <= PAD_NEGCON; }

// The block's fields in order, for saving and loading alike. `size` is the
// block's length: the older, shorter blocks end before the motor, jog and
// mode-lock fields, which a load then gives their defaults.
void walk_block(state_fields& f, sio_snapshot& s, u32 size) {
  sio_port_state& p = s.port;
  f.u8_(p.tx_byte);
  f.u8_(p.rx_byte);
  f.u16_(p.stat);
  f.u16_(p.mode);
  f.u16_(p.ctrl);
  f.u16_(p.baud);
  f.u8_(s.pads[0].type);
  f.u8_(s.pads[1].type);
  f.u8_(s.connected);
  f.u32_(s.proto.state);
  f.u32_(p.select_slot);
  f.raw(s.proto.reply, 8);
  f.u8_(s.proto.reply_len);
  f.u8_(s.proto.index);
  f.u8_(s.proto.command);
  f.u8_(s.pads[0].config_mode);
  f.u8_(s.pads[1].config_mode);
  for (pad_slot& pd : s.pads) {
    // Stored widened with its sign, so 0xFF (none) reads as 0xFFFF.
    u16 requested = static_cast<u16>(static_cast<i16>(static_cast<i8>(pd.requested_type)));
    f.u16_(requested);
    pd.requested_type = static_cast<u8>(requested);
  }
  if (!f.saving()) {
    s.proto.answering_slot = p.select_slot <= 1 ? static_cast<i32>(p.select_slot) : -1;
    if (s.proto.reply_len >= 9) {
      s.proto.state = 0;
      s.proto.reply_len = s.proto.index = s.proto.command = 0;
    }
  }
  f.u32_(p.live.state);
  f.u32_(p.live_card_slot);
  f.u8_(p.live.command);
  f.u16_(p.live.frame);
  f.u8_(p.live.frame_hi);
  f.u8_(p.live.frame_lo);
  f.raw(p.live.buffer, 128);
  f.u32_(p.live.counter);
  f.u8_(p.live.checksum);
  f.u8_(p.live.flag);
  walk_context(f, p.parked[0]);
  walk_context(f, p.parked[1]);
  f.u32_(p.device);
  f.u32_(p.timing_active);
  f.u32_(p.shift_active);
  f.u8_(p.shift_byte);
  f.u32_(p.shift_remaining);
  f.u32_(p.tx_buffered);
  f.u8_(p.buffered_byte);
  f.u32_(p.shift_ack_irq);
  f.u32_(p.buffered_ack_irq);
  f.u32_(p.ack_active);
  f.u32_(p.ack_remaining);
  f.u32_(p.ack_irq_latched);
  f.u32_(p.bus_owner);
  f.u32_(p.bus_byte_index);
  f.u32_(p.irq_pending);
  f.u32_(p.irq_countdown);
  f.u32_(p.ack_hold);
  f.u8_(p.last.kind);
  f.u8_(p.last.slot);
  f.u8_(p.last.delay);
  f.u8_(p.last.card_state);
  f.u32_(p.last.seq);
  if (!f.saving()) p.transfer_seq = p.last.seq;
  if (size == 541) {
    for (pad_slot& pd : s.pads) {
      static constexpr u8 k_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(pd.actuator_map, k_map, 6);
      pd.vib_small = pd.vib_large = 0;
      pd.jog_last_rotation = 0;
      pd.jog_force = 0;
    }
  } else {
    for (pad_slot& pd : s.pads) f.raw(pd.actuator_map, 6);
    for (pad_slot& pd : s.pads) f.u8_(pd.vib_small);
    for (pad_slot& pd : s.pads) f.u8_(pd.vib_large);
    if (size == 557) {
      for (pad_slot& pd : s.pads) {
        pd.jog_last_rotation = 0;
        pd.jog_force = 0;
      }
    } else {
      for (pad_slot& pd : s.pads) f.u8_(pd.jog_last_rotation);
      for (pad_slot& pd : s.pads) f.u8_(pd.jog_force);
    }
  }
  if (size == SIO_STATE_BYTES) {
    for (pad_slot& pd : s.pads) {
      f.u8_(pd.mode_lock);
      if (!f.saving()) pd.mode_lock = pd.mode_lock != 0;
    }
    for (pad_slot& pd : s.pads) {
      f.u8_(pd.remembered_type);
      if (!f.saving()) pd.remembered_type = pd.remembered_type == 2 ? 2 : 1;
    }
  } else {
    for (pad_slot& pd : s.pads) {
      pd.mode_lock = 0;
      pd.remembered_type = pd.type == PAD_JOGCON ? 2 : 1;
    }
  }
}

}  // namespace

u32 sio_state_size() { return SIO_STATE_BYTES; }

void sio_state_save(u8* out) {
  if (out == nullptr) return;
  sio_snapshot s{sio_port, {pad_slots[0], pad_slots[1]}, pad_connected_bits, pad_proto};
  state_writer w{out, 0};
  state_fields f{&w, nullptr};
  walk_block(f, s, SIO_STATE_BYTES);
}

bool sio_state_size_ok(const u8* data, u32 size) { return data != nullptr && size_known(size); }

// Parses a block into s (which starts as the live state) and range-checks
// it; false for a block the port and pads cannot be in.
static bool parse_block(const u8* data, u32 size, sio_snapshot& s) {
  if (!sio_state_size_ok(data, size)) return false;
  state_reader in{data, size, 0, true};
  state_fields f{nullptr, &in};
  walk_block(f, s, size);
  const sio_port_state& p = s.port;
  if (!in.ok || !in.at_end()) return false;

  // Range checks: every value later used as an index or a table selector.
  if (!context_ok(p.live) || !context_ok(p.parked[0]) || !context_ok(p.parked[1])) return false;
  if (p.live_card_slot > 1 || p.device > SIO_DEV_CARD || s.proto.state > 2) return false;
  for (const pad_slot& pd : s.pads) {
    if (!type_ok(pd.type)) return false;
    if (pd.requested_type != 0xFF && !type_ok(pd.requested_type)) return false;
  }
  if (s.proto.index > 8) return false;
  return true;
}

bool sio_state_check(const u8* data, u32 size) {
  sio_snapshot s{sio_port, {pad_slots[0], pad_slots[1]}, pad_connected_bits, pad_proto};
  return parse_block(data, size, s);
}

bool sio_state_load(const u8* data, u32 size) {
  sio_snapshot s{sio_port, {pad_slots[0], pad_slots[1]}, pad_connected_bits, pad_proto};
  if (!parse_block(data, size, s)) return false;
  const sio_port_state& p = s.port;
  sio_port = p;
  pad_slots[0] = s.pads[0];
  pad_slots[1] = s.pads[1];
  pad_connected_bits = s.connected;
  pad_proto = s.proto;
  return true;
}

void sio_state_region_offsets(u32 out[5]) {
  if (out == nullptr) return;
  out[0] = 10;
  out[1] = 38;
  out[2] = 475;
  out[3] = 533;
  out[4] = 565;
}

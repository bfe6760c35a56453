// The serial port's save block: 565 packed little-endian bytes (port
// registers and timers, pad protocol and configuration, card protocol
// contexts). The loader also takes the older 541-, 557- and 561-byte blocks.
// A block is parsed into a copy of the state, range-checked and only then
// committed, so a refused block changes nothing.
#include <cstring>

#include "devices/sio.h"
#include "devices/state_block.h"

namespace {

// Everything the block holds, as one record.
struct sio_snapshot {
  sio_port_state port;
  pad_slot pads[2];
  u8 connected;
  pad_protocol_state proto;
};

void save_context(state_writer* o, const card_protocol_context& c) {
  o->u32_(static_cast<u32>(c.state));
  o->u8_(c.command);
  o->u16_(c.frame);
  o->u8_(c.frame_hi);
  o->u8_(c.frame_lo);
  o->raw(c.buffer, 128);
  o->u32_(static_cast<u32>(c.counter));
  o->u8_(c.checksum);
  o->u8_(c.flag);
}

void load_context(state_reader* in, card_protocol_context* c) {
  c->state = static_cast<i32>(in->u32_());
  c->command = in->u8_();
  c->frame = in->u16_();
  c->frame_hi = in->u8_();
  c->frame_lo = in->u8_();
  in->raw(c->buffer, 128);
  c->counter = static_cast<i32>(in->u32_());
  c->checksum = in->u8_();
  c->flag = in->u8_();
}

bool size_known(u32 size) { return size == 565 || size == 561 || size == 557 || size == 541; }

bool context_ok(const card_protocol_context& c) { return c.counter >= 0 && c.counter <= 128; }

bool type_ok(u8 t) { return t <= PAD_NEGCON; }

}  // namespace

u32 sio_state_size() { return SIO_STATE_BYTES; }

void sio_state_save(u8* out) {
  if (out == nullptr) return;
  state_writer o{out, 0};
  const sio_port_state& p = sio_port;
  o.u8_(p.tx_byte);
  o.u8_(p.rx_byte);
  o.u16_(p.stat);
  o.u16_(p.mode);
  o.u16_(p.ctrl);
  o.u16_(p.baud);
  o.u8_(pad_slots[0].type);
  o.u8_(pad_slots[1].type);
  o.u8_(pad_connected_bits);
  o.u32_(pad_proto.state);
  o.u32_(p.select_slot);
  o.raw(pad_proto.reply, 8);
  o.u8_(pad_proto.reply_len);
  o.u8_(pad_proto.index);
  o.u8_(pad_proto.command);
  o.u8_(pad_slots[0].config_mode);
  o.u8_(pad_slots[1].config_mode);
  for (const pad_slot& s : pad_slots) o.u16_(static_cast<u16>(static_cast<i16>(static_cast<i8>(s.requested_type))));
  o.u32_(static_cast<u32>(p.live.state));
  o.u32_(p.live_card_slot);
  o.u8_(p.live.command);
  o.u16_(p.live.frame);
  o.u8_(p.live.frame_hi);
  o.u8_(p.live.frame_lo);
  o.raw(p.live.buffer, 128);
  o.u32_(static_cast<u32>(p.live.counter));
  o.u8_(p.live.checksum);
  o.u8_(p.live.flag);
  save_context(&o, p.parked[0]);
  save_context(&o, p.parked[1]);
  o.u32_(p.device);
  o.u32_(p.timing_active);
  o.u32_(p.shift_active);
  o.u8_(p.shift_byte);
  o.u32_(static_cast<u32>(p.shift_remaining));
  o.u32_(p.tx_buffered);
  o.u8_(p.buffered_byte);
  o.u32_(p.shift_ack_irq);
  o.u32_(p.buffered_ack_irq);
  o.u32_(p.ack_active);
  o.u32_(static_cast<u32>(p.ack_remaining));
  o.u32_(p.ack_irq_latched);
  o.u32_(p.bus_owner);
  o.u32_(p.bus_byte_index);
  o.u32_(p.irq_pending);
  o.u32_(static_cast<u32>(p.irq_countdown));
  o.u32_(static_cast<u32>(p.ack_hold));
  o.u8_(p.last.kind);
  o.u8_(p.last.slot);
  o.u8_(p.last.delay);
  o.u8_(p.last.card_state);
  o.u32_(p.last.seq);
  for (const pad_slot& s : pad_slots) o.raw(s.actuator_map, 6);
  for (const pad_slot& s : pad_slots) o.u8_(s.vib_small);
  for (const pad_slot& s : pad_slots) o.u8_(s.vib_large);
  for (const pad_slot& s : pad_slots) o.u8_(static_cast<u8>(s.jog_last_rotation));
  for (const pad_slot& s : pad_slots) o.u8_(s.jog_force);
  for (const pad_slot& s : pad_slots) o.u8_(s.mode_lock);
  for (const pad_slot& s : pad_slots) o.u8_(s.remembered_type);
}

bool sio_state_size_ok(const u8* data, u32 size) { return data != nullptr && size_known(size); }

// Parses a block into s (which starts as the live state) and range-checks
// it; false for a block the port and pads cannot be in.
static bool parse_block(const u8* data, u32 size, sio_snapshot& s) {
  if (!sio_state_size_ok(data, size)) return false;
  state_reader in{data, size, 0, true};
  sio_port_state& p = s.port;
  p.tx_byte = in.u8_();
  p.rx_byte = in.u8_();
  p.stat = in.u16_();
  p.mode = in.u16_();
  p.ctrl = in.u16_();
  p.baud = in.u16_();
  s.pads[0].type = in.u8_();
  s.pads[1].type = in.u8_();
  s.connected = in.u8_();
  s.proto.state = in.u32_();
  p.select_slot = in.u32_();
  in.raw(s.proto.reply, 8);
  s.proto.reply_len = in.u8_();
  s.proto.index = in.u8_();
  s.proto.command = in.u8_();
  s.pads[0].config_mode = in.u8_();
  s.pads[1].config_mode = in.u8_();
  s.pads[0].requested_type = static_cast<u8>(in.u16_());
  s.pads[1].requested_type = static_cast<u8>(in.u16_());
  s.proto.answering_slot = p.select_slot <= 1 ? static_cast<i32>(p.select_slot) : -1;
  if (s.proto.reply_len >= 9) {
    s.proto.state = 0;
    s.proto.reply_len = s.proto.index = s.proto.command = 0;
  }
  p.live.state = static_cast<i32>(in.u32_());
  p.live_card_slot = in.u32_();
  p.live.command = in.u8_();
  p.live.frame = in.u16_();
  p.live.frame_hi = in.u8_();
  p.live.frame_lo = in.u8_();
  in.raw(p.live.buffer, 128);
  p.live.counter = static_cast<i32>(in.u32_());
  p.live.checksum = in.u8_();
  p.live.flag = in.u8_();
  load_context(&in, &p.parked[0]);
  load_context(&in, &p.parked[1]);
  p.device = in.u32_();
  p.timing_active = in.u32_();
  p.shift_active = in.u32_();
  p.shift_byte = in.u8_();
  p.shift_remaining = static_cast<i32>(in.u32_());
  p.tx_buffered = in.u32_();
  p.buffered_byte = in.u8_();
  p.shift_ack_irq = in.u32_();
  p.buffered_ack_irq = in.u32_();
  p.ack_active = in.u32_();
  p.ack_remaining = static_cast<i32>(in.u32_());
  p.ack_irq_latched = in.u32_();
  p.bus_owner = in.u32_();
  p.bus_byte_index = in.u32_();
  p.irq_pending = in.u32_();
  p.irq_countdown = static_cast<i32>(in.u32_());
  p.ack_hold = static_cast<i32>(in.u32_());
  p.last.kind = in.u8_();
  p.last.slot = in.u8_();
  p.last.delay = in.u8_();
  p.last.card_state = in.u8_();
  p.last.seq = in.u32_();
  p.transfer_seq = p.last.seq;
  if (size == 541) {
    for (pad_slot& pd : s.pads) {
      static constexpr u8 k_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(pd.actuator_map, k_map, 6);
      pd.vib_small = pd.vib_large = 0;
      pd.jog_last_rotation = 0;
      pd.jog_force = 0;
    }
  } else {
    for (pad_slot& pd : s.pads) in.raw(pd.actuator_map, 6);
    for (pad_slot& pd : s.pads) pd.vib_small = in.u8_();
    for (pad_slot& pd : s.pads) pd.vib_large = in.u8_();
    if (size == 557) {
      for (pad_slot& pd : s.pads) {
        pd.jog_last_rotation = 0;
        pd.jog_force = 0;
      }
    } else {
      for (pad_slot& pd : s.pads) pd.jog_last_rotation = static_cast<i8>(in.u8_());
      for (pad_slot& pd : s.pads) pd.jog_force = in.u8_();
    }
  }
  if (size == 565) {
    for (pad_slot& pd : s.pads) pd.mode_lock = in.u8_() != 0;
    for (pad_slot& pd : s.pads) pd.remembered_type = in.u8_() == 2 ? 2 : 1;
  } else {
    for (pad_slot& pd : s.pads) {
      pd.mode_lock = 0;
      pd.remembered_type = pd.type == PAD_JOGCON ? 2 : 1;
    }
  }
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

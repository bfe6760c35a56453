// The serial port's save block: 565 packed little-endian bytes (port
// registers and timers, pad protocol and configuration, card protocol
// contexts). The loader also takes the older 541-, 557- and 561-byte blocks.
// A block is parsed into a copy of the state, range-checked and only then
// committed, so a refused block changes nothing.
#include <cstring>

#include "devices/sio.h"

namespace {

struct writer {
  u8* p;
  void b(u8 v) { *p++ = v; }
  void h(u16 v) { b(static_cast<u8>(v)); b(static_cast<u8>(v >> 8)); }
  void w(u32 v) { h(static_cast<u16>(v)); h(static_cast<u16>(v >> 16)); }
  void raw(const u8* d, u32 n) { std::memcpy(p, d, n); p += n; }
};

struct reader {
  const u8* p;
  const u8* end;
  bool ok = true;
  bool has(u32 n) const { return ok && static_cast<u32>(end - p) >= n; }
  u8 b() {
    if (!has(1)) { ok = false; return 0; }
    return *p++;
  }
  u16 h() { const u16 lo = b(); return static_cast<u16>(lo | (b() << 8)); }
  u32 w() { const u32 lo = h(); return lo | (static_cast<u32>(h()) << 16); }
  void raw(u8* d, u32 n) {
    if (!has(n)) { ok = false; return; }
    std::memcpy(d, p, n);
    p += n;
  }
  bool at_end() const { return p == end; }
};

// Everything the block holds, as one record.
struct sio_snapshot {
  sio_port_state port;
  pad_slot pads[2];
  u8 connected;
  pad_protocol_state proto;
};

void save_context(writer* o, const card_protocol_context& c) {
  o->w(static_cast<u32>(c.state));
  o->b(c.command);
  o->h(c.frame);
  o->b(c.frame_hi);
  o->b(c.frame_lo);
  o->raw(c.buffer, 128);
  o->w(static_cast<u32>(c.counter));
  o->b(c.checksum);
  o->b(c.flag);
}

void load_context(reader* in, card_protocol_context* c) {
  c->state = static_cast<i32>(in->w());
  c->command = in->b();
  c->frame = in->h();
  c->frame_hi = in->b();
  c->frame_lo = in->b();
  in->raw(c->buffer, 128);
  c->counter = static_cast<i32>(in->w());
  c->checksum = in->b();
  c->flag = in->b();
}

bool size_known(u32 size) { return size == 565 || size == 561 || size == 557 || size == 541; }

bool context_ok(const card_protocol_context& c) { return c.counter >= 0 && c.counter <= 128; }

bool type_ok(u8 t) { return t <= PAD_NEGCON; }

}  // namespace

u32 sio_state_size() { return SIO_STATE_BYTES; }

void sio_state_save(u8* out) {
  if (out == nullptr) return;
  writer o{out};
  const sio_port_state& p = sio_port;
  o.b(p.tx_byte);
  o.b(p.rx_byte);
  o.h(p.stat);
  o.h(p.mode);
  o.h(p.ctrl);
  o.h(p.baud);
  o.b(pad_slots[0].type);
  o.b(pad_slots[1].type);
  o.b(pad_connected_bits);
  o.w(pad_proto.state);
  o.w(p.select_slot);
  o.raw(pad_proto.reply, 8);
  o.b(pad_proto.reply_len);
  o.b(pad_proto.index);
  o.b(pad_proto.command);
  o.b(pad_slots[0].config_mode);
  o.b(pad_slots[1].config_mode);
  for (const pad_slot& s : pad_slots) o.h(static_cast<u16>(static_cast<i16>(static_cast<i8>(s.requested_type))));
  o.w(static_cast<u32>(p.live.state));
  o.w(p.live_card_slot);
  o.b(p.live.command);
  o.h(p.live.frame);
  o.b(p.live.frame_hi);
  o.b(p.live.frame_lo);
  o.raw(p.live.buffer, 128);
  o.w(static_cast<u32>(p.live.counter));
  o.b(p.live.checksum);
  o.b(p.live.flag);
  save_context(&o, p.parked[0]);
  save_context(&o, p.parked[1]);
  o.w(p.device);
  o.w(p.timing_active);
  o.w(p.shift_active);
  o.b(p.shift_byte);
  o.w(static_cast<u32>(p.shift_remaining));
  o.w(p.tx_buffered);
  o.b(p.buffered_byte);
  o.w(p.shift_ack_irq);
  o.w(p.buffered_ack_irq);
  o.w(p.ack_active);
  o.w(static_cast<u32>(p.ack_remaining));
  o.w(p.ack_irq_latched);
  o.w(p.bus_owner);
  o.w(p.bus_byte_index);
  o.w(p.irq_pending);
  o.w(static_cast<u32>(p.irq_countdown));
  o.w(static_cast<u32>(p.ack_hold));
  o.b(p.last.kind);
  o.b(p.last.slot);
  o.b(p.last.delay);
  o.b(p.last.card_state);
  o.w(p.last.seq);
  for (const pad_slot& s : pad_slots) o.raw(s.actuator_map, 6);
  for (const pad_slot& s : pad_slots) o.b(s.vib_small);
  for (const pad_slot& s : pad_slots) o.b(s.vib_large);
  for (const pad_slot& s : pad_slots) o.b(static_cast<u8>(s.jog_last_rotation));
  for (const pad_slot& s : pad_slots) o.b(s.jog_force);
  for (const pad_slot& s : pad_slots) o.b(s.mode_lock);
  for (const pad_slot& s : pad_slots) o.b(s.remembered_type);
}

bool sio_state_size_ok(const u8* data, u32 size) { return data != nullptr && size_known(size); }

bool sio_state_load(const u8* data, u32 size) {
  if (!sio_state_size_ok(data, size)) return false;
  sio_snapshot s{sio_port, {pad_slots[0], pad_slots[1]}, pad_connected_bits, pad_proto};
  reader in{data, data + size};
  sio_port_state& p = s.port;
  p.tx_byte = in.b();
  p.rx_byte = in.b();
  p.stat = in.h();
  p.mode = in.h();
  p.ctrl = in.h();
  p.baud = in.h();
  s.pads[0].type = in.b();
  s.pads[1].type = in.b();
  s.connected = in.b();
  s.proto.state = in.w();
  p.select_slot = in.w();
  in.raw(s.proto.reply, 8);
  s.proto.reply_len = in.b();
  s.proto.index = in.b();
  s.proto.command = in.b();
  s.pads[0].config_mode = in.b();
  s.pads[1].config_mode = in.b();
  s.pads[0].requested_type = static_cast<u8>(in.h());
  s.pads[1].requested_type = static_cast<u8>(in.h());
  s.proto.answering_slot = p.select_slot <= 1 ? static_cast<i32>(p.select_slot) : -1;
  if (s.proto.reply_len >= 9) {
    s.proto.state = 0;
    s.proto.reply_len = s.proto.index = s.proto.command = 0;
  }
  p.live.state = static_cast<i32>(in.w());
  p.live_card_slot = in.w();
  p.live.command = in.b();
  p.live.frame = in.h();
  p.live.frame_hi = in.b();
  p.live.frame_lo = in.b();
  in.raw(p.live.buffer, 128);
  p.live.counter = static_cast<i32>(in.w());
  p.live.checksum = in.b();
  p.live.flag = in.b();
  load_context(&in, &p.parked[0]);
  load_context(&in, &p.parked[1]);
  p.device = in.w();
  p.timing_active = in.w();
  p.shift_active = in.w();
  p.shift_byte = in.b();
  p.shift_remaining = static_cast<i32>(in.w());
  p.tx_buffered = in.w();
  p.buffered_byte = in.b();
  p.shift_ack_irq = in.w();
  p.buffered_ack_irq = in.w();
  p.ack_active = in.w();
  p.ack_remaining = static_cast<i32>(in.w());
  p.ack_irq_latched = in.w();
  p.bus_owner = in.w();
  p.bus_byte_index = in.w();
  p.irq_pending = in.w();
  p.irq_countdown = static_cast<i32>(in.w());
  p.ack_hold = static_cast<i32>(in.w());
  p.last.kind = in.b();
  p.last.slot = in.b();
  p.last.delay = in.b();
  p.last.card_state = in.b();
  p.last.seq = in.w();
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
    for (pad_slot& pd : s.pads) pd.vib_small = in.b();
    for (pad_slot& pd : s.pads) pd.vib_large = in.b();
    if (size == 557) {
      for (pad_slot& pd : s.pads) {
        pd.jog_last_rotation = 0;
        pd.jog_force = 0;
      }
    } else {
      for (pad_slot& pd : s.pads) pd.jog_last_rotation = static_cast<i8>(in.b());
      for (pad_slot& pd : s.pads) pd.jog_force = in.b();
    }
  }
  if (size == 565) {
    for (pad_slot& pd : s.pads) pd.mode_lock = in.b() != 0;
    for (pad_slot& pd : s.pads) pd.remembered_type = in.b() == 2 ? 2 : 1;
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

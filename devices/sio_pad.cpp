// The two controller ports: the pad protocol byte by byte (poll, the
// configuration commands of a dual-analog pad, rumble, JogCon and NeGcon
// replies) and the host operations that feed buttons and sticks and read the
// rumble bytes back.
#include <cstring>

#include "devices/sio.h"

// Answers a game's bytes on a controller port in three steps: an address byte, a command byte,
// then parameter bytes that each collect one byte of a prepared reply. The command step fills
// pad_proto.reply and its length; the parameter step sends it while applying rumble, configuration
// and lock changes to the slot. Results leave through sio_port.rx_byte and the ACK bit of
// sio_port.stat, which the port code consumes. Host calls change the same slots, some at once and
// some held until the next address byte. Both slots share one protocol state, so one exchange runs
// at a time.
static pad_slot fresh_slot() {
  pad_slot s{};
  s.buttons = 0xFFFF;
  std::memset(s.sticks, 0x80, sizeof s.sticks);
  s.config_capable = 1;
  s.remembered_type = 1;
  s.requested_type = 0xFF;
  std::memset(s.actuator_map, 0xFF, sizeof s.actuator_map);
  return s;
}

pad_slot pad_slots[2] = {fresh_slot(), fresh_slot()};
// Bit n stands for slot n. It starts at zero, so neither port answers until pad_reset_slots or
// pad_set_connected sets its bit.
u8 pad_connected_bits = 0;
pad_protocol_state pad_proto = {};

static constexpr u16 STAT_ACK = 0x0080;

static bool slot_ok(u32 slot) { return slot <= 1; }
static bool connected(u32 slot) { return slot_ok(slot) && (pad_connected_bits >> slot) & 1u; }

// Leaves the slots, the answering slot and the reply bytes alone; the next byte is simply read as
// an address byte again.
void pad_go_idle() {
  pad_proto.state = 0;
  pad_proto.reply_len = 0;
  pad_proto.index = 0;
  pad_proto.command = 0;
}

// The rules every type change follows.
static void change_type(pad_slot* p, u8 type) {
  // The old type must still be in p->type for both comparisons, which is why the assignment comes
  // last.
  if (type != p->type) {
    p->jog_last_rotation = 0;
    p->jog_force = 0;
  }
  // True when exactly one of the two types is the NeGcon. That pad takes no configuration
  // commands, so nothing configured on one side may carry over to the other. A change from digital
  // to analog keeps the lock, the configuration mode and the motor map.
  if ((type == PAD_NEGCON) != (p->type == PAD_NEGCON)) {
    p->config_mode = 0;
    p->mode_lock = 0;
    std::memset(p->actuator_map, 0xFF, sizeof p->actuator_map);
    p->vib_small = p->vib_large = 0;
  }
  p->type = type;
}

// Takes exactly eight bytes and does not touch reply_len, so the caller has to set the length
// itself.
static void set_reply(const u8 (&bytes)[8]) { std::memcpy(pad_proto.reply, bytes, 8); }

// JogCon bytes 4..7 of a poll: rotation since centre, direction and the
// force-feedback nibble.
static void jogcon_latch(pad_slot* p) {
  const i8 r = static_cast<i8>(p->sticks[0] - 128);
  pad_proto.reply[4] = static_cast<u8>(r);
  pad_proto.reply[5] = r < 0 ? 0xFF : 0x00;
  u8 dir = 0;
  if (r > p->jog_last_rotation) dir = 1;
  else if (r < p->jog_last_rotation) dir = 2;
  pad_proto.reply[6] = static_cast<u8>((p->jog_force << 4) | dir);
  pad_proto.reply[7] = 0;
  p->jog_last_rotation = r;
}

static void poll_reply(pad_slot* p, u8 id) {
  u8* r = pad_proto.reply;
  r[0] = id;
  r[1] = 0x5A;
  // Buttons go out low byte first, and a 0 bit means pressed.
  r[2] = static_cast<u8>(p->buttons);
  r[3] = static_cast<u8>(p->buttons >> 8);
  // A digital pad sends two button bytes and stops, but in configuration mode it must send the
  // full eight bytes like the other types.
  if (p->type == PAD_DIGITAL && !p->config_mode) {
    pad_proto.reply_len = 4;
    return;
  }
  if (p->type == PAD_JOGCON) {
    jogcon_latch(p);
  } else {
    // The right stick goes out before the left, while sticks[] holds the left one first.
    r[4] = p->sticks[2];
    r[5] = p->sticks[3];
    r[6] = p->sticks[0];
    r[7] = p->sticks[1];
  }
  pad_proto.reply_len = 8;
}

// Without ack the bit is left as it was, not cleared; complete_shift takes it out of stat after
// each timed exchange.
static void answer(u8 rx, bool ack) {
  sio_port.rx_byte = rx;
  if (ack) sio_port.stat |= STAT_ACK;
}

// A 0xFF with no acknowledge is what an empty port gives, so the game sees the exchange end here.
static void refuse() {
  pad_go_idle();
  answer(0xFF, false);
}

// Reply byte 0 leaves together with the command byte. command_byte has already set index to 1, so
// the first parameter byte collects reply[1].
static void start_reply(u8 len) {
  pad_proto.reply_len = len;
  pad_proto.state = 2;
  answer(pad_proto.reply[0], true);
}

// A configuration command with a fixed 8-byte reply; false when unknown.
static bool config_reply(pad_slot* p, u8 cmd, bool legacy) {
  // The zeros a JogCon gets for 0x46 and 0x4C are placeholders: parameter_byte fills in bytes 4 to
  // 7 once the parameter at index 2 arrives, before those bytes go out. Legacy mode uses the
  // common replies for every type.
  const bool jog = !legacy && p->type == PAD_JOGCON;
  const u8 a = p->type != PAD_DIGITAL ? 1 : 0;
  switch (cmd) {
    case 0x44:
      if (legacy) return false;
      set_reply({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      return true;
    case 0x45:
      if (jog) set_reply({0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
      else set_reply({0xF3, 0x5A, 0x03, a, 0x01, 0x02, 0x01, 0x00});
      return true;
    case 0x46:
      if (jog) set_reply({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      else set_reply({0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
      return true;
    case 0x47: set_reply({0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}); return true;
    case 0x4C:
      if (jog) set_reply({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      else set_reply({0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
      return true;
    case 0x4D:
      if (legacy) {
        set_reply({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      } else {
        // The map is copied now, so the game reads back the old map while its parameters at index
        // 2 to 7 write the new one.
        pad_proto.reply[0] = 0xF3;
        pad_proto.reply[1] = 0x5A;
        std::memcpy(pad_proto.reply + 2, p->actuator_map, 6);
      }
      return true;
    case 0x4F:
      if (legacy) return false;
      set_reply({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      return true;
    default: return false;
  }
}

// Runs on an address byte, so a host request cannot change the type in the middle of a reply. It
// covers both slots, whichever one is addressed.
static void apply_pending_types() {
  for (pad_slot& p : pad_slots) {
    if (p.requested_type == 0xFF || p.config_mode) continue;
    // A locked pad holds back requests that stay on the same side of the NeGcon boundary, and they
    // remain pending. A locked analog pad asked to become digital waits; asked to become a NeGcon
    // it changes at once, and change_type then releases the lock.
    if (p.mode_lock && (p.type == PAD_NEGCON) == (p.requested_type == PAD_NEGCON)) continue;
    const u8 t = p.requested_type;
    change_type(&p, t);
    if (t == PAD_ANALOG || t == PAD_JOGCON) p.remembered_type = t;
    p.requested_type = 0xFF;
  }
}

static void command_byte(u8 byte) {
  pad_proto.command = byte;
  pad_proto.index = 1;
  const i32 s = pad_proto.answering_slot;
  // The pad may have been unplugged since its address byte was accepted.
  if (s < 0 || !connected(static_cast<u32>(s))) {
    refuse();
    return;
  }
  pad_slot* p = &pad_slots[s];
  if (p->type == PAD_NEGCON) {
    set_reply({0x23, 0x5A, static_cast<u8>(p->buttons), static_cast<u8>(p->buttons >> 8), p->sticks[0], p->negcon[0],
               p->negcon[1], p->negcon[2]});
    // A NeGcon shows its id 0x23 for any command, but only a poll is acknowledged and continues;
    // other commands end right there.
    if (byte == 0x42) {
      pad_proto.reply_len = 8;
      pad_proto.state = 2;
      answer(0x23, true);
    } else {
      pad_go_idle();
      answer(0x23, false);
    }
    return;
  }
  static constexpr u8 k_ids[3] = {0x41, 0x73, 0xE3};
  // Configuration mode hides the pad's own id behind 0xF3. The table is indexed by type, and a
  // type outside it falls back to the first entry.
  const u8 id = p->config_mode ? 0xF3 : k_ids[p->type < 3 ? p->type : 0];
  if (byte == 0x42) {
    poll_reply(p, id);
    start_reply(pad_proto.reply_len);
    return;
  }
  if (!p->config_capable) {
    refuse();
    return;
  }
  if (byte == 0x43) {
    // Outside configuration mode 0x43 answers just like a poll. Entering the mode takes effect at
    // parameter index 2, when this reply is already built, so the new id 0xF3 first shows in the
    // next exchange.
    if (pad_proto.legacy_config || p->config_mode) {
      set_reply({0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
      start_reply(8);
    } else {
      poll_reply(p, id);
      start_reply(pad_proto.reply_len);
    }
    return;
  }
  // Legacy mode answers configuration commands without entering the mode first, and for both
  // ports, since the flag is shared.
  if (pad_proto.legacy_config) {
    if (config_reply(p, byte, true)) start_reply(8);
    else refuse();
    return;
  }
  if (p->config_mode && config_reply(p, byte, false)) {
    start_reply(8);
    return;
  }
  refuse();
}

static void parameter_byte(u8 byte) {
  const u32 idx = pad_proto.index;
  const u8 cmd = pad_proto.command;
  // Falls back to the port's selected slot when no slot has been recorded as answering.
  const i32 who = pad_proto.answering_slot >= 0 ? pad_proto.answering_slot : static_cast<i32>(sio_port.select_slot);
  if (who == 0 || who == 1) {
    pad_slot* p = &pad_slots[who];
    if (cmd == 0x42 && p->type != PAD_NEGCON && idx >= 2 && idx <= 7) {
      // Parameters 2 to 7 go through the six map entries: 0 drives the small motor, 1 the large
      // one, and other values such as 0xFF drop the byte. After a map of 00 01 FF FF FF FF, index
      // 2 sets vib_small and index 3 sets vib_large. A digital reply of four bytes ends at index
      // 3, so entries past the second are not reached.
      const u8 m = p->actuator_map[idx - 2];
      // A JogCon takes its force from the high nibble: 0x35 stores 3, which jogcon_latch returns
      // in the next poll.
      if (p->type == PAD_JOGCON && m == 0) p->jog_force = byte >> 4;
      else if (m == 0) p->vib_small = byte;
      else if (m == 1) p->vib_large = byte;
    }
    if (p->type == PAD_JOGCON && idx == 2) {
      u8* r = pad_proto.reply;
      if (cmd == 0x46 && byte == 0x01) {
        r[4] = 0x01; r[5] = 0x01; r[6] = 0x01; r[7] = 0x14;
      } else if (cmd == 0x46 && byte == 0x00) {
        r[4] = 0x01; r[5] = 0x02; r[6] = 0x00; r[7] = 0x0A;
      } else if (cmd == 0x47 && byte != 0) {
        r[4] = r[5] = r[6] = r[7] = 0;
      } else if (cmd == 0x4C && byte == 0x01) {
        r[4] = 0x03;
      } else if (cmd == 0x4C && byte == 0x00) {
        r[5] = 0x04;
      }
    }
    if (cmd == 0x4D && idx >= 2 && idx <= 7) p->actuator_map[idx - 2] = byte;
  }
  const i32 s = pad_proto.answering_slot;
  if ((s == 0 || s == 1) && !pad_proto.legacy_config) {
    pad_slot* p = &pad_slots[s];
    // 0x01 enters configuration mode and any other value leaves it. Legacy mode skips this block,
    // so config_mode cannot change there.
    if (cmd == 0x43 && idx == 2) p->config_mode = byte == 0x01;
    if (cmd == 0x44 && idx == 2) {
      // Turning analog on restores the last analog or JogCon type. A pending host request is
      // dropped, so the game's choice stands.
      p->type = byte == 0x01 ? p->remembered_type : u8{PAD_DIGITAL};
      p->requested_type = 0xFF;
    }
    if (cmd == 0x44 && idx == 3) {
      if (byte == 0x02) p->mode_lock = 0;
      else if (byte == 0x03) p->mode_lock = 1;
    }
  }
  if (idx >= pad_proto.reply_len || idx >= sizeof pad_proto.reply) {
    refuse();
    return;
  }
  const u8 rx = pad_proto.reply[idx];
  pad_proto.index = static_cast<u8>(idx + 1);
  // The last byte goes out without an acknowledge, which tells the game to stop. With a length of
  // 4, indexes 1 and 2 are acknowledged and index 3 is not.
  if (idx + 1 < pad_proto.reply_len) {
    answer(rx, true);
  } else {
    pad_go_idle();
    answer(rx, false);
  }
}

void sio_pad_protocol(u8 byte) {
  switch (pad_proto.state) {
    case 0:
      apply_pending_types();
      if (byte == 0x01 && connected(sio_port.select_slot)) {
        // The slot is fixed here for the rest of the exchange.
        pad_proto.answering_slot = static_cast<i32>(sio_port.select_slot);
        pad_proto.state = 1;
        answer(0xFF, true);
      } else {
        answer(0xFF, false);
      }
      break;
    case 1: command_byte(byte); break;
    case 2: parameter_byte(byte); break;
    default: refuse(); break;
  }
  sio_port.stat |= 0x0007;
}

// ---- host operations ----

void pad_reset_slots() {
  pad_go_idle();
  sio_port.select_slot = 0;
  pad_proto.answering_slot = 0;
  std::memset(pad_proto.reply, 0, sizeof pad_proto.reply);
  // A card that is being addressed keeps the bus.
  if (sio_port.device == SIO_DEV_PAD) sio_port.device = SIO_DEV_NONE;
  for (pad_slot& p : pad_slots) {
    const pad_slot fresh = fresh_slot();
    if (p.type != PAD_DIGITAL) {
      p.jog_last_rotation = 0;
      p.jog_force = 0;
    }
    std::memcpy(p.sticks, fresh.sticks, sizeof p.sticks);
    p.buttons = 0xFFFF;
    p.config_capable = 1;
    p.remembered_type = 1;
    p.type = PAD_DIGITAL;
    p.config_mode = 0;
    p.mode_lock = 0;
    p.requested_type = 0xFF;
    std::memcpy(p.actuator_map, fresh.actuator_map, sizeof p.actuator_map);
    p.vib_small = p.vib_large = 0;
  }
  pad_connected_bits = 0x03;
}

void pad_set_buttons(u32 slot, u16 buttons) {
  if (slot_ok(slot)) pad_slots[slot].buttons = buttons;
}
void pad_set_buttons_slot0(u16 buttons) { pad_set_buttons(0, buttons); }

void pad_set_sticks(u32 slot, u8 lx, u8 ly, u8 rx, u8 ry) {
  if (!slot_ok(slot)) return;
  u8* s = pad_slots[slot].sticks;
  s[0] = lx;
  s[1] = ly;
  s[2] = rx;
  s[3] = ry;
}

void pad_set_negcon_axes(u32 slot, u8 a, u8 b, u8 c) {
  if (!slot_ok(slot)) return;
  pad_slots[slot].negcon[0] = a;
  pad_slots[slot].negcon[1] = b;
  pad_slots[slot].negcon[2] = c;
}

// Acts at once, ignoring the lock and any configuration in progress, and cancels a pending
// request; pad_request_type is the call that waits.
void pad_set_analog(u32 slot, bool analog, u8 lx, u8 ly, u8 rx, u8 ry) {
  if (!slot_ok(slot)) return;
  pad_slot* p = &pad_slots[slot];
  change_type(p, analog ? PAD_ANALOG : PAD_DIGITAL);
  if (analog) p->remembered_type = 1;
  p->requested_type = 0xFF;
  pad_set_sticks(slot, lx, ly, rx, ry);
}

void pad_set_type(u32 slot, u32 type, u8 lx, u8 ly, u8 rx, u8 ry) {
  if (!slot_ok(slot)) return;
  pad_slot* p = &pad_slots[slot];
  const u8 t = type >= 4 ? u8{PAD_DIGITAL} : static_cast<u8>(type);
  // A JogCon is reached through the configuration commands, so it cannot stay incapable of them.
  if (t == PAD_JOGCON) p->config_capable = 1;
  change_type(p, t);
  if (t == PAD_ANALOG || t == PAD_JOGCON) p->remembered_type = t;
  p->requested_type = 0xFF;
  pad_set_sticks(slot, lx, ly, rx, ry);
}

void pad_request_type(u32 slot, u32 type) {
  if (!slot_ok(slot)) return;
  pad_slot* p = &pad_slots[slot];
  const u8 t = type >= 4 ? u8{PAD_DIGITAL} : static_cast<u8>(type);
  if (t == PAD_JOGCON) p->config_capable = 1;
  // Asking for the current type cancels an earlier request that is still waiting.
  p->requested_type = t == p->type ? 0xFF : t;
}

void pad_set_connected(u32 slot, bool on) {
  if (!slot_ok(slot)) return;
  if (on) {
    pad_connected_bits |= static_cast<u8>(1u << slot);
    return;
  }
  // Unplugging stops the motors and the jog force, but the type, lock, map and buttons stay for
  // when the pad returns.
  pad_connected_bits &= static_cast<u8>(~(1u << slot));
  pad_slot* p = &pad_slots[slot];
  p->vib_small = p->vib_large = 0;
  p->jog_last_rotation = 0;
  p->jog_force = 0;
}

void pad_set_config_capable(u32 slot, bool capable) {
  if (!slot_ok(slot)) return;
  pad_slot* p = &pad_slots[slot];
  p->config_capable = capable ? 1 : 0;
  if (!capable) {
    // Must be cleared here: 0x43 is refused from now on, so the game could not leave the mode, and
    // the id would stay 0xF3 and requested types would stay blocked.
    p->config_mode = 0;
    p->vib_small = p->vib_large = 0;
  }
}

void pad_set_legacy_config(bool on) {
  pad_proto.legacy_config = on ? 1 : 0;
  // Legacy mode never updates config_mode, so a value left over from before the switch would
  // stick.
  pad_slots[0].config_mode = 0;
  pad_slots[1].config_mode = 0;
}

// Either pointer may be null when that motor is not wanted. An absent pad or a bad slot reads as
// still.
void pad_rumble_get(u32 slot, u8* small, u8* large) {
  const bool on = connected(slot);
  if (small) *small = on ? pad_slots[slot].vib_small : 0;
  if (large) *large = on ? pad_slots[slot].vib_large : 0;
}

u16 pad_buttons_get(u32 slot) { return slot_ok(slot) ? pad_slots[slot].buttons : 0xFFFF; }
u16 pad_buttons_slot0_get() { return pad_slots[0].buttons; }
bool pad_connected_get(u32 slot) { return connected(slot); }
u8 pad_type_get(u32 slot) { return slot_ok(slot) ? pad_slots[slot].type : 0; }
u8 pad_mode_locked_get(u32 slot) { return slot_ok(slot) ? pad_slots[slot].mode_lock : 0; }

// A bad slot reads as centred sticks; out must have room for four bytes.
void pad_sticks_get(u32 slot, u8 out[4]) {
  if (slot_ok(slot)) std::memcpy(out, pad_slots[slot].sticks, 4);
  else std::memset(out, 0x80, 4);
}

void pad_negcon_get(u32 slot, u8 out[3]) {
  if (slot_ok(slot)) std::memcpy(out, pad_slots[slot].negcon, 3);
  else std::memset(out, 0, 3);
}

void pad_set_multitap_analog(bool on) { pad_proto.multitap_analog = on ? 1 : 0; }
bool pad_multitap_analog() { return pad_proto.multitap_analog != 0; }
bool pad_slot_on_multitap(u32) { return false; }
u32 sio_multitap_port_get() { return 0; }
void sio_set_multitap_port(u32) {}

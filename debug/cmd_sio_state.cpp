// The serial port's registers and memory-card protocol counters, the two
// memory-card images, the transfer audit per device and the port's pacing
// state. They read and change nothing.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "devices/sio.h"

using ull = unsigned long long;

// Reports the serial port and the memory cards as JSON, one independent command per reply. Live
// registers and counters are read straight from the device's globals, while the audit, burst and
// pacing commands have the device fill a local array first. Those arrays carry meaning by position
// alone, so their order is a contract with the code that fills them. The card image dump does its
// checks, its read and its main allocation before it sends any text, so an error reply is not
// mixed with part of a success.
void dbg_cmd_sio_state(i32 id, const char*) {
  const sio_counters& c = sio_count;
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
      "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
      "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
      "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
      id, sio_port.stat, sio_port.ctrl, sio_port.rx_byte & 0xFFu, pad_buttons_slot0_get(),
      static_cast<int>(c.mc_probes), static_cast<int>(c.mc_acks), static_cast<int>(c.mc_cmds),
      static_cast<int>(c.mc_reads), static_cast<int>(c.mc_read_done), c.mc_last_caller, static_cast<int>(c.mc_aborts),
      static_cast<int>(c.mc_abort_state), c.mc_abort_ctrl, static_cast<int>(c.mc_max_state),
      static_cast<int>(c.tx_writes), static_cast<int>(c.tx_gated), c.last_ctrl_on_tx);
}

// Keeps printable ASCII, so 0x4D shows as M, and replaces the rest with a question mark. A zero
// byte put in as a character would end the C string that is later handed to the reply.
static char shown(u8 b) { return b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '?'; }

void dbg_cmd_mc_status(i32 id, const char*) {
  std::string text;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true", id);
  for (u32 slot = 0; slot < 2; ++slot) {
    const char* path = nullptr;
    // These defaults are what gets reported for anything card_status_get does not fill in. The
    // magic is printed both as characters and as hex, because a question mark alone would hide the
    // real byte.
    u8 magic[2] = {0, 0};
    u32 loaded = 0, dirty = 0;
    card_status_get(slot, &path, magic, &loaded, &dirty);
    dbg_textf(&text,
              ",\"slot%u\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\"}",
              slot, loaded ? "true" : "false", dirty ? "true" : "false", dbg_path_text(path, 1023).c_str(), shown(magic[0]),
              shown(magic[1]), magic[0], magic[1]);
  }
  text += "}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_card_buffer_dump(i32 id, const char* line) {
  // One card image is 128 KiB, and offsets and lengths are bounded by it.
  constexpr i32 k_card = 131072;
  const i32 slot = dbg_arg_int(line, "slot", 0);
  const i32 offset = dbg_arg_int(line, "offset", 0);
  i32 len = dbg_arg_int(line, "len", 256);
  if (slot != 0 && slot != 1) return dbg_reply_error(id, "bad slot");
  // An offset equal to the card size passes; the length then becomes 0 and the request ends in the
  // read error below.
  if (offset < 0 || offset > k_card) return dbg_reply_error(id, "bad offset");
  if (len <= 0) return dbg_reply_error(id, "bad len");
  if (len > k_card) len = k_card;
  // Cuts the range at the end of the card: offset 131000 with len 256 leaves 72 bytes. The offset
  // check above keeps the difference from going negative.
  if (len > k_card - offset) len = k_card - offset;
  // The nothrow form returns null on failure, which the next line turns into a reply. The bytes
  // start uninitialised, so only the first "got" of them may be printed.
  std::unique_ptr<u8[]> bytes(new (std::nothrow) u8[len == 0 ? 1 : len]);
  if (!bytes) return dbg_reply_error(id, "alloc failed");
  const u32 got = len == 0 ? 0u
                           : card_read_bytes(static_cast<u32>(slot), static_cast<u32>(offset), static_cast<u32>(len),
                                             bytes.get());
  // Zero covers a zero length as well as a failed read. A shorter read is still a success, and
  // "len" then reports the bytes obtained.
  if (got == 0) return dbg_reply_error(id, "slot empty or read failed");
  std::string text;
  // Two hex digits per byte plus room for the other keys: a whole card needs 131072 * 2 + 256 =
  // 262400. The helper is given the id and the error text, so this path simply returns.
  if (!dbg_text_reserve(id, &text, static_cast<std::size_t>(got) * 2 + 256, "alloc failed")) return;
  dbg_textf(&text, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot, offset,
            static_cast<int>(got));
  for (u32 i = 0; i < got; ++i) dbg_textf(&text, "%02x", bytes[i]);
  text += "\"}";
  dbg_reply_append(text.c_str());
}

void dbg_cmd_sio_arm_audit(i32 id, const char*) {
  // The names are matched to the audit records by index, and the snapshot call receives no length,
  // so both arrays must keep three elements in this order.
  static const char* const names[3] = {"card", "pad", "none"};
  sio_audit_record a[3] = {};
  sio_arm_audit_snapshot(a);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                   sio_countdown_after_last_card());
  for (u32 d = 0; d < 3; ++d) {
    if (d != 0) dbg_reply_append(",");
    dbg_reply_printf(
        "\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
        "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
        names[d], a[d].tx_total, a[d].armed, a[d].no_ack, a[d].no_ackirqen, a[d].ctrl_last, a[d].stat_pre_last,
        a[d].stat_post_last);
  }
  dbg_reply_append("}}\n");
}

void dbg_cmd_sio_burst_stats(i32 id, const char*) {
  u64 s[10] = {};
  sio_burst_stats_snapshot(s);
  const u64 reason = s[8];
  // Codes outside 1 to 3, including the 0 the array starts with, read as "n/a".
  const char* why = reason == 1 ? "idle" : reason == 2 ? "mode_clear" : reason == 3 ? "capped" : "n/a";
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
      "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
      "\"last_break_reason\":\"%s\"}\n",
      id, static_cast<ull>(s[0]), static_cast<ull>(s[1]), static_cast<ull>(s[2]), static_cast<ull>(s[3]),
      static_cast<ull>(s[4]), static_cast<ull>(s[5]), static_cast<ull>(s[6]), static_cast<ull>(s[7]), why);
}

void dbg_cmd_pace_state(i32 id, const char*) {
  // Sixteen slots, printed in index order, with v[0] and v[7] turned into words. "timing_active"
  // comes from sio_port and not from this array, so from the third key on, a key's place in the
  // reply is one ahead of its slot.
  u64 v[16] = {};
  sio_pace_state_snapshot(v);
  const char* owner = v[7] == 0 ? "none" : v[7] == 1 ? "card" : v[7] == 2 ? "pad" : "unknown";
  dbg_reply_printf(
      "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
      "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,"
      "\"ack_remaining\":%llu,\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,"
      "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
      "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
      "\"cross_device_pad_during_card\":%llu}\n",
      id, v[0] != 0 ? "cycle_paced" : "access_legacy", static_cast<ull>(v[1]), static_cast<int>(sio_port.timing_active),
      static_cast<ull>(v[2]), static_cast<ull>(v[3]), static_cast<ull>(v[4]), static_cast<ull>(v[5]),
      static_cast<ull>(v[6]), owner, static_cast<ull>(v[8]), static_cast<ull>(v[9]), static_cast<ull>(v[10]),
      static_cast<ull>(v[11]), static_cast<ull>(v[12]), static_cast<ull>(v[13]), static_cast<ull>(v[14]),
      static_cast<ull>(v[15]));
}

// "count" is accepted and ignored: no chain trace is kept.
void dbg_cmd_chain_trace(i32 id, const char*) {
  // The zero is written 0ull because %llu takes a 64-bit argument; a plain 0 would not match the
  // format.
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}", id, 0ull, 0);
}

// The null netplay interface: the answers of a build without a session layer.
#include "state/netplay_null.h"

#include <cstdio>
#include <cstring>

#include "devices/sio.h"

// Answers for a system where no session runs, while the pad functions do real work on console
// input. The two lists expand here into function definitions, and net_status_json builds its reply
// by calling those and the status functions rather than repeating their values. A pad frame is
// first normalised by net_pad_neutralise and can then be written to a console slot by
// net_apply_pad_record.
NET_FIXED_ANSWERS(FIXED_ANSWER_DEFINE)
NET_NO_EFFECT(FIXED_NO_EFFECT_DEFINE)

int net_architecture_status(char* text, std::size_t size, i32* max_players, i32* players) {
  if (text != nullptr && size != 0) std::snprintf(text, size, "off");
  if (max_players != nullptr) *max_players = 0;
  if (players != nullptr) *players = 0;
  return 0;
}

void net_stall_status(char* text, std::size_t size, i32* tick, i32* remote_lead) {
  if (text != nullptr && size != 0) {
    text[0] = '\0';
    if (size >= 2) {
      std::strncpy(text, "off", size - 1);
      // strncpy adds no terminator when the text fills its limit: size 3 copies "of", and this
      // line ends it.
      text[size - 1] = '\0';
    }
  }
  if (tick != nullptr) *tick = 0;
  if (remote_lead != nullptr) *remote_lead = 0;
}

void net_link_status_text(char* text, std::size_t size) {
  if (text != nullptr && size != 0) std::snprintf(text, size, "off");
}

void net_status_json(i32 id, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  char arch[16], stall[16];
  i32 max_players = 0, players = 0, tick = 0, lead = 0;
  net_architecture_status(arch, sizeof arch, &max_players, &players);
  net_stall_status(stall, sizeof stall, &tick, &lead);
  // These need their zeros, because net_desync_detected leaves its outputs untouched and they are
  // printed below.
  u32 dtick = 0, local = 0, remote = 0;
  const int desync = net_desync_detected(&dtick, &local, &remote);
  std::snprintf(out, size,
                "{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,"
                "\"architecture\":\"%s\",\"max_players\":%d,\"players\":%d,\"tick\":%u,"
                "\"resolved_through\":%u,\"stall\":\"%s\",\"remote_lead\":%d,\"desync\":%d,"
                "\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                id, net_session_active(), net_is_host(), net_rollback_enabled(), arch, max_players,
                players, net_sim_tick(), net_resolved_through(), stall, lead, desync, dtick, local,
                remote);
}

// The result is never null, so callers must test present. The record is static and stays owned
// here.
const net_host_offer_record* net_host_offer() {
  static const net_host_offer_record none{};
  return &none;
}

// An axis within 23 of the centre reads as centred.
static u8 snap_axis(u8 v) { return v >= 0x80 - 23 && v <= 0x80 + 23 ? 0x80 : v; }

void net_pad_neutralise(pad_frame* f) {
  if (f == nullptr) return;
  f->valid = 1;
  // Has to precede the branches, so that an unknown type is centred as digital.
  if (f->type > 3) f->type = 0;
  if (f->type == 0) {
    std::memset(f->sticks, 0x80, sizeof f->sticks);
  } else if (f->type == 3) {
    // The other three entries are the JogCon's extra axes and must pass unchanged. Snapping turns
    // 0x69 to 0x97 into 0x80.
    f->sticks[0] = snap_axis(f->sticks[0]);
  } else {
    for (u8& a : f->sticks) a = snap_axis(a);
  }
}

// The valid field is not consulted, so the caller decides whether a frame should be applied.
void net_apply_pad_record(u32 port, const pad_frame* f) {
  if (port >= 2 || f == nullptr) return;
  // The multitap never serves slots 0 and 1 here, so the configuration
  // command stays as the pad settings left it.
  pad_set_buttons(port, f->buttons);
  if (f->type == 3) {
    pad_set_sticks(port, f->sticks[0], 0x80, 0x80, 0x80);
    // The extra axes go out in the order 2, 3, 1, not in array order.
    pad_set_negcon_axes(port, f->sticks[2], f->sticks[3], f->sticks[1]);
  } else {
    pad_set_sticks(port, f->sticks[0], f->sticks[1], f->sticks[2], f->sticks[3]);
    // Zeroing keeps extra axes from an earlier JogCon frame from lingering after a change of pad
    // type.
    pad_set_negcon_axes(port, 0, 0, 0);
  }
  pad_request_type(port, f->type <= 3 ? f->type : 0u);
}

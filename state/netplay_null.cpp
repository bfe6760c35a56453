// The null netplay interface: the answers of a build without a session layer.
#include "state/netplay_null.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/sio.h"
#include "platform/env_switches.h"

int net_is_host() { return 0; }
int net_rollback_enabled() { return 0; }
bool net_is_resimulating() { return false; }
u32 net_sim_tick() { return 0; }
u32 net_resolved_through() { return 0; }
int net_desync_detected(u32*, u32*, u32*) { return 0; }
u32 net_peer_timeout_ms() { return 1500; }
int net_admitted() { return 1; }
int net_render_pass_blocked() { return 0; }

const char* net_transport_name() { return "none"; }
i32 net_local_player() { return -1; }
i32 net_local_seat() { return -1; }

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

int net_session_start(netplay_config*) { return -1; }
int net_request_synced_save(i32) { return 0; }
int net_request_synced_load(i32) { return 0; }
void net_set_cpu_context(cpu_state*) {}
void net_block_boundary_hook(cpu_state*, u32) {}
void net_session_close() {}
i32 net_teardown_present() { return -1; }
void net_teardown_done() {}

const net_host_offer_record* net_host_offer() {
  static const net_host_offer_record none{};
  return &none;
}

// An axis within 23 of the centre reads as centred.
static u8 snap_axis(u8 v) { return v >= 0x80 - 23 && v <= 0x80 + 23 ? 0x80 : v; }

void net_pad_neutralise(pad_frame* f) {
  if (f == nullptr) return;
  f->valid = 1;
  if (f->type > 3) f->type = 0;
  if (f->type == 0) {
    std::memset(f->sticks, 0x80, sizeof f->sticks);
  } else if (f->type == 3) {
    f->sticks[0] = snap_axis(f->sticks[0]);
  } else {
    for (u8& a : f->sticks) a = snap_axis(a);
  }
}

void net_apply_pad_record(u32 port, const pad_frame* f) {
  if (port >= 2 || f == nullptr) return;
  // The multitap never serves slots 0 and 1 here, so the configuration
  // command stays as the pad settings left it.
  pad_set_buttons(port, f->buttons);
  if (f->type == 3) {
    pad_set_sticks(port, f->sticks[0], 0x80, 0x80, 0x80);
    pad_set_negcon_axes(port, f->sticks[2], f->sticks[3], f->sticks[1]);
  } else {
    pad_set_sticks(port, f->sticks[0], f->sticks[1], f->sticks[2], f->sticks[3]);
    pad_set_negcon_axes(port, 0, 0, 0);
  }
  pad_request_type(port, f->type <= 3 ? f->type : 0u);
}

static int no_lobby(char* error, std::size_t size) {
  if (error != nullptr && size != 0) std::snprintf(error, size, "this build has no lobby client");
  return -1;
}
int net_lobby_join(void*, char* error, std::size_t size) { return no_lobby(error, size); }
const char* net_library_version() { return "0.0.0"; }

int net_session_bios(char* label, std::size_t size, u32* crc, char* error, std::size_t error_size) {
  if (label == nullptr || size < 9) return -1;
  std::snprintf(label, size, "openbios");
  if (crc != nullptr) *crc = 0;
  if (error != nullptr && error_size != 0) error[0] = '\0';
  return 0;
}

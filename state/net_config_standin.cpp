// Netplay configuration and session start.
//
// Stand-in until the save-state and netplay subsystem's configuration module
// lands and replaces this file: the defaults and environment overrides are
// the full rules; the session start is the no-session answer (-1), and no
// title profile exists, so rollback is never forced off here.
#include <cstdlib>
#include <cstring>

#include "state/netplay_config.h"

void net_config_defaults(netplay_config* cfg) {
  if (cfg == nullptr) return;
  std::memset(cfg, 0, sizeof *cfg);
  cfg->slots = 2;
  cfg->input_player = -1;
  cfg->delay = 2;
  cfg->prediction = 4;
  cfg->session_id = 1;
  std::strcpy(cfg->bind, "0.0.0.0:7777");
}

// The variable's value when set and not empty, else null.
static const char* env_text(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

static void env_long(const char* name, i32* field) {
  if (const char* v = env_text(name)) *field = static_cast<i32>(std::strtol(v, nullptr, 10));
}

static void env_copy63(const char* name, char* field) {
  if (const char* v = env_text(name)) {
    std::strncpy(field, v, 63);
    field[63] = '\0';
  }
}

static void env_bit(const char* name, i32* field) {
  if (const char* v = env_text(name)) *field = v[0] == '0' ? 0 : 1;
}

void net_config_from_env(netplay_config* cfg) {
  if (cfg == nullptr) return;
  if (const char* v = env_text("PSX_NETPLAY"); v && v[0] != '0') cfg->enable = 1;
  env_long("PSX_NET_SLOT", &cfg->slot);
  env_long("PSX_NET_SLOTS", &cfg->slots);
  env_long("PSX_NET_INPUT_PLAYER", &cfg->input_player);
  env_long("PSX_NET_DELAY", &cfg->delay);
  env_long("PSX_NET_PREDICTION", &cfg->prediction);
  if (const char* v = env_text("PSX_NET_SESSION_ID"))
    cfg->session_id = static_cast<u32>(std::strtoul(v, nullptr, 10));
  env_copy63("PSX_NET_BIND", cfg->bind);
  env_copy63("PSX_NET_PEER", cfg->peer);
  if (const char* v = env_text("PSX_NET_TRANSPORT")) {
    if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) cfg->transport = 1;
    if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) cfg->transport = 2;
  }
  if (const char* v = env_text("PSX_NET_FORCE_TURN"); v && v[0] != '0') cfg->force_turn = 1;
  if (const char* v = env_text("PSX_NET_MODE")) {
    if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) cfg->mode = 1;
    if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) cfg->mode = 0;
  }
  env_bit("PSX_NET_GUEST_MEMCARD", &cfg->guest_memcard);
  env_bit("PSX_NET_HOST_SPECTATES", &cfg->host_spectates);
}

int net_session_start(netplay_config*) { return -1; }

// Netplay session settings: defaults, the environment, address checks.
#include "state/netplay_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/title_profile.h"
#include "platform/env_switches.h"

// Fills and checks the settings record in layers: defaults, then the environment over them, then a
// test of the addresses before a start. Defaults have to come first, because the environment step
// leaves fields without a variable untouched and the zeroing here clears address_refused.
// Addresses from the environment go through net_config_set_address, which records a refusal in the
// record instead of stopping; net_config_check later turns that flag into an error.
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
  const char* v = env_switch_value(name);
  return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

// Text that does not begin with a number stores 0, and anything after the digits is ignored: "3x"
// stores 3.
static void env_long(const char* name, i32* field) {
  if (const char* v = env_text(name)) *field = static_cast<i32>(std::strtol(v, nullptr, 10));
}

static void env_bit(const char* name, i32* field) {
  // Only the first character counts, so "0" clears the field and other text sets it.
  if (const char* v = env_text(name)) *field = v[0] == '0' ? 0 : 1;
}

int net_config_set_address(netplay_config* cfg, bool peer, const char* value, const char* origin) {
  if (cfg == nullptr || value == nullptr) return 0;
  char* field = peer ? cfg->peer : cfg->bind;
  const std::size_t n = std::strlen(value);
  // 63 characters plus the terminator fill the 64-byte field exactly.
  if (n > 63) {
    std::fprintf(stderr,
                 "tarnwick: %s is %zu characters long; an address holds at most 63 — refused\n",
                 origin != nullptr ? origin : (peer ? "the peer address" : "the bind address"), n);
    // The flag stays set even if a valid address is stored afterwards; only net_config_defaults
    // clears it here.
    cfg->address_refused = 1;
    return 0;
  }
  std::memcpy(field, value, n + 1);
  return 1;
}

void net_config_from_env(netplay_config* cfg) {
  if (cfg == nullptr) return;
  // This can only switch netplay on. A value starting with 0 leaves enable as it was, unlike
  // env_bit, which would clear it.
  if (const char* v = env_text("PSX_NETPLAY"); v && v[0] != '0') cfg->enable = 1;
  env_long("PSX_NET_SLOT", &cfg->slot);
  env_long("PSX_NET_SLOTS", &cfg->slots);
  env_long("PSX_NET_INPUT_PLAYER", &cfg->input_player);
  env_long("PSX_NET_DELAY", &cfg->delay);
  env_long("PSX_NET_PREDICTION", &cfg->prediction);
  if (const char* v = env_text("PSX_NET_SESSION_ID"))
    cfg->session_id = static_cast<u32>(std::strtoul(v, nullptr, 10));
  if (const char* v = env_text("PSX_NET_BIND")) net_config_set_address(cfg, false, v, "PSX_NET_BIND");
  if (const char* v = env_text("PSX_NET_PEER")) net_config_set_address(cfg, true, v, "PSX_NET_PEER");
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
  // Must stay last, since it overrides both PSX_NET_MODE and a mode already in the record.
  if (!title_profile_allows_rollback()) cfg->mode = 0;
}

bool net_address_valid(const char* text) {
  if (text == nullptr) return false;
  // The last colon separates the port, so the host itself may contain colons, as in "[::1]:7777".
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr) return false;
  for (const char* p = text; p < colon; ++p)
    if (*p <= ' ' || *p > '~') return false;
  const char* port = colon + 1;
  // Five digits at most keep value at 99999 or less, so the sum below cannot overflow; "70000"
  // gets through here and fails the range test.
  if (*port == '\0' || std::strlen(port) > 5) return false;
  long value = 0;
  for (const char* p = port; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  return value >= 1 && value <= 65535;
}

int net_config_check(const netplay_config* cfg, char* error, std::size_t size) {
  auto fail = [&](const char* fmt, const char* what) {
    if (error != nullptr && size != 0) std::snprintf(error, size, fmt, what);
    return 0;
  };
  if (cfg == nullptr) return fail("%s", "no settings");
  // Checked first because a refused value leaves the earlier address in place, and that one could
  // pass the format tests below.
  if (cfg->address_refused)
    return fail("%s", "an address longer than 63 characters was given");
  if (cfg->bind[0] != '\0' && !net_address_valid(cfg->bind))
    return fail("bind '%s' is not host:port with a port of 1-65535", cfg->bind);
  if (cfg->peer[0] != '\0' && !net_address_valid(cfg->peer))
    return fail("peer '%s' is not host:port with a port of 1-65535", cfg->peer);
  if (error != nullptr && size != 0) error[0] = '\0';
  return 1;
}

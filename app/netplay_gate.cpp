/*
 * Decides whether start-up may go on. An ordinary run only gets its frame callback; a netplay run
 * must also prove its disc, pass the configuration checks and start a session. On the way the gate
 * completes the caller's configuration record with input player, slot count and content
 * fingerprint, so the session start has to come last. A verified disc fingerprint stays in a
 * global for later calls in the same process.
 */
#include "app/netplay_gate.h"

#include <cstring>

#include "cdrom/disc_inspect.h"
#include "frontend/host_services.h"
#include "gpu/gpu_vblank.h"
#include "state/netplay_config.h"
#include "state/net_mod_plan.h"
#include "state/startup_services.h"

std::string netplay_verified_toc;

// The fold's marker (top byte of the folded word) and the neutral text that
// stands for a missing fingerprint; every peer uses the same.
constexpr u32 k_fold_marker = 0x5Cu;
static const char k_neutral_fp[] =
    "0000000000000000000000000000000000000000000000000000000000000000";

bool netplay_requested(const netplay_config* cfg) { return cfg != nullptr && cfg->enable != 0; }

// Any character that is no hex digit counts as 0, so the fold cannot index outside its digit
// table.
static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// XORs the marker and the low 24 bits of the scale into the last eight digits. Scale 2 gives the
// word 5c000002, so an 'a' at position 56 becomes 'f' (10 ^ 5 = 15). XOR undoes itself: folding
// the same scale twice restores the digits, so fold only once per fresh fingerprint.
void netplay_fold_scale(char fp[65], u32 scale) {
  if (std::strlen(fp) != 64) std::memcpy(fp, k_neutral_fp, 65);
  char word[9];
  std::snprintf(word, sizeof word, "%08x", (k_fold_marker << 24) | (scale & 0x00FFFFFFu));
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) fp[56 + i] = digits[hex_value(fp[56 + i]) ^ hex_value(word[i])];
  fp[64] = '\0';
}

int netplay_gate(netplay_config* cfg, const netplay_gate_inputs& in, std::FILE* out,
                 std::FILE* err) {
  if (netplay_requested(cfg) && title_profile_pins_opengl()) {
    std::fprintf(err,
                 "tarnwick: this title's netplay profile requires OpenGL retained texture banks; "
                 "the backend is unavailable\n");
    return 1;
  }
  // Registered ahead of the netplay test because offline runs need the callback too.
  gpu_set_frame_callback(frame_callback);
  if (!netplay_requested(cfg)) return 0;

  // Disc proof.
  if (!in.disc_path.empty()) {
    disc_inspection di = disc_inspect(in.disc_path, in.expected_id);
    const bool verified = di.ok && !di.fingerprint.empty();
    if (!verified) {
      std::fprintf(err, "tarnwick: netplay refused — disc mount not valid for online (%s)\n",
                   !di.requirement_message.empty() ? di.requirement_message.c_str()
                   : !di.error.empty()           ? di.error.c_str()
                                                 : "TOC fingerprint missing or policy failed");
      return 1;
    }
    // Kept for a later call without a disc path, which is accepted on the strength of this earlier
    // proof.
    netplay_verified_toc = di.fingerprint;
  } else if (netplay_verified_toc.empty()) {
    std::fprintf(err,
                 "tarnwick: netplay refused — no verified disc TOC fingerprint (mount the "
                 "supported .cue dump)\n");
    return 1;
  }
  if (cfg->bind[0] == '\0') {
    std::fprintf(err, "tarnwick: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n",
                 cfg->bind, cfg->peer, cfg->session_id);
    return 1;
  }
  if (char why[160]; !net_config_check(cfg, why, sizeof why)) {
    std::fprintf(err, "tarnwick: netplay refused — %s\n", why);
    return 1;
  }
  // Players 0 and 1 are kept as given. Otherwise the first nonzero device kind wins, in the order
  // player 0, own slot, player 1. With value 2, slot 0 and kinds {0, 3}, the result is 1; with
  // both kinds zero it is 0.
  if (cfg->input_player > 1 || cfg->input_player < 0) {
    if (in.player_kind[0] != 0)
      cfg->input_player = 0;
    else if ((cfg->slot == 0 || cfg->slot == 1) && in.player_kind[cfg->slot] != 0)
      cfg->input_player = cfg->slot;
    else if (in.player_kind[1] != 0)
      cfg->input_player = 1;
    else
      cfg->input_player = 0;
  }
  cfg->slots = 2;
  cfg->content_fingerprint[0] = '\0';
  // The plan this player agreed to (empty without mods) identifies the
  // content when there is no host offer to name it, or on a LAN.
  if (cfg->transport == 2 || !net_host_offer()->present)
    std::snprintf(cfg->content_fingerprint, sizeof cfg->content_fingerprint, "%.64s",
                  net_mod_plan_text().c_str());
  // Must follow the plan copy above, which would overwrite a folded value. If the fingerprint is
  // still empty here, the fold starts from the neutral text.
  if (in.speed_factor != 1) {
    netplay_fold_scale(cfg->content_fingerprint, in.speed_factor);
    std::fprintf(out, "tarnwick: netplay requires guest_cycle_scale %u on every peer\n",
                 in.speed_factor);
  }
  const int rc = net_session_start(cfg);
  if (rc != 0) {
    net_report_start_failure(rc, cfg);
    return 1;
  }
  return 0;
}

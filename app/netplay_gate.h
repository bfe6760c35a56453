// The netplay start-up gate: a netplay run proves its disc, needs a bind
// address and asks the netplay layer for a session. The program has no
// netplay transport, so every netplay run ends here with exit code 1.
#pragma once

#include <cstdio>
#include <string>

#include "core/types.h"

struct netplay_config;

// A run is a netplay run when the netplay switch or any netplay option set
// the record's enable flag.
bool netplay_requested(const netplay_config* cfg);

struct netplay_gate_inputs {
  std::string disc_path;    // selected disc (empty: none)
  std::string expected_id;  // the game ID it must carry
  i32 player_kind[2] = {0, 0};  // player device kinds
  u32 speed_factor = 1;     // guest cycle scale
};

// The session TOC fingerprint verified earlier in this process (empty: none).
extern std::string netplay_verified_toc;

// Folds a guest cycle scale other than 1 into a 64-digit content
// fingerprint (a shorter text is first replaced by the neutral one).
void netplay_fold_scale(char fingerprint[65], u32 scale);

// Registers the host frame callback (every run) and, for a netplay run,
// runs the checks. 0 when the run goes on, else 1 after the refusal line.
int netplay_gate(netplay_config* cfg, const netplay_gate_inputs& in, std::FILE* out,
                 std::FILE* err);

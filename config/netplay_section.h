// The [netplay] section of game.toml: what a session demands of the players'
// discs, the content-negotiation switch, and the local viewport (a vertical
// split, its aspect, the renderer that widens it, the load instructions the
// projection widening acts on, and the guest word that tells when the split
// is active). `cfg_netplay_read` only validates and stores.
#pragma once

#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"

struct netplay_settings {
  bool require_cue = false;                      // a disc must be given as a full cue sheet
  i32 required_tracks = 0;                       // track count a disc must have; 0 = not checked
  bool has_required_leadout_lba = false;         // required_leadout_lba was given
  i32 required_leadout_lba = 0;                  // lead-out position a disc must have
  std::string required_disc_fp;                  // TOC fingerprint text, lower-cased; empty = not checked
  std::vector<std::string> required_disc_fps;    // one fingerprint per [game] disc, lower-cased
  std::string local_viewport;                    // "" or "vertical_split"
  std::string local_viewport_aspect;             // "", "16:9", "21:9", "fixed" or "adaptive"
  std::string local_viewport_renderer;           // "", "native_wide" or "projection"
  std::vector<u32> local_viewport_width_sites;   // load sites widened by "projection", as written
  u32 local_viewport_state_addr = 0;             // guest word that tells when the split is on
  std::vector<u32> local_viewport_state_values;  // values of that word while it is on
  bool content_negotiation = false;              // handed to the mod runtime
};

// Reads [netplay] of `root` into `out` (every field keeps its default when
// the table is absent). Refusals are std::runtime_error with texts that carry
// no file path:
//   "[netplay] local_viewport must be \"vertical_split\", got '{}'"
//   "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'"
//   "[netplay] local_viewport_aspect requires local_viewport"
//   "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'"
//   "[netplay] local_viewport_renderer requires local_viewport"
//   "[netplay] local_viewport_width_sites requires projection renderer"
//   "[netplay] local_viewport_width_sites supports at most 16 sites"
//   "[netplay] local_viewport_width_sites requires aligned main RAM addresses"
//   "[netplay] duplicate local_viewport_width_sites address"
//   "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"
//   "[netplay] local_viewport_state_addr requires local_viewport"
//   "[netplay] local_viewport_state_values must not be empty"
void cfg_netplay_read(netplay_settings* out, const toml::value& root);

// Netplay mod plans: peers of a session must run the same mods. The host
// describes its mods as a plan with a fingerprint; a joining player applies
// the plan to its own packages and must arrive at the same fingerprint; on a
// LAN without a host offer each player fingerprints its own selection. After
// a session the user's own selection comes back. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

struct net_host_offer_record;

// The parts of a mod resolution the own-view filter reads.
struct net_resolved_feature {
  std::string package_id;
  std::string feature_id;
  bool local_view, input, host_output;  // the feature's netplay roles
};
struct net_contribution {
  std::string package_id;
  std::string id;  // patch or hook id
};
struct net_resolution_view {
  std::vector<net_resolved_feature> features;
  std::vector<net_contribution> patches;
  std::vector<net_contribution> hooks;
  std::vector<std::string> whole_packages;  // package ids with whole-package contributions
};

// The plan fingerprint this player agreed to (64 hex digits or empty).
std::string& net_mod_plan_text();
// This player's plan fingerprint; empty when mods are inactive, nothing
// resolves or a resource lacks a verified size and SHA-256.
std::string net_local_plan_fingerprint();
// True with no stored plan or an equal local fingerprint; otherwise false
// with the mismatch text in `error`.
bool net_mods_match_host_plan(std::string* error);
// The mismatch decision for given texts (what net_mods_match_host_plan uses).
bool net_mods_plan_matches(const std::string& stored, const std::string& local,
                           std::string* error);
// The LAN fingerprint of this player's selection; false with `error`, the
// selection and the plan text as they were.
bool net_lan_mods_fingerprint(std::string* error);
// Applies the host's offered plan; false with `error`, nothing changed.
bool net_apply_mod_plan(const net_host_offer_record* offer, std::string* error);
// Gives the user's own selection back after a session.
// Packages a player keeps for the own view only, in key order.
std::vector<std::string> net_own_view_packages(const net_resolution_view& resolution);
bool net_mods_applied_nonempty();

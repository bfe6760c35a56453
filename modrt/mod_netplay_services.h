// What netplay's policy asks of the mod runtime: whether it is active, the
// plug-in registry, dropping every applied mod for a vanilla session, the
// plan text it keeps, this player's plan fingerprint, applying the user's
// selection at start-up, and the own-view filter.
//
// Stand-in header: the mod runtime replaces it with its own.
#pragma once

#include <string>

#include "core/types.h"

// True while the mod runtime has a catalog and a selection.
bool mod_runtime_active();
// Counts every start of a vanilla session (the runtime's generation).
void mod_runtime_bump_generation();
// Whether a handler id is registered in the plug-in registry.
bool mod_registry_find(const char* handler_id);
// Drops every applied mod: hook tables, resolutions, lookups, stored texts.
void mod_runtime_drop_applied();
// The plan text the runtime reports for the session (name and fingerprint).
void mod_plan_text_set(const std::string& text);
// This player's resolved plan: its fingerprint, and whether every resource
// carries a verified size and SHA-256. False when nothing resolves.
bool mod_local_plan(std::string* fingerprint, bool* resources_verified);
// Applies the current selection (start-up resolution); false with `error`.
bool mod_resolve_startup(int flag, std::string* error);
// A copy of the user's selection, and putting one back.
std::string mod_selection_snapshot();
void mod_selection_restore(const std::string& snapshot);
// Mods applied, resolution valid, at least one resolved feature.
bool mod_applied_nonempty();
// The own-view filter at netplay start-up without mods: false with `error`.
bool mod_netplay_own_view(std::string* error);

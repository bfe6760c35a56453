// What netplay asks of the mod runtime: whether mods are started, the
// plug-in registry, dropping every applied mod for a vanilla session, the
// plan text the players exchange, this player's plan fingerprint, the
// start-up resolution without saving the selection, copies of the user's
// selection, the own-view start of a netplay launch without mods, the
// title's "netplay carries mods" switch and the saved manager that keeps the
// user's own catalog and selection while a session's plan is in force.
// Main thread only.
#pragma once

#include <string>

#include "core/types.h"
#include "mods/mod_manager.h"

// True while the mod runtime has a catalog and a selection (mods started).
bool mod_runtime_active();
// Counts every reset of the plan text or the selection (the generation).
void mod_runtime_bump_generation();
u64 mod_plan_generation();
// Whether a handler id is registered in the plug-in registry.
bool mod_registry_find(const char* handler_id);
// Drops every applied mod: the plan in force, the derived disc to mount, the
// live hook tables, the mod disc sectors and the named resources; clears the
// host-service block.
void mod_runtime_drop_applied();
// The plan text as exchanged between players; setting it bumps the
// generation.
void mod_plan_text_set(const std::string& text);
const std::string& mod_plan_text();
// This player's resolved plan (the one being put in force while the media
// build checks it, else the one last launched): its fingerprint, and whether
// every resource carries a verified size and SHA-256. False when nothing
// resolved.
bool mod_local_plan(std::string* fingerprint, bool* resources_verified);
// The start-up resolution over the disc last resolved for mods: `persist` 1
// saves the selection (ordinary start), 0 applies the netplay checks.
bool mod_resolve_startup(int persist, std::string* error);
// A copy of the user's selection as text, and putting one back (a text that
// does not read back leaves the selection as it is).
std::string mod_selection_snapshot();
void mod_selection_restore(const std::string& snapshot);
// Mods started, the plan in force valid, and at least one package feature in
// it.
bool mod_applied_nonempty();

// A netplay launch without a title profile whose title carries no mods:
// mods are cleared for a vanilla session, then the features of the user's
// plan that act on this player's own view only are put back in force (with
// the host services blocked). True except when the title-profile path
// fails; an own-view media build that fails falls back to vanilla. The
// one-argument form uses the disc last resolved for mods.
bool mod_netplay_own_view(const std::string& disc_path, std::string* error);
bool mod_netplay_own_view(std::string* error);

// Whether the title's netplay settings carry mods (set once by start-up).
void mod_set_netplay_mods_allowed(u8 allowed);
u8 mod_netplay_mods_allowed();

// The saved manager: a copy of the runtime's manager (catalog and selection)
// kept while a session's plan is in force. Keeping it again replaces the
// copy; destroying it is harmless when none exists (also an exit-list
// entry).
TarnwickV4::ModPackageManager* mod_saved_manager_keep();
TarnwickV4::ModPackageManager* mod_saved_manager();
void mod_saved_manager_destroy();

// The mod runtime: the one record that holds the mod package manager, the
// plan in force and the runtime's flags, the start of the mod system, the
// activation of the plan at boot and the small accessors other subsystems
// read. Everything here runs on the main thread.
//
// Boot order, as start-up drives it: mods_startup (catalog, selection,
// texture-pack folders, executable fingerprint), the start-up resolution and
// media build (which put a plan in force), mod_activate_selected (apply
// handlers, live hook tables), then mod_runtime_mark_booted once the devices
// and the drive are set up; disc patches apply only from there on, RAM
// patches when the game reaches its entry pc.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/types.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_media_build.h"
#include "mods/mod_manager.h"
#include "mods/mod_plan.h"

struct cpu_state;

// One piece of a disc patch that falls inside one sector: bytes
// [begin, begin + length) of the patch's guarded range lie at
// `sector_offset` in the sector. A patch that crosses sectors has one piece
// per sector it touches.
struct mod_disc_sector_patch {
  u32 patch;          // index into the plan's writes
  u32 sector_offset;  // where the piece starts in the sector
  u32 begin;          // first guarded byte of the patch in this piece
  u32 length;         // bytes of the piece
};

struct mod_runtime {
  TarnwickV4::ModPackageManager manager;
  TarnwickV4::ModPlan plan;  // the plan in force; mods are active when ok and started
  // Disc patches and overlays by LBA (built by mod_disc_patch_maps_build):
  // raw sectors and user data; overlays as indices into plan.overlays.
  std::map<u32, std::vector<mod_disc_sector_patch>> raw_patches;
  std::map<u32, std::vector<mod_disc_sector_patch>> user_patches;
  std::map<u32, std::vector<u64>> raw_overlays;
  std::map<u32, std::vector<u64>> user_overlays;
  // The selection as the state file holds it (read by mods_startup, kept
  // after every save).
  std::map<std::string, TarnwickV4::ModSelection> stored_selections;
  std::string game_id;
  std::string last_error;
  std::string exe_fingerprint;   // 64 hex digits, or empty
  std::string disc_fingerprint;  // 64 hex digits, or empty
  std::string disc_path;         // the user's stock disc as last resolved for mods
  std::string private_disc_path; // mounted instead of the stock disc (its cache name); empty = stock
  // The media side of the last resolution: the plan last launched, the
  // derived disc it built and the media build's failure text.
  mod_media_state media;
  u32 entry_pc = 0;              // game entry pc & 0x1FFFFFFF
  u8 mods_started = 0;
  u8 plan_applied = 0;   // the entry-pc step ran (applied or rejected)
  u8 ram_written = 0;    // the plan's RAM patches were written in this run
  u8 plan_rejected = 0;  // a guard failed: nothing of the plan's patches stays
  u8 blocked = 0;        // mod host services blocked (netplay)
  u64 plan_generation = 1;  // bumped by every reset of the plan text or the selection
  // Current-hook context: the package whose code runs, the CPU state handed
  // to a running hook, the hook's skip request.
  i32 owner = 0;  // 1 + index into plan.plugins; 0 = no package's code runs
  cpu_state* current_cpu = nullptr;
  u8 skip = 0;
  // The disc state the CD-ROM side reads (booted, activation window, overlay
  // switch, mounted disc path); `disc` points at `disc_record`.
  mod_disc_state disc_record;
  mod_disc_state* disc = &disc_record;
};

// The record, built on first use and destroyed at process exit.
mod_runtime* mod_runtime_get();
// Mods are active: started and a valid plan in force.
bool mod_runtime_mods_active();
// The package whose code runs (the current owner), or null.
const TarnwickV4::ModPlanPlugin* mod_current_owner();

// Starts the mod system over the "mods" folder for the game: scans the
// store, loads the selection, prepares texture-pack folders and fingerprints
// the game's executable image. False with `error` when the catalog or the
// selection cannot be read (start-up then prints "tarnwick: mods
// unavailable: %s" and goes on without mods); a failed fingerprint is
// silent and leaves it empty.
bool mods_startup(const std::string& mods_folder, const std::string& game_id, u32 game_entry,
                  const std::string& exe_image_path, std::string* error);

// The CD-ROM side's copy of "mods active" and the entry step's pending flag,
// after a change of mods_started, the plan or plan_applied.
void mod_runtime_sync_flags(mod_runtime* rt);

// Runs the apply handlers of the plan's packages in plan order and builds the
// live hook tables.
void mod_activate_selected();
// The launch's activation, once the plan is in force: the controller sources
// and pad transforms an earlier plan installed are removed, then
// mod_activate_selected.
void mod_launch_activate();
// The devices and the drive are set up: disc patches apply from now on.
void mod_runtime_mark_booted();

// SHA-256 of a disc or executable image as 64 lower-case hex digits: the raw
// sectors of a CHD up to its lead-out, else the data file whole. An empty
// path gives true and an empty text.
bool mod_image_fingerprint(const std::string& path, std::string* out, std::string* error);
// "texture-packs" folder key of a game id: every byte other than an ASCII
// letter, digit, '-' or '_' becomes '_'; empty gives "game".
std::string mod_texture_pack_key(const std::string& game_id);

// The active plan's name (its fingerprint).
const std::string& mod_active_plan_name();
// The private mod disc path; empty when the stock disc is mounted.
const std::string& mod_runtime_disc_info();
// What the drive mounts while a private mod disc is in force: the verified
// derived disc as this process holds it open ("/proc/self/fd/<n>"), which
// reads the bytes that were hashed whatever lies at the cache name now.
// Empty when the stock disc is mounted.
std::string mod_runtime_disc_mount();
// Whether the game's entry point has been reached.
int mod_game_started();

// Whether netplay peers negotiate mod content (game.toml [netplay]
// content_negotiation).
void mods_set_content_negotiation(bool on);
bool mods_content_negotiation();

// The translation layer: its start with the project root and the configured
// language, and the language chosen after the mods. Both are kept.
void xlate_init(const std::string& project_root, const std::string& language);
void xlate_set_language(const std::string& language);

// The twelve save-state slots of a game: their file names in the per-BIOS
// save folder, the one-time sorting of legacy files into BIOS folders, save
// and load requests that are staged and carried out by the deferred executor
// at a block boundary, and each slot's two companions (the 128 x 96
// thumbnail and the HD texture residency).
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>

#include "core/types.h"

struct cpu_state;

constexpr i32 SAVESTATE_SLOTS = 12;
constexpr u32 SAVESTATE_THUMB_MAGIC = 0x48545350u;  // "PSTH"
constexpr u32 SAVESTATE_THUMB_W = 128;
constexpr u32 SAVESTATE_THUMB_H = 96;
constexpr u32 SAVESTATE_DEFER_MS = 2000;            // a save waits this long for a resume pc

// ---- BIOS families ----
// The folder a family's states live in and the CRC-32 of its image (0 for
// the bundled OpenBIOS, whose identity is the word sum of the image run).
struct savestate_bios_family {
  const char* folder;
  u32 image_crc;
};
extern const savestate_bios_family savestate_bios_families[2];
// "openbios" or "scph1001".
const char* savestate_bios_folder_for(bool openbios);

// ---- configuration (start-up) ----
void savestate_set_disc_suffix(i32 disc_index);
i32 savestate_disc_suffix();
// Names the slot folder (refused, with a message, when its path is longer
// than 511 characters) and removes the temporaries that a run ended during a
// slot write left there.
void savestate_configure_dir(const char* base_dir, u32 bios_id, u32 entry_id,
                             const char* bios_folder, u32 openbios_id);
// Takes back what configuring the folder created (the sorting marker and the
// folders it made, when still empty): for a run whose disc did not boot.
void savestate_remove_new_files();
void savestate_set_blocked(int flag);
int savestate_is_blocked();
// Start-up's PSX_LOAD_SLOT: a value 0..11 stages a load of that slot and
// prints "tarnwick: PSX_LOAD_SLOT=%d staged" to out. Any other value (not a
// number, or outside 0..11) stages nothing and is refused in one line on
// standard error; unset or empty, nothing happens.
void savestate_stage_start_slot(std::FILE* out);

// ---- requests (1 when staged) ----
int savestate_request_save(i32 slot);
int savestate_request_load(i32 slot);
int savestate_save_slot(i32 slot);
int savestate_load_slot(i32 slot);
int savestate_request_pending();
void savestate_status_json(char* buffer, std::size_t capacity);
int savestate_take_loaded();
int savestate_take_load_failed();
int savestate_take_save_failed();
u32 savestate_last_save_pc();
u32 savestate_generation();

// ---- slot files ----
int savestate_slot_path(i32 slot, char* buffer, std::size_t capacity);
int savestate_slot_exists(i32 slot);
int savestate_slot_mtime(i32 slot, std::time_t* out);
int savestate_write_thumbnail(i32 slot);
int savestate_read_thumbnail(i32 slot, u32* pixels, u32 width, u32 height);
int savestate_slot_validate(i32 slot, char* reason, std::size_t capacity);
void savestate_restore_hd_residency(i32 slot);

// ---- execution (block boundaries) ----
// Carries out a staged save or load; resume_pc is the block exit's resume pc
// (0 when none). A successful load restarts the guest at the loaded pc and
// does not return.
void savestate_execute_pending(cpu_state* ctx, u32 resume_pc);

// Back to the unconfigured state with nothing staged (tests).
void savestate_slots_reset();

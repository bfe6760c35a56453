// What the guest memory modules (bus, I/O routing, load timing, code
// validity, arenas) need from the other core modules, in one place: lockstep
// verification, the instruction cache, exception state, the render-pass
// sandbox flag, game start, the dispatchers' executed-code bitmaps and the
// BIOS backend registry. Each entry names the module that defines it.
#pragma once

#include "core/types.h"

// ---- translated code and dispatch ----
// Guest pc of the store in progress (translated code sets it before stores;
// core/bus.cpp).
extern u32 exec_store_pc;
// Key of the translated function dispatched last (core/bios_dispatch.cpp).
extern u32 exec_last_dispatch_key;
// Nonzero while the render-pass sandbox runs guest code (core/nested_clock.cpp).
extern i32 exec_sandbox_active;
// Whether the game's entry point has been reached; set by the entry hook and
// by state loads (core/fn_entry_hook.cpp).
int exec_game_started();
void exec_set_game_started(int flag);
// Nonzero while a guest exception is being delivered (core/irq_state.cpp).
int cpu_in_exception();

// ---- lockstep verification (core/lockstep.cpp) ----
extern i32 lockstep_recording;         // a capture is being recorded
extern i32 lockstep_capture_busy;      // a recorded access is in progress
extern i32 lockstep_capture_suspended; // recording paused (debug poll)
// Records (recording) or replays (returns the captured value) one read.
u32 lockstep_read_op(u32 address, u32 size, u32 value);
// Records or checks one write.
void lockstep_write_op(u32 address, u32 size, u32 value);
// Marks the capture disturbed by a cache-isolated store.
void lockstep_note_isolated_write();

// ---- instruction cache (core/icache.cpp) ----
// Tag update of a store made while the cache is isolated.
void icache_isolated_write(u32 cache_control, u32 address, u32 value);

// ---- executed-code bitmaps (interpreter and dispatch slow path; core/interp_exec.cpp) ----
// One bit per guest word of the 8 MiB RAM window (1,024 bits per page).
constexpr u32 EXEC_WORD_BITMAP_WORDS = 0x800000u / 4u / 32u;
extern u32 interp_insn_bitmap[EXEC_WORD_BITMAP_WORDS];
// One bit per 4 KiB page: the page has bits set in interp_insn_bitmap.
extern u32 interp_page_bitmap[64];
extern u32 dispatch_entry_bitmap[EXEC_WORD_BITMAP_WORDS];
extern u32 dispatch_segment_bitmaps[3][EXEC_WORD_BITMAP_WORDS];

// ---- active BIOS backend (core/bios_backend.cpp) ----
// A function of the translated kernel: entry key and byte extent in RAM.
struct bios_kernel_extent {
  u32 key;    // entry address of the function
  u32 start;  // first RAM byte
  u32 end;    // one past the last RAM byte
};
// A RAM range the BIOS patches after copying the kernel (skipped in checks).
struct bios_patch_range {
  u32 start;  // first RAM byte
  u32 end;    // one past the last
};
// The part of the active backend's description the memory modules read.
struct bios_backend_view {
  u32 fingerprint_lo;                 // low 32 bits of the image fingerprint
  u32 kernel_start;                   // kernel window in RAM [start, end)
  u32 kernel_end;
  u32 kernel_rom_offset;              // ROM offset of the kernel's copy
  const bios_kernel_extent* extents;  // sorted by key
  u32 extent_count;
  const bios_patch_range* patches;    // sorted by start
  u32 patch_count;
};
// Installs the active backend's description (null = none); the caller keeps
// it alive. The backend registry calls it when it selects a backend.
void bios_backend_view_set(const bios_backend_view* view);
// The active description, or null when no backend is selected.
const bios_backend_view* bios_backend_view_active();

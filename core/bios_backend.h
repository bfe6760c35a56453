// BIOS backend registry.
//
// Every run of guest code starts through a BIOS backend: a record of two entry
// points (run guest code from a pc; run a guest call until it returns to a
// link address) and a description of the BIOS image whose code it executes.
// The built-in backend (the translated "OPENBIOS" image, run by the BIOS
// dispatcher) takes slot 0 on the registry's first use; BIOS module libraries
// add up to seven more. Start-up selects one; from then on all guest code is
// reached through bios_backend_enter and bios_backend_call.
//
// Main thread only. Records are never copied or freed by the registry.
#pragma once

#include <cstddef>

#include "core/types.h"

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

struct cpu_state;

// One entry per dispatch key of translated kernel code (12 bytes).
using kernel_extent = bios_kernel_extent;
// A kernel RAM range that may differ from the ROM copy (8 bytes).
using kernel_patch_range = bios_patch_range;
static_assert(sizeof(kernel_extent) == 12);
static_assert(sizeof(kernel_patch_range) == 8);

// Description of a BIOS image. BIOS module libraries hand the program records
// of exactly this layout, so order, widths and the trailing padding are fixed.
struct bios_backend_info {
  u32 kernel_start;          // first RAM byte of the kernel code copied from ROM
  u32 kernel_end;            // end (exclusive) of that code
  u32 kernel_rom_offset;     // ROM offset of the kernel code copied to kernel_start
  u32 shell_entry;           // physical address of the boot shell entry; 0 = none
  u32 deliver_event_return;  // return address inside DeliverEvent; 0 = none
  u32 image_size;            // size in bytes of the image the backend was made for
  u64 fingerprint;           // 64-bit fingerprint of that image
  const char* sha256;        // lower-case hex SHA-256 text of that image
  const char* name;          // display name
  i32 native;                // nonzero: translated code is part of the program
  u32 pad_52;                // padding to 56 bytes, always 0
};
static_assert(sizeof(bios_backend_info) == 56);
static_assert(offsetof(bios_backend_info, kernel_start) == 0);
static_assert(offsetof(bios_backend_info, kernel_end) == 4);
static_assert(offsetof(bios_backend_info, kernel_rom_offset) == 8);
static_assert(offsetof(bios_backend_info, shell_entry) == 12);
static_assert(offsetof(bios_backend_info, deliver_event_return) == 16);
static_assert(offsetof(bios_backend_info, image_size) == 20);
static_assert(offsetof(bios_backend_info, fingerprint) == 24);
static_assert(offsetof(bios_backend_info, sha256) == 32);
static_assert(offsetof(bios_backend_info, name) == 40);
static_assert(offsetof(bios_backend_info, native) == 48);

using bios_enter_fn = void (*)(cpu_state* ctx, u32 pc);
using bios_call_fn = void (*)(cpu_state* ctx, u32 target, u32 link);

// One backend; constant for the life of the process.
struct bios_backend {
  const bios_backend_info* info;             // null: refused everywhere
  bios_enter_fn enter;                       // run from pc until the run returns
  bios_call_fn call;                         // run target until it returns to link
  const kernel_extent* kernel_extents;       // ascending key order
  u32 kernel_extent_count;                   // entries of kernel_extents
  const kernel_patch_range* patch_ranges;    // ascending start order
  u32 patch_range_count;                     // entries of patch_ranges
};

constexpr u32 BIOS_BACKEND_SLOTS = 8;

// ---- registry state ----
extern const bios_backend* bios_backend_registry[BIOS_BACKEND_SLOTS];
extern u32 bios_backend_count;                       // 0..8

// ---- live globals (written only by bios_backend_select) ----
extern const bios_backend* bios_backend_current;     // null until a selection
extern bios_backend_info bios_backend_current_info;  // copy of its info
extern const kernel_extent* bios_kernel_extents;     // its kernel extents
extern u32 bios_kernel_function_count;               // their count
extern const kernel_patch_range* bios_kernel_patch_ranges;  // its patch ranges
extern u32 bios_kernel_patch_range_count;            // their count

// Set to 1 by the translated BIOS and game dispatch units: translated guest
// code is linked in (read by native overlay code).
extern i32 exec_translated_code_present;

// The built-in backend (BIOS dispatcher over the translated OPENBIOS code);
// both records are generated with the translated BIOS (generated/).
extern const bios_backend bios_builtin_backend;
extern const bios_backend_info bios_builtin_info;

// ---- operations ----
// Registers b: 0 when b or its info is null or the registry is full; 1 when
// appended or already registered (no second slot).
int bios_backend_register(const bios_backend* b);
// The first registered backend whose info is native, or null.
const bios_backend* bios_backend_find_native();
// 1 when a registered backend is not native.
int bios_backend_any_non_native();
// Makes b current: copies its info, extents and patch ranges into the live
// globals, hands the description to code-validity tracking and removes the
// BIOS call hook. 0 (nothing changed) when b or its info is null.
int bios_backend_select(const bios_backend* b);
// The forwarders: do nothing while no backend is current or the entry point
// is null; the outcome is in cpu_state.
void bios_backend_enter(cpu_state* ctx, u32 pc);
void bios_backend_call(cpu_state* ctx, u32 target, u32 link);

// For tests: empty registry (built-in not yet registered), no current backend.
void bios_backend_test_reset();

// Mod memory arenas.
//
// Two bump allocators outside the console's RAM give mods guest-addressable
// memory: the small arena (1 MiB, guest 0x9F000000.., physical 0x1F000000..
// over the start of expansion region 1) and the large arena (8 MiB, guest
// 0x80800000.., physical 0x00800000.. just above the RAM window). Only the
// used part of each is mapped by the bus; lengths only grow. The arenas keep
// their contents across BIOS loads and are saved as one save-state section.
#pragma once

#include "core/types.h"

constexpr u32 BUS_ARENA_SMALL_CAP = 0x100000u;
constexpr u32 BUS_ARENA_LARGE_CAP = 0x800000u;
constexpr u32 BUS_ARENA_SMALL_GUEST = 0x9F000000u;
constexpr u32 BUS_ARENA_LARGE_GUEST = 0x80800000u;
constexpr u32 BUS_ARENA_SMALL_PHYS = 0x1F000000u;
constexpr u32 BUS_ARENA_LARGE_PHYS = 0x00800000u;

extern u8 bus_arena_small[BUS_ARENA_SMALL_CAP];
extern u8 bus_arena_large[BUS_ARENA_LARGE_CAP];
extern u32 bus_arena_small_len;  // used bytes of the small arena
extern u32 bus_arena_large_len;  // used bytes of the large arena

// Allocate length bytes (zeroed) at the given alignment (0 = 1, at most
// 4,096, a power of two): the guest address, or 0 when refused.
u32 bus_arena_alloc_small(u32 length, u32 alignment);
u32 bus_arena_alloc_large(u32 length, u32 alignment);

// Save-state section: {1, 0x00800000, S, L} then S small and L large bytes;
// size and tag 0 when both arenas are empty.
u32 bus_arena_state_size();
u32 bus_arena_state_tag();
// Writes the section; nothing when out is null or both arenas are empty.
void bus_arena_state_save(u8* out);
// 1 when the section matches this run's arena lengths.
int bus_arena_state_check(const u8* section, u32 size);
// Checks and copies the section in; 0 (nothing copied) when refused or when
// the sandbox journal cannot take the arena pages.
int bus_arena_state_load(const u8* section, u32 size);
// FNV-style hash over both used parts (render-pass trace check).
u64 bus_arena_hash();

// ---- large-arena address helpers ----
// Word-aligned physical address for GPU, GTE and widescreen code: in the
// large arena when the word lies in its used part, else folded RAM.
u32 bus_word_offset(u32 address);
// The same for 24-bit DMA addresses (bit 23 selects the arena).
u32 bus_dma_word_offset(u32 address);
// 1 when [address, +length) lies inside the large arena's used part.
int bus_arena_range_ok(u32 address, u32 length);

// For tests: both arenas empty and zeroed.
void bus_arena_test_reset();

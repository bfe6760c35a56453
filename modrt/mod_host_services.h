// Host services offered to mod code: guest memory reads and writes, the mod
// memory arenas, VRAM uploads through the GPU ports, and extension memory
// (guest blocks outside main RAM whose GPU packets carry a replacement slot
// tag and a vertex hint for the renderer). Every service that changes
// guest-visible state refuses while mods are blocked. Main thread only.
#pragma once

#include <cstddef>

#include "core/types.h"

// ---- guest memory ----
// Blocked: the side-effect-free read (mod_sandbox_read*, mod_live_hooks.h);
// otherwise the ordinary bus read.
u32 mod_guest_read8(u32 address);
u32 mod_guest_read16(u32 address);
u32 mod_guest_read32(u32 address);
// Host writes on the guest's behalf; dropped while blocked.
void mod_guest_write8(u32 address, u32 value);
void mod_guest_write16(u32 address, u32 value);
void mod_guest_write32(u32 address, u32 value);
// As mod_guest_write32, and the word's page marked dirty (code patches).
void mod_guest_write32_code(u32 address, u32 value);
// Writes `length` bytes into RAM: single bytes up to a word boundary, words,
// then the trailing bytes. 1 when written; 0 when blocked, when data is null
// with a length, or when the range does not lie wholly inside active RAM.
i32 mod_write_guest_bytes(u32 address, const void* data, std::size_t length);
// The DMA-style RAM block write (dirty pages, overlay capture, the read
// log); 0 when blocked or refused.
i32 mod_inject_ram_block(u32 address, const u8* data, u32 length, i32 pattern);
// Zeroed bump allocations in the 1 MiB and 8 MiB arenas; 0 when refused.
u32 mod_arena_alloc_small(u32 length, u32 alignment);
u32 mod_arena_alloc_large(u32 length, u32 alignment);

// ---- guest calls ----
struct cpu_state;
// Calls the guest function at `target` with four argument words (a0-a3) and
// `ret` as its return address, through the BIOS backend's call entry; every
// register is put back afterwards. The guest's v0, or 0 when blocked.
u32 mod_call_guest(cpu_state* ctx, u32 target, u32 ret, u32 a0, u32 a1, u32 a2, u32 a3);
// As mod_call_guest inside a bounded clock probe of `budget` cycles: within
// the budget the call takes no guest time and the timing fields come back;
// past it the cycles stay and `*exceeded` is 1. With a probe already
// running the call runs without one and both outputs are 0.
u32 mod_call_guest_isolated(cpu_state* ctx, u32 target, u32 ret, u32 a0, u32 a1, u32 a2, u32 a3, u64 budget,
                            i32* exceeded, u64* cycles_used);
u32 mod_call_guest_bounded(cpu_state* ctx, u32 target, u32 ret, u32 a0, u32 a1, u32 a2, u32 a3, u64 budget,
                           i32* exceeded);

// ---- VRAM ----
// The GPU ports the upload writes to; tests replace them (null restores the
// GPU's own).
struct mod_gpu_port {
  void (*gp0)(u32 word);
  void (*gp1)(u32 word);
  void (*source_addr)(u32 guest_address);  // of the next GP0 word
};
void mod_gpu_port_set(const mod_gpu_port* port);
// Copies width x height 16-bit pixels (rows packed, two a word) from guest
// memory to VRAM at x, y. 1 when sent.
i32 mod_vram_upload(u32 x, u32 y, u32 width, u32 height, u32 guest_address);

// ---- sound ----
// Copies `count` bytes of guest memory into sound RAM at `spu_address`
// through the SPU's transfer port (SPUCNT in DMA-write mode; with `restore`
// SPUCNT gets its old value back with the transfer stopped). 1 when done.
i32 mod_spu_upload(u32 spu_address, u32 guest_address, u32 count, i32 restore);
// The host SPU driver, refused (0, nothing done) while blocked; the mask
// query always answers.
int mod_spu_bank_register(u32 bank, const void* data, u32 length);
int mod_spu_voice_bind(u32 voice, u32 bank);
int mod_spu_voice_start(u32 voice, u32 bank, const u16* params, u32 mode);
void mod_spu_voices_release(u32 mask);
int mod_spu_voice_set_volume(u32 voice, i16 left, i16 right);
u32 mod_spu_active_mask();

// ---- extension memory ----
// A zeroed block of at least 40 bytes in the 8 MiB arena, at most 16 blocks,
// never freed: its guest address, or 0.
u32 mod_ext_alloc(u32 length, u32 alignment);
// The 16-bit replacement slot tag of a 9-word GP0 0x34-0x37 packet that lies
// in an extension block (bytes 27 and 15 of the packet), else 0.
u32 mod_ext_packet_slot_tag(u32 packet_address, const u32* words, u32 count);
// 1 with w[3] and positions[6] filled when a valid vertex hint record
// follows the packet in its block.
i32 mod_ext_vertex_hint(u32 packet_address, float w[3], float positions[6]);
// Forgets every block (a new boot): tests and start-up.
void mod_ext_blocks_reset();

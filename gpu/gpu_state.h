// The GPU save block: gpu_core_state as one packed 300-byte little-endian
// block (no header, no version word; a reader knows it by its length, and
// also takes the older 288-byte block without the GP1(09h) permission and
// the rectangle flips), the
// render-pass checkpoint built on it and the state hash.
//
// VRAM travels in its own save-state section; this block holds only the
// registers and the command-input state.
#pragma once

#include <cstddef>

#include "core/types.h"

constexpr u32 GPU_STATE_BYTES = 300;
constexpr u32 GPU_STATE_BYTES_OLD = 288;  // before texture_disable_allowed, rect_flip_x/y
// The host-side pacing words fmv_upload_right_edge, fmv_settle_frames and
// last_display_height, at 276..287 of both block sizes: digests of a replay
// leave them out.
constexpr u32 GPU_STATE_HOST_TAIL = 276;
constexpr u32 GPU_STATE_HOST_TAIL_BYTES = 12;
// 1 when a block of this size can be loaded (300, or the older 288).
int gpu_state_size_ok(size_t size);

// Visitor cursor: with cur null the visitor only counts.
struct gpu_state_cursor {
  u8* cur;
  u8* end;  // one past the buffer
  u64 count;
};
struct gpu_state_read_cursor {
  const u8* cur;
  const u8* end;
  u64 count;
};

// Counts (cur null: adds 300, 1) or writes the fields in block order; 0 at
// the first field that does not fit (the fields before it are written).
int gpu_state_serialise(gpu_state_cursor* c);
u32 gpu_state_size();
// Writes the block; out holds GPU_STATE_BYTES.
void gpu_state_save(u8* out);
// As gpu_state_save, with the visitor's result (0 for a null buffer).
int gpu_state_save2(u8* out);
// Reads the fields into `into` in block order; 0 when cur is null or the
// bytes run out (fields already read keep their new values).
struct gpu_core_state;
int gpu_state_deserialise(gpu_state_read_cursor* c, gpu_core_state* into);
// Loads a block: 0 and nothing changed when the size is not 300 or 288 or a
// count, index or field lies outside what the GPU itself can hold (the
// block is parsed into a copy and checked before anything is committed);
// else commits it, runs the after-load steps and answers 1.
int gpu_state_load(const u8* block, size_t size);
// The checks of gpu_state_load alone (1 = the block would be taken).
int gpu_state_check(const u8* block, size_t size);

// Render-pass checkpoint: the block plus the per-frame side tables.
int gpu_checkpoint_save();
// 0 when nothing is held; else restores, releases and answers 1.
int gpu_checkpoint_restore();
// FNV-1a 64 of the block, with the GPUSTAT read count folded in.
u64 gpu_state_hash();
// One line " name value" per field (hex), newline-terminated; truncated to
// len - 1 characters.
void gpu_state_dump_text(char* buf, size_t len);

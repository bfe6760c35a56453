// The console's interrupt and root-counter registers as fixed little-endian
// blocks: the form a save state stores them in (its IRQ and TIMERS
// sections) and the form the render-pass sandbox checkpoints them in, so the
// two take and put back exactly the same state. The DMA controller, the GPU
// and the other devices serialise themselves (dma_state_save and the like);
// these two have no block of their own in devices/.
//
// Emulation thread only.
#pragma once

#include "core/types.h"

// I_STAT, I_MASK and the VBlank accumulator, 4 bytes each.
inline constexpr u32 CONSOLE_IRQ_BLOCK_SIZE = 12;
// Per counter (0..2): counter (2 bytes x 3 at 0), mode (4 x 3 at 6),
// target (2 x 3 at 18), line accumulator (4 x 3 at 24), prescaler
// fraction (4 x 3 at 36).
inline constexpr u32 CONSOLE_TIMERS_BLOCK_SIZE = 48;

// Writes CONSOLE_IRQ_BLOCK_SIZE bytes.
void console_irq_block_save(u8* out);
// Takes a block of 12 bytes, or of 8 (an older save without the VBlank
// accumulator, which then starts at 0). The block's sizes are the caller's
// check; the interrupt cause is not re-derived here.
void console_irq_block_load(const u8* in, u32 size);

// Writes CONSOLE_TIMERS_BLOCK_SIZE bytes.
void console_timers_block_save(u8* out);
// Takes a CONSOLE_TIMERS_BLOCK_SIZE block.
void console_timers_block_load(const u8* in);

// The seven-channel DMA controller.
//
// Channel n's registers sit at 0x1F801080 + 16·n (MADR, BCR, CHCR), DPCR at
// 0x1F8010F0 and DICR at 0x1F8010F4. Channels: 0 MDEC in, 1 MDEC out, 2 GPU,
// 3 CD-ROM, 4 SPU, 5 PIO, 6 OTC. MDEC, CD-ROM and the GPU's linked-list walk
// (devices/dma_walker.h) move data over guest time; the others move at once
// and complete after a deferred delay (SPU 48 cycles a word, GPU blocks one
// cycle a word).
//
// CHCR:  bit 0 direction (1 = RAM to device)   bit 1 step (1 = -4)
//        bits 9-10 sync (0 burst, 1 block, 2 linked list)
//        bit 24 start/busy   bit 28 start trigger
// BCR:   bits 0-15 block size BS (0 = 0x10000), bits 16-31 block count BA
// DICR:  bit 15 force, bits 16-22 channel enables, bit 23 master enable,
//        bits 24-30 channel flags (write 1 to acknowledge), bit 31 computed
//        on read: bit 15, or bit 23 and any flag
// DPCR:  channel n enabled by bit 4·n+3 (reset 0x07654321)
//
// Guest addresses are taken as MADR & bus_ram_mask & 0x7FFFFC and every step
// is reduced the same way, so transfers wrap inside RAM.
//
// Main thread only; the rings and statistics are read without locks.
#pragma once

#include "core/types.h"
#include "core/device_calls.h"
#include "devices/dma_walker.h"

constexpr u32 DMA_CHANNELS = 7;
constexpr u32 DMA_STATE_BYTES = 253;
constexpr u32 DMA_DPCR_RESET = 0x07654321u;
constexpr u32 DMA_INSANE_WORDS = 0x80000u;
constexpr u32 DMA_NO_CHANNEL = 0xFFFFFFFFu;

enum dma_channel_id : u32 {
  DMA_MDEC_IN = 0,
  DMA_MDEC_OUT = 1,
  DMA_GPU = 2,
  DMA_CDROM = 3,
  DMA_SPU = 4,
  DMA_PIO = 5,
  DMA_OTC = 6,
};

struct dma_channel {
  u32 madr;  // stored exactly as written
  u32 bcr;
  u32 chcr;
};

// A transfer that moves over guest time (MDEC in/out, CD-ROM).
struct dma_timed_transfer {
  u8 active;
  u8 started;            // MDEC: set at the start; CD-ROM: reserved (0)
  u32 total_words;
  u32 remaining_words;
  u32 cycles_accum;      // cycles earned and not yet spent on words
  u32 start_addr;        // CD-ROM: reduced MADR at the start; MDEC: 0
};

// A channel whose data moved already and that completes later.
struct dma_pending_completion {
  u8 active;
  u32 words;
  u32 cycles_left;
};

struct dma_controller {
  dma_channel channels[DMA_CHANNELS];
  u32 dpcr;
  u32 dicr;                           // as stored; bit 31 never stored
  dma_timed_transfer mdec[2];         // channels 0 and 1
  dma_timed_transfer cdrom;           // channel 3
  dma_pending_completion completion[DMA_CHANNELS];
  gpu_list_walker walker;             // channel 2's linked-list walk
  u32 start_pc[DMA_CHANNELS];         // exec_store_pc of the last start
};
extern dma_controller dma_ctl;

// ---- life cycle ----
// Channels 0, DPCR reset value, DICR 0, every record and the walker
// cleared, the trace ring and the CD-ROM history emptied.
void dma_reset();

// ---- registers ----
// Whether a read of the register at address (word aligned) is quiet: a
// channel's control word, which changes only through register writes and at
// the DMA's own events (a transfer's progress or completion) and whose read
// changes nothing but the walker's poll statistics.
bool dma_read_is_quiet(u32 address);
u32 dma_dicr_read();
u32 dma_dpcr_read();

// ---- registers (the bus's I/O table calls these) ----
// DICR with bit 31 computed, DPCR, or a channel register; anything else
// (and unaligned addresses) reads 0 and counts as unassigned.
u32 dma_read_reg(u32 address);
// Masked register write (mask = the bytes the store covers).
void dma_write_reg(u32 address, u32 value, u32 mask);
void dma_write_reg32(u32 address, u32 value);

// ---- time ----
void dma_advance(u32 cycles);
// The progress query (for stepping; 0xFFFFFFFF = none; the completion, irq
// and RAM-write queries are in core/device_calls.h).
u32 dma_cycles_to_next_progress();

// ---- queries ----
bool dma_gpu_walk_active();
// Channel n (0..6) has a transfer running: its CHCR busy bit is set.
bool dma_channel_busy(u32 n);
// Word count a start of channel n would move (see the rules in dma.cpp).
u32 dma_channel_word_count(u32 n);

// ---- save block (253 bytes, little-endian, packed) ----
u32 dma_state_size();
void dma_state_save(u8* out);
// Refuses any size but 253 and any out-of-range walker field; a refused
// block changes nothing. True on success.
bool dma_state_load(const u8* data, u32 size);
// True when dma_state_load would take the block; changes nothing.
bool dma_state_check(const u8* data, u32 size);

// ---- device ends ----
// The MDEC and CD-ROM operations the timed channels call (the MDEC and
// CD-ROM controller modules by default); tests replace them. Null entries
// restore the defaults.
struct dma_device_ends {
  bool (*mdec_in_ready)();
  bool (*mdec_out_ready)();
  u32 (*mdec_in_block)(const u32* words, u32 count);
  void (*mdec_in_word)(u32 word);
  u32 (*mdec_out_word)();
  void (*mdec_in_words_add)(u32 words);
  bool (*cd_data_ready)();
  u32 (*cd_read_word)();
  u32 (*cd_sector_words)();
  i32 (*cd_setloc_lba)();
};
void dma_set_device_ends(const dma_device_ends& ends);

// ---- internal steps shared with the walker and the diagnostics ----
void dma_channel_complete(u32 n);
// The reduced guest address of a DMA pointer.
u32 dma_reduce(u32 address);

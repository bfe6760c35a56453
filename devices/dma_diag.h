// DMA diagnostics: the register-event trace ring, the CD-ROM transfer
// history, the CD read log, the per-channel report, and the service that
// writes a block into guest RAM the way a DMA would.
//
// Every ring is allocated on its first write (the idle process stays
// small); readers see an empty ring before that. Written by the main thread
// only, read by the debug commands without locks.
#pragma once

#include "core/types.h"

// ---- trace ring ----
constexpr u32 DMA_TRACE_RING = 16384;
enum : u32 {
  DMA_TRACE_START = 'S',
  DMA_TRACE_COMPLETE = 'C',
  DMA_TRACE_WRITE = 'W',
};
struct dma_trace_record {
  u64 seq;            // total count before the write
  u32 frame;          // host frame count, low 32 bits
  u32 kind;           // DMA_TRACE_*
  u32 ch;             // channel; 0xFFFFFFFF for a DICR write
  u32 words;          // start: the word count
  u32 address;        // DICR write: 0x1F8010F4
  u32 value;          // DICR write: the value written
  u32 mask;           // DICR write: the byte mask
  u32 madr, bcr, chcr, dpcr;
  u32 dicr_before;    // as the guest reads it
  u32 dicr_after;
  u32 i_stat_before;
  u32 i_stat_after;
  u32 func;           // exec_last_dispatch_key
  u32 pc;             // exec_store_pc
  u32 reserved;
};
// The ring (null while empty) through out; answers the total.
u64 dma_trace_ring(const dma_trace_record** out);
void dma_trace_reset();
// Appends a start or completion record of channel n.
void dma_trace_channel(u32 kind, u32 n, u32 words, u32 dicr_before, u32 i_stat_before);
// Appends a DICR write record.
void dma_trace_dicr_write(u32 value, u32 mask, u32 dicr_before, u32 i_stat_before);

// ---- CD-ROM DMA history ----
constexpr u32 DMA_CDROM_HISTORY = 8192;
constexpr u32 DMA_CDROM_HELD_WORDS = 16;
struct dma_cdrom_record {
  u64 seq;
  u32 frame_start, frame_end;
  u32 start_addr, final_addr;
  u32 requested_words, moved_words;
  u32 bcr, chcr, dpcr;
  u32 dicr_start, dicr_end;
  u32 i_stat_start, i_stat_end;
  u32 func, pc;
  i32 lba;                    // the CD-ROM's current sector
  i32 sector_size;
  i32 sector_read_pos_start, sector_read_pos_end;
  u8 mode;
  u8 sector_available_start, sector_available_end;
  u8 completed;
  u8 first_count;             // first words held (0..16)
  u8 last_count;              // last words held (0..16)
  u8 zero[2];
  u32 first_words[DMA_CDROM_HELD_WORDS];  // the first words moved
  u32 last_words[DMA_CDROM_HELD_WORDS];   // the last words moved, oldest first
  u8 zero_tail[4];
};
u64 dma_cdrom_history_ring(const dma_cdrom_record** out);
void dma_cdrom_history_clear();
// Driven by channel 3: open at the start, one note per word, close at the
// end (completed 1) or cancel (0). Notes and closes without an open record
// do nothing.
void dma_cdrom_history_open(u32 start_addr, u32 requested_words);
void dma_cdrom_history_word(u32 word);
void dma_cdrom_history_close(u32 completed, u32 final_addr);

// ---- CD read log ----
constexpr u32 DMA_CD_READ_LOG = 65536;
void dma_cd_read_log_add(i32 lba, u32 dest, u32 size);
u32 dma_cd_read_log_count();
// Entry i: its size, with lba/dest/size filled. For an index past the total
// or older than the ring keeps: lba = -1 and the answer is the oldest valid
// index.
u32 dma_cd_read_log_entry(u32 i, i32* lba, u32* dest, u32* size);

// ---- device-originated RAM writes ----
// Writes length bytes at address into guest RAM as a DMA would (access
// context of channel 3, dirty marking, overlay capture and a read-log entry
// with pattern as its LBA when pattern >= 0, outside 0x1C0000..0x1FFFFF).
// False, with nothing written, when address or length is not a multiple of
// 4, data is null with a nonzero length, or the range does not fit in
// active RAM. A zero length writes nothing and answers whether the address
// lies in active RAM.
bool dma_inject_ram_block(u32 address, const u8* data, u32 length, i32 pattern);

// ---- per-channel report ----
struct dma_channel_report {
  u32 madr, bcr, chcr;
  u32 active, remaining_words, cycles_accum;
};
struct dma_state_report {
  u32 dpcr, dicr;
  dma_channel_report ch[7];
};
void dma_state_fill(dma_state_report* out);

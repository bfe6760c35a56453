// Where the game puts what it reads from a memory card: the card read
// summary (the first 32 completed sector reads since start or a reset, each
// with its sector, checksum and first 16 data bytes) and the card data-write
// ring (each data byte the guest reads from the serial port during a sector
// read arms one record, taken by the next guest store into RAM whose low
// byte carries it: the chain from card to RAM, 4,096 records). Fed by the
// memory-card protocol of the serial port and the bus's RAM store paths.
#pragma once

#include "core/types.h"

inline constexpr u32 CARD_READ_SUMMARY_ENTRIES = 32;
inline constexpr u32 CARD_DATA_WRITE_ENTRIES = 4096;

struct card_read_summary_entry {
  u64 seq;
  u64 cyc;
  u32 current_func;
  u32 last_store_pc;
  u16 sector;
  u8 slot;
  u8 cmd;
  u8 checksum;
  u8 data_idx;  // data index reached; 128 for a whole sector
  u32 dest_ram;
  u8 data_peek[16];
};

struct card_data_write_entry {
  u64 seq;
  u64 cyc;
  u32 addr;  // RAM offset stored to
  u32 store_pc;
  u32 func;
  u32 value;
  u16 mc_state;
  u8 mc_idx;
  u8 width;  // 1, 2 or 4
  u8 slot;
};

// Nonzero while a data byte waits for its store: the bus tests it before
// calling card_data_write_record.
extern i32 card_record_armed;

// Trace hook on serial-port register writes (nothing recorded yet).
void dbg_note_sio_write(u32 address, u32 value, u8 size);

// A completed sector read (kept while fewer than 32 are).
void card_read_summary_push(u8 slot, u8 command, u16 sector, u8 checksum, u8 data_index, const u8* data);
// dest_ram of the newest entry.
void card_read_summary_set_dest(u32 ram_address);
// The table (optional) and its count.
u32 card_read_summary_view(const card_read_summary_entry** table);
void card_read_summary_clear();

// A data byte the guest read in one of the card's sector-read states.
void card_data_trace_arm(u8 expected, u16 card_state, u8 data_index, u8 slot);
// A guest store into RAM; 1 when it took the armed byte and was recorded.
int card_data_write_record(u32 offset, u32 value, u32 width);
// The ring, the write count and the head index (each optional); returns
// min(write count, 4096).
u32 card_data_writes_view(const card_data_write_entry** ring, u64* count, u32* head);
// Empties the ring and cancels a pending arm.
void card_data_writes_clear();

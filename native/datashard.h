// Data shards: memoised guest function calls. A capture armed at a call's
// entry notes every byte of RAM and scratchpad the call reads before writing
// it (with its value) and every byte it writes; at the matching return it
// becomes a shard: the inputs, the outputs' final values, the caller-saved
// registers and the cycles the call took. When the same call (function and
// a0..a3) comes again with every recorded input unchanged, the call is not
// run: its writes are replayed, the registers restored and the cycles
// charged. Anything a shard cannot replay (I/O, device access, a guest
// thread switch, too many bytes, recursion, another context) poisons the
// capture, so no shard is made.
//
// Shards live in memory in 64 buckets and as ".dss" files (below) in
// <cache root>/<game>/datashards. Nothing arms the machinery unless the
// "data_shards" debug command turns it on. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"

struct cpu_state;

// The tracker's index space: RAM offsets 0..0x7FFFFF, then the scratchpad.
constexpr u32 DATASHARD_SCRATCH_BASE = 0x800000u;
constexpr u32 DATASHARD_SPACE = 0x800400u;
constexpr u32 DATASHARD_PAGE = 4096u;
constexpr u32 DATASHARD_PAGES = (DATASHARD_SPACE + DATASHARD_PAGE - 1) / DATASHARD_PAGE;  // 0x801
// More touched bytes than this poison the capture.
constexpr u32 DATASHARD_BYTE_BUDGET = 0x400000u;
constexpr u32 DATASHARD_BUCKETS = 64;
constexpr u32 DATASHARD_STATE_WORDS = 19;  // r1..r15, r24, r25, hi, lo
constexpr u32 DATASHARD_DISK_KEYS = 256;   // keys ever looked up on disk
constexpr u32 DATASHARD_MAGIC = 0x31534450u;  // "PDS1"
constexpr std::size_t DATASHARD_HEADER_BYTES = 124;

struct datashard_range {
  u32 offset;  // in the tracker's index space
  u32 length;
};

struct datashard_shard {
  u32 key = 0;    // guest address of the function
  u32 id[4] = {}; // a0..a3 at entry
  u32 read_crc = 0;
  std::vector<datashard_range> reads;
  std::vector<u8> read_data;
  std::vector<datashard_range> writes;
  std::vector<u8> write_data;
  u32 state[DATASHARD_STATE_WORDS] = {};
  u64 cycles = 0;
  u32 hits = 0;
};

enum datashard_poison_cause { DATASHARD_POISON_MMIO, DATASHARD_POISON_DMA, DATASHARD_POISON_THREAD,
                              DATASHARD_POISON_BUDGET, DATASHARD_POISON_STALE, DATASHARD_POISON_CAUSES };

struct datashard_stats {
  u64 enters = 0, replays = 0, captures_armed = 0, captures_ok = 0, captures_poisoned = 0, verify_fail = 0;
  u32 shards = 0;
  u64 bytes_replayed = 0, cycles_credited = 0;
  u32 last_key = 0, last_poison_key = 0;
  u32 poison[DATASHARD_POISON_CAUSES] = {};
};

// The switch ("data_shards" with "enable").
void datashard_set_enabled(bool on);
bool datashard_enabled();
// Builds <cache_root>/<game_id>/datashards and makes it with its parents;
// an empty or over-long path leaves the directory unset.
void datashard_dir_init(const char* cache_root, const char* game_id);
const std::string& datashard_dir();

// At a call's entry: 1 when the call was replayed and must not run (ctx->pc
// is its return address), 0 when it must run.
int datashard_enter(cpu_state* ctx, u32 key);
// At a call's return.
void datashard_capture_close(cpu_state* ctx);
// The bus hooks (no-ops unless a capture is armed and clean).
void datashard_note_read(u32 address, u32 length);
void datashard_note_write(u32 address, u32 length);
void datashard_poison_dma();
void datashard_poison_thread();

const datashard_stats& datashard_stats_read();
// The body of the "data_shards" reply (no braces); characters written.
int datashard_stats_json(char* buf, std::size_t size);
// The in-memory shards of a key, newest first.
std::vector<const datashard_shard*> datashard_find(u32 key);
// Puts a shard into its bucket (loaded or made).
void datashard_insert(const datashard_shard& s);

// The ".dss" file: little-endian, no padding. 124-byte header: magic, key,
// cycles (u64), R, W, read data length, write data length, a0..a3, 19 state
// words; then R read ranges {offset, length}, the read data, W write ranges,
// the write data.
std::vector<u8> datashard_encode(const datashard_shard& s);
// Parses a whole file; every range must lie in the index space and the data
// lengths must be the sums of their ranges and fill the file exactly. False
// with a reason, *out untouched.
bool datashard_decode(const u8* data, std::size_t size, datashard_shard* out, std::string* why);
// "%s/%08X_%08X.dss" (directory, key, read CRC).
std::string datashard_file_name(const std::string& dir, u32 key, u32 read_crc);

// Everything back to the start state (switch off, no shards, no directory).
void datashard_reset();

// The save-state container: the whole console at one instant as one
// little-endian file of numbered sections behind a 36-byte header. One
// writer serves three targets (a ".pst" file, a growable compressed blob and
// the raw rollback blob); one reader validates a whole container before it
// touches the console, then applies it section by section and puts the
// console back as it was when any section is refused during the apply.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/types.h"
#include "diag/vram_mirror.h"

struct cpu_state;

// ---- identity words of the header ----
constexpr u32 PST_MAGIC = 0x50535842u;           // the bytes 42 58 53 50
constexpr u32 PST_VERSION = 9;                   // written
constexpr u32 PST_VERSION_MIN = 7;               // oldest version read
constexpr u32 PST_CODEGEN_HASH = 0x0BEA7895u;    // hash of the translated code generation
constexpr u32 PST_ABI_TAG = 0x2001Eu;            // layout of the CPU record and services
constexpr u32 PST_CODEGEN_VERSION = 18;          // translator generation
constexpr u32 PST_PROFILE_RAM8 = 0x384D4252u;    // folded in when main RAM is 8 MiB
constexpr u32 PST_PROFILE_BASE = 0xA4579985u;    // folded into every profile word
constexpr u32 PST_HEADER_SIZE = 36;
constexpr u32 PST_SECTION_HEADER_SIZE = 16;
constexpr u64 PST_MAX_FILE = 0x4000000u;         // 64 MiB: file, section and raw length limit
constexpr u32 PST_MAX_SECTIONS = 256;
constexpr u32 PST_COMPRESS_MIN = 256;            // smaller payloads are stored as is
constexpr u64 PST_BLOB_CAPACITY = 2u << 20;      // first capacity of a compressed blob
constexpr u64 PST_ROLLBACK_CAPACITY = 12u << 20; // first capacity of a raw blob
constexpr u64 PST_BLOB_FIRST_GROWTH = 0x40000u;  // 256 KiB: growth of an empty blob
constexpr u32 PST_CD_RING_MAX = 352800u;         // stereo frames of section 21
constexpr u64 PST_CLOCK_LIMIT = 1ull << 62;      // section 6 holds fewer cycles
// The most bytes the compressed sections of one container may inflate to in
// all: the largest state (8 MiB RAM, both mod arenas full, VRAM, sound RAM, a
// full CD-audio ring) is about 21 MiB.
constexpr u64 PST_MAX_INFLATED = 32u << 20;

// Header, every field a little-endian u32 (offsets 0..32).
struct pst_header {
  u32 magic;
  u32 version;
  u32 bios_id;         // word sum of the loaded BIOS image
  u32 entry_id;        // the game's configured entry pc
  u32 codegen_hash;
  u32 abi_tag;
  u32 codegen_version;
  u32 section_count;   // 1..256
  u32 memory_profile;  // pst_memory_profile_word of the run that wrote it
};
static_assert(sizeof(pst_header) == PST_HEADER_SIZE);

// Section ids; the writer emits 1, 2, 3, 17, 4, 5, 6, 7, 8, 9, 10, 11, 12,
// 13, 15, 16, 14, 18, 21, 20, 19 (17 and 19 only when they hold anything).
enum pst_section_id : u32 {
  PST_CPU = 1,            // 131 words of the CPU record (524 bytes)
  PST_RAM = 2,            // main RAM, the active size
  PST_SCRATCHPAD = 3,     // 1 KiB
  PST_IRQ = 4,            // I_STAT, I_MASK, VBlank accumulator (12; 8 accepted)
  PST_TIMERS = 5,         // root counters, 48 packed bytes
  PST_CLOCK = 6,          // u64 clock_cycles
  PST_GPU = 7,            // gpu_state_save
  PST_VRAM = 8,           // 1 MiB
  PST_SPU = 9,            // spu_state_save
  PST_SPU_RAM = 10,       // sound RAM
  PST_CDROM = 11,         // cdrom_state_save
  PST_DMA = 12,           // dma_state_save (253)
  PST_SIO = 13,           // sio_state_save
  PST_DIRTY_PAGES = 14,   // dirty-page bitmap words
  PST_MDEC = 15,          // mdec_state_save
  PST_ICACHE = 16,        // 1024 instruction-cache tags
  PST_ARENAS = 17,        // mod memory arenas
  PST_FLAGS = 18,         // byte 0 = game started
  PST_SPEED = 19,         // speed factor record (12)
  PST_CPU_TIMING = 20,    // CPU timing context (48)
  PST_CD_AUDIO = 21,      // CD-audio input ring
  PST_SECTION_ID_MAX = 21,
};

// The emitted order, for the writer and its tests.
constexpr u32 PST_WRITE_ORDER[] = {1, 2, 3, 17, 4, 5, 6, 7, 8, 9, 10,
                                   11, 12, 13, 15, 16, 14, 18, 21, 20, 19};

// Target of a write: a stream when file is set, else a memory blob.
struct pst_writer {
  std::FILE* file = nullptr;
  u8* buffer = nullptr;  // blob bytes (malloc'd), owned by the writer until handed out
  u64 size = 0;          // bytes used in the blob
  u64 capacity = 0;      // bytes allocated for the blob
  int raw = 0;           // 1 = never compress; VRAM from the mirror under dirty tracking
};

// A 1 MiB copy of VRAM that raw writes refresh line by line under VRAM
// dirty-line tracking; diagnostics read the three statistics.
struct pst_vram_mirror {
  u16 pixels[1024 * 512];
  int valid;          // pixels hold VRAM as of the last refresh
  u32 dirty_lines;    // lines the last refresh saw dirty (512 after a full copy)
  int incremental;    // 1 when the last refresh copied only dirty lines
};
extern pst_vram_mirror pst_vram_mirror_state;

// ---- identity ----
// bus_arena_state_tag ^ (PST_PROFILE_RAM8 when RAM is 8 MiB) ^ PST_PROFILE_BASE.
u32 pst_memory_profile_word();
// The LZCR value that GTE data register 30 (LZCS) gives: the count of its
// leading bits equal to its sign bit (32 for 0 and -1).
u32 pst_lzcr_of(u32 lzcs);

// ---- writer (each returns 1 on success, 0 on failure) ----
int pst_write(pst_writer* w, const cpu_state* cpu, u32 bios_id, u32 entry_id);
// Appends one section, compressed (zlib level 1, flags 1) when the writer
// is not raw and the payload has 256 bytes or more; else stored as is.
int pst_write_section(pst_writer* w, u32 id, const void* data, u64 length);
int pst_append_section(pst_writer* w, u32 id, u32 flags, const void* data, u64 length);
// Writes the state to path through a temporary file in the same folder that
// is synced and renamed over the target: a failed save leaves the old file.
int pst_save_file(const cpu_state* cpu, u32 bios_id, u32 entry_id, const char* path);
// Compressed blob (2 MiB first capacity); *out is malloc'd, freed by the caller.
int pst_save_blob(const cpu_state* cpu, u32 bios_id, u32 entry_id, u8** out, std::size_t* length);
// Raw blob (12 MiB first capacity) for snapshots of the running console.
int pst_save_rollback_blob(const cpu_state* cpu, u32 bios_id, u32 entry_id, u8** out,
                           std::size_t* length);
// Refreshes the mirror from VRAM (raw writes only).
void pst_vram_mirror_sync();
// Marks the mirror not valid (the next refresh copies all of VRAM), with
// 512 dirty lines and not incremental.
void pst_vram_mirror_invalidate();
// The mirror's statistics and reset, for diagnostics' port
// (diag/vram_mirror.h); app/ installs it at start-up.
const vram_mirror_port* pst_vram_mirror_port();

// ---- reader ----
// 1 when the header is acceptable; reasons go, joined by ",", into the
// optional buffer (emptied first).
int pst_check_header(const u8* data, std::size_t length, u32 bios_id, u32 entry_id, char* reason,
                     std::size_t capacity);
// Checks a state file as a load does before it touches the console, without
// loading it: the header, every section header against the file's size (each
// inside the file, known flags, each known section once and in order, fixed
// sizes, the needed sections present, the inflate budget), then every
// payload, the compressed ones inflated, against the rule its apply holds it
// to. It reads the whole file and holds one section at a time. 1 when
// nothing is wrong; else 0 with the reason a load would give ("missing" for
// a file that cannot be opened).
int pst_check_file(const char* path, u32 bios_id, u32 entry_id, char* reason, std::size_t capacity);
// Validates the whole container, then applies it; 1 on success. A refused
// container gets one "boot_state: reject — <reason>" line on standard error
// naming the check that failed (the section, its offset, what was expected). On any
// failure the console is as it was before the call.
int pst_load(const u8* data, std::size_t length, u32 bios_id, u32 entry_id, cpu_state* cpu);
// Reads the file whole and loads it.
int boot_state(const char* path, u32 bios_id, u32 entry_id, cpu_state* cpu);
// 1 when a section's payload passes the rule its apply holds it to
// (version = the header's). Used by the reader's walk and its fuzzer.
int pst_section_acceptable(u32 id, const u8* payload, u64 length);
// 1 for the sections the writer emits before the clock section (6); every
// other known section must follow the clock in a container.
int pst_section_before_clock(u32 id);
// Applies one accepted section to the console; 1 on success.
int pst_section_apply(u32 id, const u8* payload, u64 length, cpu_state* cpu);
// How many sections the last pst_load applied before it finished or failed
// (tests read it to tell a structural refusal from an undone apply).
u32 pst_last_load_applied();
// Fault injection (tests): set to n > 0, the n-th section apply of the next
// load fails as a refusing device would; cleared when it fires.
extern u32 pst_fail_apply_at;

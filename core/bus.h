// Guest memory map and bus.
//
// The bus owns the guest's memories (main RAM with its mirrors, the 1 KiB
// scratchpad, the 512 KiB BIOS image) and turns every guest load and store
// into an access of the right host buffer or device. Address classes, tested
// in this order for guest address a, physical p:
//
//   a == 0xFFFE0130, word access      cache-control register
//   a >= 0xC0000000                   KSEG2: reads 0, writes dropped, counted
//   p = a & 0x1FFFFFFF; p < 0x800000 -> p &= bus_ram_mask
//   p <= 0x7FFFFF                     RAM
//   0x00800000.. inside used length   large mod arena (mod_arena.h)
//   0x1F000000.. inside used length   small mod arena
//   (p & 0x1F800000) == 0x1F000000    expansion 1: reads all ones, writes dropped
//   (p & 0x1FFFFC00) == 0x1F800000    scratchpad
//   0x1F801000..0x1F803FFF            I/O registers (bus_io.h)
//   (p & 0x1FF80000) == 0x1FC00000    BIOS image, read-only
//   anything else                     reads 0, writes dropped, not counted
//
// Two layers: the raw functions decode and access; the hooked entry points
// (bus_read32 .. bus_write8, the ones in the cpu_state bus slots) add the
// write observer, the render-pass sandbox, lockstep capture and replay and
// data-shard notes. Main thread only; other threads read the counters and
// rings without locks.
#pragma once

#include "core/types.h"

constexpr u32 BUS_RAM_WINDOW = 0x800000u;     // 8 MiB RAM buffer
constexpr u32 BUS_RAM_SMALL = 0x200000u;      // 2 MiB, the console's own size
constexpr u32 BUS_SCRATCHPAD_SIZE = 0x400u;   // 1 KiB
constexpr u32 BUS_BIOS_SIZE = 0x80000u;       // 524,288 bytes
constexpr u32 BUS_CACHE_CONTROL_ADDR = 0xFFFE0130u;
// Bytes after each buffer that a misaligned access at its last byte may touch.
// They keep such accesses (and the RAM fast paths that index bus_ram_ptr with
// bus_ram_mask) inside the host buffer; they are cleared with the buffer.
constexpr u32 BUS_BUFFER_PAD = 8u;

// ---- memories (static for the whole process) ----
extern u8 bus_ram[BUS_RAM_WINDOW + BUS_BUFFER_PAD];
extern u8 bus_scratchpad[BUS_SCRATCHPAD_SIZE + BUS_BUFFER_PAD];
extern u8 bus_bios_rom[BUS_BIOS_SIZE + BUS_BUFFER_PAD];
extern u8* const bus_ram_ptr;        // == bus_ram, for the fast paths
extern u32 bus_ram_active_size;      // 0x200000 or 0x800000
extern u32 bus_ram_mask;             // 0x1FFFFF or 0x7FFFFF
extern i32 bus_expanded_ram_request; // 8 MiB from the next BIOS load on
extern u32 bus_cache_control;        // the register at 0xFFFE0130
extern i32 bus_host_write_depth;     // >0 while the host writes for the guest

// ---- counters (only ever raised here) ----
extern u64 bus_raw_write_count;      // every raw write of any size
extern u64 bus_kseg2_read_count;     // KSEG2 reads other than cache control
extern u64 bus_kseg2_write_count;    // KSEG2 writes other than cache control

// Called by every hooked write before anything else when set (native-overlay
// dispatch and render passes install it).
extern void (*bus_write_observer)(u32 address, u32 value);

// ---- hooked access (the cpu_state bus slots) ----
u32 bus_read32(u32 address);
void bus_write32(u32 address, u32 value);
u16 bus_read16(u32 address);
void bus_write16(u32 address, u32 value);
u8 bus_read8(u32 address);
void bus_write8(u32 address, u32 value);

// ---- raw access (no hooks) ----
u32 bus_read32_raw(u32 address);
u16 bus_read16_raw(u32 address);
u8 bus_read8_raw(u32 address);
void bus_write32_raw(u32 address, u32 value);

// Writes made by the host on the guest's behalf: they pass cache isolation.
void bus_host_write32(u32 address, u32 value);
void bus_host_write16(u32 address, u32 value);
void bus_host_write8(u32 address, u32 value);

// Side-effect-free word read of RAM, scratchpad or BIOS: 1 and the word in
// *out (when out is non-null), 0 when unmapped, misaligned or KSEG2.
int bus_peek32(u32 address, u32* out);

// ---- buffers and RAM size ----
u8* bus_ram_base();
u8* bus_scratchpad_base();
u32 bus_ram_size();
int bus_ram_is_expanded();
// Request (or drop) 8 MiB for the next BIOS load; set returns 1.
int bus_set_expanded_ram(int flag);
void bus_clear_expanded_ram();
// Applies the request to bus_ram_active_size and bus_ram_mask.
void bus_apply_ram_size();

// ---- BIOS load ----
// The start of the BIOS load: apply the RAM size, clear RAM, scratchpad, the
// I/O registers and every code-validity record, return kernel blessing to
// the not-configured state. Also the memory reset of tests and guest kits.
void bus_reset_memory();
// Resets memory (above) and loads the first 524,288 bytes of the file. A
// missing, unreadable or short file ends the process with exit status 1 and
// one "FATAL: ..." line on standard error.
void bus_load_bios(const char* path);
// The sum of the 131,072 little-endian words of the last loaded image.
u32 bus_bios_word_sum();

// ---- cache isolation ----
// The registered status register word (SR bit 16 isolates the cache); null
// when none is registered.
extern const u32* bus_status_reg_ptr;
// Registers the status register word.
void bus_set_status_reg_ptr(const u32* sr);
// The registered status register, 0 when none is registered.
u32 bus_status_reg();
// Whether a store now would be cache-isolated (SR bit 16, no device access,
// no host write).
int bus_store_isolated();
// The isolated store: lockstep note, I-cache tag update and, when
// (cache control & 0x81) == 0x80, the scratchpad mirror at address & 0x3FF.
void bus_isolated_store(u32 address, u32 value, u32 size);

// The low 32 bits of the fingerprint of the retail BIOS image ("BIOS image X")
// whose ROM offsets the RAM write rules and the GP0 source rule name. 0 = not
// known to this build: the rules that need that image stay off.
constexpr u32 BUS_BIOS_X_FINGERPRINT_LO = 0;
// 1 when the active BIOS backend runs BIOS image X.
int bus_bios_is_x();

// Zeroes the first 16 bytes of RAM (when the game starts).
void bus_clear_low_words();

// ---- recent-write ring ----
struct bus_note_write_entry {
  u64 sequence;        // position in the sequence of notes
  u32 new_value;       // value being stored
  u32 old_value;       // word before the store
  u32 store_pc;        // exec_store_pc at the store
  u32 dma_depth;       // dma_access_depth at the store
  u32 dma_channel;     // DMA channel in progress, 0xFFFFFFFF none
  u32 dma_base;        // that channel's base address
  u32 dma_block;       // that channel's block control
  u32 frame;           // low word of host_frame_count
};
static_assert(sizeof(bus_note_write_entry) == 40);
constexpr u32 BUS_NOTE_WRITE_ENTRIES = 32;
extern bus_note_write_entry bus_note_write_ring[BUS_NOTE_WRITE_ENTRIES];
extern u64 bus_note_write_seq;       // next sequence number
void bus_note_write(u32 old_value, u32 new_value);

// ---- guest console capture (nothing feeds it) ----
constexpr u32 BUS_TTY_RING = 65536;
extern u64 bus_tty_total;            // characters captured so far
void bus_tty_putc(char c);
// Copies the last min(max, total, 65536) characters, oldest first; stores the
// total through `total` when non-null; returns the count.
u64 bus_tty_read(u8* buffer, u64 max, u64* total);
void bus_tty_clear();

// ---- boot report port (a byte at 0x1F802080, expansion region 2) ----
// The bundled BIOS, when it cannot boot the disc, prints why on the tty and
// writes the reason's code here (guest/bios/bios_hw.h, HW_BOOT_REPORT:
// 1 the drive does not answer, 2 drive error, 3 no ISO9660 volume, 4 boot
// file missing, 5 bad PS-X EXE header, 6 bad SYSTEM.CNF, 7 no disc,
// 8 repeated read errors, 9 neither SYSTEM.CNF nor PSX.EXE). The write
// calls the registered handler, which answers whether the run ends; a byte
// read then answers BUS_BOOT_REPORT_ENDS when it does, which makes the BIOS
// end the guest run (pc 0) instead of halting, and 0 otherwise (also
// without a handler).
constexpr u32 BUS_BOOT_REPORT_PORT = 0x1F802080u;
constexpr u8 BUS_BOOT_REPORT_ENDS = 0x5A;
using bus_boot_report_handler = bool (*)(u32 code);
void bus_set_boot_report_handler(bus_boot_report_handler handler);  // null: none
void bus_boot_report_write(u32 code);
u8 bus_boot_report_read();

// The console reset's part: RAM and scratchpad cleared (at the requested
// size), cache control 0, the store pc, counters, write ring and console
// text back to start. The BIOS image, the RAM-size request, the status
// register, the observer and the boot-report handler stay.
void bus_reset();
// For tests: everything of this module back to process-start values (the
// RAM size request, counters, cache control, status register, ring, console,
// observer) plus bus_reset_memory().
void bus_test_reset();

// Guest pc of the store in progress: translated code sets it before its
// stores, so a store's fault or trace can name the instruction.
extern u32 exec_store_pc;

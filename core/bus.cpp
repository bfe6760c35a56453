/*
 * Carries guest and host memory accesses to RAM, the scratchpad, the mod arenas, the I/O registers
 * or the BIOS ROM. A hooked access first meets the observer, the sandbox journal, lockstep replay
 * or capture and data-shard tracking, then the raw layer, which sorts out cache isolation and
 * addresses from 0xC0000000 up before it classifies the rest by region. Stores also depend on
 * shared state set beforehand: the store pc, the DMA and host-write depths and the status register
 * pointer. RAM stores pass through game-specific drop rules and notifications before the bytes
 * change. Resets, the BIOS load and the guest console capture complete the bus.
 */
#include "core/bus.h"


#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/device_calls.h"
#include "core/game_rules.h"
#include "core/nested_clock.h"
#include "core/fn_entry_hook.h"
#include "core/irq_state.h"
#include "core/lockstep.h"
#include "core/icache.h"
#include "core/bios_backend.h"
#include "core/mod_arena.h"
#include "diag/recorders.h"
#include "core/geometry_gates.h"
#include "core/geometry_port.h"
#include "core/native_gates.h"
#include "platform/env.h"
#include "platform/file_read.h"

static_assert(std::endian::native == std::endian::little,
              "guest memory is accessed with host little-endian loads");

// For RAM, scratchpad and ROM, classify checks only where an access starts, so a 4-byte access at
// the last byte of a buffer runs up to 3 bytes past it. The pad has to be large enough to hold
// those bytes.
alignas(64) u8 bus_ram[BUS_RAM_WINDOW + BUS_BUFFER_PAD];
alignas(64) u8 bus_scratchpad[BUS_SCRATCHPAD_SIZE + BUS_BUFFER_PAD];
alignas(64) u8 bus_bios_rom[BUS_BIOS_SIZE + BUS_BUFFER_PAD];
// Guest pc of the store in progress: translated code and the interpreter set
// it before a store, the bus and the I/O trace read it.
u32 exec_store_pc = 0;

u8* const bus_ram_ptr = bus_ram;
u32 bus_ram_active_size = BUS_RAM_SMALL;
// Always the active size minus 1, which folds correctly only for a power of two. Change it
// together with bus_ram_active_size, as bus_apply_ram_size does.
u32 bus_ram_mask = BUS_RAM_SMALL - 1;
i32 bus_expanded_ram_request = 0;
u32 bus_cache_control = 0;
// A counter rather than a flag, so host writes may nest. While it is above 0, stores ignore cache
// isolation and invalidate PGXP data for the words they hit.
i32 bus_host_write_depth = 0;
u64 bus_raw_write_count = 0;
u64 bus_kseg2_read_count = 0;
u64 bus_kseg2_write_count = 0;
// Called first in hooked_write, so it also sees stores that end up journaled, replayed or dropped.
// Stores through bus_write32_raw do not reach it.
void (*bus_write_observer)(u32 address, u32 value) = nullptr;

bus_note_write_entry bus_note_write_ring[BUS_NOTE_WRITE_ENTRIES];
u64 bus_note_write_seq = 0;
u64 bus_tty_total = 0;

const u32* bus_status_reg_ptr = nullptr;
static u32 s_bios_word_sum = 0;
static char s_tty_ring[BUS_TTY_RING];
// Holds 256 characters plus the terminator that tty_flush_line adds.
static char s_tty_line[257];
static u32 s_tty_line_len = 0;

// ---- little-endian helpers ----

static inline u32 load32(const u8* p) { u32 v; std::memcpy(&v, p, 4); return v; }
static inline u16 load16(const u8* p) { u16 v; std::memcpy(&v, p, 2); return v; }
static inline void store32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
static inline void store16(u8* p, u16 v) { std::memcpy(p, &v, 2); }

static inline void store_sized(u8* p, u32 v, u32 size) {
  if (size == 4) store32(p, v);
  else if (size == 2) store16(p, static_cast<u16>(v));
  else *p = static_cast<u8>(v);
}

// ---- address classes ----

enum bus_region : u8 {
  REGION_RAM,
  REGION_ARENA_LARGE,
  REGION_ARENA_SMALL,
  REGION_EXP1,
  REGION_SCRATCHPAD,
  REGION_IO,
  REGION_BIOS,
  REGION_NONE,
};

// Folds and classifies an address below 0xC0000000 for an access of `size`
// bytes; *off is the offset inside the region (the physical address for I/O).
static inline bus_region classify(u32 address, u32 size, u32* off) {
  // Dropping the top three address bits makes the mirrors equal: 0x80012434 and 0xA0012434 both
  // become 0x00012434.
  u32 p = address & 0x1FFFFFFFu;
  // The whole window counts as RAM whatever the active size; the mask produces the mirrors. With a
  // 2 MB mask (0x1FFFFF), 0x00200010 lands on offset 0x10.
  if (p < BUS_RAM_WINDOW) {
    *off = p & bus_ram_mask;
    return REGION_RAM;
  }
  // Both arenas are tested before the fixed regions, so an arena hit wins over them and a miss
  // falls through to them.
  if ((p & 0x1F800000u) == BUS_ARENA_LARGE_PHYS) {
    const u32 o = p - BUS_ARENA_LARGE_PHYS;
    // The second test subtracts only once o is known to be below the length, so it cannot wrap. An
    // access that crosses the arena's end does not match, and an arena of length 0 matches
    // nothing.
    if (o < bus_arena_large_len && bus_arena_large_len - o >= size) {
      *off = o;
      return REGION_ARENA_LARGE;
    }
  }
  if (p >= BUS_ARENA_SMALL_PHYS) {
    const u32 o = p - BUS_ARENA_SMALL_PHYS;
    if (o < bus_arena_small_len && bus_arena_small_len - o >= size) {
      *off = o;
      return REGION_ARENA_SMALL;
    }
  }
  // *off stays untouched for this region and for REGION_NONE; callers start it at 0 and do not use
  // it in these cases.
  if ((p & 0x1F800000u) == 0x1F000000u) return REGION_EXP1;
  if ((p & 0x1FFFFC00u) == 0x1F800000u) {
    *off = p - 0x1F800000u;
    return REGION_SCRATCHPAD;
  }
  if (p >= 0x1F801000u && p <= 0x1F803FFFu) {
    *off = p;
    return REGION_IO;
  }
  if ((p & 0x1FF80000u) == 0x1FC00000u) {
    *off = p - 0x1FC00000u;
    return REGION_BIOS;
  }
  return REGION_NONE;
}

// ---- raw reads ----

u32 bus_read32_raw(u32 address) {
  if (address >= 0xC0000000u) {
    // Only the 32-bit read knows the cache-control register; 16-bit and 8-bit reads of that
    // address count as KSEG2 reads and return 0.
    if (address == BUS_CACHE_CONTROL_ADDR) return bus_cache_control;
    ++bus_kseg2_read_count;
    return 0;
  }
  u32 off = 0;
  switch (classify(address, 4, &off)) {
    case REGION_RAM: {
      const u32 v = load32(bus_ram + off);
      // Frame recording takes note of 32-bit RAM reads only; the 16-bit and 8-bit paths have no
      // such call.
      if (record_frame_armed) record_frame_note_read(off, v);
      return v;
    }
    case REGION_ARENA_LARGE: return load32(bus_arena_large + off);
    case REGION_ARENA_SMALL: return load32(bus_arena_small + off);
    case REGION_EXP1: return 0xFFFFFFFFu;
    case REGION_SCRATCHPAD: return load32(bus_scratchpad + off);
    case REGION_IO: return bus_io_read32(off);
    case REGION_BIOS: return load32(bus_bios_rom + off);
    case REGION_NONE: break;
  }
  return 0;
}

u16 bus_read16_raw(u32 address) {
  if (address >= 0xC0000000u) {
    ++bus_kseg2_read_count;
    return 0;
  }
  u32 off = 0;
  switch (classify(address, 2, &off)) {
    case REGION_RAM: return load16(bus_ram + off);
    case REGION_ARENA_LARGE: return load16(bus_arena_large + off);
    case REGION_ARENA_SMALL: return load16(bus_arena_small + off);
    case REGION_EXP1: return 0xFFFF;
    case REGION_SCRATCHPAD: return load16(bus_scratchpad + off);
    case REGION_IO: return static_cast<u16>(bus_io_read16(off));
    case REGION_BIOS: return load16(bus_bios_rom + off);
    case REGION_NONE: break;
  }
  return 0;
}

u8 bus_read8_raw(u32 address) {
  if (address >= 0xC0000000u) {
    ++bus_kseg2_read_count;
    return 0;
  }
  u32 off = 0;
  switch (classify(address, 1, &off)) {
    case REGION_RAM: return bus_ram[off];
    case REGION_ARENA_LARGE: return bus_arena_large[off];
    case REGION_ARENA_SMALL: return bus_arena_small[off];
    case REGION_EXP1: return 0xFF;
    case REGION_SCRATCHPAD: return bus_scratchpad[off];
    case REGION_IO: return static_cast<u8>(bus_io_read8(off));
    case REGION_BIOS: return bus_bios_rom[off];
    case REGION_NONE: break;
  }
  return 0;
}

// ---- cache isolation ----

int bus_store_isolated() {
  // Bit 16 of the status register isolates the cache. DMA and host writes are exempt and still
  // reach memory. With no register pointer set, nothing is isolated.
  return bus_status_reg_ptr != nullptr && (*bus_status_reg_ptr & 0x10000u) != 0 && dma_access_depth == 0 &&
         bus_host_write_depth == 0;
}

void bus_isolated_store(u32 address, u32 value, u32 size) {
  if (lockstep_recording) lockstep_note_isolated_write();
  icache_isolated_write(bus_cache_control, address, value);
  // Needs bit 7 set and bit 0 clear: 0x80 and 0x88 pass, 0x81 does not.
  if ((bus_cache_control & 0x81u) == 0x80u) {
    // Each byte's address wraps on its own, low byte first: a 4-byte store at offset 0x3FE fills
    // 0x3FE, 0x3FF, 0x000 and 0x001.
    for (u32 i = 0; i < size; ++i)
      bus_scratchpad[(address + i) & 0x3FFu] = static_cast<u8>(value >> (8 * i));
  }
}

// ---- write rules of the 32-bit RAM store ----

static inline u32 ram_word(u32 off) { return load32(bus_ram + (off & (BUS_RAM_WINDOW - 1))); }
static inline u32 rom_word(u32 off) { return load32(bus_bios_rom + (off & (BUS_BIOS_SIZE - 1))); }

// A fingerprint constant of 0 means no image can match, so the rules that depend on this test stay
// off. A missing backend view also gives 0.
int bus_bios_is_x() {
  if (BUS_BIOS_X_FINGERPRINT_LO == 0) return 0;
  const bios_backend_view* v = bios_backend_view_active();
  return v != nullptr && v->fingerprint_lo == BUS_BIOS_X_FINGERPRINT_LO ? 1 : 0;
}

static env_flag s_evcb_protect{"PSX_FERN_CARD_EVCB_PROTECT", env_on_test::on_if_one};

// Stores of this game's code and of BIOS code that must not reach RAM after
// the game has started; the store pcs, addresses and ROM offsets are data of
// this game and of BIOS image X (see core/game_rules.h: they apply only to a
// run of that game). True = drop the store.
static bool write_rule_drops(u32 off, u32 value) {
  const u32 pc = exec_store_pc;
  // Comparing the RAM word at the store pc with its ROM source confirms that the kernel code there
  // is still the expected one. RAM 0xF00 pairs with ROM 0x10A00, a distance of 0xFB00; the 0x1CE4
  // rule below uses the same distance.
  if (off < 16 && pc == 0x00000F00u && bus_bios_is_x() && ram_word(0xF00) == rom_word(0x10A00))
    return true;
  if (off == 0) {
    // The first six pcs drop the store on the pc alone. The other four must also still hold the
    // BIOS image's code.
    switch (pc) {
      case 0x80012434u: case 0x800125ACu: case 0xBFC04E90u:
      case 0xBFC04EF0u: case 0xBFC05164u: case 0xBFC0D634u:
        return true;
      case 0x80056EB4u: case 0x800585E4u: case 0x80058788u: case 0x80059C50u: {
        // Example: 0x80056EB4 gives site 0x56EB4, which is compared with ROM offset 0x3EEB4. If
        // other code has been loaded at that address the words differ and the store goes through.
        const u32 site = pc & 0x1FFFFFu;
        if (bus_bios_is_x() && ram_word(site) == rom_word(site - 0x18000u)) return true;
        break;
      }
      default: break;
    }
  }
  // The bounds on off keep off - 4 from going below 0 and off + 8 from wrapping past 0x7FFFFF. The
  // rule then stops a word from changing from 0x4000 to 0x2000, but only when its neighbours match
  // the expected record as well.
  if (pc == 0x00001CE4u && value == 0x2000u && off >= 4 && off <= 0x7FFFF7u &&
      env_flag_on(&s_evcb_protect) && bus_bios_is_x() && ram_word(0x1CE4) == rom_word(0x117E4) &&
      ram_word(off) == 0x4000u && ram_word(off - 4) == 0xF0000011u && ram_word(off + 8) == 0x2000u) {
    const u32 next = ram_word(off + 4);
    if (next == 4 || next == 0x100 || next == 0x200 || next == 0x2000 || next == 0x8000) return true;
  }
  return false;
}

// ---- raw writes ----

// The RAM store with its notifications; off is the folded physical address.
static void ram_store(u32 off, u32 value, u32 size) {
  // A store made by DMA is attributed to the pc held in the DMA state when there is one; otherwise
  // the current store pc is used.
  const u32 pc = (dma_access_depth > 0 && dma_current.store_pc != 0) ? dma_current.store_pc
                                                                      : exec_store_pc;
  // The notifications run before store_sized, so RAM still holds the old contents while they run.
  // Moving the store up would take that away from them.
  if (parity_watch_armed != 0) parity_note_watch_hit(off, size, pc);
  if (card_record_armed != 0) card_data_write_record(off, value, size);
  bus_note_ram_store(off, value, size);
  // Only DMA and host writes invalidate here; an ordinary CPU store does not.
  if (pgxp_tracking_live != 0 && (dma_access_depth > 0 || bus_host_write_depth > 0))
    core_geometry().invalidate_word(off);
  store_sized(bus_ram + off, value, size);
}

// Everything after the cache-control and KSEG2 tests, for all widths.
static void write_classified(u32 address, u32 value, u32 size) {
  u32 off = 0;
  switch (classify(address, size, &off)) {
    case REGION_RAM:
      // Halfword and byte stores skip the rules altogether. A dropped store returns before
      // ram_store, so no notification hears of it.
      if (size == 4 && game_rules_on != 0 && exec_game_started()) {
        if (write_rule_drops(off, value)) return;
        // Has to come before ram_store, because it reads the old value from RAM.
        if (off == 0x79D44u) bus_note_write(ram_word(off), value);
      }
      ram_store(off, value, size);
      return;
    case REGION_ARENA_LARGE: store_sized(bus_arena_large + off, value, size); return;
    case REGION_ARENA_SMALL: store_sized(bus_arena_small + off, value, size); return;
    case REGION_SCRATCHPAD:
      // Passes the physical address, not the scratchpad offset, so that a scratchpad word is not
      // taken for a RAM word.
      if (pgxp_tracking_live != 0 && (dma_access_depth > 0 || bus_host_write_depth > 0))
        core_geometry().invalidate_word(address & 0x1FFFFFFFu);
      store_sized(bus_scratchpad + off, value, size);
      return;
    case REGION_IO:
      if (size == 4) bus_io_write32(off, value);
      else if (size == 2) bus_io_write16(off, value);
      else bus_io_write8(off, value);
      return;
    case REGION_EXP1: case REGION_BIOS: case REGION_NONE: return;
  }
}

static inline void write_raw(u32 address, u32 value, u32 size) {
  // Counts attempts, including isolated, KSEG2 and dropped stores.
  ++bus_raw_write_count;
  // Isolation is tested before the address, so while it is active even a store to the
  // cache-control address goes to the isolated path and leaves bus_cache_control unchanged.
  if (bus_store_isolated()) {
    bus_isolated_store(address, value, size);
    return;
  }
  if (address >= 0xC0000000u) {
    if (size == 4 && address == BUS_CACHE_CONTROL_ADDR) {
      bus_cache_control = value;
      return;
    }
    ++bus_kseg2_write_count;
    return;
  }
  write_classified(address, value, size);
}

// Skips the observer, sandbox, lockstep and data-shard steps, but still obeys cache isolation and
// the write rules.
void bus_write32_raw(u32 address, u32 value) { write_raw(address, value, 4); }

// ---- hooked access ----

// A read through the lockstep capture, data-shard tracking and the raw layer.
static inline u32 hooked_read(u32 address, u32 size, u32 (*raw)(u32)) {
  // During replay the value comes from lockstep_read_op and the raw read is not made, so no I/O
  // register is read here.
  if (lockstep_replaying) return lockstep_read_op(address, size, 0);
  if (size != 1 && datashard_tracking && dma_access_depth <= 0 && !cpu_in_exception())
    native_calls().datashard_note_read(address, size);
  if (lockstep_recording && !lockstep_capture_busy && !lockstep_capture_suspended &&
      dma_access_depth <= 0) {
    // The busy flag keeps hooked accesses made inside the raw read, such as by an I/O handler,
    // from being captured as operations of their own. The read is logged afterwards because its
    // value is needed; in an exception it is performed but not logged.
    lockstep_capture_busy = 1;
    const u32 v = raw(address);
    lockstep_capture_busy = 0;
    if (!cpu_in_exception()) lockstep_read_op(address, size, v);
    return v;
  }
  return raw(address);
}

// These wrappers give the three widths the single function type that hooked_read takes; narrow
// values are zero-extended.
static u32 raw32(u32 a) { return bus_read32_raw(a); }
static u32 raw16(u32 a) { return bus_read16_raw(a); }
static u32 raw8(u32 a) { return bus_read8_raw(a); }

u32 bus_read32(u32 address) { return hooked_read(address, 4, raw32); }
u16 bus_read16(u32 address) { return static_cast<u16>(hooked_read(address, 2, raw16)); }
u8 bus_read8(u32 address) { return static_cast<u8>(hooked_read(address, 1, raw8)); }

static inline void hooked_write(u32 address, u32 value, u32 size) {
  if (bus_write_observer) bus_write_observer(address, value);
  // The sandbox is tested before replay, so when both are active the store goes to the journal.
  if (exec_sandbox_active) {
    bus_write_journaled(address, value, size);
    return;
  }
  if (lockstep_replaying) {
    lockstep_write_op(address, size, value);
    return;
  }
  if (size != 1 && datashard_tracking) {
    if (dma_access_depth > 0) native_calls().datashard_poison_dma();
    else if (!cpu_in_exception()) native_calls().datashard_note_write(address, size);
  }
  if (lockstep_recording && !lockstep_capture_busy && !lockstep_capture_suspended &&
      dma_access_depth <= 0) {
    // Unlike a read, a store is logged before it is carried out, since its value is already known.
    if (!cpu_in_exception()) lockstep_write_op(address, size, value);
    lockstep_capture_busy = 1;
    write_raw(address, value, size);
    lockstep_capture_busy = 0;
    return;
  }
  write_raw(address, value, size);
}

// The store entries are flattened: classification and the RAM store inline
// for each width, the notifications stay calls.
__attribute__((flatten)) void bus_write32(u32 address, u32 value) {
  hooked_write(address, value, 4);
}
__attribute__((flatten)) void bus_write16(u32 address, u32 value) {
  // Masking here lets the observer, journal and lockstep see only the bits that are stored:
  // 0x12345678 arrives as 0x5678.
  hooked_write(address, value & 0xFFFFu, 2);
}
__attribute__((flatten)) void bus_write8(u32 address, u32 value) {
  hooked_write(address, value & 0xFFu, 1);
}

// Takes the full hooked path with the depth raised, so the value reaches RAM even while the guest
// has its cache isolated.
void bus_host_write32(u32 address, u32 value) {
  ++bus_host_write_depth;
  bus_write32(address, value);
  --bus_host_write_depth;
}

void bus_host_write16(u32 address, u32 value) {
  ++bus_host_write_depth;
  bus_write16(address, value);
  --bus_host_write_depth;
}

void bus_host_write8(u32 address, u32 value) {
  ++bus_host_write_depth;
  bus_write8(address, value);
  --bus_host_write_depth;
}

// Reads without hooks, counters or I/O side effects. Returns 0 and leaves *out alone for unaligned
// addresses, for 0xC0000000 and up, and for anything outside RAM, scratchpad and ROM, arenas
// included. A null out only asks whether the address is readable.
int bus_peek32(u32 address, u32* out) {
  if (address >= 0xC0000000u || (address & 3u) != 0) return 0;
  u32 p = address & 0x1FFFFFFCu;
  const u8* src = nullptr;
  if (p <= 0x7FFFFFu) {
    p &= bus_ram_mask;
    if (p + 4 <= bus_ram_active_size) src = bus_ram + p;
  } else if ((p & 0x1FFFFC00u) == 0x1F800000u) {
    src = bus_scratchpad + (p - 0x1F800000u);
  } else if ((p & 0x1FF80000u) == 0x1FC00000u) {
    src = bus_bios_rom + (p - 0x1FC00000u);
  }
  if (src == nullptr) return 0;
  if (out != nullptr) *out = load32(src);
  return 1;
}

// ---- buffers and RAM size ----

u8* bus_ram_base() { return bus_ram; }
u8* bus_scratchpad_base() { return bus_scratchpad; }
u32 bus_ram_size() { return bus_ram_active_size; }
int bus_ram_is_expanded() { return bus_ram_active_size > BUS_RAM_SMALL ? 1 : 0; }

// Only records the request; size and mask change at the next bus_apply_ram_size, which both
// bus_reset and bus_reset_memory call.
int bus_set_expanded_ram(int flag) {
  bus_expanded_ram_request = flag ? 1 : 0;
  return 1;
}

void bus_clear_expanded_ram() { bus_expanded_ram_request = 0; }

void bus_apply_ram_size() {
  bus_ram_active_size = bus_expanded_ram_request ? BUS_RAM_WINDOW : BUS_RAM_SMALL;
  bus_ram_mask = bus_ram_active_size - 1;
}

// ---- BIOS load ----

void bus_reset_memory() {
  // The size is applied first, but the clear covers the whole window and its pad, so nothing old
  // shows up when RAM is expanded later. The ROM, the counters and the store pc are left as they
  // are.
  bus_apply_ram_size();
  std::memset(bus_ram, 0, sizeof(bus_ram));
  std::memset(bus_scratchpad, 0, sizeof(bus_scratchpad));
  bus_io_reset_registers();
  bus_code_tracking_reset();
  bus_kernel_bless_reset();
}

[[noreturn]] static void bios_fail_open(const char* path) {
  std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", path);
  std::fflush(stderr);
  std::exit(1);
}

[[noreturn]] static void bios_fail_size(const char* path, std::size_t bytes) {
  std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", path, bytes,
               static_cast<int>(BUS_BIOS_SIZE));
  std::fflush(stderr);
  std::exit(1);
}

// The image size is known before any byte is read: only a regular file is
// opened (checked on its descriptor, so a FIFO is refused at once instead of
// waited on, and a folder or a device is refused too), and one shorter than
// the image is refused from its size.
void bus_load_bios(const char* path) {
  bus_reset_memory();
  const char* shown = path ? path : "(null)";
  u64 size = 0;
  std::FILE* f = path ? file_open_stream(path, file_links::follow, k_file_any_size, nullptr, &size) : nullptr;
  if (f == nullptr) bios_fail_open(shown);
  // Only a file that is too short is refused; from a longer one the first BUS_BIOS_SIZE bytes are
  // used.
  if (size < BUS_BIOS_SIZE) {
    std::fclose(f);
    bios_fail_size(shown, static_cast<std::size_t>(size));
  }
  const std::size_t n = std::fread(bus_bios_rom, 1, BUS_BIOS_SIZE, f);
  std::fclose(f);
  // Catches a read that fails or ends early although the reported size was sufficient.
  if (n != BUS_BIOS_SIZE) bios_fail_size(shown, n);
  u32 sum = 0;
  // The sum wraps modulo 2^32: 0xFFFFFFFF plus 2 gives 1.
  for (u32 i = 0; i < BUS_BIOS_SIZE; i += 4) sum += load32(bus_bios_rom + i);
  s_bios_word_sum = sum;
}

u32 bus_bios_word_sum() { return s_bios_word_sum; }

// ---- status register ----

void bus_set_status_reg_ptr(const u32* sr) { bus_status_reg_ptr = sr; }
u32 bus_status_reg() { return bus_status_reg_ptr ? *bus_status_reg_ptr : 0; }

// Clears words 0 to 3 directly, with no write rules, notifications or counters involved.
void bus_clear_low_words() { std::memset(bus_ram, 0, 16); }

// ---- recent-write ring ----

void bus_note_write(u32 old_value, u32 new_value) {
  // The stored sequence is not masked, so entries can still be put in order after the ring wraps.
  // The index mask needs an entry count that is a power of two.
  const u64 seq = bus_note_write_seq++;
  bus_note_write_entry& e = bus_note_write_ring[seq & (BUS_NOTE_WRITE_ENTRIES - 1)];
  e.sequence = seq;
  e.new_value = new_value;
  e.old_value = old_value;
  // Takes exec_store_pc even during DMA, unlike ram_store; the DMA fields below tell the two cases
  // apart.
  e.store_pc = exec_store_pc;
  e.dma_depth = static_cast<u32>(dma_access_depth);
  e.dma_channel = dma_current.channel;
  e.dma_base = dma_current.base;
  e.dma_block = dma_current.block_control;
  e.frame = static_cast<u32>(host_frame_count);
}

// ---- guest console capture ----

// Prints the line with control characters shown as '?', so guest text
// cannot steer the terminal.
static void tty_flush_line() {
  s_tty_line[s_tty_line_len] = '\0';
  for (u32 i = 0; i < s_tty_line_len; ++i) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // turn into '?'. As it is, they print unchanged.
    const unsigned char c = static_cast<unsigned char>(s_tty_line[i]);
    if (c < 0x20 || c == 0x7F) s_tty_line[i] = '?';
  }
  std::fprintf(stderr, "tty: %s\n", s_tty_line);
  s_tty_line_len = 0;
}

void bus_tty_putc(char c) {
  // The ring keeps every character, carriage returns and newlines included; only the printed line
  // leaves them out.
  s_tty_ring[bus_tty_total & (BUS_TTY_RING - 1)] = c;
  ++bus_tty_total;
  // A full line is flushed when the next character arrives: the 257th prints the first 256 and
  // then starts the new line. A newline on an empty line prints an empty one.
  if (c == '\n' || s_tty_line_len >= 256) {
    tty_flush_line();
    if (c != '\n' && c != '\r') s_tty_line[s_tty_line_len++] = c;
    return;
  }
  if (c == '\r') return;
  s_tty_line[s_tty_line_len++] = c;
}

// Copies the newest n characters, oldest first. With 10 written and max 4, it copies characters 6
// to 9. The count is returned even for a null buffer, and *total lets a caller notice how much it
// has missed.
u64 bus_tty_read(u8* buffer, u64 max, u64* total) {
  const u64 t = bus_tty_total;
  if (total != nullptr) *total = t;
  u64 n = max < t ? max : t;
  if (n > BUS_TTY_RING) n = BUS_TTY_RING;
  if (buffer != nullptr && n != 0) {
    const u64 first = t - n;
    for (u64 i = 0; i < n; ++i) buffer[i] = static_cast<u8>(s_tty_ring[(first + i) & (BUS_TTY_RING - 1)]);
  }
  return n;
}

static bus_boot_report_handler s_boot_report = nullptr;
static bool s_boot_report_ends = false;

void bus_set_boot_report_handler(bus_boot_report_handler handler) {
  s_boot_report = handler;
  s_boot_report_ends = false;
}

void bus_boot_report_write(u32 code) {
  // The handler's answer is held for bus_boot_report_read until the next report or handler change.
  // With no handler the result is false.
  s_boot_report_ends = s_boot_report != nullptr && s_boot_report(code & 0xFFu);
}

u8 bus_boot_report_read() { return s_boot_report_ends ? BUS_BOOT_REPORT_ENDS : 0; }

void bus_tty_clear() {
  // The ring bytes stay, but with a total of 0 bus_tty_read cannot reach them. An unfinished line
  // is discarded without being printed.
  bus_tty_total = 0;
  s_tty_line_len = 0;
}

// Leaves the ROM image, its word sum, the observer, the status register pointer and the boot
// report handler in place; I/O registers and code tracking are reset by bus_reset_memory instead.
void bus_reset() {
  bus_apply_ram_size();
  std::memset(bus_ram, 0, sizeof(bus_ram));
  std::memset(bus_scratchpad, 0, sizeof(bus_scratchpad));
  exec_store_pc = 0;
  bus_cache_control = 0;
  bus_host_write_depth = 0;
  bus_raw_write_count = 0;
  bus_kseg2_read_count = 0;
  bus_kseg2_write_count = 0;
  std::memset(bus_note_write_ring, 0, sizeof(bus_note_write_ring));
  bus_note_write_seq = 0;
  bus_tty_clear();
}

void bus_test_reset() {
  // Must be cleared before the resets below, since they apply the requested RAM size.
  bus_expanded_ram_request = 0;
  bus_reset_memory();
  bus_reset();
  std::memset(bus_bios_rom, 0, sizeof(bus_bios_rom));
  s_bios_word_sum = 0;
  bus_write_observer = nullptr;
  bus_status_reg_ptr = nullptr;
  s_boot_report = nullptr;
  s_boot_report_ends = false;
  env_flag_forget(&s_evcb_protect);
}

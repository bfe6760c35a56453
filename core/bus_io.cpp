/*
 * Routes guest I/O accesses by physical address and width, either to the registers held here or to
 * the handlers in the device table. An entry point decides whether a read is quiet and otherwise
 * encloses the access in device_access_enter and device_access_leave. Inside, prologue brings the
 * devices up to the clock and counts the access before a chain of range tests picks the target.
 * Each width has its own chain, and some tests give only an upper bound because earlier ones have
 * already returned, so their order matters. Changes to I_STAT and I_MASK end in irq_sync_cause,
 * and I_MASK writes also leave a trace entry.
 */
#include "core/bus_io.h"

#include <cstring>

#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/device_calls.h"
#include "core/device_deadlines.h"
#include "core/bios_dispatch.h"
#include "core/nested_clock.h"
#include "core/irq_state.h"
#include "core/mod_arena.h"
#include "diag/diag.h"
#include "core/render_pass_port.h"

bus_io_devices_table bus_io_devices = {};

u32 bus_memctl_regs[16];
u32 bus_ram_size_reg = 0;
u32 irq_status = 0;
u32 irq_mask = 0;

u64 bus_io_access_count = 0;
i64 bus_io_weight_sum = 0;
i32 bus_io_weight = 0;
u64 bus_io_unassigned_read_count = 0;
u64 bus_io_unassigned_write_count = 0;
u64 irq_vblank_ack_count = 0;

static imask_trace_entry s_imask_ring[IMASK_TRACE_ENTRIES];
// Next slot to fill; once 4096 writes have been recorded it is also the oldest entry.
static u32 s_imask_head = 0;
static u32 s_imask_total = 0;
static u32 s_imask_sio_enable = 0;
static u32 s_imask_sio_disable = 0;

// Bits 0 to 10, the eleven interrupt lines.
constexpr u32 IRQ_LINES = 0x7FFu;

// ---- device table wrappers: an empty entry reads 0 and ignores writes ----

static inline u32 dev_read(u32 (*fn)(u32), u32 a) { return fn ? fn(a) : 0; }
static inline void dev_write(void (*fn)(u32, u32), u32 a, u32 v) {
  if (fn) fn(a, v);
}
static inline void sio_catch_up() {
  if (bus_io_devices.sio_catch_up) bus_io_devices.sio_catch_up(0);
}
// Data and lane mask arrive already shifted to their place in the 32-bit register, so the handler
// can merge them without knowing the access width.
static inline void dma_write(u32 a, u32 d, u32 m) {
  if (bus_io_devices.dma_write_reg) bus_io_devices.dma_write_reg(a, d, m);
}

void bus_io_devices_clear() { bus_io_devices = {}; }

// ---- prologue ----

// Reads that change no timed device and see only state that changes at the
// devices' events: the interrupt status and mask, a drive register the
// drive calls quiet (its interrupt flags or enable bits), a DMA register the
// DMA calls quiet (a channel's control word), GPUSTAT when the GPU calls
// it quiet and a serial-port register the port calls quiet (its status).
static inline bool quiet_read(u32 a, u32 width) {
  // Dropping the low three bits covers 0x1F801070 to 0x1F801077, so both registers match at every
  // width.
  if ((a & ~7u) == 0x1F801070u) return true;
  const bus_io_devices_table& d = bus_io_devices;
  // A byte read asks about the word address because io_read8 hands sio_read_reg that same address.
  if ((a & 0x1F803FF0u) == 0x1F801040u)
    return d.sio_read_quiet != nullptr && d.sio_read_quiet(width == 1 ? a & 0x1F803FFCu : a);
  // The lane bits are dropped to match what the narrow reads pass on: 0x1F8010A9 asks about
  // 0x1F8010A8.
  if ((a & 0x1F803F80u) == 0x1F801080u)
    return d.dma_read_quiet != nullptr && d.dma_read_quiet(a & 0x1F8010FCu);
  // Only word reads reach the GPU, and below only byte reads are asked of the drive; a halfword
  // read of either is unassigned.
  if (a == 0x1F801814u && width == 4) return d.gpu_status_quiet != nullptr && d.gpu_status_quiet();
  return width == 1 && (a & 0x1F803FFCu) == 0x1F801800u && d.cdrom_read_quiet != nullptr && d.cdrom_read_quiet(a);
}

// Reads only: the render-pass sandbox may refuse the register. Then devices
// are brought up to now (for a quiet read only when an event is due) and the
// access is counted. False = refused.
static inline bool prologue(u32 a, u32 width, bool is_read, bool quiet) {
  // A refusal comes before the sync and the counters, so the refused register read advances
  // neither. Writes skip this test and get true every time.
  if (is_read && exec_sandbox_active && !render_pass_calls().device_read(a, width)) return false;
  // Both calls flush the pending cycles first; the quiet one may then leave the devices behind the
  // clock when no event is due.
  if (quiet)
    sched_sync_for_irq_read();
  else
    sched_sync_for_io();
  ++bus_io_access_count;
  // Adds the weight in force at this access, so changing bus_io_weight later does not alter what
  // is already summed.
  bus_io_weight_sum += bus_io_weight;
  return true;
}

// I_STAT reads first let SIO catch up, except inside the sandbox.
static inline void istat_catch_up() {
  // Runs after the prologue, so the port catches up against a flushed clock, and on quiet reads
  // too.
  if (!exec_sandbox_active) sio_catch_up();
}

// Matches 0x1F802000 to 0x1F802FFF; the page at 0x1F803000 is not part of it.
static inline bool expansion2(u32 a) { return (a & 0x1F803000u) == 0x1F802000u; }

// ---- I_STAT / I_MASK ----

// A write clears exactly the bits of its lanes that it writes as 0.
static void istat_acknowledge(u32 lane_mask, u32 data) {
  const u32 old = irq_status;
  // Bits outside the written lanes survive, as do lines written as 1. With old 0x005, a halfword
  // write of 0xFFFE clears bit 0 and leaves 0x004.
  irq_status = old & (~lane_mask | data | ~IRQ_LINES);
  // Counts only a real 1 to 0 change; acknowledging a vblank that is not pending adds nothing.
  if ((old & 1u) && !(irq_status & 1u)) ++irq_vblank_ack_count;
  irq_sync_cause();
}

void irq_mask_write(u32 value, u32 lane_mask, u8 width) {
  const u32 old = irq_mask;
  // Takes value inside the lanes and old elsewhere. With old 0x00C, a byte 0x01 written to
  // 0x1F801075 arrives as value 0x100 with lanes 0xFF00 and gives 0x10C.
  const u32 merged = old ^ ((old ^ value) & lane_mask);
  const u32 now = merged & IRQ_LINES;
  irq_mask = now;
  // Every write takes a slot, even one that leaves the mask unchanged, and overwrites the oldest
  // entry once the ring is full.
  imask_trace_entry& e = s_imask_ring[s_imask_head];
  e.old_mask = old;
  e.new_mask = now;
  e.dispatch_key = exec_last_dispatch_key;
  e.store_pc = exec_store_pc;
  e.width = width;
  // Flags mark transitions of bit 7 only, so rewriting a mask that already has the bit raises
  // neither count.
  e.sio_on = (!(old & 0x80u) && (merged & 0x80u)) ? 1 : 0;
  e.sio_off = ((old & 0x80u) && !(merged & 0x80u)) ? 1 : 0;
  e.in_exception = cpu_in_exception() ? 1 : 0;
  s_imask_sio_enable += e.sio_on;
  s_imask_sio_disable += e.sio_off;
  s_imask_head = (s_imask_head + 1) % IMASK_TRACE_ENTRIES;
  ++s_imask_total;
  sio_card_handoff_note_imask(old, now);
  irq_sync_cause();
}

// While total is below 4096 the valid entries are 0 to total - 1; after that the oldest is at
// head. The pointer is to the live ring, so later writes change what it shows.
const imask_trace_entry* imask_trace_ring(u32* head, u32* total) {
  if (head) *head = s_imask_head;
  if (total) *total = s_imask_total;
  return s_imask_ring;
}

u32 imask_trace_sio_enable_count() { return s_imask_sio_enable; }
u32 imask_trace_sio_disable_count() { return s_imask_sio_disable; }

// ---- reads ----

static u32 io_read32(u32 a, bool quiet) {
  // A read refused by the sandbox answers 0 at every width.
  if (!prologue(a, 4, true, quiet)) return 0;
  const bus_io_devices_table& d = bus_io_devices;
  if (a <= 0x1F80103Cu) return bus_memctl_regs[(a - 0x1F801000u) / 4];
  if ((a & 0x1F803FE0u) == 0x1F801040u) return dev_read(d.sio_read_reg, a);
  if (a == 0x1F801074u) return irq_mask;
  if (a == 0x1F801070u) {
    istat_catch_up();
    return irq_status;
  }
  if (a == 0x1F801060u) return bus_ram_size_reg;
  if ((a & 0x1F803F80u) == 0x1F801080u) return dev_read(d.dma_read_reg, a);
  if (a >= 0x1F801100u && a <= 0x1F80112Fu) return dev_read(d.timer_read_reg, a);
  // The CD-ROM's registers are a byte wide: a word read repeats the byte in
  // every lane.
  if ((a & 0x1F803FFCu) == 0x1F801800u) return (dev_read(d.cdrom_read_reg, a) & 0xFFu) * 0x01010101u;
  if (a == 0x1F801814u) return d.gpu_read_status ? d.gpu_read_status() : 0;
  if (a == 0x1F801810u) return d.gpu_read_data ? d.gpu_read_data() : 0;
  // The mask ignores bit 2, so one test accepts both 0x1F801820 and 0x1F801824.
  if ((a & 0x1F803FFBu) == 0x1F801820u) return dev_read(d.mdec_read_reg, a);
  if ((a & 0x1F803C00u) == 0x1F801C00u) return dev_read(d.spu_read_reg, a);
  // Nothing answers in expansion region 2: the bus floats high.
  if (expansion2(a)) return 0xFFFFFFFFu;
  ++bus_io_unassigned_read_count;
  return 0;
}

static u32 io_read16(u32 a, bool quiet) {
  if (!prologue(a, 2, true, quiet)) return 0;
  const bus_io_devices_table& d = bus_io_devices;
  // Address bit 1 picks the half: 0 for the low one, 16 for the high one.
  const u32 shift = (a & 2u) * 8;
  if (a <= 0x1F80103Fu) return (bus_memctl_regs[(a - 0x1F801000u) / 4] >> shift) & 0xFFFFu;
  if ((a & 0x1F803FFCu) == 0x1F801060u) return (bus_ram_size_reg >> shift) & 0xFFFFu;
  // An upper bound is enough because 0x1F801000 to 0x1F80103F has returned above. The port gets
  // the halfword's own address and no shift is applied, unlike the DMA and MDEC reads below.
  if (a <= 0x1F80105Fu) return dev_read(d.sio_read_reg, a) & 0xFFFFu;
  if (a >= 0x1F801070u && a <= 0x1F801072u) {
    istat_catch_up();
    return (irq_status >> shift) & 0xFFFFu;
  }
  if (a >= 0x1F801074u && a <= 0x1F801076u) return (irq_mask >> shift) & 0xFFFFu;
  if (a >= 0x1F801100u && a <= 0x1F80112Fu) return dev_read(d.timer_read_reg, a) & 0xFFFFu;
  // The handler is asked for the whole word and the half is cut out here: 0x1F8010F6 reads
  // 0x1F8010F4 and shifts by 16.
  if ((a & 0x1F803F80u) == 0x1F801080u) return (dev_read(d.dma_read_reg, a & 0x1F8010FCu) >> shift) & 0xFFFFu;
  if ((a & 0x1F803FF8u) == 0x1F801820u) return (dev_read(d.mdec_read_reg, a & 0x1F801824u) >> shift) & 0xFFFFu;
  if ((a & 0x1F803C00u) == 0x1F801C00u) return dev_read(d.spu_read_reg, a) & 0xFFFFu;
  // Halfword reads of expansion region 2 are included in this count, although they answer 0xFFFF.
  ++bus_io_unassigned_read_count;
  return expansion2(a) ? 0xFFFFu : 0;
}

static u32 io_read8(u32 a, bool quiet) {
  if (!prologue(a, 1, true, quiet)) return 0;
  const bus_io_devices_table& d = bus_io_devices;
  const u32 shift = (a & 3u) * 8;
  if (a <= 0x1F80103Fu) return (bus_memctl_regs[(a - 0x1F801000u) / 4] >> shift) & 0xFFu;
  if ((a & 0x1F803FFCu) == 0x1F801060u) return (bus_ram_size_reg >> shift) & 0xFFu;
  if ((a & 0x1F803FF8u) == 0x1F801070u) {
    if (a <= 0x1F801073u) {
      istat_catch_up();
      return (irq_status >> shift) & 0xFFu;
    }
    return (irq_mask >> shift) & 0xFFu;
  }
  // Byte reads reach the port only up to 0x1F80104F; 0x1F801050 to 0x1F80105F end as unassigned.
  if (a <= 0x1F80104Fu) return dev_read(d.sio_read_reg, a & 0x1F803FFCu) & 0xFFu;
  if ((a & 0x1F803F80u) == 0x1F801080u) return (dev_read(d.dma_read_reg, a & 0x1F8010FCu) >> shift) & 0xFFu;
  if ((a & 0x1F803FF8u) == 0x1F801820u) return (dev_read(d.mdec_read_reg, a & 0x1F801824u) >> shift) & 0xFFu;
  if ((a & 0x1F803FFCu) == 0x1F801800u) return dev_read(d.cdrom_read_reg, a) & 0xFFu;
  // Must precede the region test below, which would answer 0xFF for this address.
  if (a == BUS_BOOT_REPORT_PORT) return bus_boot_report_read();
  if (expansion2(a)) return 0xFFu;
  // Byte reads of the timers, GPU and SPU also end here, as this width has no route for them.
  ++bus_io_unassigned_read_count;
  return 0;
}

// ---- writes ----

// The GP0 word's source address: the port itself, except for the BIOS
// routine at 0x80050B1C of BIOS image X that feeds GP0 from a RAM buffer
// addressed by a0. The site and ROM offset are data of that image.
static u32 gp0_source() {
  if (exec_store_pc == 0x80050B1Cu && cpu_context_ptr != nullptr && bus_bios_is_x()) {
    u32 ram = 0, rom = 0;
    // The rule holds only while RAM still contains the same instruction word as the ROM. If other
    // code has been loaded there, or either peek fails, the port address is used.
    if (bus_peek32(0x80050B1Cu, &ram) &&
        bus_peek32(0xBFC38B1Cu, &rom) && ram == rom)
      return bus_word_offset(cpu_context_ptr->gpr[4] - 4);
  }
  return 0x1F801810u;
}

static void io_write32(u32 a, u32 v) {
  prologue(a, 4, false, false);
  const bus_io_devices_table& d = bus_io_devices;
  // The unsigned subtraction checks both bounds at once, since an address below the base wraps to
  // a huge value.
  if (a - 0x1F801000u <= 0x3Cu) {
    bus_memctl_regs[(a - 0x1F801000u) / 4] = v;
  } else if ((a & ~0x1Fu) == 0x1F801040u) {
    dev_write(d.sio_write_reg, a, v);
  } else if (a == 0x1F801074u) {
    irq_mask_write(v, 0xFFFFFFFFu, 32);
  } else if (a == 0x1F801070u) {
    istat_acknowledge(0xFFFFFFFFu, v);
  } else if (a == 0x1F801060u) {
    bus_ram_size_reg = v;
  } else if ((a & ~0x7Fu) == 0x1F801080u) {
    // A full word replaces all four lanes, so this handler takes no lane mask.
    if (d.dma_write_reg32) d.dma_write_reg32(a, v);
  } else if (a >= 0x1F801100u && a <= 0x1F80112Fu) {
    dev_write(d.timer_write_reg, a, v);
  } else if ((a & ~3u) == 0x1F801800u) {
    dev_write(d.cdrom_write_reg, a, v);
  } else if (a == 0x1F801814u) {
    if (d.gpu_gp1_write) d.gpu_gp1_write(v);
  } else if (a == 0x1F801810u) {
    // The source address has to be set before the word is sent, because it describes that very
    // word.
    if (d.gpu_set_next_source_addr) d.gpu_set_next_source_addr(gp0_source());
    if (d.gpu_gp0_write) d.gpu_gp0_write(v);
  } else if ((a & ~4u) == 0x1F801820u) {
    dev_write(d.mdec_write_reg, a, v);
  } else if ((a & ~0x3FFu) == 0x1F801C00u) {
    dev_write(d.spu_write_reg, a, v);
  } else if ((a & ~0xFFFu) != 0x1F802000u) {
    ++bus_io_unassigned_write_count;
  }
}

static void io_write16(u32 a, u32 value) {
  prologue(a, 2, false, false);
  const bus_io_devices_table& d = bus_io_devices;
  const u32 v = value & 0xFFFFu;
  const u32 shift = (a & 2u) * 8;
  // Moves the halfword to its lane: 0x1234 written to 0x1F801076 gives dd 0x12340000 and m
  // 0xFFFF0000.
  const u32 dd = v << shift;
  const u32 m = 0xFFFFu << shift;
  if ((a & ~0x3Fu) == 0x1F801000u) {
    u32& w = bus_memctl_regs[(a - 0x1F801000u) / 4];
    w = (w & ~m) | dd;
  } else if ((a & ~3u) == 0x1F801060u) {
    bus_ram_size_reg = (bus_ram_size_reg & ~m) | dd;
  } else if ((a & ~0x1Fu) == 0x1F801040u) {
    dev_write(d.sio_write_reg, a, v);
  } else if (a >= 0x1F801070u && a <= 0x1F801072u) {
    // Passing the lane mask keeps the other half's pending lines from being acknowledged.
    istat_acknowledge(m, dd);
  } else if (a >= 0x1F801074u && a <= 0x1F801076u) {
    irq_mask_write(dd, m, 16);
  } else if (a >= 0x1F801100u && a <= 0x1F80112Fu) {
    dev_write(d.timer_write_reg, a, v);
  } else if ((a & ~0x7Fu) == 0x1F801080u) {
    dma_write(a & 0x1F8010FCu, dd, m);
  } else if ((a & ~7u) == 0x1F801820u) {
    const u32 word_addr = a & 0x1F801824u;
    // The MDEC handler takes whole words, so the other half is read back and merged. This is a
    // real register read through the device; without a read handler the other half becomes 0.
    const u32 other = dev_read(d.mdec_read_reg, word_addr);
    dev_write(d.mdec_write_reg, word_addr, (other & ~m) | dd);
  } else if ((a & ~0x3FFu) == 0x1F801C00u) {
    dev_write(d.spu_write_reg, a, v);
  } else {
    ++bus_io_unassigned_write_count;
  }
}

static void io_write8(u32 a, u32 value) {
  prologue(a, 1, false, false);
  const bus_io_devices_table& d = bus_io_devices;
  const u32 v = value & 0xFFu;
  const u32 shift = (a & 3u) * 8;
  const u32 dd = v << shift;
  const u32 m = 0xFFu << shift;
  if ((a & ~0x3Fu) == 0x1F801000u) {
    u32& w = bus_memctl_regs[(a - 0x1F801000u) / 4];
    w = (w & ~m) | dd;
  } else if ((a & ~3u) == 0x1F801074u) {
    irq_mask_write(dd, m, 8);
  } else if ((a & ~3u) == 0x1F801070u) {
    istat_acknowledge(m, dd);
  } else if ((a & ~3u) == 0x1F801060u) {
    bus_ram_size_reg = (bus_ram_size_reg & ~m) | dd;
  } else if ((a & ~0x1Fu) == 0x1F801040u) {
    // The port receives the word address and the unshifted byte, so it cannot tell which of the
    // four byte addresses was used.
    dev_write(d.sio_write_reg, a & ~3u, v);
  } else if ((a & ~0x7Fu) == 0x1F801080u) {
    dma_write(a & 0x1F8010FCu, dd, m);
  } else if (a >= 0x1F801100u && a <= 0x1F80112Fu) {
    // The timer handler also takes a whole word, so the untouched lanes are read back first.
    // Writing 0x01 to 0x1F801115 while the register reads 0x0058 sends 0x0158 to 0x1F801114.
    const u32 word_addr = a & 0x1F80113Cu;
    dev_write(d.timer_write_reg, word_addr, dd | (~m & dev_read(d.timer_read_reg, word_addr)));
  } else if ((a & ~7u) == 0x1F801820u) {
    const u32 word_addr = a & 0x1F801824u;
    dev_write(d.mdec_write_reg, word_addr, dd | (~m & dev_read(d.mdec_read_reg, word_addr)));
  } else if ((a & ~3u) == 0x1F801800u) {
    dev_write(d.cdrom_write_reg, a, v);
  } else if (a == 0x1F802023u) {
    // The console and boot-report ports answer byte writes only; they are tested ahead of the
    // region check, which drops the rest of expansion region 2 uncounted.
    bus_tty_putc(static_cast<char>(v));  // expansion serial channel A: the BIOS's tty
  } else if (a == BUS_BOOT_REPORT_PORT) {
    bus_boot_report_write(v);
  } else if ((a & ~0xFFFu) != 0x1F802000u) {
    ++bus_io_unassigned_write_count;
  }
}

// ---- the accesses ----

// Every access but a quiet read may change a timed device's state (an
// interrupt status or serial-port status read changes only the serial port,
// which the schedule asks every time), so it runs as a device access
// (device_deadlines.h).
u32 bus_io_read32(u32 a) {
  // The width given to quiet_read must match the read that follows, because what counts as quiet
  // depends on it.
  if (quiet_read(a, 4)) return io_read32(a, true);
  // The pair encloses the prologue too, so the device sync runs inside the access. The value is
  // held until after the leave, which therefore also runs for a refused read.
  device_access_enter();
  const u32 v = io_read32(a, false);
  device_access_leave();
  return v;
}

u32 bus_io_read16(u32 a) {
  if (quiet_read(a, 2)) return io_read16(a, true);
  device_access_enter();
  const u32 v = io_read16(a, false);
  device_access_leave();
  return v;
}

u32 bus_io_read8(u32 a) {
  if (quiet_read(a, 1)) return io_read8(a, true);
  device_access_enter();
  const u32 v = io_read8(a, false);
  device_access_leave();
  return v;
}

// Writes have no quiet path, so even one to a register that is only stored here runs as a device
// access.
void bus_io_write32(u32 a, u32 v) {
  device_access_enter();
  io_write32(a, v);
  device_access_leave();
}

void bus_io_write16(u32 a, u32 v) {
  device_access_enter();
  io_write16(a, v);
  device_access_leave();
}

void bus_io_write8(u32 a, u32 v) {
  device_access_enter();
  io_write8(a, v);
  device_access_leave();
}

void bus_io_write_sized(u32 address, u32 value, int size) {
  if (size == 2) bus_io_write16(address, value);
  else if (size == 4) bus_io_write32(address, value);
  else bus_io_write8(address, value);
}

// Assigns the registers directly instead of going through irq_mask_write, so a reset adds no entry
// to the I_MASK ring.
void bus_io_reset_registers() {
  std::memset(bus_memctl_regs, 0, sizeof(bus_memctl_regs));
  bus_ram_size_reg = 0;
  irq_status = 0;
  irq_mask = 0;
}

void bus_io_reset() {
  bus_io_reset_registers();
  bus_io_access_count = 0;
  bus_io_weight_sum = 0;
  bus_io_weight = 0;
  bus_io_unassigned_read_count = 0;
  bus_io_unassigned_write_count = 0;
  irq_vblank_ack_count = 0;
  // The ring, its head and its total are cleared together, since readers use the last two to tell
  // which entries are valid.
  std::memset(s_imask_ring, 0, sizeof(s_imask_ring));
  s_imask_head = 0;
  s_imask_total = 0;
  s_imask_sio_enable = 0;
  s_imask_sio_disable = 0;
}

// Devices must install their handlers again afterwards; until then their reads give 0 and their
// writes are ignored.
void bus_io_test_reset() {
  bus_io_reset();
  bus_io_devices_clear();
}

// I/O register routing.
//
// Every guest access to the I/O window (physical 0x1F801000-0x1F803FFF)
// arrives here from the raw bus with its physical address. The devices are
// first brought up to the current cycle; then the access is either served
// here (memory control, the RAM-size register, I_STAT and I_MASK) or handed
// to the owning device through the device table below. Routing differs per
// access width; a register a width does not route reads 0 or ignores the
// write and is counted as unassigned.
#pragma once

#include "core/types.h"

// The device register handlers. Each device subsystem fills its entries when
// it is set up; an empty entry reads 0 and ignores writes.
struct bus_io_devices_table {
  u32 (*sio_read_reg)(u32 address);               // 0x1F801040..5F
  void (*sio_write_reg)(u32 address, u32 value);
  void (*sio_catch_up)(u32 zero);                 // before I_STAT reads
  // Whether a read of the serial-port register (the address of its 32-bit
  // word) changes no timed device and sees only state that changes at the
  // port's events and through register accesses (null: none does).
  bool (*sio_read_quiet)(u32 address);
  u32 (*dma_read_reg)(u32 address);               // 0x1F801080..FF
  // Whether a read of the DMA register changes no timed device and sees only
  // state that changes at the DMA's events and through register writes
  // (null: none does).
  bool (*dma_read_quiet)(u32 address);
  void (*dma_write_reg)(u32 address, u32 data, u32 lane_mask);
  void (*dma_write_reg32)(u32 address, u32 value);
  u32 (*timer_read_reg)(u32 address);             // 0x1F801100..2F
  void (*timer_write_reg)(u32 address, u32 value);
  u32 (*cdrom_read_reg)(u32 address);             // 0x1F801800..03
  // Whether a byte read of the drive's register changes nothing and sees
  // only state that changes at the drive's own events (null: none does).
  bool (*cdrom_read_quiet)(u32 address);
  void (*cdrom_write_reg)(u32 address, u32 value);
  u32 (*gpu_read_status)();                       // 0x1F801814
  // Whether a GPUSTAT read is quiet in the same sense (null: it is not).
  bool (*gpu_status_quiet)();
  u32 (*gpu_read_data)();                         // 0x1F801810
  void (*gpu_gp0_write)(u32 word);
  void (*gpu_gp1_write)(u32 word);
  void (*gpu_set_next_source_addr)(u32 address);
  u32 (*mdec_read_reg)(u32 address);              // 0x1F801820, 0x1F801824
  void (*mdec_write_reg)(u32 address, u32 value);
  u32 (*spu_read_reg)(u32 address);               // 0x1F801C00..FFF
  void (*spu_write_reg)(u32 address, u32 value);
};
extern bus_io_devices_table bus_io_devices;
// Empties every entry of the device table.
void bus_io_devices_clear();

// ---- registers served here ----
extern u32 bus_memctl_regs[16];   // 0x1F801000-0x1F80103F, stored only
extern u32 bus_ram_size_reg;      // 0x1F801060, stored only
extern u32 irq_status;            // I_STAT (11 lines, bit order of irq_source)
extern u32 irq_mask;              // I_MASK

// ---- counters ----
extern u64 bus_io_access_count;          // register accesses past the sandbox test
extern i64 bus_io_weight_sum;            // sum of bus_io_weight per access
extern i32 bus_io_weight;                // set by native-overlay dispatch
extern u64 bus_io_unassigned_read_count;
extern u64 bus_io_unassigned_write_count;
extern u64 irq_vblank_ack_count;         // acknowledgements clearing bit 0

// ---- access (physical address) ----
u32 bus_io_read32(u32 address);
u32 bus_io_read16(u32 address);
u32 bus_io_read8(u32 address);
void bus_io_write32(u32 address, u32 value);
void bus_io_write16(u32 address, u32 value);
void bus_io_write8(u32 address, u32 value);
// size 2 -> 16-bit, 4 -> 32-bit, anything else -> 8-bit write.
void bus_io_write_sized(u32 address, u32 value, int size);

// I_MASK write: merges value under the byte-lane mask, keeps 11 bits, and
// records the change in the I_MASK ring.
void irq_mask_write(u32 value, u32 lane_mask, u8 width);

// ---- I_MASK write ring ----
struct imask_trace_entry {
  u32 old_mask;        // I_MASK before the write
  u32 new_mask;        // I_MASK after it
  u32 dispatch_key;    // exec_last_dispatch_key
  u32 store_pc;        // exec_store_pc
  u8 width;            // access width: 8, 16 or 32
  u8 sio_on;           // bit 7 switched on
  u8 sio_off;          // bit 7 switched off
  u8 in_exception;     // a guest exception was being delivered
};
static_assert(sizeof(imask_trace_entry) == 20);
constexpr u32 IMASK_TRACE_ENTRIES = 4096;
// The ring; head (next entry) and total (all writes) through the non-null
// out-pointers.
const imask_trace_entry* imask_trace_ring(u32* head, u32* total);
u32 imask_trace_sio_enable_count();
u32 imask_trace_sio_disable_count();

// The BIOS load's part: memory control, RAM-size register, I_STAT, I_MASK 0.
void bus_io_reset_registers();
// The console reset's part: registers, counters and the I_MASK ring back to
// zero; the installed device table stays.
void bus_io_reset();
// For tests: bus_io_reset with the device table emptied.
void bus_io_test_reset();

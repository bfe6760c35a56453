// The console devices' entry points the core calls on its own hot paths:
// the next-event queries of the scheduler, the interrupt-state queries and
// the idle-loop skip, the VBlank pacing and the DMA access context the bus's
// observers read.
//
// These are declared here and defined by devices/ and cdrom/ (the devices'
// own headers include this one, so there is one declaration of each), bound
// at link time rather than through a table of function pointers: every
// schedule run and every event check goes through them, and a port's
// indirect call there would cost on the path the interpreter and the
// translated code take most (tools/layering.txt lists them as link lines).
// The register accesses themselves go through the bus's I/O table
// (core/bus_io.h), which devices_install fills; calls the core makes only
// at rare moments go through ports.
#pragma once

#include "core/types.h"

// ---- DMA access context (read by the bus's observers and the render pass) ----
// Above 0 while a DMA transfer or a device RAM injection moves data; the
// bus's observers skip accesses made then.
extern i32 dma_access_depth;
struct dma_transfer_context {
  u32 channel;        // channel moving data; 0xFFFFFFFF = none
  u32 base;           // current guest address
  u32 block_control;  // the channel's BCR or the word count
  u32 store_pc;       // guest pc of the store that started it; 0 = none
};
extern dma_transfer_context dma_current;
// The CD-ROM record is active, channel 3 runs towards RAM and is enabled.
bool dma_cdrom_pending();

// ---- the interrupt-mask write of the bus's I/O decode ----
// A write of the interrupt mask, for the card hand-off record.
void sio_card_handoff_note_imask(u32 old_mask, u32 new_mask);

// ---- interrupt controller (irq_status / irq_mask live in core/bus_io.h) ----
// Rewrites Cause bit 10 of the bound word to (I_STAT & I_MASK & 0x7FF) != 0;
// the other Cause bits stay. Nothing while no word is bound.
void irq_sync_cause();

// ---- VBlank pacing ----
extern u32 vblank_cycle_accum;      // guest cycles toward the next VBlank
extern u64 vblank_last_sio_cycle;   // cycle at which the serial exchange counter last changed
// Delivers every VBlank that is due and not held.
void vblank_pace();
// vblank_cycles minus the accumulator; once a VBlank is due, the cycles until
// an open card transaction's hold can end (0 when nothing holds it, and during
// exception delivery).
u32 vblank_cycles_left();

// ---- next-event queries (0xFFFFFFFF = none) ----
// Completion and irq answer only when mask bit 3 is set; irq counts only
// channels whose DICR enable and master bit are set.
u32 dma_cycles_to_next_completion(u32 mask);
u32 dma_cycles_to_next_irq(u32 mask);
// The part of the DMA's progress whose steps write RAM: the timed transfers
// towards RAM (MDEC out, CD-ROM). A wait loop that reads RAM can see those
// words change without any interrupt.
u32 dma_cycles_to_next_ram_write();
// None when line 7 is masked.
u32 sio_cycles_to_next_event(u32 irq_mask);
// Cycles until the nearest interrupt event of a counter whose line
// (mask bit 4 + n) is set.
u32 timers_cycles_to_next_irq(u32 mask);
// None when PSX_SPU_SAMPLE_EVENTS is "0", no hook is installed or SPUCNT
// bit 6 is clear; else 768 - (clock_now mod 768), 1..768.
u32 spu_sample_cycles_to_next();
// Cycles until the next CD-ROM event when mask bit 2 is set; none when
// there is none or the bit is clear.
u32 cdrom_cycles_to_next_event(u32 mask);

// ---- CD-ROM loading state ----
// 1 while data (not XA audio) is being read or a read burst ended within the
// last 30 frames (the VSync-poll fast path holds off then).
int cdrom_data_loading();
// Makes the requested speed divisor the active one and returns it (at game
// start).
u32 cdrom_apply_speed_divisor();

// DMA controller: registers, channel starts, timed MDEC and CD-ROM channels,
// deferred completion, cancels, the interrupt and the scheduler queries.
#include "devices/dma.h"

#include <cstdio>
#include <cstring>

#include "cdrom/cdrom_dma.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/native_gates.h"
#include "core/nested_clock.h"
#include "devices/dma_diag.h"
#include "devices/dma_gpu_port.h"
#include "devices/irq.h"
#include "devices/mdec.h"
#include "devices/spu.h"
#include "diag/diag.h"
#include "diag/event_ring.h"

// Emulates a DMA controller: register writes start or cancel channels, elapsed guest time drives
// the slow ones, and finishing a channel drops its busy bit and may raise the DMA interrupt. A
// CHCR write reaches channel_start, which either moves the data on the spot or opens a timed
// record for MDEC and CD-ROM. dma_advance then spends cycles on those records, on the GPU list
// walk and on booked completion delays. The next-event queries predict from the same dma_ctl
// state, so a change to a word cost or a stall rule in the advance code has to be mirrored there.
dma_controller dma_ctl;
// Above zero while the controller itself is touching RAM. It is a counter rather than a flag
// because an injected block can raise it again inside another DMA access.
i32 dma_access_depth = 0;
// Describes the access in progress: channel, current address, raw BCR (a word count for injected
// blocks) and the pc of the start. Only meaningful while channel is not DMA_NO_CHANNEL.
dma_transfer_context dma_current = {DMA_NO_CHANNEL, 0, 0, 0};

// Filled by position, so the order must follow dma_device_ends. Several entries share a signature,
// and swapping two of those would still compile.
static const dma_device_ends DEFAULT_ENDS = {
    mdec_dma_in_ready,     mdec_dma_out_ready,   mdec_dma_in_block,      mdec_dma_in_word,
    mdec_read_output_word, mdec_dma_in_done, cdrom_dma_data_ready, cdrom_dma_read_word,
    cdrom_dma_sector_words, cdrom_setloc_lba,
};
static dma_device_ends s_ends = DEFAULT_ENDS;

// The whole table is rewritten on each call, so a replacement from an earlier call does not
// survive unless it is passed again.
void dma_set_device_ends(const dma_device_ends& e) {
  s_ends.mdec_in_ready = e.mdec_in_ready ? e.mdec_in_ready : DEFAULT_ENDS.mdec_in_ready;
  s_ends.mdec_out_ready = e.mdec_out_ready ? e.mdec_out_ready : DEFAULT_ENDS.mdec_out_ready;
  s_ends.mdec_in_block = e.mdec_in_block ? e.mdec_in_block : DEFAULT_ENDS.mdec_in_block;
  s_ends.mdec_in_word = e.mdec_in_word ? e.mdec_in_word : DEFAULT_ENDS.mdec_in_word;
  s_ends.mdec_out_word = e.mdec_out_word ? e.mdec_out_word : DEFAULT_ENDS.mdec_out_word;
  s_ends.mdec_in_words_add =
      e.mdec_in_words_add ? e.mdec_in_words_add : DEFAULT_ENDS.mdec_in_words_add;
  s_ends.cd_data_ready = e.cd_data_ready ? e.cd_data_ready : DEFAULT_ENDS.cd_data_ready;
  s_ends.cd_read_word = e.cd_read_word ? e.cd_read_word : DEFAULT_ENDS.cd_read_word;
  s_ends.cd_sector_words = e.cd_sector_words ? e.cd_sector_words : DEFAULT_ENDS.cd_sector_words;
  s_ends.cd_setloc_lba = e.cd_setloc_lba ? e.cd_setloc_lba : DEFAULT_ENDS.cd_setloc_lba;
}

constexpr u32 DMA_BASE = 0x1F801080u;
constexpr u32 DMA_DPCR = 0x1F8010F0u;
constexpr u32 DMA_DICR = 0x1F8010F4u;
constexpr u32 CHCR_FROM_RAM = 1u << 0;
constexpr u32 CHCR_BACKWARDS = 1u << 1;
constexpr u32 CHCR_BUSY = 1u << 24;
constexpr u32 CHCR_TRIGGER = 1u << 28;
constexpr u32 DICR_FORCE = 1u << 15;
constexpr u32 DICR_MASTER = 1u << 23;
constexpr u32 DICR_FLAGS = 0x7F000000u;
// Bits a store can set or clear directly: 0-6, 15 and 16-23. The flags in bits 24-30 are left out
// because writing 1 clears them, and bit 31 because it is computed.
constexpr u32 DICR_WRITABLE = 0x00FF807Fu;
constexpr u32 MDEC_OUT_WORD_CYCLES = 14;
constexpr u32 SPU_WORD_CYCLES = 48;

static inline u32 sync_mode(u32 chcr) { return (chcr >> 9) & 3u; }
// A manual (burst, sync mode 0) transfer of a device channel moves its words
// whether or not the device has data, as the console's does: an idle MDEC
// or drive gives what an empty read gives, and the transfer ends. The
// other sync modes wait for the device's request.
static inline bool ungated(u32 chcr) { return sync_mode(chcr) == 0; }
// For channel 2 this tests bit 11. In the reset value 0x07654321 no hex digit exceeds 7, so bit 3
// of each digit is clear and every channel starts disabled.
static inline bool channel_enabled(u32 n) { return (dma_ctl.dpcr >> (4 * n + 3)) & 1u; }
static inline bool dicr_irq_line(u32 d) {
  return (d & DICR_FORCE) != 0 || ((d & DICR_MASTER) != 0 && (d & DICR_FLAGS) != 0);
}
// An unsigned sum that wraps is smaller than its operand, which is how overflow is detected.
// Saturating keeps a huge advance from turning into a tiny cycle budget.
static inline u32 sat_add(u32 a, u32 b) { return a + b < a ? 0xFFFFFFFFu : a + b; }
// Outside the window where the game's stack and heap live, a RAM write may
// load code worth capturing.
static inline bool outside_capture_hole(u32 p) { return p < 0x1C0000u || p > 0x1FFFFFu; }

// Drops the segment bits and the low two bits. With a RAM mask of 0x1FFFFF, 0x80012346 becomes
// 0x00012344.
u32 dma_reduce(u32 address) { return address & bus_ram_mask & 0x7FFFFCu; }
// Reducing after the step is what makes transfers wrap: stepping back from 0 gives 0xFFFFFFFC,
// which a 0x1FFFFF mask turns into 0x1FFFFC, the top word.
static inline u32 step_addr(u32 a, u32 chcr) {
  return dma_reduce((chcr & CHCR_BACKWARDS) ? a - 4 : a + 4);
}

// Pairs with context_leave. start_pc[n] must be set before this call, as channel_start does, or
// the context carries the pc of the previous start.
static void context_enter(u32 n, u32 addr, u32 len) {
  ++dma_access_depth;
  dma_current = {n, addr, len, dma_ctl.start_pc[n]};
}
static void context_leave() {
  dma_current.channel = DMA_NO_CHANNEL;
  --dma_access_depth;
}

u32 dma_dicr_read() {
  // The stored value is masked and bit 31 derived afresh on each read, so no writer of dicr has to
  // keep the summary bit in step.
  const u32 d = dma_ctl.dicr & 0x7FFFFFFFu;
  return dicr_irq_line(d) ? d | 0x80000000u : d;
}
u32 dma_dpcr_read() { return dma_ctl.dpcr; }

void dma_reset() {
  // Zero is the idle state of the timed records, the pending completions and the walker. DPCR has
  // to be set after this, since its reset value is not zero.
  std::memset(&dma_ctl, 0, sizeof dma_ctl);
  dma_ctl.dpcr = DMA_DPCR_RESET;
  dma_trace_reset();
  dma_cdrom_history_clear();
}

// ---- completion and cancel ----

void dma_channel_complete(u32 n) {
  // DICR and the interrupt status are sampled before anything changes, so that the trace record
  // can show both sides of the completion.
  const u32 before = dma_dicr_read();
  const u32 ist = irq_status;
  dma_channel& ch = dma_ctl.channels[n];
  ch.chcr &= ~(CHCR_BUSY | CHCR_TRIGGER);
  const u32 old = dma_ctl.dicr;
  // A flag is latched only if the channel's enable bit and the master bit are both set. Channel 3
  // needs bit 19 and sets bit 27; otherwise the transfer ends silently with just its busy bit
  // cleared.
  if ((old & (1u << (16 + n))) && (old & DICR_MASTER)) {
    dma_ctl.dicr = old | (1u << (24 + n));
    // The new value has the master bit and a flag: it raises unless the
    // line was already up.
    if (!dicr_irq_line(old)) irq_raise(IRQ_DMA, (dma_ctl.dicr >> 24) & 0x7Fu);
  }
  dma_trace_channel(DMA_TRACE_COMPLETE, n, 0, before, ist);
  event_ring_push(EVENT_DMA_DONE, static_cast<u8>(n), ch.chcr);
  // Queue events use channel + 1 as their id, matching the EVENT_ENQ pushed in channel_start.
  event_ring_push(EVENT_DEQ, static_cast<u8>(n + 1), ch.chcr);
}

static void channel_cancel(u32 n) {
  // A cancel sets no DICR flag and raises no interrupt; it only forgets the work still
  // outstanding. Words already moved stay where they are.
  if (n <= DMA_MDEC_OUT) dma_ctl.mdec[n] = {};
  if (n == DMA_CDROM) {
    // MADR follows the transfer as it advances, so it gives the address reached. Without an open
    // history record this call does nothing.
    dma_cdrom_history_close(0, dma_reduce(dma_ctl.channels[3].madr));
    dma_ctl.cdrom = {};
  }
  if (n == DMA_GPU && dma_ctl.walker.running) dma_gpu_walk_cancel();
  dma_ctl.completion[n] = {};
}

// Deferred completion, or at once inside the render-pass sandbox.
static void complete_later(u32 n, u32 words, u32 cycles) {
  // Sandboxed code gets its completion immediately, so nothing is left in the completion table for
  // a later dma_advance to count down.
  if (exec_sandbox_active) {
    dma_channel_complete(n);
    return;
  }
  dma_ctl.completion[n] = {1, words, cycles};
  event_ring_push(EVENT_DMA_SCHED, static_cast<u8>(n), dma_ctl.channels[n].chcr);
}

// ---- starts ----

u32 dma_channel_word_count(u32 n) {
  const dma_channel& ch = dma_ctl.channels[n];
  // For the CD-ROM a zero block size means one sector as the drive reports it, and the block count
  // is ignored. The result can be 0, which start_cdrom handles.
  if (n == DMA_CDROM && (ch.bcr & 0xFFFFu) == 0) return s_ends.cd_sector_words();
  const u32 bs = (ch.bcr & 0xFFFFu) ? (ch.bcr & 0xFFFFu) : 0x10000u;
  // Only block mode multiplies by the count: BCR 0x00040020 gives 0x20 * 4 = 0x80 words, while in
  // burst mode the same BCR gives 0x20. The largest product, 0x10000 * 0xFFFF, still fits 32 bits.
  if (sync_mode(ch.chcr) == 1) {
    const u32 ba = (ch.bcr >> 16) ? (ch.bcr >> 16) : 1u;
    return bs * ba;
  }
  return bs;
}

// Only opens the record. The words move later, as dma_advance earns cycles for them.
static void start_timed(dma_timed_transfer& t, u32 words, u32 start_addr) {
  t.active = 1;
  t.total_words = words;
  t.remaining_words = words;
  t.cycles_accum = 0;
  t.start_addr = start_addr;
}

// Moves the block at once and books its end one cycle per word later. A transfer towards RAM moves
// data only in block mode; in other modes words stays 0 and the channel completes immediately.
static void start_gpu_block(u32 words_from_sync) {
  dma_channel& ch = dma_ctl.channels[DMA_GPU];
  const u32 sync = sync_mode(ch.chcr);
  const u32 bs = ch.bcr & 0xFFFFu, ba = ch.bcr >> 16;
  u32 words = 0;
  u32 a = dma_reduce(ch.madr);
  const dma_gpu_port& gpu = dma_gpu();
  if (ch.chcr & CHCR_FROM_RAM) {
    words = sync == 1 ? bs * ba : words_from_sync;
    for (u32 i = 0; i < words; ++i) {
      // Kept equal to the word being accessed, so whoever looks at dma_current during the bus
      // access sees its exact address.
      dma_current.base = a;
      gpu.gp0_write(a, bus_read32(a));
      a = step_addr(a, ch.chcr);
    }
  } else if (sync == 1) {
    words = bs * ba;
    for (u32 i = 0; i < words; ++i) {
      dma_current.base = a;
      bus_write32(a, gpu.read_data());
      a = step_addr(a, ch.chcr);
    }
  }
  if (words == 0) {
    dma_channel_complete(DMA_GPU);
    return;
  }
  // MADR ends one step past the last word, already wrapped into RAM.
  ch.madr = a;
  complete_later(DMA_GPU, words, words);
}

static void start_spu(u32 words) {
  dma_channel& ch = dma_ctl.channels[DMA_SPU];
  // The start is kept apart because a has moved on by the time the audio event is noted.
  const u32 start = dma_reduce(ch.madr);
  u32 a = start;
  const bool from_ram = ch.chcr & CHCR_FROM_RAM;
  for (u32 i = 0; i < words; ++i) {
    dma_current.base = a;
    if (from_ram)
      spu_transfer_write(bus_read32(a));
    else
      bus_write32(a, spu_transfer_read());
    a = step_addr(a, ch.chcr);
  }
  audio_event_note(from_ram ? 8 : 11, words, start);
  ch.madr = a;
  // Multiplied in 64 bits and clamped, because cycles_left is 32 bits wide. A 512-word transfer
  // completes after 512 * 48 = 24,576 cycles.
  const u64 cycles = static_cast<u64>(words) * SPU_WORD_CYCLES;
  complete_later(DMA_SPU, words, cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(cycles));
}

// No device is modelled here: words from RAM are read and dropped, words to RAM are written as 0.
// MADR still advances, and completion comes without a delay.
static void start_pio(u32 words) {
  dma_channel& ch = dma_ctl.channels[DMA_PIO];
  u32 a = dma_reduce(ch.madr);
  for (u32 i = 0; i < words; ++i) {
    dma_current.base = a;
    if (ch.chcr & CHCR_FROM_RAM)
      (void)bus_read32(a);
    else
      bus_write32(a, 0);
    a = step_addr(a, ch.chcr);
  }
  ch.madr = a;
  dma_channel_complete(DMA_PIO);
}

// An empty ordering table: each entry points at the one below it, the last
// holds the end marker. Always backwards; MADR stays.
static void start_otc() {
  dma_channel& ch = dma_ctl.channels[DMA_OTC];
  const u32 entries = (ch.bcr & 0xFFFFu) ? (ch.bcr & 0xFFFFu) : 0x10000u;
  u32 a = dma_reduce(ch.madr);
  // Writes entries - 1 links and leaves the last slot for the marker. With MADR 0x1000 and 4
  // entries, 0x1000 gets 0xFFC, 0xFFC gets 0xFF8, 0xFF8 gets 0xFF4, and 0xFF4 gets GPU_LIST_END.
  // One entry gets the marker alone.
  for (u32 i = 0; i + 1 < entries; ++i) {
    dma_current.base = a;
    bus_write32(a, (a - 4) & 0xFFFFFCu);
    a = dma_reduce(a - 4);
  }
  dma_current.base = a;
  bus_write32(a, GPU_LIST_END);
  dma_channel_complete(DMA_OTC);
}

static void start_cdrom(u32 words) {
  dma_channel& ch = dma_ctl.channels[DMA_CDROM];
  // The drive cannot be written to, so a start in this direction just drops the busy bit, with no
  // flag, interrupt or history record.
  if (ch.chcr & CHCR_FROM_RAM) {
    ch.chcr &= ~(CHCR_BUSY | CHCR_TRIGGER);
    return;
  }
  // A second start during a transfer leaves its word count and progress untouched.
  if (dma_ctl.cdrom.active) return;
  const u32 a = dma_reduce(ch.madr);
  start_timed(dma_ctl.cdrom, words, a);
  dma_cdrom_history_open(a, words);
  // An empty transfer has to finish here: the scheduler queries skip records with no words left,
  // so they would never announce its end.
  if (words == 0) {
    dma_cdrom_history_close(1, a);
    dma_ctl.cdrom = {};
    dma_ctl.completion[DMA_CDROM] = {};
    dma_channel_complete(DMA_CDROM);
  }
}

static void channel_start(u32 n) {
  dma_channel& ch = dma_ctl.channels[n];
  // A start on a disabled channel leaves CHCR as written and is neither traced nor run.
  if (!(ch.chcr & CHCR_BUSY) || !channel_enabled(n)) return;
  ch.chcr &= ~CHCR_TRIGGER;
  const u32 words = dma_channel_word_count(n);
  const u32 before = dma_dicr_read();
  dma_trace_channel(DMA_TRACE_START, n, words, before, irq_status);
  event_ring_push(EVENT_DMA_KICK, static_cast<u8>(n), ch.chcr);
  event_ring_push(EVENT_ENQ, static_cast<u8>(n + 1), words);
  const u32 sync = sync_mode(ch.chcr);
  // A linked list's length comes from its nodes, not from BCR, so the limit cannot apply to it.
  if (!(n == DMA_GPU && sync == 2)) {
    const bool cd_sector = n == DMA_CDROM && (ch.bcr & 0xFFFFu) == 0;
    // Burst transfers need no check, since their count stops at 0x10000 words. The limit of
    // 0x80000 words is 2 MiB.
    if ((sync == 1 || cd_sector) && words > DMA_INSANE_WORDS) {
      char msg[160];
      std::snprintf(msg, sizeof msg,
                    "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                    static_cast<int>(n), words, ch.madr, ch.bcr, ch.chcr);
      fatal_halt(msg);
    }
  }
  // Remembered per channel because timed transfers write RAM long after the store that started
  // them.
  dma_ctl.start_pc[n] = exec_store_pc;
  // Tests direction and both sync bits together: RAM to device in mode 2 is the list walk. Mode 2
  // towards RAM falls through to start_gpu_block, which ends it at once.
  if (n == DMA_GPU && (ch.chcr & 0x601u) == 0x401u) {
    dma_gpu_walk_start();  // sets its own context for every step
    return;
  }
  context_enter(n, dma_reduce(ch.madr), ch.bcr);
  switch (n) {
    case DMA_MDEC_IN:
    case DMA_MDEC_OUT:
      // Restarting a running MDEC channel does not reset its progress.
      if (!dma_ctl.mdec[n].active) {
        start_timed(dma_ctl.mdec[n], words, 0);
        dma_ctl.mdec[n].started = 1;
      }
      break;
    case DMA_GPU: start_gpu_block(words); break;
    case DMA_CDROM: start_cdrom(words); break;
    case DMA_SPU: start_spu(words); break;
    case DMA_PIO: start_pio(words); break;
    default: start_otc(); break;
  }
  context_leave();
}

// ---- registers ----

// The ordering-table channel's CHCR: only the start/busy and trigger bits
// are the program's; it always counts backwards in sync mode 0 (bit 1 reads
// 1), so whatever mode a program writes, the table is cleared.
static inline u32 otc_chcr(u32 chcr) { return (chcr & (CHCR_BUSY | CHCR_TRIGGER)) | CHCR_BACKWARDS; }

bool dma_read_is_quiet(u32 a) {
  // Offset 8 within each 16-byte block, so 0x1F801088, 0x1F801098 and so on up to 0x1F8010E8.
  return a >= DMA_BASE && a < DMA_BASE + 16 * DMA_CHANNELS && (a & 0xFu) == 8;
}

u32 dma_read_reg(u32 a) {
  if ((a & 3u) == 0) {
    if (a == DMA_DICR) return dma_dicr_read();
    if (a == DMA_DPCR) return dma_ctl.dpcr;
    // This range ends at 0x1F8010EF, just below DPCR. Offset 0xC of a channel reads 0 but is not
    // counted as unassigned.
    if (a >= DMA_BASE && a < DMA_BASE + 16 * DMA_CHANNELS) {
      const u32 n = (a - DMA_BASE) / 16;
      const dma_channel& ch = dma_ctl.channels[n];
      switch (a & 0xFu) {
        case 0: return ch.madr;
        case 4: return ch.bcr;
        case 8:
          if (n == DMA_GPU) dma_gpu_chcr_read_note();
          if (n == DMA_OTC) return otc_chcr(ch.chcr);
          return ch.chcr;
        default: return 0;
      }
    }
  }
  ++bus_io_unassigned_read_count;
  return 0;
}

static void dicr_write(u32 value, u32 mask) {
  const u32 before = dma_dicr_read();
  const u32 ist = irq_status;
  const u32 old = dma_ctl.dicr;
  const u32 w = mask & DICR_WRITABLE;
  // Merging covers the writable bits only, so the flags carry over from the old value. The next
  // line then clears those written as 1: with flags 0x0C000000, writing 0x04000000 leaves
  // 0x08000000.
  const u32 merged = (old & ~w) | (value & w);
  const u32 now = merged & (~(value & mask) | 0x80FFFFFFu);
  dma_ctl.dicr = now;
  // The interrupt is edge-triggered: it is raised only when the line goes from low to high, so a
  // write while it is already high raises nothing.
  if (!dicr_irq_line(old)) {
    if ((value & w & DICR_FORCE) ||
        ((merged & DICR_MASTER) && (now & DICR_FLAGS)))
      irq_raise(IRQ_DMA, (now >> 24) & 0x7Fu);
  }
  dma_trace_dicr_write(value, mask, before, ist);
}

// Only the covered bytes change: 0x11223344 with value 0xAA00 and mask 0xFF00 becomes 0x1122AA44.
static inline void masked(u32& reg, u32 value, u32 mask) { reg = (reg & ~mask) | (value & mask); }

void dma_write_reg(u32 a, u32 value, u32 mask) {
  if ((a & 3u) == 0) {
    if (a == DMA_DICR) {
      dicr_write(value, mask);
      return;
    }
    if (a == DMA_DPCR) {
      masked(dma_ctl.dpcr, value, mask);
      return;
    }
    if (a >= DMA_BASE && a < DMA_BASE + 16 * DMA_CHANNELS) {
      const u32 n = (a - DMA_BASE) / 16;
      dma_channel& ch = dma_ctl.channels[n];
      switch (a & 0xFu) {
        case 0: masked(ch.madr, value, mask); break;
        case 4: masked(ch.bcr, value, mask); break;
        case 8:
          masked(ch.chcr, value, mask);
          // Must come before channel_start, which takes the sync mode and the word count from the
          // stored CHCR.
          if (n == DMA_OTC) ch.chcr = otc_chcr(ch.chcr);
          // Only a store that covers the top byte can start or cancel. A narrower store to CHCR
          // changes the mode bits and leaves a running transfer alone.
          if (mask & CHCR_BUSY) {
            if (!(value & CHCR_BUSY))
              channel_cancel(n);
            else
              channel_start(n);
          }
          break;
        default: break;
      }
      return;
    }
  }
  ++bus_io_unassigned_write_count;
}

void dma_write_reg32(u32 a, u32 value) { dma_write_reg(a, value, 0xFFFFFFFFu); }

// ---- time ----

static void finish_mdec(u32 c) {
  // The word count has to be reported before the record is wiped on the next line.
  if (c == DMA_MDEC_IN) s_ends.mdec_in_words_add(dma_ctl.mdec[c].total_words);
  dma_ctl.mdec[c] = {};
  dma_ctl.completion[c] = {};
  dma_channel_complete(c);
}

static void mdec_channel_advance(u32 c, u32 n) {
  dma_timed_transfer& t = dma_ctl.mdec[c];
  dma_channel& ch = dma_ctl.channels[c];
  // A channel that is paused through DPCR earns no cycles, so it does not catch up in a burst once
  // enabled again.
  if (!t.active || !(ch.chcr & CHCR_BUSY) || !channel_enabled(c)) return;
  const bool from_ram = ch.chcr & CHCR_FROM_RAM;
  if ((c == DMA_MDEC_IN) != from_ram) {
    finish_mdec(c);  // wrong direction: ends without moving data
    return;
  }
  const bool out_ungated = c == DMA_MDEC_OUT && ungated(ch.chcr);
  // Time spent waiting for the MDEC is not credited either. Cycles left over from an earlier
  // advance are kept.
  if (c == DMA_MDEC_IN ? !s_ends.mdec_in_ready() : !(out_ungated || s_ends.mdec_out_ready()))
    return;
  t.cycles_accum = sat_add(t.cycles_accum, n);
  const u32 cost = c == DMA_MDEC_IN ? 1u : MDEC_OUT_WORD_CYCLES;
  // Whole words only, with the remainder carried over: for MDEC out, 10 saved cycles plus 20 new
  // ones give 30 / 14 = 2 words and leave 2 cycles.
  const u32 allowed = t.cycles_accum / cost;
  if (allowed == 0) return;
  u32 a = dma_reduce(ch.madr);
  u32 moved = 0;
  dma_current = {c, a, ch.bcr, dma_ctl.start_pc[c]};
  // Forward input is handed over straight from RAM in runs. Each run is capped by the words left,
  // the cycle budget and the end of RAM, so the pointer never runs past the wrap.
  if (c == DMA_MDEC_IN && !(ch.chcr & CHCR_BACKWARDS)) {
    while (s_ends.mdec_in_ready() && t.remaining_words > 0 && moved < allowed) {
      const u32 left_bytes = bus_ram_active_size - a;
      if (left_bytes < 4) break;
      u32 chunk = t.remaining_words;
      if (allowed - moved < chunk) chunk = allowed - moved;
      if (left_bytes / 4 < chunk) chunk = left_bytes / 4;
      const u32 took =
          s_ends.mdec_in_block(reinterpret_cast<const u32*>(bus_ram + a), chunk);
      // The MDEC may take less than offered; without this exit a refusal would loop forever.
      if (took == 0) break;
      moved += took;
      t.remaining_words -= took;
      a = dma_reduce(a + 4 * took);
      dma_current.base = a;
    }
  } else if (c == DMA_MDEC_IN) {
    // Backwards input cannot be passed as one ascending run, so it goes word by word through the
    // bus.
    while (s_ends.mdec_in_ready() && t.remaining_words > 0 && moved < allowed) {
      s_ends.mdec_in_word(bus_read32(a));
      ++moved;
      --t.remaining_words;
      a = step_addr(a, ch.chcr);
      dma_current.base = a;
    }
  } else {
    while ((out_ungated || s_ends.mdec_out_ready()) && t.remaining_words > 0 && moved < allowed) {
      bus_write32(a, s_ends.mdec_out_word());
      ++moved;
      --t.remaining_words;
      a = step_addr(a, ch.chcr);
      dma_current.base = a;
    }
  }
  if (moved != 0) {
    // Only words that moved are paid for. MADR holds the resume address, which the next advance
    // reads back.
    t.cycles_accum -= moved * cost;
    ch.madr = a;
  }
  if (t.remaining_words == 0) finish_mdec(c);
}

static void cdrom_advance(u32 n) {
  dma_timed_transfer& t = dma_ctl.cdrom;
  dma_channel& ch = dma_ctl.channels[DMA_CDROM];
  if (!t.active || !(ch.chcr & CHCR_BUSY) || (ch.chcr & CHCR_FROM_RAM) ||
      !channel_enabled(DMA_CDROM))
    return;
  const bool cd_ungated = ungated(ch.chcr);
  if (!cd_ungated && !s_ends.cd_data_ready()) return;
  t.cycles_accum = sat_add(t.cycles_accum, n);
  u32 a = dma_reduce(ch.madr);
  dma_current = {DMA_CDROM, a, ch.bcr, dma_ctl.start_pc[DMA_CDROM]};
  const u64 total_bytes = static_cast<u64>(t.total_words) * 4;
  // True only before the first word has moved: the old contents must be preserved before they are
  // overwritten. The length is clipped at the end of RAM.
  if (t.remaining_words == t.total_words && outside_capture_hole(a)) {
    const u64 room = bus_ram_active_size - a;
    native_calls().capture_preserve_outgoing(a, static_cast<u32>(total_bytes < room ? total_bytes : room));
  }
  u32 moved = 0;
  // One cycle buys one word. The budget is compared with moved and reduced only after the loop, so
  // cycles_accum must not change inside it.
  while (t.remaining_words > 0 && moved < t.cycles_accum && (cd_ungated || s_ends.cd_data_ready())) {
    const u32 w = s_ends.cd_read_word();
    bus_write32(a, w);
    dma_cdrom_history_word(w);
    bus_mark_dirty(a, 4);
    --t.remaining_words;
    ++moved;
    a = step_addr(a, ch.chcr);
    dma_current.base = a;
  }
  if (moved != 0) {
    t.cycles_accum -= moved;
    ch.madr = a;
  }
  if (t.remaining_words != 0) return;
  dma_cdrom_history_close(1, a);
  const u32 start = t.start_addr;
  // A backwards transfer fills memory below its start, so the range from start upwards would not
  // describe it.
  if (total_bytes != 0 && !(ch.chcr & CHCR_BACKWARDS) && outside_capture_hole(start) &&
      start < bus_ram_active_size) {
    const u64 room = bus_ram_active_size - start;
    const u32 len = static_cast<u32>(total_bytes < room ? total_bytes : room);
    const i32 lba = s_ends.cd_setloc_lba();
    // A negative sector number keeps the block out of the read log, but the capture below still
    // happens.
    if (lba >= 0) dma_cd_read_log_add(lba, start, len);
    native_calls().capture_dma_write(start, len, bus_ram + start);
  }
  dma_ctl.cdrom = {};
  dma_ctl.completion[DMA_CDROM] = {};
  dma_channel_complete(DMA_CDROM);
}

void dma_advance(u32 n) {
  if (n == 0) return;
  ++dma_access_depth;
  mdec_channel_advance(DMA_MDEC_IN, n);
  mdec_channel_advance(DMA_MDEC_OUT, n);
  const dma_channel& gpu = dma_ctl.channels[DMA_GPU];
  // The walk also stands still while the channel is disabled or not busy, and resumes from the
  // walker's own state.
  if (dma_ctl.walker.running && (gpu.chcr & CHCR_BUSY) && channel_enabled(DMA_GPU)) {
    dma_current = {DMA_GPU, dma_ctl.walker.node, gpu.bcr, dma_ctl.start_pc[DMA_GPU]};
    gpu_walker_step(&dma_ctl.walker, n, &dma_gpu_walker_callbacks, nullptr);
  }
  cdrom_advance(n);
  for (u32 c = 0; c < DMA_CHANNELS; ++c) {
    dma_pending_completion& p = dma_ctl.completion[c];
    if (!p.active) continue;
    // A delay of 100 cycles advanced by 60 leaves 40, and another 60 completes it. The entry is
    // cleared before the completion call.
    if (p.cycles_left > n) {
      p.cycles_left -= n;
    } else {
      p = {};
      dma_channel_complete(c);
    }
  }
  context_leave();
}

// ---- queries ----

static inline void take(u32& best, u32 v) {
  if (v < best) best = v;
}
static inline u32 timed_left(const dma_timed_transfer& t) {
  // Counts one cycle a word less what is already saved: 100 words with 30 cycles saved gives 70.
  // The test avoids unsigned underflow.
  return t.cycles_accum >= t.remaining_words ? 0 : t.remaining_words - t.cycles_accum;
}

// The completion terms; with irq_only, each only when the channel's DICR
// enable and the master bit are set.
static u32 next_completion(bool irq_only) {
  const u32 d = dma_ctl.dicr;
  auto counts = [&](u32 n) {
    return !irq_only || ((d & DICR_MASTER) && (d & (1u << (16 + n))));
  };
  u32 best = CLOCK_NO_EVENT;
  for (u32 c = 0; c < 2; ++c)
    if (dma_ctl.mdec[c].active && dma_ctl.mdec[c].remaining_words > 0 && counts(c))
      take(best, timed_left(dma_ctl.mdec[c]));
  if (dma_ctl.cdrom.active && dma_ctl.cdrom.remaining_words > 0 && counts(DMA_CDROM))
    take(best, timed_left(dma_ctl.cdrom));
  if (dma_ctl.walker.running && counts(DMA_GPU)) take(best, gpu_walker_cycles_to_next(&dma_ctl.walker));
  for (u32 c = 0; c < DMA_CHANNELS; ++c)
    if (dma_ctl.completion[c].active && counts(c)) take(best, dma_ctl.completion[c].cycles_left);
  return best;
}

u32 dma_cycles_to_next_completion(u32 mask) {
  // With the DMA bit absent from the mask there is nothing to wait for, whatever the channels are
  // doing.
  return (mask & (1u << IRQ_DMA)) ? next_completion(false) : CLOCK_NO_EVENT;
}

u32 dma_cycles_to_next_irq(u32 mask) {
  return (mask & (1u << IRQ_DMA)) ? next_completion(true) : CLOCK_NO_EVENT;
}

bool dma_channel_busy(u32 n) {
  return n < DMA_CHANNELS && (dma_ctl.channels[n].chcr & CHCR_BUSY) != 0;
}

u32 dma_cycles_to_next_progress() {
  u32 best = CLOCK_NO_EVENT;
  const dma_channel* ch = dma_ctl.channels;
  const dma_timed_transfer& m0 = dma_ctl.mdec[0];
  if (m0.active && m0.remaining_words > 0 && (ch[0].chcr & CHCR_BUSY) && channel_enabled(0)) {
    // A wrong-direction transfer ends at the next advance without waiting for the MDEC, hence 1
    // cycle.
    if (!(ch[0].chcr & CHCR_FROM_RAM) || s_ends.mdec_in_ready()) take(best, 1);
  }
  const dma_timed_transfer& m1 = dma_ctl.mdec[1];
  if (m1.active && m1.remaining_words > 0 && (ch[1].chcr & CHCR_BUSY) && channel_enabled(1)) {
    // Same rule for the output side. Otherwise the wait is for the next whole word: with 5 cycles
    // saved it is 14 - 5 = 9, and with 14 or more it is 1.
    if (ch[1].chcr & CHCR_FROM_RAM)
      take(best, 1);
    else if (ungated(ch[1].chcr) || s_ends.mdec_out_ready())
      take(best, m1.cycles_accum >= MDEC_OUT_WORD_CYCLES ? 1 : MDEC_OUT_WORD_CYCLES - m1.cycles_accum);
  }
  const dma_timed_transfer& cd = dma_ctl.cdrom;
  if (cd.active && cd.remaining_words > 0 && (ch[3].chcr & CHCR_BUSY) && channel_enabled(3)) {
    if ((ch[3].chcr & CHCR_FROM_RAM) || ungated(ch[3].chcr) || s_ends.cd_data_ready())
      take(best, 1);
  }
  if (dma_ctl.walker.running && (ch[2].chcr & CHCR_BUSY) && channel_enabled(2))
    take(best, gpu_walker_cycles_to_next(&dma_ctl.walker));
  for (u32 c = 0; c < DMA_CHANNELS; ++c)
    if (dma_ctl.completion[c].active) take(best, dma_ctl.completion[c].cycles_left);
  return best;
}

// Covers the timed channels that write RAM, MDEC out and CD-ROM. A stalled device contributes
// nothing, so its channel leaves the answer at CLOCK_NO_EVENT.
u32 dma_cycles_to_next_ram_write() {
  u32 best = CLOCK_NO_EVENT;
  const dma_channel* ch = dma_ctl.channels;
  const dma_timed_transfer& m1 = dma_ctl.mdec[1];
  if (m1.active && m1.remaining_words > 0 && (ch[1].chcr & CHCR_BUSY) && channel_enabled(1) &&
      !(ch[1].chcr & CHCR_FROM_RAM) && (ungated(ch[1].chcr) || s_ends.mdec_out_ready()))
    take(best, m1.cycles_accum >= MDEC_OUT_WORD_CYCLES ? 1 : MDEC_OUT_WORD_CYCLES - m1.cycles_accum);
  const dma_timed_transfer& cd = dma_ctl.cdrom;
  if (cd.active && cd.remaining_words > 0 && (ch[3].chcr & CHCR_BUSY) && channel_enabled(3) &&
      !(ch[3].chcr & CHCR_FROM_RAM) && (ungated(ch[3].chcr) || s_ends.cd_data_ready()))
    take(best, 1);
  return best;
}

bool dma_cdrom_pending() {
  const u32 chcr = dma_ctl.channels[DMA_CDROM].chcr;
  // Does not ask whether the drive has data, so a transfer stalled on the drive still counts as
  // pending.
  return dma_ctl.cdrom.active && (chcr & CHCR_BUSY) && !(chcr & CHCR_FROM_RAM) &&
         channel_enabled(DMA_CDROM);
}

bool dma_gpu_walk_active() { return dma_ctl.walker.running != 0; }

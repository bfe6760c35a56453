// DMA trace ring, CD-ROM transfer history, CD read log, the per-channel
// report and device-originated RAM writes.
#include "devices/dma_diag.h"

#include <cstring>

#include "cdrom/cdrom_dma.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/code_valid.h"
#include "core/native_gates.h"
#include "core/bios_dispatch.h"
#include "devices/dma.h"
#include "diag/recorders.h"
#include "diag/zeroed_ring.h"

// Records what the DMA did for later inspection and writes blocks into RAM as if the CD-ROM
// channel had delivered them. The controller reports starts, completions and DICR writes to a
// trace ring, and brackets each CD-ROM transfer with an open call, one call per word and a close.
// Only the close copies the record into its ring. The rings are allocated on first use and
// overwrite their oldest entries, while running totals tell readers how much was ever stored.
struct cd_read_log_entry {
  i32 lba;
  u32 dest;
  u32 size;
};

static zeroed_ring<dma_trace_record> s_trace;
// Counts every record since the last reset, and is also the next sequence number. The slot is this
// value modulo the ring size, so the newest record sits at (total - 1) % DMA_TRACE_RING.
static u64 s_trace_total = 0;
static zeroed_ring<dma_cdrom_record> s_cd_history;
static u64 s_cd_history_total = 0;
// There is one CD-ROM channel, so a single open record is enough. Its contents count only while
// s_cd_open_flag is set.
static dma_cdrom_record s_cd_open;
static bool s_cd_open_flag = false;
static zeroed_ring<cd_read_log_entry> s_read_log;
static u32 s_read_log_total = 0;
static u16 s_read_log_index = 0;

static inline u32 frame_now() { return static_cast<u32>(host_frame_count); }

// ---- trace ring ----

static dma_trace_record& trace_next() {
  // Both trace writers come through here, so this is the only place that has to ensure the ring
  // exists.
  if (!s_trace) s_trace = zeroed_ring_alloc<dma_trace_record>(DMA_TRACE_RING);
  dma_trace_record& r = s_trace[s_trace_total % DMA_TRACE_RING];
  // The slot may hold an overwritten record; clearing it keeps old values out of fields the caller
  // leaves alone.
  r = {};
  r.seq = s_trace_total++;
  r.frame = frame_now();
  r.dpcr = dma_ctl.dpcr;
  r.func = exec_last_dispatch_key;
  r.pc = exec_store_pc;
  return r;
}

void dma_trace_channel(u32 kind, u32 n, u32 words, u32 dicr_before, u32 i_stat_before) {
  dma_trace_record& r = trace_next();
  const dma_channel& ch = dma_ctl.channels[n];
  r.kind = kind;
  r.ch = n;
  r.words = kind == DMA_TRACE_START ? words : 0;
  r.madr = ch.madr;
  r.bcr = ch.bcr;
  r.chcr = ch.chcr;
  r.dicr_before = dicr_before;
  // A start does not touch DICR, so the earlier sample serves for both sides. A completion may
  // have set a flag and needs a fresh read.
  r.dicr_after = kind == DMA_TRACE_START ? dicr_before : dma_dicr_read();
  r.i_stat_before = i_stat_before;
  r.i_stat_after = irq_status;
}

void dma_trace_dicr_write(u32 value, u32 mask, u32 dicr_before, u32 i_stat_before) {
  dma_trace_record& r = trace_next();
  r.kind = DMA_TRACE_WRITE;
  // A DICR write belongs to no single channel.
  r.ch = 0xFFFFFFFFu;
  r.address = 0x1F8010F4u;
  r.value = value;
  r.mask = mask;
  r.dicr_before = dicr_before;
  r.dicr_after = dma_dicr_read();
  r.i_stat_before = i_stat_before;
  r.i_stat_after = irq_status;
}

u64 dma_trace_ring(const dma_trace_record** out) {
  // The pointer is null until the first record has been written, so readers should check the total
  // first.
  if (out) *out = s_trace.get();
  return s_trace_total;
}

void dma_trace_reset() {
  // The memory is cleared but kept, so a pointer handed out earlier still refers to the ring.
  if (s_trace) std::fill_n(s_trace.get(), DMA_TRACE_RING, dma_trace_record{});
  s_trace_total = 0;
}

// ---- CD-ROM history ----

void dma_cdrom_history_open(u32 start_addr, u32 requested_words) {
  cdrom_status st;
  cdrom_status_snapshot(&st);
  const dma_channel& ch = dma_ctl.channels[DMA_CDROM];
  dma_cdrom_record& r = s_cd_open;
  r = {};
  // The sequence number is taken at the open, so the total already includes a transfer that is not
  // yet in the ring.
  r.seq = s_cd_history_total++;
  r.frame_start = frame_now();
  r.start_addr = start_addr;
  r.final_addr = start_addr;
  r.requested_words = requested_words;
  r.bcr = ch.bcr;
  r.chcr = ch.chcr;
  r.dpcr = dma_ctl.dpcr;
  r.dicr_start = dma_dicr_read();
  r.i_stat_start = irq_status;
  r.func = exec_last_dispatch_key;
  r.pc = exec_store_pc;
  r.lba = st.last_sector_lba;
  // Falls back to the size of the last sector when the drive reports no current one.
  r.sector_size = st.sector_size > 0 ? st.sector_size : st.last_sector_size;
  r.sector_read_pos_start = st.sector_read_pos;
  r.mode = st.mode;
  r.sector_available_start = st.sector_available != 0;
  s_cd_open_flag = true;
}

void dma_cdrom_history_word(u32 word) {
  if (!s_cd_open_flag) return;
  dma_cdrom_record& r = s_cd_open;
  ++r.moved_words;
  // The first words fill once and then stay. The last words slide: when the array is full, the
  // oldest is shifted out and the new word goes at the end.
  if (r.first_count < DMA_CDROM_HELD_WORDS) r.first_words[r.first_count++] = word;
  if (r.last_count == DMA_CDROM_HELD_WORDS) {
    std::memmove(r.last_words, r.last_words + 1, sizeof(u32) * (DMA_CDROM_HELD_WORDS - 1));
    r.last_words[DMA_CDROM_HELD_WORDS - 1] = word;
  } else {
    r.last_words[r.last_count++] = word;
  }
}

void dma_cdrom_history_close(u32 completed, u32 final_addr) {
  // Closing with nothing open is harmless, which lets channel_cancel call this for an idle
  // channel.
  if (!s_cd_open_flag) return;
  cdrom_status st;
  cdrom_status_snapshot(&st);
  dma_cdrom_record& r = s_cd_open;
  r.completed = static_cast<u8>(completed);
  r.frame_end = frame_now();
  r.final_addr = final_addr;
  r.dicr_end = dma_dicr_read();
  r.i_stat_end = irq_status;
  r.sector_read_pos_end = st.sector_read_pos;
  r.sector_available_end = st.sector_available != 0;
  if (!s_cd_history) s_cd_history = zeroed_ring_alloc<dma_cdrom_record>(DMA_CDROM_HISTORY);
  // Stored under its own sequence number rather than the total, which has already moved on by one.
  s_cd_history[r.seq % DMA_CDROM_HISTORY] = r;
  s_cd_open_flag = false;
}

u64 dma_cdrom_history_ring(const dma_cdrom_record** out) {
  if (out) *out = s_cd_history.get();
  return s_cd_history_total;
}

void dma_cdrom_history_clear() {
  if (s_cd_history) std::fill_n(s_cd_history.get(), DMA_CDROM_HISTORY, dma_cdrom_record{});
  s_cd_history_total = 0;
  s_cd_open = {};
  s_cd_open_flag = false;
}

// ---- CD read log ----

void dma_cd_read_log_add(i32 lba, u32 dest, u32 size) {
  if (!s_read_log) s_read_log = zeroed_ring_alloc<cd_read_log_entry>(DMA_CD_READ_LOG);
  // The 16-bit index needs no range check as long as the ring has 65,536 entries; changing
  // DMA_CD_READ_LOG means changing the index too.
  s_read_log[s_read_log_index] = {lba, dest, size};
  ++s_read_log_index;  // wraps at 65,536 with the ring
  ++s_read_log_total;
}

u32 dma_cd_read_log_count() { return s_read_log_total; }

u32 dma_cd_read_log_entry(u32 i, i32* lba, u32* dest, u32* size) {
  const u32 total = s_read_log_total;
  // After 65,541 additions the oldest entry still held is 5. Asking for entry 3 sets lba to -1 and
  // returns 5, so a reader can skip ahead.
  const u32 oldest = total > DMA_CD_READ_LOG ? total - DMA_CD_READ_LOG : 0;
  if (i >= total || i < oldest || !s_read_log) {
    // Both callers log only sector numbers of 0 or more, so -1 marks a missing entry. The return
    // value alone cannot, being a size on success and an index here.
    if (lba) *lba = -1;
    return oldest;
  }
  const cd_read_log_entry& e = s_read_log[i % DMA_CD_READ_LOG];
  if (lba) *lba = e.lba;
  if (dest) *dest = e.dest;
  if (size) *size = e.size;
  return e.size;
}

// ---- RAM injection ----

static inline bool outside_capture_hole(u32 p) { return p < 0x1C0000u || p > 0x1FFFFFu; }

bool dma_inject_ram_block(u32 address, const u8* data, u32 length, i32 pattern) {
  // Address and length must be whole words. A null pointer is accepted only with a zero length.
  if ((address & 3u) != 0 || (length & 3u) != 0 || (data == nullptr && length != 0)) return false;
  const u32 p = address & bus_ram_mask & 0x7FFFFCu;
  // Testing p first keeps the subtraction from underflowing, and comparing against the room left
  // avoids an overflow in p + length.
  const bool fits = p < bus_ram_active_size && length <= bus_ram_active_size - p;
  if (length == 0 || !fits) return fits;
  ++dma_access_depth;
  // The caller may itself be inside a DMA access, so its context is put back at the end.
  const dma_transfer_context saved = dma_current;
  dma_current = {DMA_CDROM, p, length / 4, exec_store_pc};
  const bool outside = outside_capture_hole(p);
  // Has to run before the loop overwrites the old contents.
  if (outside) native_calls().capture_preserve_outgoing(p, length);
  for (u32 off = 0; off < length; off += 4) {
    u32 w;
    // Copied bytewise because data need not be word aligned.
    std::memcpy(&w, data + off, 4);
    dma_current.base = p + off;
    bus_write32(p + off, w);
  }
  bus_mark_dirty(p, length);
  if (outside) {
    // pattern takes the place of the sector number in the read log. A negative value skips the log
    // but not the capture.
    if (pattern >= 0) dma_cd_read_log_add(pattern, p, length);
    native_calls().capture_dma_write(p, length, bus_ram + p);
  }
  dma_current = saved;
  --dma_access_depth;
  return true;
}

// ---- report ----

void dma_state_fill(dma_state_report* out) {
  out->dpcr = dma_ctl.dpcr;
  out->dicr = dma_dicr_read();
  for (u32 n = 0; n < DMA_CHANNELS; ++n) {
    dma_channel_report& c = out->ch[n];
    const dma_channel& ch = dma_ctl.channels[n];
    c.madr = ch.madr;
    c.bcr = ch.bcr;
    c.chcr = ch.chcr;
    // Only MDEC in, MDEC out and CD-ROM have a timed record; the other channels get null and fall
    // through.
    const dma_timed_transfer* t = n <= DMA_MDEC_OUT ? &dma_ctl.mdec[n] : n == DMA_CDROM ? &dma_ctl.cdrom : nullptr;
    if (t && t->active) {
      c.active = 1;
      c.remaining_words = t->remaining_words;
      c.cycles_accum = t->cycles_accum;
    } else if (n == DMA_GPU && dma_ctl.walker.running) {
      c.active = 1;
      // For a running walk the fields hold the words left in the walker's count and its wait
      // value.
      c.remaining_words = dma_ctl.walker.count - dma_ctl.walker.index;
      c.cycles_accum = dma_ctl.walker.wait;
    } else {
      // Here the fields change meaning: words is the size of a transfer already moved, and
      // cycles_accum counts down to its completion. An idle channel reports zeros.
      const dma_pending_completion& p = dma_ctl.completion[n];
      c.active = p.active;
      c.remaining_words = p.words;
      c.cycles_accum = p.cycles_left;
    }
  }
}

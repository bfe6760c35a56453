// The DMA save block: 253 bytes, little-endian, packed.
//
//   0   84  channels 0-6: MADR, BCR, CHCR
//   84   4  DPCR
//   88   4  DICR as stored
//   92  18  MDEC-in record: active, started, total, remaining, accum, reserved
//   110 18  MDEC-out record, same layout
//   128 18  CD-ROM record: active, reserved, total, remaining, accum, start
//   146 44  walker: running, state, accept, limit_hit, then start, node,
//           next, count, index, wait, nodes, max_nodes, words, marker
//   190 63  completion records 0-6: active, words, cycles left (9 bytes each)
//
// A block is parsed into a copy and range-checked before anything is
// replaced, so a refused block changes nothing.
#include <initializer_list>

#include "devices/dma.h"
#include "devices/state_block.h"
#include "gpu/gpu_tags.h"
#include "gpu/gpu_ui_groups.h"

namespace {

void put_timed(state_writer& w, const dma_timed_transfer& t) {
  w.u8_(t.active);
  w.u8_(t.started);
  w.u32_(t.total_words);
  w.u32_(t.remaining_words);
  w.u32_(t.cycles_accum);
  w.u32_(t.start_addr);
}

dma_timed_transfer get_timed(state_reader& r) {
  dma_timed_transfer t;
  t.active = r.u8_();
  t.started = r.u8_();
  t.total_words = r.u32_();
  t.remaining_words = r.u32_();
  t.cycles_accum = r.u32_();
  t.start_addr = r.u32_();
  return t;
}

}  // namespace

u32 dma_state_size() { return DMA_STATE_BYTES; }

void dma_state_save(u8* out) {
  state_writer w{out, 0};
  for (const dma_channel& ch : dma_ctl.channels) {
    w.u32_(ch.madr);
    w.u32_(ch.bcr);
    w.u32_(ch.chcr);
  }
  w.u32_(dma_ctl.dpcr);
  w.u32_(dma_ctl.dicr);
  put_timed(w, dma_ctl.mdec[0]);
  put_timed(w, dma_ctl.mdec[1]);
  put_timed(w, dma_ctl.cdrom);
  const gpu_list_walker& k = dma_ctl.walker;
  w.u8_(k.running);
  w.u8_(k.state);
  w.u8_(k.accept);
  w.u8_(k.limit_hit);
  for (u32 v : {k.start, k.node, k.next, k.count, k.index, k.wait, k.nodes, k.max_nodes, k.words,
                static_cast<u32>(k.marker)})
    w.u32_(v);
  for (const dma_pending_completion& c : dma_ctl.completion) {
    w.u8_(c.active);
    w.u32_(c.words);
    w.u32_(c.cycles_left);
  }
}

// Parses a block into next (which starts as the live controller) and
// range-checks it; false for a block the controller cannot be in.
static bool parse_block(const u8* data, u32 size, dma_controller& next) {
  if (data == nullptr || size != DMA_STATE_BYTES) return false;
  state_reader r{data, size, 0, true};
  for (dma_channel& ch : next.channels) {
    ch.madr = r.u32_();
    ch.bcr = r.u32_();
    ch.chcr = r.u32_();
  }
  next.dpcr = r.u32_();
  next.dicr = r.u32_() & 0x7FFFFFFFu;
  next.mdec[0] = get_timed(r);
  next.mdec[1] = get_timed(r);
  next.cdrom = get_timed(r);
  gpu_list_walker& k = next.walker;
  k.running = r.u8_();
  k.state = r.u8_();
  k.accept = r.u8_();
  k.limit_hit = r.u8_();
  k.start = r.u32_();
  k.node = r.u32_();
  k.next = r.u32_();
  k.count = r.u32_();
  k.index = r.u32_();
  k.wait = r.u32_();
  k.nodes = r.u32_();
  k.max_nodes = r.u32_();
  k.words = r.u32_();
  k.marker = r.i32_();
  for (dma_pending_completion& c : next.completion) {
    c.active = r.u8_();
    c.words = r.u32_();
    c.cycles_left = r.u32_();
  }
  if (!r.at_end()) return false;
  // Range checks: a walker state the walk can be in, a node word count a
  // header can hold, an index within it, 24-bit list addresses, and timed
  // records no start can make (more words than a start accepts, or more
  // left than they started with). The word bound also bounds the work of
  // one advance. A walk starts with the node limit GPU_WALK_MAX_NODES and
  // reads no header past it; the empty-node marker counts up from -1 once
  // per header read, so it never passes the headers read (and so cannot
  // overflow).
  if (k.state > WALK_PAYLOAD || k.count > 0xFFu || k.index > k.count) return false;
  if (k.max_nodes > GPU_WALK_MAX_NODES || k.nodes > k.max_nodes) return false;
  if (k.marker < -1 || static_cast<i64>(k.marker) > static_cast<i64>(k.nodes)) return false;
  if (k.next > GPU_LIST_END) return false;
  for (const dma_timed_transfer* t : {&next.mdec[0], &next.mdec[1], &next.cdrom})
    if (t->total_words > DMA_INSANE_WORDS || t->remaining_words > t->total_words) return false;
  return true;
}

bool dma_state_check(const u8* data, u32 size) {
  dma_controller next = dma_ctl;
  return parse_block(data, size, next);
}

bool dma_state_load(const u8* data, u32 size) {
  dma_controller next = dma_ctl;  // start pcs are not part of the block
  if (!parse_block(data, size, next)) return false;
  const bool was_running = dma_ctl.walker.running != 0;
  dma_ctl = next;
  if (was_running) gpu_dma_marker_reset();
  if (dma_ctl.walker.running) {
    gpu_dma_marker_reset_list();
    gpu_ui_groups_scan(dma_ctl.walker.start);
    gpu_dma_marker_set(dma_ctl.walker.marker);
  }
  return true;
}

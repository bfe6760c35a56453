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
#include "gpu/gpu_tags.h"
#include "gpu/gpu_ui_groups.h"

namespace {

struct writer {
  u8* p;
  void u8v(u8 v) { *p++ = v; }
  void u32v(u32 v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<u8>(v >> (8 * i));
  }
};

struct reader {
  const u8* p;
  u8 u8v() { return *p++; }
  u32 u32v() {
    u32 v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<u32>(*p++) << (8 * i);
    return v;
  }
};

void put_timed(writer& w, const dma_timed_transfer& t) {
  w.u8v(t.active);
  w.u8v(t.started);
  w.u32v(t.total_words);
  w.u32v(t.remaining_words);
  w.u32v(t.cycles_accum);
  w.u32v(t.start_addr);
}

dma_timed_transfer get_timed(reader& r) {
  dma_timed_transfer t;
  t.active = r.u8v();
  t.started = r.u8v();
  t.total_words = r.u32v();
  t.remaining_words = r.u32v();
  t.cycles_accum = r.u32v();
  t.start_addr = r.u32v();
  return t;
}

}  // namespace

u32 dma_state_size() { return DMA_STATE_BYTES; }

void dma_state_save(u8* out) {
  writer w{out};
  for (const dma_channel& ch : dma_ctl.channels) {
    w.u32v(ch.madr);
    w.u32v(ch.bcr);
    w.u32v(ch.chcr);
  }
  w.u32v(dma_ctl.dpcr);
  w.u32v(dma_ctl.dicr);
  put_timed(w, dma_ctl.mdec[0]);
  put_timed(w, dma_ctl.mdec[1]);
  put_timed(w, dma_ctl.cdrom);
  const gpu_list_walker& k = dma_ctl.walker;
  w.u8v(k.running);
  w.u8v(k.state);
  w.u8v(k.accept);
  w.u8v(k.limit_hit);
  for (u32 v : {k.start, k.node, k.next, k.count, k.index, k.wait, k.nodes, k.max_nodes, k.words,
                static_cast<u32>(k.marker)})
    w.u32v(v);
  for (const dma_pending_completion& c : dma_ctl.completion) {
    w.u8v(c.active);
    w.u32v(c.words);
    w.u32v(c.cycles_left);
  }
}

bool dma_state_load(const u8* data, u32 size) {
  if (data == nullptr || size != DMA_STATE_BYTES) return false;
  dma_controller next = dma_ctl;  // start pcs are not part of the block
  reader r{data};
  for (dma_channel& ch : next.channels) {
    ch.madr = r.u32v();
    ch.bcr = r.u32v();
    ch.chcr = r.u32v();
  }
  next.dpcr = r.u32v();
  next.dicr = r.u32v() & 0x7FFFFFFFu;
  next.mdec[0] = get_timed(r);
  next.mdec[1] = get_timed(r);
  next.cdrom = get_timed(r);
  gpu_list_walker& k = next.walker;
  k.running = r.u8v();
  k.state = r.u8v();
  k.accept = r.u8v();
  k.limit_hit = r.u8v();
  k.start = r.u32v();
  k.node = r.u32v();
  k.next = r.u32v();
  k.count = r.u32v();
  k.index = r.u32v();
  k.wait = r.u32v();
  k.nodes = r.u32v();
  k.max_nodes = r.u32v();
  k.words = r.u32v();
  k.marker = static_cast<i32>(r.u32v());
  for (dma_pending_completion& c : next.completion) {
    c.active = r.u8v();
    c.words = r.u32v();
    c.cycles_left = r.u32v();
  }
  // Range checks: a walker state the walk can be in, a node word count a
  // header can hold, an index within it, 24-bit list addresses, and timed
  // records no start can make (more words than a start accepts, or more
  // left than they started with). The word bound also bounds the work of
  // one advance.
  if (k.state > WALK_PAYLOAD || k.count > 0xFFu || k.index > k.count) return false;
  if (k.next > GPU_LIST_END) return false;
  for (const dma_timed_transfer* t : {&next.mdec[0], &next.mdec[1], &next.cdrom})
    if (t->total_words > DMA_INSANE_WORDS || t->remaining_words > t->total_words) return false;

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

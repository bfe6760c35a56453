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

#include "core/state_block.h"
#include "devices/dma.h"
#include "devices/dma_gpu_port.h"

namespace {

void walk_timed(state_fields& f, dma_timed_transfer& t) {
  f.u8_(t.active);
  f.u8_(t.started);
  f.u32_(t.total_words);
  f.u32_(t.remaining_words);
  f.u32_(t.cycles_accum);
  f.u32_(t.start_addr);
}

// The block's fields in order, for saving and loading alike.
void walk_block(state_fields& f, dma_controller& c) {
  for (dma_channel& ch : c.channels) {
    f.u32_(ch.madr);
    f.u32_(ch.bcr);
    f.u32_(ch.chcr);
  }
  f.u32_(c.dpcr);
  f.u32_(c.dicr);
  walk_timed(f, c.mdec[0]);
  walk_timed(f, c.mdec[1]);
  walk_timed(f, c.cdrom);
  gpu_list_walker& k = c.walker;
  f.u8_(k.running);
  f.u8_(k.state);
  f.u8_(k.accept);
  f.u8_(k.limit_hit);
  for (u32* v : {&k.start, &k.node, &k.next, &k.count, &k.index, &k.wait, &k.nodes, &k.max_nodes, &k.words})
    f.u32_(*v);
  f.u32_(k.marker);
  for (dma_pending_completion& p : c.completion) {
    f.u8_(p.active);
    f.u32_(p.words);
    f.u32_(p.cycles_left);
  }
}

}  // namespace

u32 dma_state_size() { return DMA_STATE_BYTES; }

void dma_state_save(u8* out) {
  state_writer w{out, 0};
  state_fields f{&w, nullptr};
  walk_block(f, dma_ctl);
}

// Parses a block into next (which starts as the live controller) and
// range-checks it; false for a block the controller cannot be in.
static bool parse_block(const u8* data, u32 size, dma_controller& next) {
  if (data == nullptr || size != DMA_STATE_BYTES) return false;
  state_reader r{data, size, 0, true};
  state_fields f{nullptr, &r};
  walk_block(f, next);
  next.dicr &= 0x7FFFFFFFu;
  const gpu_list_walker& k = next.walker;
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
  const dma_gpu_port& gpu = dma_gpu();
  if (was_running) gpu.list_end();
  if (dma_ctl.walker.running) {
    gpu.list_start(dma_ctl.walker.start);
    gpu.list_marker(dma_ctl.walker.marker);
  }
  return true;
}

// The generic linked-list walker, its GPU binding for channel 2, the DMA
// hold that runs the clock while a list walk is in progress, and their
// statistics.
#include "devices/dma_walker.h"

#include <chrono>

#include "core/bus.h"
#include "core/clock.h"
#include "core/nested_clock.h"
#include "core/irq_state.h"
#include "core/mod_arena.h"
#include "devices/dma.h"
#include "devices/dma_gpu_port.h"
#include "diag/device_trace.h"
#include "diag/gpu_timeline.h"
#include "diag/event_ring.h"
#include "diag/recorders.h"
#include "diag/zeroed_ring.h"

// Steps the GPU channel's linked list through guest RAM one budgeted cycle at a time and, for as
// long as a walk makes progress, keeps the guest clock advancing from inside the start call. A
// start resets the walker in dma_ctl, then hold_cpu asks how many cycles the next step needs and
// commits them to the clock with the due events. Each step reaches the GPU through a callback
// table that forwards to the installed port. The end path records totals, sets MADR and completes
// the channel, while a cancel records totals and clears the walker without completing. Both read
// the walker's counters, so those must survive until the totals are taken.
dma_walk_stats dma_walk_stats_now;

static dma_hold_stats s_hold;
// Slots are reused once DMA_HOLD_RING holds have been recorded; a record's seq tells which hold it
// belongs to.
static zeroed_ring<dma_hold_record> s_hold_ring;  // allocated on the first hold

// ---- the walker ----

void gpu_walker_begin(gpu_list_walker* w, u32 start, u32 max_nodes) {
  *w = {};
  w->running = 1;
  w->state = WALK_HEADER;
  w->start = start;
  w->node = start;
  w->wait = 1;
  w->max_nodes = max_nodes;
  // Starting from -1, the first empty node brings the marker to 0.
  w->marker = -1;
}

void gpu_walker_clear(gpu_list_walker* w) { *w = {}; }

u32 gpu_walker_cycles_to_next(const gpu_list_walker* w) {
  if (!w->running) return 0xFFFFFFFFu;
  // A wait of 0 still answers 1, so a running walk always asks for some clock advance.
  return w->wait > 1 ? w->wait : 1;
}

static inline u32 translate(const gpu_walker_callbacks* cb, void* ctx, u32 a) {
  return cb->translate ? cb->translate(ctx, a) : a;
}

// The counters and node stay as they are, because the end callback still reads them; running is
// already 0 when it is called.
static void walk_end(gpu_list_walker* w, u32 limit_hit, const gpu_walker_callbacks* cb, void* ctx) {
  w->limit_hit = static_cast<u8>(limit_hit);
  w->running = 0;
  w->state = WALK_IDLE;
  w->wait = 0;
  if (cb->end) cb->end(ctx, limit_hit);
}

void gpu_walker_step(gpu_list_walker* w, u32 budget, const gpu_walker_callbacks* cb, void* ctx) {
  if (cb == nullptr || budget == 0 || !w->running || cb->read == nullptr) return;
  // The steps below set waits of 0 or 1, so a nonzero budget falls short only for a larger wait,
  // such as one from a loaded state.
  if (budget < w->wait) {
    w->wait -= budget;
    return;
  }
  // Example with a node of 2 words and a budget of 3: the header takes 1 cycle, the node step 0
  // and each word 1, leaving a budget of 0 and a wait of 1 for the next header.
  for (;;) {
    budget -= w->wait;
    w->wait = 0;
    u32 next_wait = 1;
    bool header_with_payload = false;
    switch (w->state) {
      case WALK_HEADER: {
        // Checked before the read, so a list that loops back on itself still ends, with node left
        // at the header that was not read.
        if (w->nodes >= w->max_nodes) {
          walk_end(w, 1, cb, ctx);
          return;
        }
        w->node = translate(cb, ctx, w->node);
        const u32 h = cb->read(ctx, w->node);
        if (cb->header) cb->header(ctx, w->node, h);
        // A header of 0x03001234 gives 3 payload words and next node 0x001234.
        w->count = h >> 24;
        w->index = 0;
        w->next = h & GPU_LIST_END;
        ++w->nodes;
        ++w->words;
        if (w->count > 0) {
          w->state = WALK_NODE;
          w->accept = 1;
          next_wait = 0;
          header_with_payload = true;
        } else {
          ++w->marker;
          w->accept = cb->node ? (cb->node(ctx, w->node, 0) != 0) : 1;
          // The end mark is compared before translation, which could turn it into an ordinary
          // address.
          if (w->next == GPU_LIST_END) {
            walk_end(w, w->limit_hit, cb, ctx);
            return;
          }
          w->node = translate(cb, ctx, w->next);
        }
        break;
      }
      case WALK_NODE:
        // An answer of 0 suppresses reading and delivering the payload, yet each word still takes
        // its cycle and counts in words.
        w->accept = cb->node ? (cb->node(ctx, w->node, w->count) != 0) : 1;
        w->state = WALK_PAYLOAD;
        break;
      case WALK_PAYLOAD: {
        // The payload starts one word after the header: for a node at 0x1000, index 2 is read from
        // 0x100C.
        const u32 a = translate(cb, ctx, w->node + 4 * w->index + 4);
        if (w->accept && cb->word) cb->word(ctx, a, cb->read(ctx, a));
        ++w->index;
        ++w->words;
        if (w->index >= w->count) {
          if (w->next == GPU_LIST_END) {
            walk_end(w, w->limit_hit, cb, ctx);
            return;
          }
          w->state = WALK_HEADER;
          w->node = translate(cb, ctx, w->next);
        }
        break;
      }
      // Reached when running is set with state WALK_IDLE, which a loaded block can contain; the
      // walk ends as if the limit had been hit.
      default:
        walk_end(w, 1, cb, ctx);
        return;
    }
    w->wait = next_wait;
    // A header with payload words is always followed at once by its node
    // step; otherwise stop once the budget is used up (wait stays 1).
    if (header_with_payload) continue;
    if (budget < w->wait) {
      w->wait -= budget;
      return;
    }
  }
}

// ---- the GPU binding ----

static void no_write(u32, u32) {}
static u32 no_read() { return 0; }
static void no_start(u32) {}
static void no_header(u32, u32) {}
static void no_node(u32, u32) {}
static void no_marker(i32) {}
static void no_end() {}
static const dma_gpu_port k_no_gpu = {no_write, no_read, no_start, no_header, no_node, no_marker, no_end};
// Points at a full table at all times, so callers need no null check. An installed port must
// outlive its use here.
static const dma_gpu_port* s_gpu = &k_no_gpu;

void dma_set_gpu_port(const dma_gpu_port* port) { s_gpu = port != nullptr ? port : &k_no_gpu; }
const dma_gpu_port& dma_gpu() { return *s_gpu; }

static u32 gpu_translate(void*, u32 a) { return bus_dma_word_offset(a); }
static u32 gpu_read(void*, u32 a) { return bus_read32(a); }
static void gpu_header(void*, u32 node, u32 h) { s_gpu->list_header(node, h); }
// Accepts every node, so channel 2 delivers all payload words.
static u32 gpu_node(void*, u32 node, u32 count) {
  s_gpu->list_node(node, count);
  return 1;
}
static void gpu_word(void*, u32 a, u32 word) { s_gpu->gp0_write(a, word); }
static void gpu_end(void*, u32 limit_hit) { dma_walker_gpu_end(limit_hit); }

const gpu_walker_callbacks dma_gpu_walker_callbacks = {gpu_translate, gpu_read, gpu_header,
                                                       gpu_node,      gpu_word, gpu_end};

// Walk statistics of an end or a cancel.
static u64 note_walk_totals() {
  dma_walk_stats& st = dma_walk_stats_now;
  const gpu_list_walker& w = dma_ctl.walker;
  const u64 cycles = clock_cycles - st.walk_start_cycle;
  st.nodes_last = w.nodes;
  st.words_last = w.words;
  st.cycles_last = cycles;
  if (w.nodes > st.nodes_max) st.nodes_max = w.nodes;
  if (w.words > st.words_max) st.words_max = w.words;
  if (cycles > st.cycles_max) st.cycles_max = cycles;
  return cycles;
}

void dma_walker_gpu_end(u32 limit_hit) {
  ++dma_walk_stats_now.completes;
  note_walk_totals();
  const gpu_list_walker& w = dma_ctl.walker;
  gpu_timeline_push(GPU_TIMELINE_WALK_END, w.nodes, w.words);
  // After a limit hit, MADR shows where the walk stopped instead of the end mark.
  dma_ctl.channels[DMA_GPU].madr = limit_hit ? w.node : GPU_LIST_END;
  s_gpu->list_end();
  // Completion comes last, so whatever it triggers sees the final MADR, the totals and the closed
  // list.
  dma_channel_complete(DMA_GPU);
}

void dma_gpu_walk_cancel() {
  dma_walk_stats& st = dma_walk_stats_now;
  const u64 cycles = note_walk_totals();
  const gpu_list_walker& w = dma_ctl.walker;
  // The count picks the slot modulo 8: the tenth cancel, with cancel_count 9, overwrites slot 1.
  dma_walk_cancel_entry& e = st.cancel_ring[st.cancel_count % DMA_WALK_CANCEL_RING];
  e = {exec_store_pc, dma_ctl.channels[DMA_GPU].chcr, w.nodes, w.words,
       cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(cycles), st.polls};
  ++st.cancel_count;
  ++st.cancels;
  s_gpu->list_end();
  // Cleared only after the totals and the ring entry have been taken from it.
  gpu_walker_clear(&dma_ctl.walker);
}

void dma_gpu_chcr_read_note() {
  dma_walk_stats& st = dma_walk_stats_now;
  ++st.reads_total;
  if (dma_ctl.walker.running) {
    ++st.reads_in_walk;
    // polls restarts at 0 with each walk, whereas reads_in_walk keeps adding up across walks.
    ++st.polls;
  }
}

// ---- the hold ----

static bool walk_may_run() {
  return dma_ctl.walker.running && (dma_ctl.channels[DMA_GPU].chcr & (1u << 24)) &&
         (dma_ctl.dpcr & (1u << 11));
}

static void record_hold(u64 begin_cycle, std::chrono::steady_clock::time_point t0, u32 words0,
                        u32 steps) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
  const u32 host_us = us > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<u32>(us < 0 ? 0 : us);
  const u64 held64 = clock_cycles - begin_cycle;
  const u32 held = held64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(held64);
  const u32 words = dma_ctl.walker.words - words0;
  const u8 in_exc = cpu_in_exception() ? 1 : 0;
  if (!s_hold_ring) s_hold_ring = zeroed_ring_alloc<dma_hold_record>(DMA_HOLD_RING);
  dma_hold_record& r = s_hold_ring[s_hold.count % DMA_HOLD_RING];
  r = {};
  r.seq = s_hold.count;
  r.cycle = begin_cycle;
  r.held_cycles = held;
  r.words = words;
  r.steps = steps;
  r.host_us = host_us;
  r.frame = static_cast<u32>(host_frame_count);
  r.kick_pc = dma_ctl.start_pc[DMA_GPU];
  r.madr = dma_ctl.channels[DMA_GPU].madr;
  r.in_exc = in_exc;
  r.still_active = dma_ctl.walker.running;
  ++s_hold.count;
  s_hold.held_cycles += held;
  s_hold.host_us += host_us;
  s_hold.words += words;
  s_hold.steps += steps;
  if (in_exc) {
    ++s_hold.exc_count;
    s_hold.exc_held_cycles += held;
    s_hold.exc_host_us += host_us;
  }
}

// Runs the guest clock in walker-sized steps, with every device event, until
// the walk ends or an iteration makes no progress.
static void hold_cpu() {
  const u64 begin_cycle = clock_cycles;
  const auto t0 = std::chrono::steady_clock::now();
  gpu_list_walker& w = dma_ctl.walker;
  const u32 words0 = w.words;
  u32 steps = 0;
  while (walk_may_run()) {
    const u32 words_before = w.words;
    // The walker's next step and any deferred cycles, committed as one
    // addition with its due events.
    clock_commit_pending_first(gpu_walker_cycles_to_next(&w));
    sched_run_due_events();
    ++steps;
    // Each header and payload word raises words, so an unchanged count means the iteration did not
    // move the walk, and staying would risk looping forever.
    if (w.running && w.words == words_before) break;
  }
  record_hold(begin_cycle, t0, words0, steps);
}

void dma_gpu_walk_start() {
  dma_walk_stats& st = dma_walk_stats_now;
  gpu_list_walker& w = dma_ctl.walker;
  if (w.running) {
    ++st.starts_dropped;
    return;
  }
  const u32 a = bus_dma_word_offset(dma_ctl.channels[DMA_GPU].madr);
  // Sent only for a start that is taken, so a dropped one does not disturb the running list's
  // bookkeeping.
  s_gpu->list_start(a);
  gpu_walker_begin(&w, a, GPU_WALK_MAX_NODES);
  gpu_timeline_push(GPU_TIMELINE_WALK_START, a, 0);
  event_ring_push(EVENT_DMA_SCHED, DMA_GPU, dma_ctl.channels[DMA_GPU].chcr);
  ++st.starts;
  st.walk_start_cycle = clock_cycles;
  st.polls = 0;
  // In the sandbox the whole list is walked at once with the largest budget, without advancing the
  // clock here.
  if (exec_sandbox_active) {
    ++dma_access_depth;
    while (w.running) gpu_walker_step(&w, 0xFFFFFFFFu, &dma_gpu_walker_callbacks, nullptr);
    dma_current.channel = DMA_NO_CHANNEL;
    --dma_access_depth;
    return;
  }
  // The clock is already being driven or replayed by a caller, so no hold is nested inside it; the
  // walk stays running when this returns.
  if (clock_scheduler_busy || lockstep_replaying || clock_nested_active) return;
  hold_cpu();
}

void dma_hold_stats_snapshot(dma_hold_stats* out, const dma_hold_record** ring) {
  if (out) *out = s_hold;
  // Hands out the live ring, not a copy, so later holds change what the reader sees.
  if (ring) *ring = s_hold_ring.get();
}

void dma_state_snapshot(dma_state_report_walk* out) {
  out->stats = dma_walk_stats_now;
  out->running = dma_ctl.walker.running;
  out->start_pc = dma_ctl.start_pc[DMA_GPU];
}

void dma_walker_stats_reset() {
  dma_walk_stats_now = {};
  s_hold = {};
  // The ring is zeroed in place rather than freed, so pointers from an earlier snapshot stay
  // valid.
  if (s_hold_ring) std::fill_n(s_hold_ring.get(), DMA_HOLD_RING, dma_hold_record{});
}

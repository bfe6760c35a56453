// The linked-list walker of DMA channel 2 and the DMA hold.
//
// A list is a chain of nodes in guest RAM: a header word (bits 24-31 the
// payload word count, bits 0-23 the next node, 0xFFFFFF = end) followed by
// its payload words. The walker knows nothing of the GPU: six callbacks
// translate addresses, read words and consume headers, nodes and payload
// words, and receive the end. A node with n payload words costs n + 1
// cycles, an empty node 1 cycle.
//
// Because the guest waits for its list, a walk's start holds the guest CPU:
// the clock advances in walker-sized steps, with all device events, until
// the walk ends or stops making progress.
#pragma once

#include "core/types.h"

constexpr u32 GPU_WALK_MAX_NODES = 0x40000u;
constexpr u32 GPU_LIST_END = 0xFFFFFFu;

// Walker states.
enum : u8 {
  WALK_IDLE = 0,
  WALK_HEADER = 1,   // read the next header
  WALK_NODE = 2,     // decide whether the node's words are consumed
  WALK_PAYLOAD = 3,  // deliver the next payload word
};

struct gpu_list_walker {
  u8 running;     // a walk is in progress
  u8 state;       // WALK_*
  u8 accept;      // the node's payload words are delivered
  u8 limit_hit;   // ended by the node limit or an invalid state
  u32 start;      // translated address of the first node
  u32 node;       // translated address of the current node
  u32 next;       // next-node address from the current header (24 bits)
  u32 count;      // payload words of the current node (0..255)
  u32 index;      // payload words of the current node handled
  u32 wait;       // cycles still to pass before the next step
  u32 nodes;      // headers read
  u32 max_nodes;  // node limit
  u32 words;      // headers read plus payload words handled
  i32 marker;     // empty nodes seen, from -1
};

// The six callbacks; a missing entry is skipped (read is required). The
// context is passed to each.
struct gpu_walker_callbacks {
  u32 (*translate)(void* ctx, u32 address);
  u32 (*read)(void* ctx, u32 address);
  void (*header)(void* ctx, u32 node, u32 header);
  u32 (*node)(void* ctx, u32 node, u32 count);  // nonzero = accept
  void (*word)(void* ctx, u32 address, u32 word);
  void (*end)(void* ctx, u32 limit_hit);
};

void gpu_walker_begin(gpu_list_walker* w, u32 start, u32 max_nodes);
void gpu_walker_clear(gpu_list_walker* w);
// 0xFFFFFFFF when not running, else max(wait, 1).
u32 gpu_walker_cycles_to_next(const gpu_list_walker* w);
// Runs the steps that fit in the budget.
void gpu_walker_step(gpu_list_walker* w, u32 budget, const gpu_walker_callbacks* cb, void* ctx);

// ---- the GPU binding (channel 2) ----
extern const gpu_walker_callbacks dma_gpu_walker_callbacks;
// Start of a walk from channel 2's start: counts a dropped start while one
// runs; otherwise pre-scans, begins and holds the CPU (see dma_walker.cpp).
void dma_gpu_walk_start();
// The binding's end: statistics, MADR (the node on limit_hit, else
// 0xFFFFFF), completion of channel 2.
void dma_walker_gpu_end(u32 limit_hit);
// Cancel of channel 2 while a walk runs: statistics and cancel ring, the
// walk abandoned without completion.
void dma_gpu_walk_cancel();
// A guest read of channel 2's CHCR (poll statistics).
void dma_gpu_chcr_read_note();

// ---- statistics ----
struct dma_walk_cancel_entry {
  u32 pc;      // guest store pc at the cancel
  u32 chcr;
  u32 nodes;
  u32 words;
  u32 cycles;  // saturated at 0xFFFFFFFF
  u32 polls;
};
constexpr u32 DMA_WALK_CANCEL_RING = 8;
struct dma_walk_stats {
  u64 starts, starts_dropped, completes, cancels;
  u32 nodes_last, nodes_max, words_last, words_max;
  u64 cycles_last, cycles_max;
  u64 reads_total, reads_in_walk;
  u32 polls;
  u32 cancel_count;
  dma_walk_cancel_entry cancel_ring[DMA_WALK_CANCEL_RING];
  u64 walk_start_cycle;
};
extern dma_walk_stats dma_walk_stats_now;

struct dma_hold_record {
  u64 seq;           // hold count before this hold
  u64 cycle;         // clock_cycles when the hold began
  u32 held_cycles;   // guest cycles passed during the hold
  u32 words;         // walker words handled during the hold
  u32 steps;         // hold loop iterations
  u32 host_us;       // host microseconds, saturated
  u32 frame;         // host frame count, low 32 bits
  u32 kick_pc;       // store pc that started the channel
  u32 madr;          // channel 2 MADR after the hold
  u8 in_exc;         // a guest exception was being delivered
  u8 still_active;   // the walk had not ended
  u8 zero[2];
};
constexpr u32 DMA_HOLD_RING = 4096;
struct dma_hold_stats {
  u64 count, held_cycles, host_us, words, steps, exc_count, exc_held_cycles, exc_host_us;
};
// Copies the totals; the ring (allocated on the first hold; null before)
// through ring.
void dma_hold_stats_snapshot(dma_hold_stats* out, const dma_hold_record** ring);

// The walk statistics, the running flag and channel 2's start pc.
struct dma_state_report_walk {
  dma_walk_stats stats;
  u8 running;
  u32 start_pc;
};
void dma_state_snapshot(dma_state_report_walk* out);
// For tests: statistics, hold totals and ring back to zero.
void dma_walker_stats_reset();

// What dynamic resolution needs of the OpenGL render thread, and what the
// render thread calls in it: the thread's state and its named
// synchronisation, the level-switch record it carries through its command
// ring (kind 36) and runs on its own thread, and the render-cost figures it
// measures for the render-cost controller. The render thread gives the link
// when it starts and takes it back when it stops; without a link the
// renderer is the direct one on the emulation thread, and the GPU-load
// controller runs on the frame loop's own timing.
#pragma once

#include "core/types.h"

// The payload of a level-switch record: the level and the displayed area
// (display snapshot at the request) that the switch keeps at full detail.
struct dynres_switch_record {
  i32 level;
  i32 display_disabled;  // 0 or 1
  i32 x, y;              // VRAM origin of the displayed picture
  i32 width;
  i32 height;            // visible lines
};
static_assert(sizeof(dynres_switch_record) == 24);
constexpr i32 DYNRES_RING_KIND = 36;

// The render thread's cost figures since the previous reading.
struct dynres_cost_figures {
  i32 frames;           // frames the render thread measured
  double cost_s;        // their render cost, frame generation included
  double generation_s;  // the part spent generating in-between frames
  double wait_s;        // time the emulation thread waited for the render thread
};

struct dynres_thread_link {
  bool (*running)();           // the threaded front runs
  bool (*on_render_thread)();  // the caller is the render thread
  bool (*held)();              // the emulation thread holds the context now
  // Drains the ring, parks the render thread and lends the context to the
  // caller until the next frame boundary; the name goes to the journal.
  void (*sync_named)(const char* name);
  // Queues a kind-36 record; false when the ring refused it.
  bool (*send_switch)(const dynres_switch_record* record);
  // The cost figures since the last call (false: none measured).
  bool (*cost_figures)(dynres_cost_figures* out);
};
// Null: no render thread.
void dynres_set_thread_link(const dynres_thread_link* link);
const dynres_thread_link* dynres_thread_link_get();

// The render thread's executor for a kind-36 record: the switch with the
// record's displayed area. 1 on success or no change, 0 deferred or refused.
i32 dynres_switch_run_record(const dynres_switch_record* record);

// Presentation adds its waits here while dynamic resolution is enabled;
// the frame loop takes them out of a frame's busy time.
enum dynres_wait_kind : i32 {
  DYNRES_WAIT_CAPTURE = 0,  // temporal-blend capture ticks
  DYNRES_WAIT_PASS = 1,     // render-pass ticks
  DYNRES_WAIT_COMPOSE = 2,  // compose ticks (counts one compose)
  DYNRES_WAIT_SWAP = 3,     // swap ticks (counts one swap)
};
void dynres_wait_add(dynres_wait_kind kind, u64 ticks);
// The swap ticks added so far (the render thread's executor takes the
// swap wait out of a frame's render cost).
u64 dynres_wait_swap_total();

// The renderer's start-up calls this once it is ready: resources of an
// earlier context are forgotten, and when dynamic resolution is enabled by
// then they are built and the outcome is logged.
void dynres_renderer_started();

// What the render thread lends the rest of the system while it runs: the
// dynamic-resolution link (its state, named synchronisation, the kind-36
// level-switch record and its render-cost figures) and the display-frame
// ring of the present. Attached after the render thread started, detached
// after it stopped (joined).
#pragma once

#include "gl/surfaces/dynres_link.h"

// Gives dynamic resolution the link and the display-frame record the render
// ring; the cost figures start over from the executor's present counters.
void gl_thread_links_attach();
// Takes both back: the renderer is the direct one again.
void gl_thread_links_detach();

// The link's pieces, for the tests.
bool gl_dynres_send_switch(const dynres_switch_record* record);
bool gl_dynres_cost_figures(dynres_cost_figures* out);
// The executor's service for a kind-36 record: the switch to `scale` with
// the display area the record carried.
void gl_dynres_switch_scale(i32 scale);
// The swap-wait total of dynamic resolution's wait ticks (nanoseconds).
u64 gl_dynres_swap_wait_ns();

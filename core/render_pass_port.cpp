// The guest bus's port to the render-pass sandbox, with its defaults.
#include "core/render_pass_port.h"

static int let_through(u32, u32) { return 1; }
static int drop(const render_pass_ram_map*, u32, u32, u32) { return -1; }
static void count_nothing(int) {}

static const render_pass_port k_none = {let_through, drop, count_nothing};
static const render_pass_port* s_port = &k_none;

void core_set_render_pass_port(const render_pass_port* port) { s_port = port != nullptr ? port : &k_none; }
const render_pass_port& render_pass_calls() { return *s_port; }

// The render pass's port to the sandbox, with its defaults.
#include "gl/render_pass_sandbox_port.h"

// Resets the outcome before naming the refusal, so no stale fields reach the caller.
static int refuse_run(cpu_state*, sandbox_routine, void*, const sandbox_policy*, sandbox_outcome* out) {
  if (out != nullptr) {
    *out = sandbox_outcome{};
    out->refusal = "checkpoint_unavailable";
  }
  return 0;
}
static int no_span(cpu_state*, u32, u32) { return -1; }

static const render_pass_sandbox_port k_none = {refuse_run, no_span};
// Starts at the refusing defaults rather than null, so render_pass_sandbox can dereference it
// before a port is set.
static const render_pass_sandbox_port* s_port = &k_none;

void gl_set_sandbox_port(const render_pass_sandbox_port* port) { s_port = port != nullptr ? port : &k_none; }
const render_pass_sandbox_port& render_pass_sandbox() { return *s_port; }

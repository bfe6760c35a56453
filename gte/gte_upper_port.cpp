// The GTE's port to the widescreen engine and the GPU, with the defaults of
// a run without them.
#include "gte/gte_upper_port.h"

#include "core/port_fill.h"
#include "gte/gte_upper.h"

namespace {

int zero() { return 0; }
void no_note(int) {}
void nothing() {}
void no_switch(u32) {}

// A new port member needs an entry here and a port_fill line below, or a null pointer could reach
// the callers, which do not test for one.
constexpr gte_upper_port k_none = {
    .ws_suppressed = zero,
    .ws_note_rtp_activity = no_note,
    .ws_precise_nclip_active = zero,
    .ws_update_pgxp_need = nothing,
    .gpu_set_geometry_correction = no_switch,
};

}  // namespace

// Constant-initialized, so the defaults are in place before any dynamic initializer can make a
// call.
gte_upper_port gte_upper_calls = k_none;

void gte_set_upper_port(const gte_upper_port* port) {
  gte_upper_port p = port != nullptr ? *port : k_none;
  port_fill(p.ws_suppressed, k_none.ws_suppressed);
  port_fill(p.ws_note_rtp_activity, k_none.ws_note_rtp_activity);
  port_fill(p.ws_precise_nclip_active, k_none.ws_precise_nclip_active);
  port_fill(p.ws_update_pgxp_need, k_none.ws_update_pgxp_need);
  port_fill(p.gpu_set_geometry_correction, k_none.gpu_set_geometry_correction);
  // Stored only after the local copy is filled, so the callers' record never holds the caller's
  // nulls.
  gte_upper_calls = p;
}

// Refers to the live record, so a reference kept across a later install sees the new calls.
const gte_upper_port& gte_upper() { return gte_upper_calls; }

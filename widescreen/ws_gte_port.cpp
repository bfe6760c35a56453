// The table of the GTE's port: the engine's suspension, activity note,
// precise NCLIP switch and tracking need, and the GPU's texturing switch.
#include "widescreen/ws_gte_port.h"

#include "gpu/gpu_vblank.h"
#include "gte/gte_upper_port.h"
#include "widescreen/widescreen_services.h"

namespace {

const gte_upper_port k_port = {
    .ws_suppressed = ws_suppressed,
    .ws_note_rtp_activity = ws_note_rtp_activity,
    .ws_precise_nclip_active = ws_precise_nclip_active,
    .ws_update_pgxp_need = ws_update_pgxp_need,
    .gpu_set_geometry_correction = gpu_set_geometry_correction,
};

}  // namespace

const gte_upper_port& ws_gte_upper_port() { return k_port; }

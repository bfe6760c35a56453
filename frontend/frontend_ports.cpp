/*
 * Fills three constant tables with the frontend's functions and hands out their addresses, so that
 * lower layers call up through pointers. The tables have static storage and are never written, so
 * a pointer kept by an installer stays valid for the whole run.
 */
#include "frontend/frontend_ports.h"

#include "frontend/audio_output.h"
#include "frontend/display_aspect.h"
#include "frontend/frontend_values.h"
#include "frontend/host_pads.h"
#include "frontend/mouse_policy.h"
#include "frontend/present_route.h"
#include "frontend/window_cadence.h"
#include "gl/gl_host_port.h"
#include "state/shutdown_host_port.h"
#include "state/slot_host_port.h"

static void mouse_release_all() {
  mouse_release();
  mouse_policy_clear();
}

// Entries are matched to the struct's fields by position, so reordering the fields of a port means
// reordering its table here.
static const shutdown_host_port k_shutdown = {mouse_release_all, audio_output_shutdown, input_gamepad_close};

static const gl_host_port k_gl = {present_note_duration,         present_pacing_eligible,
                                  frontend_fast_forward_active,  mod_set_interpolation_rate,
                                  mod_set_interpolation_blend,   mod_set_interpolation_source};

static const slot_host_port k_slots = {frontend_notify_slot_result, frontend_savestate_note,
                                       frontend_after_slot_load, frontend_after_check_load};

const shutdown_host_port* frontend_shutdown_port() { return &k_shutdown; }
const gl_host_port* frontend_gl_port() { return &k_gl; }
const slot_host_port* frontend_slot_port() { return &k_slots; }

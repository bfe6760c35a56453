/*
 * Gathers functions of the save-state, netplay, rewind and overlay modules into four constant
 * tables of function pointers, so that the layers below can call up into them. The tables have
 * static storage and the accessors hand out their addresses, so a pointer kept at start-up stays
 * valid for the whole run. Entries are matched to the port structs by position, so their order
 * must follow those declarations.
 */
#include "state/state_ports.h"

#include "cdrom/cdrom_state_port.h"
#include "core/irq_boundary_port.h"
#include "core/run_state_port.h"
#include "gl/gl_state_port.h"
#include "state/netplay_null.h"
#include "state/run_restart.h"
#include "state/savestate_dump.h"
#include "state/savestate_menu.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"
#include "state/ui_services.h"

// The pc is passed by value, so whatever an earlier step does, the later ones get the same pc
// argument.
static void block_boundary(cpu_state* ctx, u32 pc) {
  savestate_execute_pending(ctx, pc);
  net_block_boundary_hook(ctx, pc);
  selfcheck_snapshot_at_boundary(ctx, pc);
  rewind_block_boundary_hook(ctx, pc);
}

static const irq_boundary_port k_boundary = {block_boundary, selfcheck_enabled};
static const cdrom_state_port k_cdrom = {savestate_set_disc_suffix};
static const run_state_port k_run = {run_restart_query, savestate_dump_pending};

static bool modal_open() { return ui_modal_overlay_open() != 0; }
static const gl_state_port k_gl = {
    modal_open,
    {ui_osd_text_image, ui_overlay_image_2, ui_bottom_panel_image, savestate_menu_image},
    ui_bottom_panel_slide,
    ui_before_present_hook,
    net_is_resimulating,
    net_render_pass_blocked,
    selfcheck_window_active,
    rewind_menu_open,
};

const irq_boundary_port* state_irq_boundary_port() { return &k_boundary; }
const cdrom_state_port* state_cdrom_port() { return &k_cdrom; }
const run_state_port* state_run_port() { return &k_run; }
const gl_state_port* state_gl_port() { return &k_gl; }

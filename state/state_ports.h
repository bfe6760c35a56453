// The calls the save-state layer puts into the ports of the layers below it.
// app/ installs the four tables at start-up; each setter keeps the pointer.
#pragma once

#include "cdrom/cdrom_state_port.h"
#include "core/irq_boundary_port.h"
#include "core/run_state_port.h"
#include "gl/gl_state_port.h"

// The block-boundary work (the slot executor, the netplay hook, the
// self-check snapshot and the rewind hook, in that order) and the self-check
// query, for the interrupt service's port.
const irq_boundary_port* state_irq_boundary_port();
// The slot files' disc suffix, for the disc roster's port.
const cdrom_state_port* state_cdrom_port();
// The restart query and the entry-point dump, for the guest run's port.
const run_state_port* state_run_port();
// The host overlays and the render-pass holds, for the OpenGL layer's port.
const gl_state_port* state_gl_port();

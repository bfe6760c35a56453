// The calls the save-state layer puts into the ports of the layers below it.
#pragma once

// Installs the block-boundary work (the slot executor, the netplay hook, the
// self-check snapshot and the rewind hook, in that order) and the self-check
// query in the interrupt service's port (core/irq_boundary_port.h), and the
// slot files' disc suffix in the disc roster's (cdrom/cdrom_state_port.h),
// and the restart query and the entry-point dump in the guest run's
// (core/run_state_port.h), and the host overlays and the render-pass holds
// in the OpenGL layer's (gl/gl_state_port.h).
// app/ calls it at start-up.
void state_register_ports();

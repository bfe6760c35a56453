// The interrupt service's ports to the layers above it, with their defaults:
// a block boundary does nothing, the self-check reads as off and no latched
// frame callback waits.
#include "core/irq_boundary_port.h"
#include "core/irq_gpu_port.h"

static void no_boundary(cpu_state*, u32) {}
static int no_selfcheck() { return 0; }
static const irq_boundary_port k_no_boundary = {no_boundary, no_selfcheck};
static const irq_boundary_port* s_boundary = &k_no_boundary;

void irq_set_boundary_port(const irq_boundary_port* port) {
  s_boundary = port != nullptr ? port : &k_no_boundary;
}
const irq_boundary_port& irq_boundary() { return *s_boundary; }

static void no_frame_callback() {}
static const irq_gpu_port k_no_gpu = {no_frame_callback};
static const irq_gpu_port* s_gpu = &k_no_gpu;

void irq_set_gpu_port(const irq_gpu_port* port) { s_gpu = port != nullptr ? port : &k_no_gpu; }
const irq_gpu_port& irq_gpu() { return *s_gpu; }

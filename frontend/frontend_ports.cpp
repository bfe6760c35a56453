#include "frontend/frontend_ports.h"

#include "frontend/audio_output.h"
#include "frontend/host_pads.h"
#include "frontend/mouse_policy.h"
#include "state/shutdown_host_port.h"

static void mouse_release_all() {
  mouse_release();
  mouse_policy_clear();
}

static const shutdown_host_port k_shutdown = {mouse_release_all, audio_output_shutdown, input_gamepad_close};

void frontend_register_ports() { shutdown_set_host_port(&k_shutdown); }

#include "app/app_ports.h"

#include "app/diag_ports.h"
#include "app/diag_wiring.h"
#include "app/gpu_ports.h"
#include "app/hd_ports.h"
#include "app/mod_ports.h"
#include "app/modrt_ports.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "diag/exit_handlers.h"
#include "diag/freeze_watchdog.h"
#include "diag/run_report.h"
#include "frontend/frontend_ports.h"
#include "gpu/gpu.h"
#include "gte/gte_upper_port.h"
#include "hdtex/hd_session.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_feature_options.h"
#include "modrt/mod_hooks.h"
#include "native/native_install.h"
#include "platform/display_loss_port.h"
#include "state/pst_format.h"
#include "state/sandbox.h"
#include "state/state_ports.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_gte_port.h"

void app_install_ports() {
  // The tables app/ fills. The setters of these ports copy them; they are
  // kept here all the same, so a setter that keeps the pointer stays valid.
  static run_report_sources report;
  static watchdog_sources watchdog;
  static mod_registry_ops registry;
  static mod_host_ops mod_host;
  static app_gpu_tables gpu;
  static hd_renderer_port hd;
  static diag_probe_port probe;
  static diag_capture_port capture;
  static mod_services_port mod_services;
  static display_loss_port display_loss;
  startup_report_sources_fill(&report);
  startup_watchdog_sources_fill(&watchdog);
  app_mod_registry_fill(&registry);
  app_mod_host_fill(&mod_host);
  app_gpu_tables_fill(&gpu);
  app_hd_renderer_fill(&hd);
  app_diag_probe_fill(&probe);
  app_diag_capture_fill(&capture);
  app_mod_services_fill(&mod_services);
  display_loss = {exit_handlers_ending, exit_handlers_display_lost};

  // A lost window system ends the run through the exit handlers.
  display_loss_set_port(&display_loss);
  // Diagnostics read the core from the fatal paths and the watchdog.
  run_report_set_sources_port(&report);
  watchdog_set_sources_port(&watchdog);
  // The mod runtime's handler registry and host calls.
  mod_set_registry_port(&registry);
  mod_set_host_port(&mod_host);
  // The GPU's calls upward; the renderer choice reads the OpenGL table.
  gpu_set_geometry_port(&gpu.geometry);
  gpu_set_present_port(&gpu.present);
  gpu_set_mod_port(&gpu.mod);
  gpu_set_hd_port(&gpu.hd);
  gpu_set_gl_port(&gpu.gl);
  // The devices', the core's and the disc's calls upward (these setters keep
  // the pointer: the tables are the modules' own constants).
  vblank_set_gpu_port(gpu_vblank_port());
  dma_set_gpu_port(gpu_dma_port());
  irq_set_gpu_port(gpu_irq_port());
  core_set_render_pass_port(render_pass_bus_port());
  gte_set_upper_port(&ws_gte_upper_port());
  gl_set_sandbox_port(sandbox_port());
  irq_set_boundary_port(state_irq_boundary_port());
  cdrom_set_state_port(state_cdrom_port());
  run_set_state_port(state_run_port());
  gl_set_state_port(state_gl_port());
  shutdown_set_host_port(frontend_shutdown_port());
  gl_set_host_port(frontend_gl_port());
  slot_set_host_port(frontend_slot_port());
  core_set_native_port(native_core_port());
  cdrom_set_mod_port(mod_disc_cdrom_port());
  cdrom_set_devices_port(devices_cdrom_port());
  core_set_mod_port(mod_hooks_core_port());
  core_set_geometry_port(ws_core_port());
  // The texture-pack session's renderer calls, and the pack folder its mod
  // feature selects.
  hd_set_renderer_port(&hd);
  hd_mod_resource_path = mod_selected_resource_path;
  // Diagnostics' probe, capture and VRAM-mirror readers.
  diag_set_probe_port(&probe);
  diag_set_capture_port(&capture);
  diag_set_vram_mirror_port(pst_vram_mirror_port());
  // The mod packages' services.
  mod_set_services_port(&mod_services);
}

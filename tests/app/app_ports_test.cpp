// The start-up install: after app_install_ports every lower layer's port
// answers with the table of the layer above it, none with its defaults.
#include "app/app_ports.h"

#include <gtest/gtest.h>

#include "core/geometry_port.h"
#include "frontend/frontend_ports.h"
#include "widescreen/widescreen_services.h"
#include "gl/render_pass/render_pass.h"
#include "gl/render_pass_sandbox_port.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gl_port.h"
#include "gte/gte_upper_port.h"
#include "gl/gl_services.h"
#include "hdtex/hd_renderer_port.h"
#include "hdtex/hd_session.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_feature_options.h"
#include "modrt/mod_hooks.h"
#include "modrt/mod_host_port.h"
#include "mods/mod_services_port.h"
#include "native/native_install.h"
#include "state/sandbox.h"
#include "state/state_ports.h"
#include "widescreen/ws_gte_port.h"

namespace {

// Turns a function pointer of whatever type into the const void* that the table compares, so a
// service function and a table address can share one column. F is taken by value, so a function
// name passed directly decays to its pointer. The cast from function to object pointer is only
// conditionally supported by C++, but POSIX systems provide it.
template <typename F>
const void* address_of(F f) {
  return reinterpret_cast<const void*>(f);
}

// One port under test. The lambdas given for it capture nothing, which lets them convert to plain
// function pointers. The answers are functions rather than stored addresses because the port has
// to be asked twice, once before and once after the install.
struct PortCase {
  const char* name;
  void (*reset)();           // back to the port's defaults
  const void* (*installed)();  // what the port answers with now
  const void* (*expected)();   // the upper layer's table or call; null: any but the default
};

// Where both sides hand out a table by address, the row compares those addresses; other rows
// compare one function inside the table, which works even if the table itself was copied. Two rows
// reset the mod services through the same setter but look at different members, set_disc_speed and
// hd_textures_apply. A new row needs a reset that really brings the default back, or the before
// and after answers would be equal and the test would fail.
const PortCase k_cases[] = {
    {"core geometry", [] { core_set_geometry_port(nullptr); },
     [] { return static_cast<const void*>(&core_geometry()); },
     [] { return static_cast<const void*>(ws_core_port()); }},
    {"core render pass", [] { core_set_render_pass_port(nullptr); },
     [] { return static_cast<const void*>(&render_pass_calls()); },
     [] { return static_cast<const void*>(render_pass_bus_port()); }},
    {"gte upper", [] { gte_set_upper_port(nullptr); },
     [] { return address_of(gte_upper().ws_suppressed); },
     [] { return address_of(ws_gte_upper_port().ws_suppressed); }},
    {"gl sandbox", [] { gl_set_sandbox_port(nullptr); },
     [] { return static_cast<const void*>(&render_pass_sandbox()); },
     [] { return static_cast<const void*>(sandbox_port()); }},
    {"core native", [] { core_set_native_port(nullptr); },
     [] { return static_cast<const void*>(&native_calls()); },
     [] { return static_cast<const void*>(native_core_port()); }},
    {"core mod hooks", [] { core_set_mod_port(nullptr); },
     [] { return static_cast<const void*>(&core_mods()); },
     [] { return static_cast<const void*>(mod_hooks_core_port()); }},
    {"cdrom mods", [] { cdrom_set_mod_port(nullptr); },
     [] { return static_cast<const void*>(&cdrom_mods()); },
     [] { return static_cast<const void*>(mod_disc_cdrom_port()); }},
    {"irq boundary", [] { irq_set_boundary_port(nullptr); },
     [] { return static_cast<const void*>(&irq_boundary()); },
     [] { return static_cast<const void*>(state_irq_boundary_port()); }},
    {"irq gpu", [] { irq_set_gpu_port(nullptr); }, [] { return static_cast<const void*>(&irq_gpu()); },
     [] { return static_cast<const void*>(gpu_irq_port()); }},
    {"dma gpu", [] { dma_set_gpu_port(nullptr); }, [] { return static_cast<const void*>(&dma_gpu()); },
     [] { return static_cast<const void*>(gpu_dma_port()); }},
    {"run state", [] { run_set_state_port(nullptr); }, [] { return static_cast<const void*>(&run_state()); },
     [] { return static_cast<const void*>(state_run_port()); }},
    {"gl state", [] { gl_set_state_port(nullptr); }, [] { return static_cast<const void*>(&gl_state()); },
     [] { return static_cast<const void*>(state_gl_port()); }},
    {"gl host", [] { gl_set_host_port(nullptr); }, [] { return static_cast<const void*>(&gl_host()); },
     [] { return static_cast<const void*>(frontend_gl_port()); }},
    {"slot host", [] { slot_set_host_port(nullptr); }, [] { return static_cast<const void*>(&slot_host()); },
     [] { return static_cast<const void*>(frontend_slot_port()); }},
    {"shutdown host", [] { shutdown_set_host_port(nullptr); },
     [] { return static_cast<const void*>(&shutdown_host()); },
     [] { return static_cast<const void*>(frontend_shutdown_port()); }},
    {"gpu gl", [] { gpu_set_gl_port(nullptr); }, [] { return address_of(gpu_gl_calls().ops_table); },
     [] { return address_of(gl_ops_table); }},
    {"hd renderer", [] { hd_set_renderer_port(nullptr); },
     [] { return address_of(hd_renderer_calls().clear_cache); }, nullptr},
    // The mod packages' services are in place before mods start (their
    // apply handlers run during the launch activation).
    {"mod services", [] { mod_set_services_port(nullptr); },
     [] { return address_of(mod_services().set_disc_speed); }, nullptr},
    // The HD-textures feature opens the pack folder the running feature
    // selects.
    {"mod hd textures", [] { mod_set_services_port(nullptr); },
     [] { return address_of(mod_services().hd_textures_apply); },
     [] { return address_of(mod_hd_textures_apply); }},
    {"hd pack folder", [] { hd_mod_resource_path = nullptr; }, [] { return address_of(hd_mod_resource_path); },
     [] { return address_of(mod_selected_resource_path); }},
    {"mod host", [] { mod_set_host_port(nullptr); },
     [] { return address_of(mod_host()->render_pass_in_progress); },
     [] { return address_of(render_pass_in_progress); }},
};

// Ports are process-wide, so the order is fixed: reset every row, record what each port answers,
// install, then compare. Without the resets an install done by an earlier test would be recorded
// as the default, and the check for a change would fail although the install works.
TEST(AppPorts, StartUpInstallsEveryUpperLayersTable) {
  for (const PortCase& c : k_cases) c.reset();
  // Sized from the table, so an added row gets its slot without another edit; defaults[i] belongs
  // to k_cases[i].
  const void* defaults[sizeof k_cases / sizeof k_cases[0]];
  // Runs as a loop of its own after all the resets, because rows can share a setter and a later
  // reset could otherwise touch a port already recorded.
  for (size_t i = 0; i < sizeof k_cases / sizeof k_cases[0]; ++i) defaults[i] = k_cases[i].installed();
  app_install_ports();
  for (size_t i = 0; i < sizeof k_cases / sizeof k_cases[0]; ++i) {
    const PortCase& c = k_cases[i];
    SCOPED_TRACE(c.name);
    // For rows with a null expected this is the whole check: the answer must differ from the
    // default, whichever function it is. The EXPECT macros let the loop go on, so one run reports
    // each port that was left out, by the name in the trace.
    EXPECT_NE(c.installed(), defaults[i]);
    if (c.expected != nullptr) EXPECT_EQ(c.installed(), c.expected());
  }
}

}  // namespace

// The HD-textures feature's service is the texture-pack session's own:
// outside a running feature no pack folder is selected, and it says so.
TEST(AppPorts, HdTexturesServiceAsksForTheSelectedPackFolder) {
  // Installs again instead of relying on the test above, since gtest may run this one alone or in
  // another order.
  app_install_ports();
  testing::internal::CaptureStderr();
  // The 0 alone would not tell which implementation answered, so the exact message is compared as
  // well. The capture has to start before this call, and reading it back also ends it.
  EXPECT_EQ(mod_services().hd_textures_apply("pack", 1, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarnwick: HD textures require a selected pack folder\n");
}

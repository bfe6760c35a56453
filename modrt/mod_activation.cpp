// Activation of the plan at boot, the booted mark and the per-VBlank
// handler pass.
#include <cstdio>

#include "core/bus.h"
#include "widescreen/ws_suppress.h"
#include "modrt/mod_counters.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_gpu_services.h"
#include "modrt/mod_host_port.h"
#include "modrt/mod_launch_timings.h"
#include "modrt/mod_live_hooks.h"
#include "modrt/mod_pad_hooks.h"
#include "modrt/mod_registry_port.h"
#include "modrt/mod_runtime.h"

namespace {

// Runs `call` for every active package in plan order with that package as
// the current owner; the context before the pass is back afterwards, also
// when a handler throws.
template <class F>
void for_each_package(mod_runtime* rt, F call) {
  // The saved values are filled in member order (rt, owner, cpu, skip), so the members and the
  // initializer must stay in step.
  struct restore {
    mod_runtime* rt;
    i32 owner;
    cpu_state* cpu;
    u8 skip;
    ~restore() {
      rt->owner = owner;
      rt->current_cpu = cpu;
      rt->skip = skip;
    }
  } saved{rt, rt->owner, rt->current_cpu, rt->skip};
  for (std::size_t i = 0; i < rt->plan.plugins.size(); ++i) {
    // Owners count from 1: the plugin at index 0 runs as owner 1.
    rt->owner = static_cast<i32>(i + 1);
    // Clearing these before each call keeps what one package's handler left behind from reaching
    // the next.
    rt->current_cpu = nullptr;
    rt->skip = 0;
    call(rt->plan.plugins[i]);
  }
}

}  // namespace

void mod_activate_selected() {
  launch_timing_guard activation(LAUNCH_PHASE_PLUGIN_ACTIVATION);
  mod_runtime* rt = mod_runtime_get();
  const mod_host_ops* host = mod_host();
  // The host's operations are optional, so each is tested before use. These resets also run with
  // no mods active, which drops state from an earlier activation.
  if (host->xform_tracks_reset != nullptr) host->xform_tracks_reset();
  ws_set_force_2d_callback(nullptr);
  bus_clear_expanded_ram();
  if (host->texture_pack_close != nullptr) host->texture_pack_close();

  if (mod_runtime_mods_active()) {
    rt->disc->activation_open = 1;
    // Closes the window even when a start handler throws and the assignment after the block is
    // skipped.
    struct close_window {
      mod_runtime* rt;
      ~close_window() { rt->disc->activation_open = 0; }
    } window{rt};
    const mod_registry_ops* reg = mod_registry();
    for_each_package(rt, [&](const TarnwickV4::ModPlanPlugin& p) {
      launch_timing_guard callback(LAUNCH_PHASE_PLUGIN_CALLBACK, p.package.c_str(), p.feature.c_str());
      if (reg->call_start != nullptr) reg->call_start(p.id.c_str());
      callback.scope.done = 1;
    });
  }
  rt->disc->activation_open = 0;
  // The tables are emptied in either case and built only after the start handlers have run with
  // the window closed.
  mod_hook_tables_clear();
  if (mod_runtime_mods_active()) mod_hook_tables_build();
  activation.scope.done = 1;
}

void mod_launch_activate() {
  mod_controller_source_reset();
  mod_pad_transform_reset();
  mod_activate_selected();
}

void mod_runtime_mark_booted() { mod_runtime_get()->disc->booted = 1; }

void mod_run_vblank_handlers() {
  // The tick advances before the early returns, so it keeps counting VBlanks while mods are
  // blocked or absent.
  ++mod_counter_tick;
  mod_runtime* rt = mod_runtime_get();
  if (!mod_runtime_mods_active() || rt->blocked != 0 || rt->plan.plugins.empty()) return;
  const mod_registry_ops* reg = mod_registry();
  if (reg->call_vblank == nullptr) return;
  for_each_package(rt, [&](const TarnwickV4::ModPlanPlugin& p) { reg->call_vblank(p.id.c_str()); });
}

// Shared set-up of the mod runtime tests: a scratch mods store, packages of
// our own written into it, a fresh mod start-up over it, plans built from
// the plan record, and a handler registry double that records calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/code_valid.h"
#include "mods/mod_plan.h"
#include "modrt/mod_blocking.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_host_port.h"
#include "modrt/mod_live_hooks.h"
#include "modrt/mod_patches.h"
#include "modrt/mod_registry_port.h"
#include "modrt/mod_runtime.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/support/scratch_dir.h"

namespace tw_test {

// The registry double: hooks and handlers by handler id, and the ids whose
// handlers ran, in call order.
struct registry_double {
  std::map<std::string, std::vector<mod_registry_entry_hook>> entry;
  std::map<std::string, std::vector<mod_registry_sprite_tag_hook>> sprite;
  std::map<std::string, std::vector<mod_registry_site_hook>> site;
  std::vector<std::string> calls;  // "start:<id>", "vblank:<id>", "restore:<id>"
  std::map<std::string, void (*)()> start_handler;  // runs inside call_start

  static registry_double& get() {
    static registry_double r;
    return r;
  }
  void reset() { *this = registry_double(); }

  template <class T>
  static u32 list(std::map<std::string, std::vector<T>>& m, const char* id, const T** out) {
    auto it = m.find(id);
    if (it == m.end() || it->second.empty()) return 0;
    *out = it->second.data();
    return static_cast<u32>(it->second.size());
  }

  static void install() {
    mod_registry_ops ops{};
    ops.call_start = [](const char* id) {
      get().calls.push_back(std::string("start:") + id);
      auto it = get().start_handler.find(id);
      if (it != get().start_handler.end()) it->second();
    };
    ops.call_vblank = [](const char* id) { get().calls.push_back(std::string("vblank:") + id); };
    ops.call_on_restore = [](const char* id) { get().calls.push_back(std::string("restore:") + id); };
    ops.entry_hooks = [](const char* id, const mod_registry_entry_hook** out) { return list(get().entry, id, out); };
    ops.sprite_tag_hooks = [](const char* id, const mod_registry_sprite_tag_hook** out) {
      return list(get().sprite, id, out);
    };
    ops.site_hooks = [](const char* id, const mod_registry_site_hook** out) { return list(get().site, id, out); };
    ops.add_entry_before = [](const char* id, u32 a, mod_hook_before_fn f) {
      get().entry[id].push_back({a, f, nullptr});
      return 1;
    };
    ops.add_entry_replace = [](const char* id, u32 a, mod_hook_replace_fn f) {
      get().entry[id].push_back({a, nullptr, f});
      return 1;
    };
    ops.add_sprite_tag = [](const char* id, u32 a, mod_hook_before_fn f) {
      get().sprite[id].push_back({a, f});
      return 1;
    };
    ops.add_site = [](const char* id, u32 a, u32 w, mod_hook_site_fn f) {
      get().site[id].push_back({a, w, f});
      return 1;
    };
    mod_set_registry_port(&ops);
  }
};

// One active package feature of a plan.
inline TarnwickV4::ModPlanPlugin plugin(const std::string& id, const std::string& package,
                                         const std::string& feature = "main", bool own_view = false) {
  TarnwickV4::ModPlanPlugin p;
  p.id = id;
  p.package = package;
  p.feature = feature;
  p.local_view = own_view;
  return p;
}

inline TarnwickV4::ModPlanWrite write(u32 target, u64 offset, std::vector<u8> guard, std::vector<u8> replacement) {
  TarnwickV4::ModPlanWrite w;
  w.target = target;
  w.offset = offset;
  w.guard = std::move(guard);
  w.replacement = std::move(replacement);
  w.package = "test.pkg";
  w.feature = "main";
  return w;
}

inline TarnwickV4::ModPlan plan_named(const std::string& name) {
  TarnwickV4::ModPlan plan;
  plan.ok = true;
  plan.fingerprint = name;
  return plan;
}

// Every test starts from a fresh mod start-up over an empty store in its own
// scratch folder, with the guest memory cleared and the registry double in.
class modrt_test : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_double::get().reset();
    registry_double::install();
    mod_set_host_port(nullptr);
    mod_game_filters_clear();
    mods_set_blocked(0);
    bus_test_reset();
    bus_reset_memory();
    std::filesystem::create_directories(mods_root());
    stop();
  }
  void TearDown() override {
    stop();
    mod_set_registry_port(nullptr);
  }
  // Back to a run without mods: a fresh start-up, then not started.
  void stop() {
    std::string ignored;
    mods_startup((dir.path() / "gone").string(), "", 0, "", &ignored);
    mod_hook_tables_clear();
    mod_runtime_get()->mods_started = 0;
    mod_runtime_sync_flags(mod_runtime_get());
  }

  std::filesystem::path mods_root() const { return dir.path() / "mods"; }

  // mods_startup over the scratch store; expects success.
  void start(const std::string& game_id = "SLES-99173", u32 entry = 0x80010000u, const std::string& exe = "") {
    std::string error;
    ASSERT_TRUE(mods_startup(mods_root().string(), game_id, entry, exe, &error)) << error;
  }

  // start() and then the plan in force (no stock-disc check).
  void start_with(TarnwickV4::ModPlan plan) {
    start();
    std::string error;
    ASSERT_TRUE(mod_runtime_set_plan(std::move(plan), nullptr, nullptr, &error)) << error;
  }

  scratch_dir dir{"modrt"};
};

}  // namespace tw_test

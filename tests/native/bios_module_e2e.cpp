// End to end: the bundled BIOS built into a module at run time (the
// translator's BIOS form, the C++ compiler, a link, each a child process),
// loaded, checked and registered; then the demo booted once through the
// translation linked into this program and once through the module, with
// the same result block, pictures, sound and cycle count.
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/bios_dispatch.h"
#include "demo_run.h"
#include "native/bios_module.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string k_disc = TW_DEMO_DISC_DIR "/demo.cue";

std::string object_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

// The module as the dynamic loader names it (the loader opens the checked
// file through /proc/self/fd).
std::string g_module_object;
bool g_module_code_ran = false;

// Called from inside a run: is the module's code on the stack?
void check_stack() {
  void* frames[256];
  const int n = backtrace(frames, 256);
  for (int i = 0; i < n; ++i)
    if (object_of(frames[i]) == g_module_object) g_module_code_ran = true;
}

TEST(bios_module_e2e, the_demo_boots_through_a_module_built_at_run_time_as_through_the_linked_bios) {
  tw_test::scratch_dir exe_dir("bios_module_e2e");
  bios_toolchain tc;
  EXPECT_FALSE(bios_toolchain_paths(exe_dir.path().string(), &tc)) << "no toolchain folder beside it yet";
  ASSERT_EQ(mkdir((exe_dir.path() / "overlay_toolchain").c_str(), 0700), 0);
  ASSERT_TRUE(bios_toolchain_paths(exe_dir.path().string(), &tc)) << "the build's translator and compiler";
  ASSERT_TRUE(bios_module_toolchain_available(exe_dir.path().string()));
  bios_module_ensure_options o;
  o.build = true;
  o.skip_native = true;  // the compiled-in backend serves this image too
  char error[256] = {};
  const auto t0 = std::chrono::steady_clock::now();
  const bios_backend* module = bios_module_ensure_with(TW_BIOS_IMAGE_PATH, exe_dir.path().string(), o, error,
                                                       sizeof error);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_NE(module, nullptr) << error;
  std::printf("bios module: built and loaded in %.1f s\n", took);
  ASSERT_TRUE(bios_module_cached_path(TW_BIOS_IMAGE_PATH, exe_dir.path().string()));

  // Registered, not native, describing the same image, its code and tables
  // in the module's library.
  bool registered = false;
  for (u32 i = 0; i < bios_backend_count; ++i) registered |= bios_backend_registry[i] == module;
  EXPECT_TRUE(registered);
  EXPECT_NE(module, &bios_builtin_backend);
  EXPECT_EQ(module->info->native, 0);
  EXPECT_STREQ(module->info->name, "OpenBIOS");
  EXPECT_EQ(module->info->fingerprint, bios_builtin_info.fingerprint);
  EXPECT_EQ(module->info->image_size, bios_builtin_info.image_size);
  EXPECT_EQ(module->kernel_extent_count, bios_builtin_backend.kernel_extent_count);
  g_module_object = object_of(reinterpret_cast<const void*>(module->enter));
  const std::string program = object_of(reinterpret_cast<const void*>(&bios_dispatch_loop));
  ASSERT_FALSE(g_module_object.empty());
  EXPECT_NE(g_module_object, program);
  EXPECT_EQ(object_of(module->kernel_extents), g_module_object);
  EXPECT_EQ(object_of(module->info), g_module_object);
  // Ensured again: the registered backend, the cache untouched.
  EXPECT_EQ(bios_module_ensure_with(TW_BIOS_IMAGE_PATH, exe_dir.path().string(), o, error, sizeof error), module);

  tw_test::scratch_dir cards_a("bios_module_e2e_a"), cards_b("bios_module_e2e_b");
  demo_run::g_backend = &bios_builtin_backend;
  const demo_run::result linked = demo_run::run(TW_DEMO_EXE, nullptr, cards_a.path(), k_disc);
  demo_run::g_backend = module;
  demo_run::g_after_pump = check_stack;
  const demo_run::result built = demo_run::run(TW_DEMO_EXE, nullptr, cards_b.path(), k_disc);
  demo_run::g_after_pump = nullptr;
  demo_run::g_backend = &bios_builtin_backend;
  EXPECT_TRUE(g_module_code_ran) << "the module's code ran the demo's boot";
  // The program's own table still serves the linked translation.
  const bios_dispatch_entry* row = bios_dispatch_find(bios_dispatch_fold_key(0xBFC00000u));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(object_of(reinterpret_cast<const void*>(row->fn)), program);

  ASSERT_TRUE(linked.finished);
  ASSERT_TRUE(built.finished) << "the demo did not finish through the module";
  EXPECT_EQ(linked.block, built.block);
  EXPECT_EQ(linked.block[3], (1u << demo_run::k_checks) - 1) << "every check passes";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(linked.shots[i].vram_sha, built.shots[i].vram_sha) << "VBlank " << demo_run::k_shots[i];
    EXPECT_EQ(linked.shots[i].display_sha, built.shots[i].display_sha) << "VBlank " << demo_run::k_shots[i];
  }
  EXPECT_EQ(linked.spu_sha, built.spu_sha);
  EXPECT_EQ(linked.cycles, built.cycles);
  EXPECT_EQ(linked.card, built.card);
}

}  // namespace

// BIOS backend registry: the eight slots, selection and the two forwarders.
#include "core/bios_backend.h"

#include "core/bios_dispatch.h"
#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/fatal_cpu.h"
#include "core/fn_entry_hook.h"
#include "core/guest_threads.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/sched.h"

// The memory modules' view of the active backend (bios_backend_view).
static const bios_backend_view* s_backend_view = nullptr;
void bios_backend_view_set(const bios_backend_view* view) { s_backend_view = view; }
const bios_backend_view* bios_backend_view_active() { return s_backend_view; }

const bios_backend* bios_backend_registry[BIOS_BACKEND_SLOTS];
u32 bios_backend_count = 0;

const bios_backend* bios_backend_current = nullptr;
bios_backend_info bios_backend_current_info = {};
const kernel_extent* bios_kernel_extents = nullptr;
u32 bios_kernel_function_count = 0;
const kernel_patch_range* bios_kernel_patch_ranges = nullptr;
u32 bios_kernel_patch_range_count = 0;

i32 exec_translated_code_present = 0;

// The built-in records (bios_builtin_info, bios_builtin_backend) are
// generated with the translated BIOS code: their image identity, kernel
// extents and patch ranges come from the image the code was translated from.

// The backends compiled into the program; registered first, in this order.
static const bios_backend* const s_builtin_list[] = {&bios_builtin_backend};

static bool s_builtins_registered = false;

// The description handed to code-validity tracking on selection.
static bios_backend_view s_view = {};

// Appends the built-in backends once, without duplicate or capacity tests.
static void register_builtins() {
  if (s_builtins_registered) return;
  s_builtins_registered = true;
  for (const bios_backend* b : s_builtin_list) {
    if (b != nullptr && bios_backend_count < BIOS_BACKEND_SLOTS)
      bios_backend_registry[bios_backend_count++] = b;
  }
}

int bios_backend_register(const bios_backend* b) {
  register_builtins();
  if (b == nullptr || b->info == nullptr) return 0;
  for (u32 i = 0; i < bios_backend_count; ++i)
    if (bios_backend_registry[i] == b) return 1;
  if (bios_backend_count >= BIOS_BACKEND_SLOTS) return 0;
  bios_backend_registry[bios_backend_count++] = b;
  return 1;
}

const bios_backend* bios_backend_find_native() {
  register_builtins();
  for (u32 i = 0; i < bios_backend_count; ++i)
    if (bios_backend_registry[i]->info->native != 0) return bios_backend_registry[i];
  return nullptr;
}

int bios_backend_any_non_native() {
  register_builtins();
  for (u32 i = 0; i < bios_backend_count; ++i)
    if (bios_backend_registry[i]->info->native == 0) return 1;
  return 0;
}

int bios_backend_select(const bios_backend* b) {
  if (b == nullptr || b->info == nullptr) return 0;
  bios_backend_current = b;
  bios_backend_current_info = *b->info;
  bios_kernel_extents = b->kernel_extents;
  bios_kernel_function_count = b->kernel_extent_count;
  bios_kernel_patch_ranges = b->patch_ranges;
  bios_kernel_patch_range_count = b->patch_range_count;
  s_view.fingerprint_lo = static_cast<u32>(bios_backend_current_info.fingerprint);
  s_view.kernel_start = bios_backend_current_info.kernel_start;
  s_view.kernel_end = bios_backend_current_info.kernel_end;
  s_view.kernel_rom_offset = bios_backend_current_info.kernel_rom_offset;
  s_view.extents = bios_kernel_extents;
  s_view.extent_count = bios_kernel_function_count;
  s_view.patches = bios_kernel_patch_ranges;
  s_view.patch_count = bios_kernel_patch_range_count;
  bios_backend_view_set(&s_view);
  bios_hook_configure(0, 0);
  return 1;
}

void bios_backend_enter(cpu_state* ctx, u32 pc) {
  const bios_backend* b = bios_backend_current;
  if (b != nullptr && b->enter != nullptr) b->enter(ctx, pc);
}

void bios_backend_call(cpu_state* ctx, u32 target, u32 link) {
  const bios_backend* b = bios_backend_current;
  if (b != nullptr && b->call != nullptr) b->call(ctx, target, link);
}

void bios_backend_test_reset() {
  for (auto& slot : bios_backend_registry) slot = nullptr;
  bios_backend_count = 0;
  s_builtins_registered = false;
  bios_backend_current = nullptr;
  bios_backend_current_info = {};
  bios_kernel_extents = nullptr;
  bios_kernel_function_count = 0;
  bios_kernel_patch_ranges = nullptr;
  bios_kernel_patch_range_count = 0;
  bios_backend_view_set(nullptr);
}

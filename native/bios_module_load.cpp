// Loading a BIOS module library: the checks a library must pass before its
// backend is registered, the host table its init receives, and the module
// log.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/code_valid.h"
#include "core/dispatch_slow.h"
#include "core/fn_entry_hook.h"
#include "core/game_dispatch.h"
#include "core/irq_service.h"
#include "core/segment_miss.h"
#include "diag/capture.h"
#include "diag/recorders.h"
#include "native/bios_module.h"
#include "native/bios_module_identity.h"
#include "native/ovl_runtime.h"
#include "platform/shlib.h"

// Holds at most 511 characters; a longer line is cut, and the cut text is also what gets printed.
static char s_last[512];

void bios_module_log(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(s_last, sizeof s_last, format, ap);
  va_end(ap);
  std::printf("psx_bios_module: %s\n", s_last);
  // Flushed at once, so that the line shows before a long build step even when standard output is
  // a pipe.
  std::fflush(stdout);
}

// Gives the trace slot of the host table a real function to point to, so a module finds a non-null
// address there.
static void trace_nothing(u32) {}

// Takes pointers to functions as well as to objects, since T can be either; a function pointer
// does not convert to void* by static_cast, so the way leads through an integer.
template <typename T>
static u64 word_of(T* p) {
  return static_cast<u64>(reinterpret_cast<std::uintptr_t>(p));
}

void bios_host_table_fill(u64* w) {
  // The caller's array must have room for all 24 words. Clearing it first makes any word not set
  // below read as 0.
  std::memset(w, 0, BIOS_HOST_TABLE_WORDS * sizeof(u64));
  // 24 words of 8 bytes give 192. Words 1 to 21 below hold addresses, never current values, so
  // what they point to must outlive each loaded module.
  w[0] = BIOS_HOST_TABLE_WORDS * sizeof(u64);
  w[BIOS_HOST_OVERFLOW_FATAL] = word_of(&cpu_overflow_fatal);
  w[BIOS_HOST_BREAK_FATAL] = word_of(&cpu_break_fatal);
  w[BIOS_HOST_ADDRESS_ERROR_FATAL] = word_of(&cpu_address_error_fatal);
  w[BIOS_HOST_EXCEPTION_RETURN_UNWIND] = word_of(&cpu_exception_return_unwind);
  w[BIOS_HOST_DISPATCH_SLOW_PATH] = word_of(&dispatch_slow_path);
  w[BIOS_HOST_ADDR_NEEDS_INTERP] = word_of(&bus_addr_needs_interp);
  w[BIOS_HOST_CODE_PAGE_INTACT] = word_of(&bus_code_page_intact);
  w[BIOS_HOST_KERNEL_BLESS_CHECK] = word_of(&bus_kernel_bless_check);
  w[BIOS_HOST_GAME_CODE_IN_RANGE] = word_of(&game_code_in_range);
  w[BIOS_HOST_GAME_STARTED] = word_of(&exec_game_started);
  w[BIOS_HOST_FN_ENTRY_HOOK] = word_of(&fn_entry_hook);
  w[BIOS_HOST_NOTE_BLOCK_KEY] = word_of(&dbg_note_block_key);
  w[BIOS_HOST_TRACE_HOOK] = word_of(&trace_nothing);
  w[BIOS_HOST_SEGMISS_RECORD] = word_of(&segmiss_record);
  w[BIOS_HOST_CALL_HOOK_PTR] = word_of(&bios_call_hook_ptr);
  w[BIOS_HOST_DISPATCH_DEPTH] = word_of(&bios_dispatch_depth);
  w[BIOS_HOST_STATIC_HITS] = word_of(&dispatch_static_hits);
  w[BIOS_HOST_LAST_DISPATCH_KEY] = word_of(&exec_last_dispatch_key);
  w[BIOS_HOST_BAIL_COUNTER] = word_of(&bios_bail_raised);
  w[BIOS_HOST_RAM_MASK] = word_of(&bus_ram_mask);
  w[BIOS_HOST_FRAME_COUNT] = word_of(&host_frame_count);
  // Words 22 and 23 (the mods' sprite-tag hooks) live above this folder; a
  // module finds them 0 and runs without those hooks.
}

static void put(char* error, std::size_t size, const char* text) {
  if (error == nullptr || size == 0) return;
  std::snprintf(error, size, "%s", text);
}

using abi_fn = u32 (*)();
using init_fn = int (*)(void** api, const u64* host);
using backend_fn = const bios_backend* (*)();

// Goes from the file to the library to its backend, and registers only at the end, because
// registering cannot be undone here. Before shlib_load succeeds a refusal has at most the open
// file to close; afterwards every refusal must go through fail.
const bios_backend* bios_module_load_checked(const std::string& path, const u32* expected_crc, char* error,
                                             std::size_t error_size) {
  char why[400];
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    put(error, error_size, "module file missing");
    return nullptr;
  }
  shlib_file file;
  std::string reason;
  if (!shlib_open_checked(path, &file, &reason)) {
    std::snprintf(why, sizeof why, "module file refused (%s)", reason.c_str());
    put(error, error_size, why);
    return nullptr;
  }
  // Loads through the file opened and checked above instead of opening the path again by itself
  // here.
  void* lib = shlib_load(&file, &reason);
  if (lib == nullptr) {
    std::snprintf(why, sizeof why, "dlopen failed (%s)", reason.c_str());
    put(error, error_size, why);
    // There is no library to unload yet, so only the file is released.
    shlib_close(&file);
    return nullptr;
  }
  // Releases the library and its file together. The message is copied out first, and nothing
  // obtained from the library, such as b or its info, may be used after this.
  auto fail = [&](const char* text) -> const bios_backend* {
    put(error, error_size, text);
    shlib_unload(lib, &file);
    return nullptr;
  };
  // All four exports are looked up before any is called, so a library that is not a module is
  // refused without running one of them.
  auto abi = reinterpret_cast<abi_fn>(shlib_symbol(lib, BIOS_MODULE_EXPORT_ABI));
  auto codegen = reinterpret_cast<abi_fn>(shlib_symbol(lib, BIOS_MODULE_EXPORT_CODEGEN));
  auto init = reinterpret_cast<init_fn>(shlib_symbol(lib, BIOS_MODULE_EXPORT_INIT));
  auto backend = reinterpret_cast<backend_fn>(shlib_symbol(lib, BIOS_MODULE_EXPORT_BACKEND));
  if (abi == nullptr || codegen == nullptr || init == nullptr || backend == nullptr)
    return fail("not a BIOS module (exports missing)");
  // Comes before init and backend are called, because the tag stands for their signatures and the
  // layout of the records they exchange; with another tag those calls could misread their
  // arguments.
  if (const u32 tag = abi(); tag != BIOS_MODULE_ABI_TAG) {
    std::snprintf(why, sizeof why, "ABI tag %08x != host %08x", tag, BIOS_MODULE_ABI_TAG);
    return fail(why);
  }
  if (const u32 hash = codegen(); hash != BIOS_MODULE_CODEGEN_HASH) {
    std::snprintf(why, sizeof why, "codegen hash %08x != host %08x", hash, BIOS_MODULE_CODEGEN_HASH);
    return fail(why);
  }
  // The host table lives for the call only; a module copies what it needs.
  u64 host[BIOS_HOST_TABLE_WORDS];
  bios_host_table_fill(host);
  // init has to accept the tables before the backend is asked for; a result of 0 means that it
  // refused them.
  if (init(ovl_host_api_fill(), host) == 0) return fail("module init refused the callback tables");
  const bios_backend* b = backend();
  // A module is never the compiled-in backend: one that says so is refused,
  // or start-up would take it for the translation linked into the program.
  if (b == nullptr || b->info == nullptr || b->enter == nullptr || b->call == nullptr || b->info->native != 0)
    return fail("module descriptor incomplete");
  // The cast keeps the low 32 bits of the fingerprint, which bios_module_ensure_with compares with
  // the image's CRC in the same way.
  const u32 crc = static_cast<u32>(b->info->fingerprint);
  // Must stand before registration, since a registered backend stays and would be found for later
  // images. A null expected_crc, as bios_module_load passes, accepts a module of any image.
  if (expected_crc != nullptr && crc != *expected_crc) {
    std::snprintf(why, sizeof why, "module was built for another image (CRC %08X, want %08X)", crc,
                  *expected_crc);
    return fail(why);
  }
  // The last step that can fail: a result of 0 means the registry did not take the backend, so the
  // library can still be unloaded.
  if (bios_backend_register(b) == 0) return fail("backend registry full");
  bios_module_log("loaded %s (%s, CRC %08X)", path.c_str(), b->info->name != nullptr ? b->info->name : "?", crc);
  // Registered backends are never unloaded: the library and its descriptor
  // stay for the life of the process.
  return b;
}

const bios_backend* bios_module_load(const std::string& module_path, char* error, std::size_t error_size) {
  return bios_module_load_checked(module_path, nullptr, error, error_size);
}

// BIOS modules: backends built once from a BIOS image by the project's own
// translator and a C++ compiler, cached beside the executable as shared
// libraries, checked, loaded and registered with the BIOS backend registry,
// so that an image runs from a module built at run time as well as from the
// translation linked into the program.
//
// The profile table names the images a module can be made for: four
// well-known console BIOS images, and the bundled image this build was
// translated from (its size and CRC come from that translation). Building
// needs the translator's manifest of the image; the bundled image's manifest
// is known to the build, the others have none here.
//
// Start-up thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/bios_backend.h"
#include "core/types.h"

// The known BIOS profiles, each a 512 KiB image (display names).
extern const char* const bios_known_profiles[4];
constexpr u32 BIOS_PROFILE_IMAGE_SIZE = 512u * 1024u;
// Largest image bios_read_image accepts.
constexpr u64 BIOS_IMAGE_READ_MAX = 8u * 1024u * 1024u;
// Longest module path (characters).
constexpr std::size_t BIOS_MODULE_PATH_MAX = 1399;

// One row of the profile table.
struct bios_profile {
  const char* id;            // file-name stem of its modules, e.g. "SCPH1001"
  const char* display_name;  // e.g. "SCPH-1001"
  u32 crc;                   // CRC-32 of the whole image
  u32 size;                  // image size in bytes
  std::string manifest;      // the translator's manifest of the image; empty: none known
};

// The table: the four shipped profiles, then the bundled image's row.
const std::vector<bios_profile>& bios_profiles();
// The row of an image of this CRC and size (only 512 KiB images), or null.
const bios_profile* bios_profile_find(u32 crc, u64 size);
// Its display name, or null.
const char* bios_profile_for_crc(u32 crc, u64 size);
// Reads a whole image (1 byte to 8 MiB): its CRC-32 and size.
bool bios_read_image(const std::string& path, u32* crc, u64* size);

// Where the module of a profile and image CRC lives under exe_dir; empty
// when the path would not fit.
std::string bios_module_path(const std::string& exe_dir, const char* profile_id, u32 crc);

// What a build runs: the translator (through its interpreter) and a C++
// compiler, with the include folders of the runtime's headers.
struct bios_toolchain {
  std::string python;       // interpreter of the translator
  std::string translator;   // tools/translator/translate.py
  std::string compiler;     // C++ compiler (g++)
  std::string source_dir;   // the runtime's header root
  std::string binary_dir;   // the build's generated header root
  std::string entry_source; // the module entry unit compiled into each module
  std::string dispatch_source; // the BIOS dispatch loop, compiled into each module
  int jobs = 4;             // compiles run side by side
  double time_limit = 1800; // seconds for each child
};
// The build's toolchain, offered only when the folder "overlay_toolchain"
// is beside the executable (its "compiler.txt", when its first line names a
// regular file, chooses the compiler); false without that folder or when a
// part of the toolchain is not a regular file.
bool bios_toolchain_paths(const std::string& exe_dir, bios_toolchain* out);
// True when a native backend is registered and the toolchain is usable.
bool bios_module_toolchain_available(const std::string& exe_dir);
// Whether the image is a known profile whose module file is cached.
bool bios_module_cached_path(const std::string& image_path, const std::string& exe_dir);

// How bios_module_ensure looks for a backend.
struct bios_module_ensure_options {
  bool build = false;          // a missing or refused module may be built
  bool skip_native = false;    // a compiled-in backend of the image does not count
  const bios_toolchain* toolchain = nullptr;  // null: bios_toolchain_paths
};
// Finds, loads or (with `build`) builds the module of the image; its backend,
// or null with a reason in `error` (at most `error_size` bytes, terminated).
const bios_backend* bios_module_ensure(const std::string& image_path, const std::string& exe_dir,
                                       bool build, char* error, std::size_t error_size);
const bios_backend* bios_module_ensure_with(const std::string& image_path, const std::string& exe_dir,
                                            const bios_module_ensure_options& options, char* error,
                                            std::size_t error_size);
// Loads and checks one module file and registers its backend; null with the
// reason in `error`. A refused library is unloaded; a registered one stays.
const bios_backend* bios_module_load(const std::string& module_path, char* error, std::size_t error_size);
// The same; with expected_crc, a module whose backend describes another
// image is refused before it is registered.
const bios_backend* bios_module_load_checked(const std::string& path, const u32* expected_crc, char* error,
                                             std::size_t error_size);
// Builds the module of `image_path` for `profile` into `module_path`
// (written whole or not at all); false with the reason in `error`.
bool bios_module_build(const bios_toolchain& tc, const std::string& image_path, const bios_profile& profile,
                       const std::string& module_path, char* error, std::size_t error_size);

// One line of build output: moves the progress sink on.
void bios_build_progress(const char* line);
// The progress sink: a callback (user data, fraction 0..1, text); null: none.
using bios_build_progress_fn = void (*)(void* user, float fraction, const char* text);
void bios_build_progress_set(bios_build_progress_fn fn, void* user);

// Formats one line, keeps it as the last module message and prints it on
// standard output as "psx_bios_module: <line>".
void bios_module_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The host table a module's init receives (BIOS_HOST_TABLE_WORDS words).
void bios_host_table_fill(u64* words);

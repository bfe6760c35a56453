// Test support for the native code cache: a private cache tree in a scratch
// folder, shard libraries compiled from C text with gcc or tcc (run through
// posix_spawn with an argument vector), their ".ranges" manifests and
// publication records, and the runtime reset between cases.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "core/native_gates.h"
#include "native/native_install.h"
#include "native/ovl_cache.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_identity.h"
#include "native/ovl_loader.h"
#include "native/ovl_runtime.h"
#include "tests/core/memory_fixture.h"
#include "tests/support/scratch_dir.h"

extern char** environ;

namespace shard_kit {

constexpr const char* k_game = "TESTGAME";
constexpr u32 k_config = 0x00C0FFEEu;

inline int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The usual head of a test shard: identity, table pointer, init and flush.
inline std::string shard_head(const char* abi_tag = nullptr) {
  std::string s = "#include \"native/ovl_identity.h\"\n";
  if (abi_tag)
    s += std::string("const uint32_t overlay_abi_tag = ") + abi_tag + ";\nuint32_t overlay_abi(void) { return " +
         abi_tag + "; }\n";
  else
    s += "OVL_SHARD_ABI_TAG\n";
  s += "static void** api;\nvoid overlay_init(void** t) { api = t; }\nvoid overlay_flush_cycles(void) {}\n";
  return s;
}

// Compiles `source` into `out` with gcc ("gcc") or tcc ("tcc").
inline bool compile(const char* toolchain, const std::string& source, const std::string& out) {
  std::string src = out + ".src.c";
  write_text(src, source);
  std::string inc = std::string("-I") + TW_SOURCE_DIR;
  int rc = std::strcmp(toolchain, "tcc") == 0
               ? run({TW_HOST_TCC, "-shared", inc, "-o", out, src})
               : run({TW_HOST_GCC, "-shared", "-fPIC", "-O1", inc, "-o", out, src});
  std::remove(src.c_str());
  return rc == 0;
}

// A private cache: <scratch>/cache, with the toolchain folders made 0700.
class cache_tree {
 public:
  tw_test::scratch_dir dir{"native"};
  std::string root() const { return dir.path().string() + "/cache"; }
  std::string toolchain_dir(const char* tc) const {
    char buf[1024];
    std::snprintf(buf, sizeof buf, OVL_CACHE_DIR_FORMAT, root().c_str(), k_game, tc, OVL_ARCH_NAME,
                  OVL_CODEGEN_VERSION, OVL_CODEGEN_HASH, k_config, OVL_CACHE_FLAGS);
    return buf;
  }
  // Makes every folder of `path` below the scratch folder, mode 0700.
  void make_dirs(const std::string& path) const {
    std::string base = dir.path().string();
    for (std::size_t at = base.size() + 1; at <= path.size(); ++at) {
      if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0700);
    }
  }
  // Builds, places and publishes a shard: library, manifest and digest record.
  std::string publish(const char* tc, const std::string& name, const std::string& source, const std::string& ranges,
                      const char* subdir = nullptr) const {
    std::string d = toolchain_dir(tc);
    if (subdir) d += std::string("/") + subdir;
    make_dirs(d);
    std::string lib = d + "/" + name + OVL_SHARD_EXT;
    if (!compile(tc, source, lib)) return {};
    write_text(ovl_sidecar_path(lib, ".ranges"), ranges);
    std::string why;
    if (!ovl_shard_record_digest(lib, &why)) return {};
    return lib;
  }
};

// Every native table and the memory modules back to the start state.
inline void reset_all() {
  memory_reset_all();
  ovl_runtime_reset();
  ovl_dispatch_reset();
  core_set_native_port(native_core_port());
}

// Guest words at a RAM offset.
inline void put_words(u32 offset, const std::vector<u32>& words) {
  std::memcpy(bus_ram + offset, words.data(), words.size() * 4);
}

inline u32 ram_crc(u32 offset, u32 len) { return util_crc32(bus_ram + offset, len); }

}  // namespace shard_kit

// BIOS modules: the profile table, image reading, the loader's checks with
// their reasons, registration, bios_module_ensure's paths (with modules
// built by gcc from small C files and a stand-in toolchain of shell
// scripts), build progress and the build child's limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/bios_backend.h"
#include "native/bios_build_child.h"
#include "native/bios_module.h"
#include "native/bios_module_identity.h"
#include "platform/hash.h"
#include "shard_kit.h"
#include "tests/support/scratch_dir.h"

namespace {

void write_bytes(const std::string& path, const std::vector<u8>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Sets the last four bytes so that the CRC-32 of the whole buffer is `want`
// (the CRC register is run backwards through them).
void forge_crc(std::vector<u8>* data, u32 want) {
  u32 table[256];
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  const std::size_t n = data->size() - 4;
  const u32 head = ~util_crc32(data->data(), n);  // register after the head
  u32 reg = ~want;                                // register after all bytes
  u8 top[4];
  for (int k = 3; k >= 0; --k) {
    u32 idx = 0;
    for (u32 i = 0; i < 256; ++i)
      if ((table[i] >> 24) == (reg >> 24)) idx = i;
    top[k] = static_cast<u8>(idx);
    reg = (reg ^ table[idx]) << 8;  // its low byte is settled going forward
  }
  // Forward pass: choose each byte so the register's low byte meets the
  // index found for that step.
  u32 r = head;
  for (int k = 0; k < 4; ++k) {
    const u8 b = static_cast<u8>((r ^ top[k]) & 0xFF);
    (*data)[n + k] = b;
    r = table[(r ^ b) & 0xFF] ^ (r >> 8);
  }
}

// Every folder of `path` below `base`, mode 0700.
void make_parents(const std::string& base, const std::string& path) {
  for (std::size_t at = base.size() + 1; at < path.size(); ++at)
    if (path[at] == '/') mkdir(path.substr(0, at).c_str(), 0700);
}

// A module library in C: the four exports with values chosen per case.
struct module_spec {
  std::string abi = "0x00020002u";
  std::string codegen = "BIOS_MODULE_CODEGEN_HASH";
  int init_result = 1;
  bool backend_null = false;
  bool no_run_entry = false;
  int native = 0;
  bool drop_init = false;
  u32 crc = 0;
  const char* name = "TESTBIOS";
};

std::string module_source(const module_spec& m) {
  char crc[32];
  std::snprintf(crc, sizeof crc, "0x%08Xull", m.crc);
  std::string s =
      "#include <stdint.h>\n#include \"native/bios_module_identity.h\"\n"
      "struct info { uint32_t ks, ke, kro, shell, der, size; uint64_t fp; const char* sha; const char* name;"
      " int32_t native; uint32_t pad; };\n"
      "struct backend { const struct info* info; void (*enter)(void*, uint32_t);"
      " void (*call)(void*, uint32_t, uint32_t); const void* ext; uint32_t next; const void* pr; uint32_t npr; };\n"
      "static void run(void* c, uint32_t pc) { (void)c; (void)pc; }\n"
      "static void call(void* c, uint32_t t, uint32_t l) { (void)c; (void)t; (void)l; }\n"
      "static const struct info inf = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, " +
      std::string(crc) + ", \"\", \"" + m.name + "\", " + std::to_string(m.native) +
      ", 0};\n"
      "static const struct backend be = {&inf, " +
      (m.no_run_entry ? "0" : "run") +
      ", call, 0, 0, 0, 0};\n"
      "uint32_t psx_bios_module_abi(void) { return " +
      m.abi + "; }\nuint32_t psx_bios_module_codegen_hash(void) { return " + m.codegen + "; }\n";
  if (!m.drop_init)
    s += "int psx_bios_module_init(void** api, const uint64_t* host) { (void)api; return host[0] == 192 ? " +
         std::to_string(m.init_result) + " : 0; }\n";
  s += std::string("const struct backend* psx_bios_module_backend(void) { return ") +
       (m.backend_null ? "0" : "&be") + "; }\n";
  return s;
}

class bios_module : public ::testing::Test {
 protected:
  tw_test::scratch_dir dir{"bios_module"};
  void SetUp() override {
    chmod(dir.path().c_str(), 0700);
    bios_backend_test_reset();
  }
  void TearDown() override { bios_backend_test_reset(); }
  std::string path(const std::string& name) const { return dir.path().string() + "/" + name; }
  std::string build(const module_spec& m, const std::string& out) const {
    return shard_kit::compile("gcc", module_source(m), out) ? out : std::string();
  }
  std::string load_reason(const std::string& lib) {
    char error[256] = {};
    EXPECT_EQ(bios_module_load(lib, error, sizeof error), nullptr);
    return error;
  }
};

TEST_F(bios_module, profile_table_answers_only_known_512k_images) {
  const struct {
    u32 crc;
    u64 size;
    const char* name;
  } cases[] = {
      {0x37157331u, 0x80000, "SCPH-1001"}, {0xFF3EEB8Cu, 0x80000, "SCPH-5500"},
      {0x8D8CB7E4u, 0x80000, "SCPH-5501"}, {0xD786F0B9u, 0x80000, "SCPH-5552"},
      {0x37157331u, 0x80001, nullptr},     {0x37157331u, 0x40000, nullptr},
      {0x12345678u, 0x80000, nullptr},
      {static_cast<u32>(bios_builtin_info.fingerprint), bios_builtin_info.image_size, "OpenBIOS"},
  };
  for (const auto& c : cases) {
    const char* got = bios_profile_for_crc(c.crc, c.size);
    if (c.name == nullptr)
      EXPECT_EQ(got, nullptr) << std::hex << c.crc << " " << c.size;
    else
      EXPECT_STREQ(got, c.name) << std::hex << c.crc;
  }
  // The bundled row is the image this build was translated from.
  u32 crc = 0;
  u64 size = 0;
  ASSERT_TRUE(bios_read_image(TW_BINARY_DIR "/bios/openbios.bin", &crc, &size));
  EXPECT_EQ(bios_profile_find(crc, size), &bios_profiles().back());
  EXPECT_EQ(bios_profiles().back().manifest, TW_BINARY_DIR "/bios/openbios.manifest");
}

TEST_F(bios_module, image_reading_limits) {
  const struct {
    std::size_t size;
    bool ok;
  } cases[] = {{0, false}, {1, true}, {0x80000, true}, {8u << 20, true}, {(8u << 20) + 1, false}};
  for (const auto& c : cases) {
    std::vector<u8> b(c.size, 0x5A);
    write_bytes(path("img"), b);
    u32 crc = 0;
    u64 size = 0;
    EXPECT_EQ(bios_read_image(path("img"), &crc, &size), c.ok) << c.size;
    if (c.ok) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(crc, util_crc32(b.data(), b.size()));
    }
  }
  u32 crc = 0;
  u64 size = 0;
  EXPECT_FALSE(bios_read_image(dir.path().string(), &crc, &size)) << "a folder is no image";
}

TEST_F(bios_module, cache_path_layout_and_limit) {
  char want[256];
  std::snprintf(want, sizeof want, "/x/cache/bios/linux-x64/bm2_%08x_f2/SCPH1001_37157331.so",
                BIOS_MODULE_CODEGEN_HASH);
  EXPECT_EQ(bios_module_path("/x", "SCPH1001", 0x37157331u), want);
  EXPECT_EQ(bios_module_path("", "SCPH1001", 1), "");
  const std::string tail = bios_module_path("/", "SCPH1001", 1);
  EXPECT_FALSE(bios_module_path(std::string(BIOS_MODULE_PATH_MAX - tail.size() + 1, 'a'), "SCPH1001", 1).empty());
  EXPECT_TRUE(bios_module_path(std::string(BIOS_MODULE_PATH_MAX - tail.size() + 2, 'a'), "SCPH1001", 1).empty());
}

TEST_F(bios_module, load_refusals_give_their_reasons_word_for_word) {
  char hash_text[64];
  std::snprintf(hash_text, sizeof hash_text, "codegen hash 0bea7895 != host %08x", BIOS_MODULE_CODEGEN_HASH);
  module_spec old_abi, old_codegen, refuses, no_backend, no_run, claims_native, no_init;
  old_abi.abi = "0x00020001u";
  old_codegen.codegen = "0x0BEA7895u";
  refuses.init_result = 0;
  no_backend.backend_null = true;
  no_run.no_run_entry = true;
  claims_native.native = 1;
  no_init.drop_init = true;
  const struct {
    const char* name;
    module_spec spec;
    std::string reason;
  } cases[] = {
      {"exports", no_init, "not a BIOS module (exports missing)"},
      {"abi", old_abi, "ABI tag 00020001 != host 00020002"},
      {"codegen", old_codegen, hash_text},
      {"init", refuses, "module init refused the callback tables"},
      {"backend", no_backend, "module descriptor incomplete"},
      {"run entry", no_run, "module descriptor incomplete"},
      {"native", claims_native, "module descriptor incomplete"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string lib = build(c.spec, path("m" + std::to_string(n++) + ".so"));
    ASSERT_FALSE(lib.empty()) << c.name;
    EXPECT_EQ(load_reason(lib), c.reason) << c.name;
  }
  EXPECT_EQ(load_reason(path("absent.so")), "module file missing");
  EXPECT_EQ(load_reason(dir.path().string()), "module file missing");
  // Nothing refused was registered.
  EXPECT_EQ(bios_backend_any_non_native(), 0);
}

TEST_F(bios_module, a_module_is_registered_once_and_a_full_registry_refuses) {
  module_spec ok;
  ok.crc = 0xCAFEF00Du;
  const std::string lib = build(ok, path("ok.so"));
  ASSERT_FALSE(lib.empty());
  testing::internal::CaptureStdout();
  char error[256] = {};
  const bios_backend* b = bios_module_load(lib, error, sizeof error);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(b, nullptr) << error;
  EXPECT_EQ(out, "psx_bios_module: loaded " + lib + " (TESTBIOS, CRC CAFEF00D)\n");
  EXPECT_EQ(bios_backend_any_non_native(), 1);
  EXPECT_STREQ(b->info->name, "TESTBIOS");
  // Fill the registry to its eight slots; the next module is refused.
  static bios_backend fillers[BIOS_BACKEND_SLOTS];
  for (bios_backend& f : fillers) {
    f = bios_builtin_backend;
    bios_backend_register(&f);
  }
  ASSERT_EQ(bios_backend_count, BIOS_BACKEND_SLOTS);
  module_spec other;
  other.name = "OTHER";
  const std::string lib2 = build(other, path("other.so"));
  EXPECT_EQ(load_reason(lib2), "backend registry full");
}

TEST_F(bios_module, ensure_refuses_unknown_images_even_with_a_module_file) {
  std::vector<u8> img(0x80000, 0x11);
  write_bytes(path("unknown.bin"), img);
  const u32 crc = util_crc32(img.data(), img.size());
  // A module file where a profile's would be does not make it known.
  const std::string exe = dir.path().string();
  for (const bios_profile& p : bios_profiles()) {
    const std::string m = bios_module_path(exe, p.id, crc);
    make_parents(exe, m);
    shard_kit::write_text(m, "not a library");
  }
  char error[256] = {};
  EXPECT_EQ(bios_module_ensure(path("unknown.bin"), exe, true, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "no shipped profile matches this image (size/CRC)");
  EXPECT_EQ(bios_module_ensure(path("missing.bin"), exe, true, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "cannot read the BIOS file");
  // A known image (its CRC forged to SCPH-1001's) with nothing cached.
  forge_crc(&img, 0x37157331u);
  ASSERT_EQ(util_crc32(img.data(), img.size()), 0x37157331u);
  write_bytes(path("scph1001.bin"), img);
  EXPECT_EQ(bios_module_ensure(path("scph1001.bin"), exe, false, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "not built yet");
  EXPECT_FALSE(bios_module_cached_path(path("scph1001.bin"), exe));
  // The reason is cut to the caller's buffer.
  char small[8];
  EXPECT_EQ(bios_module_ensure(path("scph1001.bin"), exe, false, small, sizeof small), nullptr);
  EXPECT_STREQ(small, "not bui");
  // Without a manifest for that profile the build cannot start.
  bios_toolchain tc;
  bios_module_ensure_options o;
  o.build = true;
  o.toolchain = &tc;
  EXPECT_EQ(bios_module_ensure_with(path("scph1001.bin"), exe, o, error, sizeof error), nullptr);
  EXPECT_STREQ(error, "no translation manifest is known for SCPH-1001");
}

// A stand-in toolchain: "python" is /bin/sh running a translator script,
// the compiler a script that copies a prepared library to its -o argument
// (or writes nothing).
struct fake_toolchain {
  bios_toolchain tc;
  fake_toolchain(const std::string& dir, const std::string& translator_body, const std::string& compiler_body) {
    tc.python = "/bin/sh";
    tc.translator = dir + "/translate.sh";
    tc.compiler = dir + "/cxx.sh";
    tc.entry_source = dir + "/entry.cpp";
    tc.dispatch_source = dir + "/dispatch.cpp";
    tc.source_dir = dir;
    tc.binary_dir = dir;
    tc.jobs = 2;
    tc.time_limit = 30;
    shard_kit::write_text(tc.translator, "#!/bin/sh\n" + translator_body);
    shard_kit::write_text(tc.compiler, "#!/bin/sh\n" + compiler_body);
    shard_kit::write_text(tc.entry_source, "");
    shard_kit::write_text(tc.dispatch_source, "");
    chmod(tc.compiler.c_str(), 0700);
  }
};

// Building allowed with the stand-in, the compiled-in backend not counted.
bios_module_ensure_options build_with(const fake_toolchain& fake) {
  bios_module_ensure_options o;
  o.build = true;
  o.skip_native = true;
  o.toolchain = &fake.tc;
  return o;
}

// Copies $1 to the argument after -o.
std::string copy_to_out(const std::string& lib) {
  return "out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\ncp '" + lib + "' \"$out\"\n";
}

TEST_F(bios_module, ensure_rebuilds_a_stale_cached_module_and_keeps_the_registered_one) {
  const std::string exe = dir.path().string();
  const std::string image = TW_BINARY_DIR "/bios/openbios.bin";
  const u32 crc = static_cast<u32>(bios_builtin_info.fingerprint);
  // What the stand-in builder "builds": a module of the bundled image's CRC.
  module_spec fresh;
  fresh.crc = crc;
  fresh.name = "OpenBIOS";
  const std::string fresh_lib = build(fresh, path("fresh.so"));
  ASSERT_FALSE(fresh_lib.empty());
  // An older code generator's module already in the cache.
  const std::string cached = bios_module_path(exe, "OPENBIOS", crc);
  make_parents(exe, cached);
  module_spec stale = fresh;
  stale.codegen = "0x0BEA7895u";
  ASSERT_FALSE(build(stale, cached).empty());
  ASSERT_TRUE(bios_module_cached_path(image, exe));

  fake_toolchain fake(exe, "exit 0\n", copy_to_out(fresh_lib));
  const bios_module_ensure_options o = build_with(fake);
  char error[256] = {};
  testing::internal::CaptureStdout();
  const bios_backend* b = bios_module_ensure_with(image, exe, o, error, sizeof error);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(b, nullptr) << error << "\n" << out;
  char rejected[160];
  std::snprintf(rejected, sizeof rejected, "codegen hash 0bea7895 != host %08x (rebuilding)",
                BIOS_MODULE_CODEGEN_HASH);
  EXPECT_NE(out.find("psx_bios_module: cached module " + cached + " rejected: " + rejected), std::string::npos)
      << out;
  EXPECT_NE(out.find("psx_bios_module: loaded " + cached + " (OpenBIOS, CRC"), std::string::npos) << out;
  EXPECT_EQ(b->info->native, 0);
  // The second call answers the registered backend without the cache.
  std::remove(cached.c_str());
  EXPECT_EQ(bios_module_ensure_with(image, exe, o, error, sizeof error), b);
  EXPECT_FALSE(bios_module_cached_path(image, exe));
  // Without skip_native the compiled-in backend serves the image.
  EXPECT_EQ(bios_module_ensure(image, exe, true, error, sizeof error), &bios_builtin_backend);
}

TEST_F(bios_module, build_failures_table) {
  const std::string exe = dir.path().string();
  const std::string image = TW_BINARY_DIR "/bios/openbios.bin";
  module_spec wrong;
  wrong.crc = 0x01020304u;
  const std::string wrong_lib = build(wrong, path("wrong.so"));
  ASSERT_FALSE(wrong_lib.empty());
  const struct {
    const char* name;
    std::string translator, compiler, reason;
  } cases[] = {
      {"translator fails", "exit 3\n", "exit 0\n", "the translator exited 3 (see log above)"},
      {"compiler fails", "exit 0\n", "exit 1\n", "the compiler exited 1 (see log above)"},
      {"success without a module", "exit 0\n", "exit 0\n", "builder reported success but wrote no module"},
      {"another image's module", "exit 0\n", copy_to_out(wrong_lib),
       "freshly built module rejected: module was built for another image (CRC 01020304, want " +
           [] {
             char b[16];
             std::snprintf(b, sizeof b, "%08X", static_cast<u32>(bios_builtin_info.fingerprint));
             return std::string(b);
           }() +
           ")"},
  };
  for (const auto& c : cases) {
    fake_toolchain fake(exe, c.translator, c.compiler);
    const bios_module_ensure_options o = build_with(fake);
    char error[256] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(bios_module_ensure_with(image, exe, o, error, sizeof error), nullptr) << c.name;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(error), c.reason) << c.name;
  }
  // No build folder is left behind.
  const std::string folder = bios_module_path(exe, "OPENBIOS", static_cast<u32>(bios_builtin_info.fingerprint));
  const std::string parent = folder.substr(0, folder.rfind('/'));
  int left = 0;
  for (const auto& e : std::filesystem::directory_iterator(parent)) left += e.path().filename().string()[0] == '.';
  EXPECT_EQ(left, 0);
}

TEST_F(bios_module, the_toolchain_is_offered_only_with_its_folder_beside_the_executable) {
  const std::string exe = dir.path().string();
  bios_toolchain tc;
  EXPECT_FALSE(bios_toolchain_paths(exe, &tc));
  EXPECT_FALSE(bios_toolchain_paths("", &tc));
  EXPECT_FALSE(bios_module_toolchain_available(exe));
  ASSERT_EQ(mkdir(path("overlay_toolchain").c_str(), 0700), 0);
  ASSERT_TRUE(bios_toolchain_paths(exe, &tc));
  EXPECT_TRUE(bios_module_toolchain_available(exe));
  EXPECT_EQ(tc.translator, TW_SOURCE_DIR "/tools/translator/translate.py");
  // compiler.txt names the compiler when its first line is a regular file.
  shard_kit::write_text(path("overlay_toolchain/compiler.txt"), "/bin/sh  \r\nsecond line\n");
  ASSERT_TRUE(bios_toolchain_paths(exe, &tc));
  EXPECT_EQ(tc.compiler, "/bin/sh");
  shard_kit::write_text(path("overlay_toolchain/compiler.txt"), "/no/such/compiler\n");
  ASSERT_TRUE(bios_toolchain_paths(exe, &tc));
  EXPECT_NE(tc.compiler, "/no/such/compiler");
}

struct progress_seen {
  std::vector<std::pair<float, std::string>> got;
};

void sink(void* user, float fraction, const char* text) {
  static_cast<progress_seen*>(user)->got.emplace_back(fraction, text);
}

TEST_F(bios_module, progress_lines_table) {
  progress_seen seen;
  bios_build_progress("dump: nothing to see");  // no sink: nothing happens
  bios_build_progress_set(sink, &seen);
  const struct {
    const char* line;
    float fraction;
    const char* text;  // null: no progress at all
  } cases[] = {
      {"  compile: unit 3", 0.3f, "Compiling the BIOS backend (this is the long step)\u2026"},
      {"emit: x", 0.15f, "Recompiling your BIOS image\u2026"},
      {"dump: reading", 0.05f, "dump: reading"},
      {"self-check: ok", 0.9f, "Checking the built backend\u2026"},
      {"PSX_BIOS_MODULE_PUBLISHED /a/b.so", 1.0f, "BIOS backend ready."},
      {"warning: unknown opcode 0x2F at 0x1000", 0, nullptr},
      {"", 0, nullptr},
      {"   ", 0, nullptr},
      {"something else\r\n", -1.0f, "something else"},
  };
  for (const auto& c : cases) {
    seen.got.clear();
    bios_build_progress(c.line);
    if (c.text == nullptr) {
      EXPECT_TRUE(seen.got.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(seen.got.size(), 1u) << c.line;
    EXPECT_FLOAT_EQ(seen.got[0].first, c.fraction) << c.line;
    EXPECT_EQ(seen.got[0].second, c.text) << c.line;
  }
  seen.got.clear();
  bios_build_progress(std::string(300, 'x').c_str());
  ASSERT_EQ(seen.got.size(), 1u);
  EXPECT_EQ(seen.got[0].second.size(), 199u);
  bios_build_progress_set(nullptr, nullptr);
}

struct lines_seen {
  std::vector<std::string> lines;
};
void on_line(void* user, const char* line) { static_cast<lines_seen*>(user)->lines.emplace_back(line); }

TEST_F(bios_module, build_child_gets_exactly_its_environment_and_no_input) {
  lines_seen seen;
  const bios_child_result r = bios_child_run(
      {"/bin/sh", "-c", "echo \"[$ONLY]\"; env | wc -l; read x && echo read:$x; printf tail"}, {"ONLY=one"}, 10,
      false, on_line, &seen);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_GE(seen.lines.size(), 3u);
  EXPECT_EQ(seen.lines[0], "[one]");
  // ONLY, and the PWD and SHLVL the shell sets itself; nothing of ours.
  EXPECT_LE(std::stoi(seen.lines[1]), 3);
  EXPECT_EQ(seen.lines.back(), "tail") << "the unterminated last line";
  for (const std::string& l : seen.lines) EXPECT_EQ(l.rfind("read:", 0), std::string::npos) << "stdin is empty";
  // Long lines come in pieces of at most 1,023 characters.
  seen.lines.clear();
  bios_child_run({"/usr/bin/python3", "-c", "print('y' * 2100)"}, bios_child_environment(), 10, false, on_line,
                 &seen);
  ASSERT_EQ(seen.lines.size(), 3u);
  EXPECT_EQ(seen.lines[0].size(), 1023u);
  EXPECT_EQ(seen.lines[2].size(), 2100u - 2046u);
}

// The process `pid` has ended (gone, or a zombie not reaped yet).
bool process_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

TEST_F(bios_module, build_child_is_stopped_at_its_time_limit_with_its_children) {
  // The shell's own child is named in a file; the run's end leaves neither.
  // A busy machine may not let the shell start its child within the limit:
  // the limit doubles until it has (each try is stopped at its limit).
  const std::string child_pid = path("child.pid");
  pid_t child = 0;
  for (double limit = 0.5; child == 0; limit *= 2) {
    std::vector<std::string> lines;
    const bios_child_result r = bios_child_run(
        {"/bin/sh", "-c", "sleep 30 & echo $! > '" + child_pid + "'; sleep 30; echo never"}, {}, limit, false,
        [](void* user, const char* line) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
        &lines);
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out) << limit;
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(lines.empty()) << lines.front();
    std::ifstream(child_pid) >> child;
  }
  // Killed with the group: it ends once it gets a CPU to take the signal on
  // (a child left running waits for the test's own time limit).
  while (!process_ended(child)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A relative program is never looked up on PATH.
  EXPECT_FALSE(bios_child_run({"sh", "-c", "exit 0"}, {}, 5, false, nullptr, nullptr).started);
  EXPECT_FALSE(bios_child_run({"/nonexistent/tool"}, {}, 5, false, nullptr, nullptr).started);
}

}  // namespace

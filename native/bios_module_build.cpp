// Building BIOS modules: the toolchain, the build itself (the translator's
// BIOS form, then one compile per translated part and a link, each a child
// process), build progress, and bios_module_ensure, which finds, loads or
// builds the module of an image.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "native/bios_build_child.h"
#include "native/bios_module.h"
#include "native/bios_module_identity.h"
#include "native/ovl_identity.h"
#include "platform/file_read.h"

#ifndef TW_BIOS_PYTHON
#define TW_BIOS_PYTHON ""
#endif
#ifndef TW_BIOS_TRANSLATOR
#define TW_BIOS_TRANSLATOR ""
#endif
#ifndef TW_BIOS_CXX
#define TW_BIOS_CXX ""
#endif
#ifndef TW_BIOS_SOURCE_ROOT
#define TW_BIOS_SOURCE_ROOT ""
#endif
#ifndef TW_BIOS_BINARY_ROOT
#define TW_BIOS_BINARY_ROOT ""
#endif

namespace fs = std::filesystem;

namespace {

bios_build_progress_fn s_sink = nullptr;
void* s_sink_user = nullptr;

// An empty path is refused without asking the system, so a toolchain part that was not set fails
// here. stat follows symbolic links, so a link to a regular file passes.
bool regular_file(const std::string& p) {
  struct stat st {};
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Cuts the text to fit and terminates it; a caller that passes null or a size of 0 simply gets no
// message.
void put(char* error, std::size_t size, const char* text) {
  if (error != nullptr && size > 0) std::snprintf(error, size, "%s", text);
}

// The names the translated BIOS gives its tables and records: inside a
// module they are renamed, so that the module's own are never mistaken for
// the program's.
const char* const k_renamed[] = {
    "bios_generated_table",        "bios_generated_table_rows",         "bios_generated_kernel_extents",
    "bios_generated_kernel_extent_count", "bios_generated_patch_ranges", "bios_generated_patch_range_count",
    "bios_generated_fingerprint",  "bios_generated_sha256",             "bios_builtin_info",
    "bios_builtin_backend",
    // The dispatch loop compiled into the module searches the module's table.
    "bios_dispatch", "bios_dispatch_until", "bios_dispatch_loop", "bios_dispatch_fold_key", "bios_dispatch_find",
    "bios_dispatch_set_table", "bios_dispatch_reset", "bios_dispatch_test_reset",
};

// Parts of the translated unit and the lines each holds at most.
constexpr int k_parts = 24;
// Goes to the translator as --part-lines beside --parts, which allows 24 x 6,000 = 144,000 lines
// in all. k_parts also bounds the search for written parts in bios_module_build, so both uses must
// keep the same number.
constexpr int k_part_lines = 6000;

void progress_line(void*, const char* line) { bios_build_progress(line); }

// The translator, the compiles and the link all start here, so each has the same small environment
// and a full time limit of its own, and its output lines go through progress_line to
// bios_build_progress.
bios_child_result run_child(const bios_toolchain& tc, const std::vector<std::string>& argv) {
  return bios_child_run(argv, bios_child_environment(), tc.time_limit, true, &progress_line, nullptr);
}

std::string lower(const char* s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a signed char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "<what> exited N (see log above)", or the signal or time limit that ended it.
void child_failure(const char* what, const bios_child_result& r, char* error, std::size_t size) {
  char why[256];
  // The order matters: the other fields mean nothing for a child that never started, and a child
  // stopped at its limit was killed, so the limit is tested before the signal to name the real
  // cause.
  if (!r.started)
    std::snprintf(why, sizeof why, "%s could not be started", what);
  else if (r.timed_out)
    std::snprintf(why, sizeof why, "%s ran past its time limit and was stopped", what);
  else if (r.signal != 0)
    std::snprintf(why, sizeof why, "%s ended by signal %d (see log above)", what, r.signal);
  else
    std::snprintf(why, sizeof why, "%s exited %d (see log above)", what, r.exit_code);
  put(error, size, why);
}

// Every folder from exe_dir/cache down to the module's own, mode 0700.
bool make_dirs(const std::string& exe_dir, const std::string& module_path) {
  // The module path must lie below exe_dir; a path whose last slash is not past it leaves no
  // folder to make and is refused.
  const std::size_t end = module_path.rfind('/');
  if (end == std::string::npos || end <= exe_dir.size()) return false;
  // Walks the slashes after exe_dir. With exe_dir "/opt/tw" the scan starts at index 8, and the
  // first slash, at index 13, gives "/opt/tw/cache"; the last round, at end, makes the module's
  // own folder.
  for (std::size_t at = exe_dir.size() + 1; at <= end; ++at) {
    if (at != end && module_path[at] != '/') continue;
    const std::string dir = module_path.substr(0, at);
    // A folder left by an earlier build is fine. EEXIST also comes back when the name belongs to
    // something else, which the final stat catches for the last folder.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(module_path.substr(0, end).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void bios_build_progress_set(bios_build_progress_fn fn, void* user) {
  s_sink = fn;
  s_sink_user = user;
}

void bios_build_progress(const char* line) {
  if (s_sink == nullptr || line == nullptr) return;
  while (*line == ' ' || *line == '\t') ++line;
  if (*line == '\0' || std::strstr(line, "opcode 0x2F") != nullptr) return;
  struct tag {
    const char* head;
    float fraction;
    const char* text;
  };
  // The first head that starts the line wins. "emit: /a/b.bin" gives 0.15 with the fixed text; a
  // "dump:" line has no text here, so it gives 0.05 and is shown itself. bios_module_build sends
  // lines with these heads too, so a changed head must be changed there as well.
  static const tag tags[] = {
      {"dump:", 0.05f, nullptr},
      {"emit:", 0.15f, "Recompiling your BIOS image\u2026"},
      {"compile:", 0.3f, "Compiling the BIOS backend (this is the long step)\u2026"},
      {"self-check:", 0.9f, "Checking the built backend\u2026"},
      {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
  };
  // Stays -1 for a line without a known head: the sink then gets new text but no position, and
  // must not take the value as a fraction.
  float fraction = -1.0f;
  const char* text = nullptr;
  for (const tag& t : tags) {
    if (std::strncmp(line, t.head, std::strlen(t.head)) == 0) {
      fraction = t.fraction;
      text = t.text;
      break;
    }
  }
  char own[200];
  if (text == nullptr) {
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
    // Longer lines are cut to 199 bytes, which leaves room for the terminator.
    n = std::min(n, sizeof own - 1);
    std::memcpy(own, line, n);
    own[n] = '\0';
    text = own;
  }
  s_sink(s_sink_user, fraction, text);
}

bool bios_toolchain_paths(const std::string& exe_dir, bios_toolchain* out) {
  if (exe_dir.empty()) return false;
  // Module builds are offered only where the toolchain folder sits beside
  // the executable; its compiler.txt may name another compiler.
  const std::string folder = exe_dir + "/overlay_toolchain";
  struct stat st {};
  if (folder.size() > 1023 || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  bios_toolchain tc;
  tc.python = TW_BIOS_PYTHON;
  tc.translator = TW_BIOS_TRANSLATOR;
  tc.compiler = TW_BIOS_CXX;
  tc.source_dir = TW_BIOS_SOURCE_ROOT;
  tc.binary_dir = TW_BIOS_BINARY_ROOT;
  {
    std::string line;
    // A missing compiler.txt, or a first line that names no regular file, is no error: the
    // compiler set above stays. Trailing blanks and a carriage return are dropped first, as they
    // would become part of the file name.
    if (file_read_first_line(folder + "/compiler.txt", file_links::follow, 64 * 1024, &line)) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (regular_file(line)) tc.compiler = line;
    }
  }
  // Without a source root both paths stay empty, and the check below then refuses the toolchain.
  if (!tc.source_dir.empty()) {
    tc.entry_source = tc.source_dir + "/native/module/bios_module_entry.cpp";
    tc.dispatch_source = tc.source_dir + "/core/bios_dispatch.cpp";
  }
  if (!regular_file(tc.python) || !regular_file(tc.translator) || !regular_file(tc.compiler) ||
      !regular_file(tc.entry_source) || !regular_file(tc.dispatch_source))
    return false;
  // A null out only asks whether the toolchain is usable, as bios_module_toolchain_available does.
  if (out != nullptr) *out = tc;
  return true;
}

bool bios_module_toolchain_available(const std::string& exe_dir) {
  return bios_backend_find_native() != nullptr && bios_toolchain_paths(exe_dir, nullptr);
}

bool bios_module_cached_path(const std::string& image_path, const std::string& exe_dir) {
  u32 crc = 0;
  u64 size = 0;
  // Reads the whole image for its CRC, then only looks for the file. The module is not loaded, so
  // bios_module_ensure can still refuse one that is reported here.
  if (!bios_read_image(image_path, &crc, &size)) return false;
  const bios_profile* p = bios_profile_find(crc, size);
  return p != nullptr && regular_file(bios_module_path(exe_dir, p->id, crc));
}

bool bios_module_build(const bios_toolchain& tc, const std::string& image_path, const bios_profile& profile,
                       const std::string& module_path, char* error, std::size_t error_size) {
  if (profile.manifest.empty() || !regular_file(profile.manifest)) {
    char why[256];
    std::snprintf(why, sizeof why, "no translation manifest is known for %s", profile.display_name);
    put(error, error_size, why);
    return false;
  }
  // The folder must exist already, because mkdtemp makes only the last part of its path;
  // bios_module_ensure_with calls make_dirs first.
  const std::string folder = module_path.substr(0, module_path.rfind('/'));
  // The build folder sits inside the module's own folder so that the final rename stays on one
  // file system; rename cannot move a file to another one. mkdtemp replaces the X characters in
  // place.
  std::string work_text = folder + "/.build_" + profile.id + "_XXXXXX";
  if (mkdtemp(work_text.data()) == nullptr) {
    put(error, error_size, "cannot make the build folder");
    return false;
  }
  const std::string work = work_text;
  // Declared once the folder exists, so its destructor removes the folder on every return below,
  // failures included. The error_code form keeps a file error from being thrown out of the
  // destructor.
  struct cleanup {
    std::string dir;
    ~cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup_work{work};

  // The id SCPH1001 gives bm_scph1001. The stem names the translated files and the header and
  // prefixes the renamed symbols, so the translator and every compile must get the same one.
  const std::string stem = "bm_" + lower(profile.id);
  bios_module_log("building %s backend from %s with %s (one-time; this can take a while)", profile.id,
                  image_path.c_str(), tc.compiler.c_str());
  if (s_sink != nullptr) s_sink(s_sink_user, 0.02f, "Starting the BIOS build\u2026");

  std::vector<std::string> translate = {tc.python,  tc.translator, "--image", image_path, "--bios-manifest",
                                        profile.manifest, "--stem", stem, "--out-dir", work,
                                        "--parts", std::to_string(k_parts), "--part-lines",
                                        std::to_string(k_part_lines)};
  bios_build_progress(("emit: " + image_path).c_str());
  const bios_child_result tr = run_child(tc, translate);
  // A child ended by a signal has exit_code -1, so the last test covers that case too.
  if (!tr.started || tr.timed_out || tr.exit_code != 0) {
    child_failure("the translator", tr, error, error_size);
    return false;
  }

  // One compile per part that holds code, and the module's entry unit.
  std::vector<std::string> sources;
  for (int p = 0; p < k_parts; ++p) {
    // Part 0 has the bare name, bm_scph1001.cpp, and part 3 is bm_scph1001_p3.cpp. This must match
    // the names the translator writes, because a part that is not found is left out without an
    // error.
    const std::string src = work + "/" + stem + (p == 0 ? std::string() : "_p" + std::to_string(p)) + ".cpp";
    if (regular_file(src)) sources.push_back(src);
  }
  sources.push_back(tc.entry_source);
  sources.push_back(tc.dispatch_source);
  std::vector<std::string> common = {tc.compiler, "-std=c++20", "-O1", "-fPIC", "-w", "-DTW_AOT_PLAIN_CALLS",
                                     "-I" + tc.source_dir, "-I" + tc.binary_dir, "-I" + work};
  // Every unit gets the same renames, so definitions and uses still meet: bios_dispatch becomes
  // bm_scph1001_bios_dispatch in the translated parts, the entry unit and the dispatch loop alike.
  for (const char* name : k_renamed) common.push_back(std::string("-D") + name + "=" + stem + "_" + name);
  // The quotes belong to the macro's value, making it a string literal such as "SCPH-1001". No
  // shell strips them, so they are escaped only once, for C++.
  common.push_back(std::string("-DBIOS_MODULE_NAME=\"") + profile.display_name + "\"");
  common.push_back("-DBIOS_MODULE_HEADER=\"" + stem + ".h\"");
  bios_build_progress(("compile: " + std::to_string(sources.size()) + " units").c_str());
  // Both vectors get their full size before the threads start: each worker writes only the slots
  // of its own indexes, so nothing is reallocated and no lock is needed.
  std::vector<std::string> objects(sources.size());
  std::vector<bios_child_result> results(sources.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // fetch_add gives each index to one worker only; a worker ends when it draws an index past the
    // last source.
    for (std::size_t i; (i = next.fetch_add(1)) < sources.size();) {
      objects[i] = work + "/unit" + std::to_string(i) + ".o";
      std::vector<std::string> argv = common;
      argv.insert(argv.end(), {"-c", sources[i], "-o", objects[i]});
      results[i] = run_child(tc, argv);
    }
  };
  std::vector<std::thread> pool;
  // Never more threads than units and never fewer than one: 4 jobs with 3 units start 3 threads,
  // and a jobs value of 0 still starts 1.
  const int jobs = std::max(1, std::min<int>(tc.jobs, static_cast<int>(sources.size())));
  for (int j = 0; j < jobs; ++j) pool.emplace_back(worker);
  // The results may be read only after every worker has ended. A failed compile does not stop the
  // others; the first failure in source order is the one reported.
  for (std::thread& t : pool) t.join();
  for (const bios_child_result& r : results) {
    if (!r.started || r.timed_out || r.exit_code != 0) {
      child_failure("the compiler", r, error, error_size);
      return false;
    }
  }

  // Linked under a temporary name in the cache folder and moved over the
  // module path whole.
  const std::string linked = work + "/module" OVL_SHARD_EXT;
  std::vector<std::string> link = {tc.compiler, "-shared", "-o", linked};
  link.insert(link.end(), objects.begin(), objects.end());
  const bios_child_result lr = run_child(tc, link);
  if (!lr.started || lr.timed_out || lr.exit_code != 0) {
    child_failure("the linker", lr, error, error_size);
    return false;
  }
  // An exit status of 0 alone is not taken as proof that the library was written.
  if (!regular_file(linked)) {
    put(error, error_size, "builder reported success but wrote no module");
    return false;
  }
  chmod(linked.c_str(), 0700);
  // rename replaces an existing module in one step, so another process sees the old file or the
  // whole new one. It also takes the library out of the build folder before cleanup deletes that.
  if (std::rename(linked.c_str(), module_path.c_str()) != 0) {
    put(error, error_size, "cannot move the built module into the cache");
    return false;
  }
  bios_build_progress(("self-check: " + module_path).c_str());
  bios_build_progress(("PSX_BIOS_MODULE_PUBLISHED " + module_path).c_str());
  return true;
}

const bios_backend* bios_module_ensure(const std::string& image_path, const std::string& exe_dir, bool build,
                                       char* error, std::size_t error_size) {
  // skip_native and toolchain keep their defaults: a compiled-in backend counts, and the toolchain
  // comes from bios_toolchain_paths.
  bios_module_ensure_options o;
  o.build = build;
  return bios_module_ensure_with(image_path, exe_dir, o, error, error_size);
}

const bios_backend* bios_module_ensure_with(const std::string& image_path, const std::string& exe_dir,
                                            const bios_module_ensure_options& o, char* error,
                                            std::size_t error_size) {
  char why[512];
  if (bios_backend_find_native() == nullptr) {
    put(error, error_size, "no bundled backend (setup host)");
    return nullptr;
  }
  u32 crc = 0;
  u64 size = 0;
  if (!bios_read_image(image_path, &crc, &size)) {
    put(error, error_size, "cannot read the BIOS file");
    return nullptr;
  }
  const bios_profile* profile = bios_profile_find(crc, size);
  if (profile == nullptr) {
    put(error, error_size, "no shipped profile matches this image (size/CRC)");
    return nullptr;
  }
  // Modules loaded earlier are in this registry too, so a second call for the same image returns
  // the first call's backend without touching the cache.
  for (u32 i = 0; i < bios_backend_count; ++i) {
    const bios_backend_info* info = bios_backend_registry[i]->info;
    if (o.skip_native && info->native != 0) continue;
    if (static_cast<u32>(info->fingerprint) == crc && info->image_size == BIOS_PROFILE_IMAGE_SIZE)
      return bios_backend_registry[i];
  }
  const std::string path = bios_module_path(exe_dir, profile->id, crc);
  if (path.empty()) {
    put(error, error_size, "cache path too long");
    return nullptr;
  }
  if (regular_file(path)) {
    if (const bios_backend* b = bios_module_load_checked(path, &crc, why, sizeof why)) return b;
    bios_module_log("cached module %s rejected: %s (rebuilding)", path.c_str(), why);
    // The refused file is deleted before the build option is looked at, so from here on the case
    // is the same as a missing module.
    std::remove(path.c_str());
  }
  if (!o.build) {
    put(error, error_size, "not built yet");
    return nullptr;
  }
  bios_toolchain own;
  const bios_toolchain* tc = o.toolchain;
  // A toolchain given by the caller wins. own is declared outside the condition because tc may
  // point to it until the build is done.
  if (tc == nullptr && bios_toolchain_paths(exe_dir, &own)) tc = &own;
  if (tc == nullptr) {
    put(error, error_size, "no overlay toolchain beside the executable (or no compiler)");
    return nullptr;
  }
  if (!make_dirs(exe_dir, path)) {
    put(error, error_size, "cannot make the module cache folder");
    return nullptr;
  }
  if (!bios_module_build(*tc, image_path, *profile, path, why, sizeof why)) {
    put(error, error_size, why);
    return nullptr;
  }
  // A second buffer is needed because snprintf must not read from the buffer it writes. At most
  // 399 characters plus the 31 of the prefix fit into why.
  char load_why[400];
  if (const bios_backend* b = bios_module_load_checked(path, &crc, load_why, sizeof load_why)) return b;
  std::snprintf(why, sizeof why, "freshly built module rejected: %s", load_why);
  put(error, error_size, why);
  return nullptr;
}

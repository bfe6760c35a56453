/*
 * Turns the start-up inputs, the environment and a few small files into a capture path, a running
 * native runtime and, when one can be had, an autocompile command. ovl_setup_run is the threaded
 * wrapper and ovl_setup_thread does the work in a fixed order: capture store, history, runtime
 * start, toolchain, backend, command. Each stage writes what it decided into one ovl_setup_result,
 * which also collects the printed lines. Most problems only cost a feature and add a log line; a
 * capture path refused even at its fallback ends the set-up early. The parsing helpers above them
 * keep no state, apart from the cached compiler probe.
 */
#include "native/ovl_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "native/ovl_cache.h"
#include "native/ovl_capture_settings.h"
#include "native/ovl_command_check.h"
#include "native/ovl_runtime.h"
#include "platform/exe_path.h"
#include "platform/env_switches.h"
#include "platform/file_read.h"
#include "platform/json_escape.h"

namespace {

const char k_cap_file[] = "PSX_OVERLAY_CAPTURES";
const char k_cap_root[] = "PSX_OVERLAY_CAPTURE_ROOT";

// Unset and empty both come back as an empty string, so a variable set to nothing counts as not
// set for every caller.
std::string env_text(const char* name) {
  const char* v = env_switch_value(name);
  return v ? std::string(v) : std::string();
}

// Accepts a folder as well as a file, and follows links, since it only asks whether stat succeeds.
bool exists(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

// The casts matter: isspace is undefined for a negative char, which a non-ASCII byte can be. A
// text of blanks only ends with a == b and gives an empty string.
std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the answer is never empty for
// these forms and can go straight to make_dirs.
std::string folder_of(const std::string& file) {
  std::size_t cut = file.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : file.substr(0, cut);
}

// Makes `dir` and its missing parents; false with the system's error text.
bool make_dirs(const std::string& dir, std::string* why) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The error code decides, not the return value: create_directories also answers false when the
  // folder was already there.
  if (ec) {
    *why = ec.message();
    return false;
  }
  return true;
}

// Prints a line and keeps it in the result as well. It holds a bare pointer, so the result must
// outlive it. A line is cut at 2047 characters, and one trailing newline is dropped from the
// stored copy only.
struct logger {
  ovl_setup_result* r;
  void out(bool err, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::FILE* f = err ? stderr : stdout;
    std::fputs(buf, f);
    std::fflush(f);
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    r->log.push_back((err ? "!" : "") + line);
  }
};

std::string join_words(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s;
}

}  // namespace

// An empty base leaves a relative value as it is, to be taken from the process's working folder.
// The slash is added only when the base lacks one: "/p" and "/p/" both turn "x" into "/p/x".
std::string ovl_path_resolve(const std::string& base, const std::string& value) {
  if (path_is_absolute(value) || base.empty()) return value;
  return base + (base.back() == '/' ? "" : "/") + value;
}

bool ovl_env_file_value(const std::string& file, const char* key, std::string* out) {
  // A file of a few key lines: one past 1 MiB, a FIFO or a folder is not read.
  std::string text;
  if (file_read_capped(file, file_links::follow, 1u << 20, &text) != file_read_status::ok) return false;
  std::istringstream f(text);
  std::string line;
  while (std::getline(f, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first '=' splits the line, so a value may hold more of them: A=b=c gives "b=c".
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (trim(t.substr(0, eq)) != key) continue;
    std::string v = trim(t.substr(eq + 1));
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    // An empty value, also one written as "", does not end the search: a later line with the same
    // key can still supply it. The first non-empty one wins.
    if (v.empty()) continue;
    *out = v;
    return true;
  }
  return false;
}

bool ovl_gcc_probe_path(const char* path_text) {
  if (path_text == nullptr) return false;
  std::string all(path_text);
  std::size_t at = 0;
  // The bound includes size() so that the last entry ends cleanly: for "a:b", at goes 0, 2, 4 and
  // the loop stops. Empty entries are skipped, not read as the current folder.
  while (at <= all.size()) {
    std::size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(at, end - at);
    at = end + 1;
    if (dir.empty() || dir.size() >= 480) continue;
    for (const char* name : {"gcc", "cc", "clang"}) {
      std::string p = dir + "/" + name;
      struct stat st;
      if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0) return true;
    }
  }
  return false;
}

bool ovl_gcc_probe() {
  // The static is initialised once, even with several threads calling, so a later change of PATH
  // is not seen.
  static const bool found = ovl_gcc_probe_path(std::getenv("PATH"));
  return found;
}

// A known PSX_OVERLAY_BACKEND beats the wish: with "auto" there, a wish of "tcc" still becomes gcc
// when gcc is available. An unknown value there is ignored. An explicit "gcc" is kept even without
// a compiler. The answer is always OVL_BACKEND_GCC or OVL_BACKEND_TCC, never one of the two auto
// codes.
int ovl_autocompile_backend_resolve(const std::string& wish, bool gcc_available) {
  int w = OVL_BACKEND_AUTO;
  if (wish == "gcc") w = OVL_BACKEND_GCC;
  else if (wish == "tcc") w = OVL_BACKEND_TCC;
  else if (wish == "auto-no-gcc") w = OVL_BACKEND_AUTO_NO_GCC;
  const std::string env = env_text("PSX_OVERLAY_BACKEND");
  if (env == "gcc") return OVL_BACKEND_GCC;
  if (env == "tcc" || env == "auto-no-gcc") return OVL_BACKEND_TCC;
  if (env == "auto") return gcc_available ? OVL_BACKEND_GCC : OVL_BACKEND_TCC;
  if (w == OVL_BACKEND_AUTO_NO_GCC) return OVL_BACKEND_TCC;
  if (w == OVL_BACKEND_GCC || w == OVL_BACKEND_TCC) return w;
  return gcc_available ? OVL_BACKEND_GCC : OVL_BACKEND_TCC;
}

// Matching is exact, so "GCC" is unknown: it gets reported and then resolves as if no wish were
// given.
bool ovl_backend_wish_known(const std::string& wish) {
  return wish.empty() || wish == "gcc" || wish == "tcc" || wish == "auto" || wish == "auto-no-gcc";
}

const char* ovl_backend_name(int code) {
  switch (code) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
  }
}

std::vector<std::string> ovl_autocompile_default_cmd(const std::string& t, const std::string& capture_path,
                                                     const std::string& config_file,
                                                     const std::string& cache_root,
                                                     const std::string& compiler_path, const char* compiler) {
  // Each argument is an element of its own, so paths with blanks need no quoting here.
  std::vector<std::string> c = {t + "/python/python3", t + "/compile_overlays.py",
                                "--captures", capture_path,
                                "--game-toml", config_file.empty() ? "game.toml" : config_file,
                                "--recompiler", t + "/tarnwick-game",
                                "--runtime-include", t + "/include",
                                "--project-root", t,
                                "--out-dir", cache_root,
                                "--compiler", compiler};
  // Without a compiler path no --gcc is passed, which leaves the choice to the script; tcc always
  // names the bundled binary.
  if (std::strcmp(compiler, "gcc") == 0 && !compiler_path.empty()) {
    c.push_back("--gcc");
    c.push_back(compiler_path);
  } else if (std::strcmp(compiler, "tcc") == 0) {
    c.push_back("--tcc");
    c.push_back(t + "/tcc/tcc");
  }
  return c;
}

bool ovl_command_split(const std::string& text, std::vector<std::string>* out, std::string* why) {
  std::vector<std::string> words;
  std::string cur;
  // Kept apart from cur because a quoted empty word has no characters: "" still yields one empty
  // argument. Quotes may also sit inside a word, so a"b c"d is the single word ab cd.
  bool in_word = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
      else cur += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_word) words.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  // Both failures return before *out is touched, so the caller's vector keeps its old content.
  if (quote) {
    if (why) *why = "unterminated quote";
    return false;
  }
  if (in_word) words.push_back(cur);
  if (words.empty()) {
    if (why) *why = "empty command";
    return false;
  }
  *out = std::move(words);
  return true;
}

ovl_setup_result ovl_setup_thread(const ovl_setup_inputs& in) {
  ovl_setup_result r;
  logger log{&r};
  const std::string E = in.exe_dir.empty() ? "." : in.exe_dir;
  const std::string fallback = E + "/overlay_captures.json";

  // The cache root: the configured one, else the per-user cache.
  r.cache_root = in.cache_root;
  if (r.cache_root.empty()) {
    std::string why;
    // Failing to find a per-user cache is not an error here: the set-up goes on with an empty
    // root.
    if (!ovl_cache_default_root(&r.cache_root, &why)) r.cache_root.clear();
  }

  // The capture store: the environment wins; the files are read only when
  // both variables are unset or empty, and only in the project root and the
  // executable's folder.
  std::string base = in.project_root;
  std::string cap_file = env_text(k_cap_file), cap_root = env_text(k_cap_root);
  if (cap_file.empty() && cap_root.empty()) {
    std::vector<std::string> files;
    if (!in.project_root.empty()) {
      files.push_back(in.project_root + "/.tarnwick.env");
      files.push_back(in.project_root + "/.env");
    }
    files.push_back(E + "/.tarnwick.env");
    // The first file that has either key ends the search, so the two values never come from
    // different files. Its folder becomes the base for relative values, in place of the project
    // root.
    for (const std::string& f : files) {
      bool a = ovl_env_file_value(f, k_cap_file, &cap_file);
      bool b = ovl_env_file_value(f, k_cap_root, &cap_root);
      if (a || b) {
        base = folder_of(f);
        break;
      }
    }
  }
  std::string P;
  // The file variable beats the root variable. With base "/p", root "caps" and game id "G1" the
  // second form gives "/p/caps/G1/overlay_captures.json".
  if (!cap_file.empty())
    P = ovl_path_resolve(base, cap_file);
  else if (!cap_root.empty())
    P = ovl_path_resolve(ovl_path_resolve(base, cap_root), in.game_id) + "/overlay_captures.json";
  else
    P = fallback;
  {
    std::string why, dir = folder_of(P);
    if (!make_dirs(dir, &why)) {
      log.out(true, "tarnwick: cannot create overlay capture store %s: %s\n", dir.c_str(), why.c_str());
      P = fallback;
    }
  }
  // A refused path is retried once with the fallback beside the executable. Capturing is enabled
  // only after a path was accepted.
  if (!ovl_capture_set_path(P)) {
    P = fallback;
    if (!ovl_capture_set_path(P)) {
      r.error = "overlay capture path exceeds runtime limit";
      return r;
    }
  }
  r.capture_path = P;
  ovl_capture_set_enabled(true);
  log.out(false, "tarnwick: additive overlay capture store = %s (+ .d history)\n", P.c_str());

  // Durable history.
  std::string hist;
  bool have_hist = false;
  if (in.history_on && !in.history_dir.empty()) {
    hist = ovl_path_resolve(in.project_root, in.history_dir);
    std::string why;
    if (make_dirs(hist, &why))
      have_hist = true;
    else
      log.out(true, "tarnwick: cannot create overlay capture history %s: %s\n", hist.c_str(), why.c_str());
  }
  // Called in every case; the folder is null when history is off, no folder is configured or it
  // could not be made.
  ovl_capture_enable_history(in.history_on, have_hist ? hist.c_str() : nullptr, in.game_id);

  overlay_native_init(r.cache_root.c_str(), in.game_id.c_str(), in.config_hash);
  for (u32 a : in.block_list) ovl_native_block_add(a);
  if (!in.block_list.empty())
    log.out(false, "tarnwick: overlay native blocklist seeded with %zu entr%s\n", in.block_list.size(),
            in.block_list.size() == 1 ? "y" : "ies");
  // Stays off until a usable command exists; the early return below relies on that.
  ovl_autocapture_set_enabled(false);

  // Toolchain discovery.
  const std::string T = E + "/overlay_toolchain";
  r.toolchain_dir = T;
  r.interpreter_present = exists(T + "/python/python3");
  {
    std::string first;
    if (file_read_first_line(T + "/compiler.txt", file_links::follow, 64 * 1024, &first)) {
      // Strips the carriage return of a file with CRLF line ends, which would otherwise make the
      // path fail the exists check.
      while (!first.empty() && (first.back() == ' ' || first.back() == '\r' || first.back() == '\n'))
        first.pop_back();
      if (!first.empty() && exists(first)) r.compiler_path = first;
    }
  }
  // Needs both something to run the build (the bundled interpreter or a configured command) and a
  // compiler (from PATH or compiler.txt). With gcc in PATH but neither of the first two this is
  // false, and an auto wish falls to tcc.
  r.gcc_available = (r.interpreter_present || in.gcc_cmd_given) && (ovl_gcc_probe() || !r.compiler_path.empty());
  r.backend = ovl_autocompile_backend_resolve(in.backend_wish, r.gcc_available);
  if (!ovl_backend_wish_known(in.backend_wish)) {
    json_escape_style shown;
    shown.short_tab_lf = true;
    log.out(true, "tarnwick: [runtime] overlay_backend \"%s\" not understood (gcc, tcc, auto, auto-no-gcc); the run uses %s\n",
            json_escape(in.backend_wish.data(), in.backend_wish.size(), shown, 80).c_str(),
            ovl_backend_name(r.backend));
  }

  std::vector<std::string> cmd;
  std::string cmd_text;  // a configured command as written
  // The "given" flag decides, not the text: a command configured as empty suppresses the bundled
  // default and leaves no command. From here on at most one of cmd and cmd_text is filled.
  if (r.backend == OVL_BACKEND_TCC) {
    if (in.tcc_cmd_given) {
      cmd_text = in.tcc_cmd;
    } else if (r.interpreter_present) {
      cmd = ovl_autocompile_default_cmd(T, P, in.config_file, r.cache_root, r.compiler_path, "tcc");
      log.out(false, "tarnwick: tcc tier using bundled toolchain (%s)\n", T.c_str());
    }
  } else {
    if (in.gcc_cmd_given) {
      cmd_text = in.gcc_cmd;
    } else if (r.interpreter_present) {
      cmd = ovl_autocompile_default_cmd(T, P, in.config_file, r.cache_root, r.compiler_path, "gcc");
      log.out(false, "tarnwick: gcc tier using bundled toolchain (%s) with %s\n", T.c_str(),
              r.compiler_path.empty() ? "gcc from PATH" : r.compiler_path.c_str());
    }
  }
  const std::string env_cmd = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD");
  // Replaces the command of either tier, but r.backend stays as resolved.
  if (!env_cmd.empty()) {
    cmd.clear();
    cmd_text = env_cmd;
    log.out(false, "tarnwick: overlay autocompile command overridden by environment\n");
  }

  const std::string off = env_text("PSX_OVERLAY_AUTOCOMPILE_OFF");
  // Any text not starting with '0' switches it off, "false" included. The return leaves command
  // and cwd empty, while capturing and the native runtime stay on.
  if (!off.empty() && off[0] != '0') {
    log.out(false, "tarnwick: overlay autocompile disabled by environment\n");
    return r.ok = true, r;
  }
  // Without a command nothing is compiled: the run says so once, naming
  // what would have given one for the chosen compiler.
  if (cmd.empty() && cmd_text.empty())
    log.out(false, "tarnwick: overlays are interpreted: no %s and no %s\n", T.c_str(),
            r.backend == OVL_BACKEND_TCC ? "overlay_autocompile_cmd_tcc" : "overlay_autocompile_cmd");
  // Joined only to measure the length; the words in cmd are what gets run. 8191 characters pass,
  // 8192 disable the autocompile.
  const std::string text = cmd_text.empty() ? join_words(cmd) : cmd_text;
  if (text.size() > 8191) {
    log.out(true,
            "tarnwick: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
            "Shorten the command (an @file for long --force-interior lists) instead of relying on truncation.\n",
            text.size(), static_cast<std::size_t>(8191));
    cmd.clear();
    cmd_text.clear();
  }
  if (!cmd_text.empty()) {
    std::string why;
    if (!ovl_command_split(cmd_text, &cmd, &why)) {
      log.out(true, "tarnwick: overlay autocompile command not usable (%s); autocompile DISABLED\n", why.c_str());
      cmd.clear();
    }
  }
  r.cwd = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
  if (r.cwd.empty()) r.cwd = in.project_root;
  if (!cmd.empty()) {
    r.command = cmd;
    r.autocompile_on = true;
    // The command is checked first: its lines come before the one that
    // says the autocompile is on.
    const ovl_command_check_result check = ovl_command_check(cmd, r.cwd);
    // Passed through "%s" so that a percent sign in a checked line is not taken as a format.
    for (const std::string& line : check.out) log.out(false, "%s", line.c_str());
    r.degraded = check.degraded;
    ovl_autocapture_set_enabled(true);
    log.out(false, "tarnwick: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
            ovl_backend_name(r.backend), r.cache_root.c_str(), P.c_str());
  }
  r.backend = ovl_autocompile_backend_resolve(in.backend_wish, r.gcc_available);
  r.ok = true;
  return r;
}

ovl_setup_result ovl_setup_run(const ovl_setup_inputs& in) {
  ovl_setup_result r;
  std::exception_ptr failure;
  // An exception leaving a thread's function would end the process, so it is carried out as an
  // exception_ptr. The join orders the thread's writes to r and failure before the reads below, so
  // no lock is needed.
  std::thread t([&] {
    try {
      r = ovl_setup_thread(in);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  t.join();
  if (failure) {
    try {
      // Rethrown on the calling thread to get at its message. Something not derived from
      // std::exception passes this handler and reaches the caller.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      r = {};
      r.error = e.what();
    }
  }
  return r;
}

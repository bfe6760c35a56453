/*
 * Checks an autocompile command before use, without running it: whether its interpreter can be
 * found and whether the paths given to two of its options exist. Each finding becomes a console
 * line in the result's out list, while degraded keeps only the first problem. The interpreter is
 * looked up first, so its failure takes precedence there.
 */
#include "native/ovl_command_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The regular-file test matters because directories usually pass the execute check too.
bool executable_file(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Text beyond 4,095 bytes is cut; arguments the format does not use are ignored.
std::string format(const char* f, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
  char buf[4096];
  std::snprintf(buf, sizeof buf, f, a.c_str(), b.c_str(), c.c_str());
  return buf;
}

}  // namespace

// A null path_text means the PATH of the environment. A name with a slash is tested as it stands,
// without a search, and an empty result means nothing was found.
std::string ovl_command_which(const std::string& name, const char* path_text) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return executable_file(name) ? name : std::string();
  const char* env = path_text != nullptr ? path_text : std::getenv("PATH");
  const std::string path = env != nullptr ? env : "";
  std::size_t at = 0;
  for (;;) {
    const std::size_t colon = path.find(':', at);
    const std::string dir = path.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // Empty entries are skipped, not read as the current folder: ":/usr/bin::/bin" searches two
    // folders.
    if (!dir.empty()) {
      const std::string p = dir + "/" + name;
      if (executable_file(p)) return p;
    }
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return {};
}

ovl_command_check_result ovl_command_check(const std::vector<std::string>& command, const std::string& cwd,
                                           const char* path_text) {
  ovl_command_check_result r;
  if (command.empty()) return r;
  const std::string& interp = command[0];
  r.interpreter_path = ovl_command_which(interp, path_text);
  if (!r.interpreter_path.empty()) {
    r.out.push_back(format("tarnwick: overlay autocompile interpreter: %s\n", r.interpreter_path));
  } else {
    r.degraded = format(
        "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail and overlay "
        "execution will stay in the interpreter.",
        interp);
    r.out.push_back(format(
        "tarnwick: overlay autocompile interpreter '%s' does not resolve on PATH \xE2\x80\x94 every compile run will "
        "fail.\n",
        interp));
  }
  for (const char* option : {"--recompiler", "--runtime-include"}) {
    const std::string opt = option;
    std::string value;
    bool named = false;
    // The search starts after the interpreter and stops at the first match, in either the
    // "--recompiler x" or the "--recompiler=x" form.
    for (std::size_t i = 1; i < command.size() && !named; ++i) {
      const std::string& w = command[i];
      if (w == opt) {
        named = true;
        if (i + 1 < command.size()) value = command[i + 1];
      } else if (w.compare(0, opt.size() + 1, opt + "=") == 0) {
        named = true;
        value = w.substr(opt.size() + 1);
      }
    }
    // An option that is absent or has no value is not reported.
    if (!named || value.empty()) continue;
    // A relative value is taken from cwd: "tools/rc" with "/srv/game" gives "/srv/game/tools/rc".
    const std::string resolved = value[0] == '/' || cwd.empty() ? value : cwd + "/" + value;
    struct stat st{};
    // Existence is enough here, so a folder passes as well as a file.
    if (::stat(resolved.c_str(), &st) == 0) continue;
    if (r.degraded.empty())
      r.degraded = format(
          "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail "
          "and overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or "
          "build the recompiler where it points.",
          opt, value, resolved);
    r.out.push_back(format(
        "tarnwick: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
        "  Every overlay compile will fail and execution will stay in the interpreter.\n"
        "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
        opt, value, resolved));
  }
  return r;
}

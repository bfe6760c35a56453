// The stock image's data file and the outside VCDIFF decoder.
#include "modrt/mod_decoder.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/child_run.h"

namespace fs = std::filesystem;

static std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The name a FILE line gives, or false when the line has none.
static bool cue_file_name(const std::string& line, std::string* name) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (line.size() - i < 4) return false;
  std::string key = line.substr(i, 4);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (key != "FILE") return false;
  i += 4;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size()) return false;
  if (line[i] == '"') {
    const std::size_t end = line.find('"', i + 1);
    if (end == std::string::npos) return false;
    *name = line.substr(i + 1, end - i - 1);
  } else {
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    *name = line.substr(i, end - i);
  }
  return !name->empty();
}

fs::path mod_disc_source_image(const fs::path& disc_path, std::string* error) {
  if (lower(disc_path.extension().string()) != ".cue") return disc_path;
  std::ifstream in(disc_path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot open disc CUE: " + disc_path.string();
    return {};
  }
  std::string line;
  while (std::getline(in, line)) {
    std::string name;
    if (!cue_file_name(line, &name)) continue;
    const fs::path named(name);
    return named.is_absolute() ? named : disc_path.parent_path() / named;
  }
  if (error != nullptr) *error = "disc CUE has no source file: " + disc_path.string();
  return {};
}

bool mod_derived_size_ok(const fs::path& path, u64 size) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec)) || ec) return false;
  const std::uintmax_t got = fs::file_size(path, ec);
  return !ec && u64(got) == size;
}

fs::path mod_decoder_path(const fs::path& mods_root) {
  const char* named = std::getenv("TARNWICK_XDELTA3");
  if (named != nullptr && named[0] != '\0') {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(named), ec);
    return ec ? fs::path(named) : absolute;
  }
  std::error_code ec;
  const fs::path root = fs::absolute(mods_root, ec);
  const fs::path beside = (ec ? mods_root : root).lexically_normal().parent_path() / "xdelta3";
  if (fs::is_regular_file(beside, ec)) return beside;
  return "/usr/bin/xdelta3";
}

double mod_decoder_seconds() {
  const char* text = std::getenv("TARNWICK_XDELTA3_SECONDS");
  if (text != nullptr && text[0] != '\0') {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != nullptr && *end == '\0' && v > 0 && v < 1e7) return v;
  }
  return 600.0;
}

// A path the decoder cannot take for an option: absolute.
static std::string argument_path(const fs::path& p) {
  std::error_code ec;
  const fs::path a = fs::absolute(p, ec);
  return (ec ? p : a).string();
}

bool mod_xdelta3_run(const fs::path& decoder, const fs::path& source, const fs::path& patch, const fs::path& output,
                     u64 expected_size, double seconds, std::string* error) {
  const std::string program = argument_path(decoder);
  const std::vector<std::string> argv = {program, "-f", "-n", "-D", "-R", "-d", "-s",
                                         argument_path(source), argument_path(patch), argument_path(output)};
  child_run_limits limits;
  limits.seconds = seconds;
  limits.file_size_max = expected_size + 1;
  limits.watch_path = argv.back();
  const child_run_result r = child_run(argv, child_run_environment({"XDELTA"}), limits);
  if (!r.started) {
    if (error != nullptr)
      *error = "cannot start trusted xdelta3 decoder " + program + " (" + std::strerror(r.spawn_errno) + ")";
    return false;
  }
  if (r.timed_out) {
    if (error != nullptr)
      *error = "trusted xdelta3 decoder " + program + " did not finish within " +
               std::to_string(static_cast<long long>(seconds)) + " seconds and was killed";
    return false;
  }
  if (r.outgrew) {
    if (error != nullptr)
      *error = "trusted xdelta3 decoder " + program + " wrote more than the expected size and was killed";
    return false;
  }
  if (r.signal != 0) {
    if (error != nullptr)
      *error = "trusted xdelta3 decoder " + program + " was ended by signal " + std::to_string(r.signal) +
               (r.signal == SIGXFSZ ? " (its output outgrew the expected size)" : "");
    return false;
  }
  if (r.exit_code != 0) {
    if (error != nullptr) *error = "trusted xdelta3 decoder failed with exit code " + std::to_string(r.exit_code);
    return false;
  }
  return true;
}

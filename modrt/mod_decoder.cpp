// The stock image's data file and the outside VCDIFF decoder.
#include "modrt/mod_decoder.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "cdrom/cue_sheet.h"
#include "platform/child_run.h"

namespace fs = std::filesystem;

// An empty disc path returns an empty result without setting the error, unlike the two sheet
// faults, so a caller that reports the text gets nothing for it.
fs::path mod_disc_source_image(const fs::path& disc_path, std::string* error) {
  if (disc_path.empty()) return {};
  disc_data_file_fault fault = disc_data_file_fault::none;
  const std::string data = disc_data_file(disc_path.string(), &fault);
  if (fault == disc_data_file_fault::sheet_unreadable) {
    if (error != nullptr) *error = "cannot open disc CUE: " + disc_path.string();
    return {};
  }
  if (fault == disc_data_file_fault::no_file) {
    if (error != nullptr) *error = "disc CUE has no source file: " + disc_path.string();
    return {};
  }
  return data;
}

// Asks the descriptor rather than a name, so a rename cannot change which file is measured. A
// negative descriptor, a failed fstat, a pipe or a device all give false.
bool mod_derived_size_ok(int fd, u64 size) {
  struct stat st{};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && u64(st.st_size) == size;
}

fs::path mod_decoder_path(const fs::path& mods_root) {
  const char* named = std::getenv("TARNWICK_XDELTA3");
  if (named != nullptr && named[0] != '\0') {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(named), ec);
    // When the path cannot be made absolute the name is used as given. Whether the file exists is
    // not checked here.
    return ec ? fs::path(named) : absolute;
  }
  std::error_code ec;
  const fs::path root = fs::absolute(mods_root, ec);
  // Normalizing first removes dot segments that would mislead parent_path: /opt/game/x/../mods
  // becomes /opt/game/mods, which gives /opt/game/xdelta3.
  const fs::path beside = (ec ? mods_root : root).lexically_normal().parent_path() / "xdelta3";
  if (fs::is_regular_file(beside, ec)) return beside;
  return "/usr/bin/xdelta3";
}

double mod_decoder_seconds() {
  const char* text = std::getenv("TARNWICK_XDELTA3_SECONDS");
  if (text != nullptr && text[0] != '\0') {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The whole text must be a number above 0 and below 1e7: "90" gives 90, while "90s", "0",
    // "nan" and "inf" fall back to 600.
    if (end != nullptr && *end == '\0' && v > 0 && v < 1e7) return v;
  }
  return 600.0;
}

// Where the decoder finds the source and the patch: the descriptors it is
// handed, so it opens no path of its own.
static const char k_source_arg[] = "/dev/fd/3";
static const char k_patch_arg[] = "/dev/fd/4";

bool mod_xdelta3_run(const fs::path& decoder, int source_fd, int patch_fd, int output_fd, u64 expected_size,
                     double seconds, std::string* error) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(decoder, ec);
  const std::string program = (ec ? decoder : absolute).string();
  const std::vector<std::string> argv = {program, "-c", "-n", "-D", "-R", "-d", "-s", k_source_arg, k_patch_arg};
  child_run_options options;
  options.limits.seconds = seconds;
  // The extra byte makes excess output visible: with 1000 bytes expected, a cap of 1000 could cut
  // a longer output to the right size, while 1001 lets it fail the size check.
  options.limits.file_size_max = expected_size + 1;
  options.limits.watch_fd = output_fd;
  options.stdout_fd = output_fd;
  // The order matters: the source must become descriptor 3 and the patch 4, as the two path
  // arguments name them.
  options.pass_fds = {source_fd, patch_fd};
  const child_run_result r = child_run(argv, child_run_environment({"XDELTA"}), options);
  // The specific outcomes are tested before signal and exit code, so a child killed for its time
  // or size is reported with that cause.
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
  if (r.run_ending) {
    if (error != nullptr) *error = "trusted xdelta3 decoder " + program + " was stopped: the run is ending";
    return false;
  }
  if (r.outgrew) {
    if (error != nullptr)
      *error = "trusted xdelta3 decoder " + program + " wrote more than the expected size and was killed";
    return false;
  }
  // SIGXFSZ is what the kernel sends a process that writes past its file size limit, hence the
  // added hint.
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

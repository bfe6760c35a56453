// Cost of a save state of the demo: its state at frame 150 (the reader's
// fuzz seed, written by the demo's end-to-end run) is loaded into a fresh
// console, then saved and loaded again many times as a slot file, as the
// compressed blob and as the raw rollback blob. Printed: the file size
// (raw and compressed) and each operation's time as a share of one frame
// (16.7 ms) on one core.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/cpu_state.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "platform/host_clock.h"
#include "state/pst_format.h"
#include "tests/state/state_console.h"

namespace {

constexpr double FRAME_MS = 1000.0 / 60.0;
constexpr int ROUNDS = 40;

std::vector<u8> read_file(const std::string& path) {
  std::vector<u8> d;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    u8 buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) d.insert(d.end(), buf, buf + n);
    std::fclose(f);
  }
  return d;
}

u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

template <typename F>
double best_ms(F f) {
  double best = 1e30;
  for (int i = 0; i < ROUNDS; ++i) {
    const u64 t0 = plat_monotonic_ns();
    f();
    best = std::min(best, (plat_monotonic_ns() - t0) / 1e6);
  }
  return best;
}

void line(const char* what, double ms) {
  std::printf("  %-28s %7.2f ms  %5.1f%% of a frame\n", what, ms, 100.0 * ms / FRAME_MS);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string seed = argc > 1 ? argv[1] : TW_SOURCE_DIR "/tests/state/fuzz_seeds/demo_frame150.bin";
  std::vector<u8> state = read_file(seed);
  if (state.size() < 1 + PST_HEADER_SIZE) {
    std::fprintf(stderr, "savestate_bench: cannot read %s\n", seed.c_str());
    return 1;
  }
  state.erase(state.begin());  // the fuzz seed's mode byte
  const u32 bios = le32(&state[8]), entry = le32(&state[12]);
  state_console_setup();
  static cpu_state cpu{};
  std::freopen("/dev/null", "w", stderr);  // the loader's timing lines
  if (!pst_load(state.data(), state.size(), bios, entry, &cpu)) return 1;

  char dir[] = "/tmp/tw_ssbench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string path = std::string(dir) + "/slot.pst";
  u8* blob = nullptr;
  size_t blob_len = 0, raw_len = 0;
  const double t_file = best_ms([&] { pst_save_file(&cpu, bios, entry, path.c_str()); });
  const double t_blob = best_ms([&] {
    pst_save_blob(&cpu, bios, entry, &blob, &blob_len);
    std::free(blob);
  });
  u8* raw = nullptr;
  const double t_raw = best_ms([&] {
    std::free(raw);
    pst_save_rollback_blob(&cpu, bios, entry, &raw, &raw_len);
  });
  const std::vector<u8> file = read_file(path);
  const double t_load = best_ms([&] { pst_load(file.data(), file.size(), bios, entry, &cpu); });
  const double t_load_raw = best_ms([&] { pst_load(raw, raw_len, bios, entry, &cpu); });
  const double t_boot = best_ms([&] { boot_state(path.c_str(), bios, entry, &cpu); });
  std::free(raw);
  unlink(path.c_str());
  rmdir(dir);

  std::printf("savestate_bench: the demo's state at frame 150 (best of %d, one core)\n", ROUNDS);
  std::printf("  size: %zu bytes raw, %zu bytes compressed (%.1f%%)\n", raw_len, file.size(),
              100.0 * static_cast<double>(file.size()) / static_cast<double>(raw_len));
  line("save slot file (zlib, fsync)", t_file);
  line("save compressed blob", t_blob);
  line("save raw rollback blob", t_raw);
  line("load compressed container", t_load);
  line("load slot file", t_boot);
  line("load raw rollback blob", t_load_raw);
  return 0;
}

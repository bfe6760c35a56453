// Sequential raw sector reads through the disc image object, from a CHD
// (chdman's default codecs) and from the cue sheet and BIN it was made from,
// as sectors per second and as a multiple of the console's double-speed
// rate (150 sectors per second).
//
//   disc_bench [CHD CUE]   (default: the test fixtures of this build)
#include <cstdio>
#include <string>

#include "cdrom/disc_chd.h"
#include "cdrom/disc_image.h"
#include "platform/host_clock.h"

namespace {

constexpr double k_double_speed = 150.0;
constexpr u64 k_min_ns = 500000000;  // measure at least half a second

struct rates {
  double mean;     // sectors per second over all passes
  double fastest;  // the fastest single pass, least disturbed by other load
};

// Reads the image's LBAs in order, pass after pass, for at least k_min_ns;
// each pass starts with the CHD hunk cache empty. Zero rates on a read
// failure.
rates measure_rates(disc_image* image) {
  u8 buf[2352];
  u32 sectors = disc_image_leadout(image);
  u64 done = 0, best = ~u64(0);
  u64 t0 = plat_monotonic_ns(), t1 = t0;
  while (t1 - t0 < k_min_ns) {
    u64 p0 = plat_monotonic_ns();
    if (image->chd) image->chd->cached_hunk = -1;
    for (u32 lba = 0; lba < sectors; ++lba)
      if (!disc_image_read_raw(image, lba, buf)) return {0.0, 0.0};
    done += sectors;
    t1 = plat_monotonic_ns();
    if (t1 - p0 < best) best = t1 - p0;
  }
  return {double(done) * 1e9 / double(t1 - t0), double(sectors) * 1e9 / double(best ? best : 1)};
}

bool measure(const char* label, const std::string& path) {
  disc_image image;
  disc_image_init(&image);
  std::string err;
  if (!disc_image_open(&image, path, &err)) {
    std::fprintf(stderr, "disc_bench: %s: %s\n", path.c_str(), err.c_str());
    return false;
  }
  rates r = measure_rates(&image);
  std::printf("%s sequential raw reads (%u sectors): %9.0f sectors/s = %7.1fx double speed"
              " (fastest pass %9.0f/s = %7.1fx)\n",
              label, disc_image_leadout(&image), r.mean, r.mean / k_double_speed, r.fastest,
              r.fastest / k_double_speed);
  disc_image_close(&image);
  return r.mean > 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = std::string(TW_BINARY_DIR) + "/tests/cdrom/chd_fixtures";
  std::string chd = argc > 2 ? argv[1] : fixtures + "/default.chd";
  std::string cue = argc > 2 ? argv[2] : fixtures + "/disc.cue";
  bool ok = measure("CHD    ", chd);
  ok = measure("CUE/BIN", cue) && ok;
  return ok ? 0 : 1;
}

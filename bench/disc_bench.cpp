// Sequential raw sector reads from a CHD (chdman's default codecs) and from
// the BIN it was made from, as sectors per second and as a multiple of the
// console's double-speed rate (150 sectors per second).
//
//   disc_bench [CHD BIN]   (default: the test fixtures of this build)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cdrom/disc_chd.h"
#include "platform/host_clock.h"

namespace {

constexpr double k_double_speed = 150.0;
constexpr u64 k_min_ns = 500000000;  // measure at least half a second

// Reads `sectors` LBAs in order, again and again, for at least k_min_ns;
// returns sectors per second (0 on a read failure).
template <typename Read>
double rate(u32 sectors, Read read) {
  u8 buf[2352];
  u64 done = 0;
  u64 t0 = plat_monotonic_ns(), t1 = t0;
  while (t1 - t0 < k_min_ns) {
    for (u32 lba = 0; lba < sectors; ++lba)
      if (!read(lba, buf)) return 0.0;
    done += sectors;
    t1 = plat_monotonic_ns();
  }
  return double(done) * 1e9 / double(t1 - t0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = std::string(TW_BINARY_DIR) + "/tests/cdrom/chd_fixtures";
  std::string chd_path = argc > 2 ? argv[1] : fixtures + "/default.chd";
  std::string bin_path = argc > 2 ? argv[2] : fixtures + "/disc.bin";

  disc_chd_backend chd;
  std::string err;
  if (!disc_chd_open_backend(&chd, chd_path, &err)) {
    std::fprintf(stderr, "disc_bench: %s\n", err.c_str());
    return 1;
  }
  u32 sectors = chd.total_frames;
  // Each pass starts cold: the one-hunk cache is emptied first.
  double chd_rate = rate(sectors, [&](u32 lba, u8* out) {
    if (lba == 0) chd.cached_hunk = -1;
    return disc_chd_read_raw(&chd, lba, out);
  });
  disc_chd_close_backend(&chd);

  int fd = ::open(bin_path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "disc_bench: cannot open %s\n", bin_path.c_str());
    return 1;
  }
  double bin_rate = rate(sectors, [&](u32 lba, u8* out) {
    return ::pread(fd, out, 2352, off_t(lba) * 2352) == 2352;
  });
  ::close(fd);

  std::printf("disc: %u sectors, %s\n", sectors, chd_path.c_str());
  std::printf("CHD sequential raw reads: %10.0f sectors/s = %8.1fx double speed\n", chd_rate,
              chd_rate / k_double_speed);
  std::printf("BIN sequential raw reads: %10.0f sectors/s = %8.1fx double speed\n", bin_rate,
              bin_rate / k_double_speed);
  return chd_rate > 0 && bin_rate > 0 ? 0 : 1;
}

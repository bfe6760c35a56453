// Helpers of the mod media tests: files written and read whole, outside
// tools run through the runtime's own child runner, and one small ISO9660
// volume as ISO, as CUE/BIN with raw Mode 2 sectors and as a chdman CHD.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdrom/cd_sector_ecc.h"
#include "platform/child_run.h"
#include "platform/hash.h"
#include "tests/mods/mod_fixtures.h"  // write_text

namespace tw_test {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<u8> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string sha256_hex(const std::vector<u8>& bytes) {
  u8 digest[32];
  util_sha256(bytes.data(), bytes.size(), digest);
  char hex[65];
  util_sha256_hex(digest, hex);
  return hex;
}

inline std::vector<u8> random_bytes(std::size_t n, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> v(n);
  for (u8& b : v) b = u8(rng());
  return v;
}

// Runs a tool (absolute path) to its end; its exit code, -1 when it did not
// exit by itself.
inline int run_tool(const std::vector<std::string>& argv, double seconds = 120) {
  child_run_limits limits;
  limits.seconds = seconds;
  const child_run_result r = child_run(argv, child_run_environment({}), limits);
  return r.started && !r.timed_out && r.signal == 0 ? r.exit_code : -1;
}

// A shell script standing in for the decoder.
inline fs::path fake_decoder(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  write_text(p, "#!/bin/sh\n" + body + "\n");
  chmod(p.c_str(), 0755);
  return p;
}

// Encodes `target` against `source` as a VCDIFF patch with xdelta3.
inline bool make_vcdiff(const fs::path& source, const fs::path& target, const fs::path& patch) {
  return run_tool({"/usr/bin/xdelta3", "-e", "-f", "-s", source.string(), target.string(), patch.string()}) == 0;
}

struct volume_set {
  fs::path iso, cue, bin, chd;
  std::vector<u8> user;  // the volume's user data, 2048 bytes a sector
};

// One ISO9660 volume (genisoimage over a few files) in the three forms.
inline volume_set make_volume(const fs::path& dir) {
  volume_set v;
  const fs::path tree = dir / "tree";
  fs::create_directories(tree);
  write_bytes(tree / "DATA.BIN", random_bytes(40000, 7));
  write_text(tree / "README.TXT", "donor volume\n");
  v.iso = dir / "vol.iso";
  EXPECT_EQ(run_tool({"/usr/bin/genisoimage", "-quiet", "-o", v.iso.string(), tree.string()}), 0);
  v.user = read_bytes(v.iso);
  v.bin = dir / "vol.bin";
  std::vector<u8> raw(v.user.size() / 2048 * 2352);
  for (std::size_t k = 0; k < v.user.size() / 2048; ++k) {
    const i32 t = i32(k) + 150;
    cd_frame_mode2_form1(raw.data() + k * 2352, t / 4500, t / 75 % 60, t % 75, v.user.data() + k * 2048);
  }
  write_bytes(v.bin, raw);
  v.cue = dir / "vol.cue";
  write_text(v.cue, "FILE \"vol.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  v.chd = dir / "vol.chd";
  EXPECT_EQ(run_tool({"/usr/bin/chdman", "createcd", "-i", v.cue.string(), "-o", v.chd.string()}), 0);
  return v;
}

}  // namespace tw_test

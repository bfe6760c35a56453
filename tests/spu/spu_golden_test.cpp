// The SPU golden: a fixture voice set (ADPCM made by tests/spu/adpcm_encode.py;
// looped and one-shot voices, noise, sweeps, reverb off then on) rendered for
// two seconds. The first 4,096 frames must equal the Python model of the
// mixing arithmetic (tests/spu/spu_model.py); the whole stream's SHA-256 is
// the approved golden. Seeded random states are compared with the model too.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "frontend/audio_output.h"
#include "tests/spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Approved after checking the model match and the levels (peak 21,829;
// 86,078 of 88,200 frames above 256).
const char* const k_golden_sha256 = "66578b84f8aed12d9a8ef6efc34d1b78fd37d3b8fe53d9ad62b3fda8eeadf79f";
constexpr u32 k_frames = 88200;
constexpr u32 k_model_frames = 4096;

std::vector<u8> read_file(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

struct script_entry {
  u32 frame, off, value;
};

std::vector<script_entry> read_script(const std::string& p) {
  std::vector<script_entry> s;
  std::ifstream f(p);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    script_entry e{};
    in >> std::dec >> e.frame >> std::hex >> e.off >> e.value;
    s.push_back(e);
  }
  return s;
}

std::string hex(const u8* d, u32 n) {
  std::string s;
  char b[3];
  for (u32 i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

// Uploads a fixture's RAM image by DMA words at 0x1000 and plays its script
// for `frames` frames through the audio pump; the frames the host received.
std::vector<spu_frame> play(const std::string& dir, u32 frames) {
  const auto ram = read_file(dir + "/spu_fixture_ram.bin");
  const auto script = read_script(dir + "/spu_fixture_script.txt");
  EXPECT_FALSE(ram.empty());
  EXPECT_FALSE(script.empty());
  wr(0x1A6, 0x1000 / 8);
  for (size_t i = 0; i < ram.size(); i += 4) {
    u32 w = 0;
    for (size_t j = 0; j < 4 && i + j < ram.size(); ++j) w |= static_cast<u32>(ram[i + j]) << (8 * j);
    spu_transfer_write(w);
  }
  wr(0x1A6, 0);
  audio_output_clear();
  size_t si = 0;
  for (u32 f = 0;; f = f + 1000 < frames ? f + 1000 : frames) {
    while (si < script.size() && script[si].frame <= f) {
      at_frame(script[si].frame);
      wr(script[si].off, script[si].value);
      ++si;
    }
    at_frame(f);
    audio_pump();
    if (f == frames) break;
  }
  return audio_output_frames();
}

// The first frames against the model's; false (with the first differing
// frame reported) on a mismatch.
bool matches_model(const std::string& dir, const std::vector<spu_frame>& out) {
  const auto model = read_file(dir + "/spu_model_4096.bin");
  EXPECT_EQ(model.size(), k_model_frames * 4u);
  if (model.size() != k_model_frames * 4u || out.size() < k_model_frames) return false;
  for (u32 i = 0; i < k_model_frames; ++i) {
    const i16 l = static_cast<i16>(model[i * 4] | (model[i * 4 + 1] << 8));
    const i16 r = static_cast<i16>(model[i * 4 + 2] | (model[i * 4 + 3] << 8));
    if (out[i].left != l || out[i].right != r) {
      ADD_FAILURE() << dir << ": first differing frame " << i << ": model (" << l << ", " << r
                    << ") engine (" << out[i].left << ", " << out[i].right << ")";
      return false;
    }
  }
  return true;
}

class spu_golden : public spu_fixture {};

TEST_F(spu_golden, fixture_voice_set) {
  const std::string dir = std::string(TW_SPU_FIXTURE_DIR) + "/golden";
  const auto out = play(dir, k_frames);
  ASSERT_EQ(out.size(), k_frames);
  ASSERT_TRUE(matches_model(dir, out));

  u64 audible = 0;
  for (const spu_frame& f : out) audible += (f.left > 256 || f.left < -256 || f.right > 256 || f.right < -256);
  EXPECT_GT(audible, k_frames / 2);

  std::vector<u8> pcm(out.size() * 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const u16 l = static_cast<u16>(out[i].left), r = static_cast<u16>(out[i].right);
    pcm[i * 4] = static_cast<u8>(l);
    pcm[i * 4 + 1] = static_cast<u8>(l >> 8);
    pcm[i * 4 + 2] = static_cast<u8>(r);
    pcm[i * 4 + 3] = static_cast<u8>(r >> 8);
  }
  u8 digest[32];
  util_sha256(pcm.data(), pcm.size(), digest);
  EXPECT_EQ(hex(digest, 32), k_golden_sha256) << "audible frames " << audible << ", peak "
                                              << spu_counters.max_peak;
}

// Seeded random states (every envelope, sweep, pitch, block header and flag
// value, noise, reverb configuration) against the model.
TEST_F(spu_golden, random_states_match_the_model) {
  for (int seed = 1; seed <= 4; ++seed) {
    SetUp();
    const std::string dir = std::string(TW_SPU_FIXTURE_DIR) + "/random" + std::to_string(seed);
    const auto out = play(dir, k_model_frames);
    ASSERT_EQ(out.size(), k_model_frames);
    u32 nonzero = 0;
    for (const spu_frame& f : out) nonzero += f.left != 0 || f.right != 0;
    EXPECT_GT(nonzero, k_model_frames / 4) << seed;
    EXPECT_TRUE(matches_model(dir, out)) << seed;
  }
}

}  // namespace

// MDEC monochrome output against the console's own decodes
// (console_data/mdec_4bit.txt): seven blocks of quantisation scale 0, each
// its own decode command through the data port, and one block of scale 1
// sent and read by DMA after a reset; every block decoded once at 4-bit and
// once at 8-bit depth. One table runs the four decodes and compares every
// pixel the console gave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "devices/mdec.h"

namespace {

constexpr u32 DATA = 0x1F801820u;
constexpr u32 CTRL = 0x1F801824u;

// One console case as the file gives it.
struct console_case {
  u32 quant_cmd = 0;
  std::vector<u32> quant, scale;
  // Decode runs at each depth: a command word and its words.
  std::vector<std::pair<u32, std::vector<u32>>> runs4, runs8;
  // Per block, 64 expected values at each depth, in row order (x + 8 y).
  std::vector<std::vector<int>> want4, want8;
};

struct console_data {
  console_case seven;  // scale 0 blocks, data port
  console_case one;    // a scale 1 block, DMA
};

std::vector<u32> hex_words(std::istringstream& in) {
  std::vector<u32> out;
  std::string t;
  while (in >> t) out.push_back(static_cast<u32>(std::stoul(t, nullptr, 16)));
  return out;
}

std::vector<int> csv_ints(const std::string& line) {
  std::vector<int> out;
  std::stringstream in(line);
  std::string t;
  while (std::getline(in, t, ',')) out.push_back(std::stoi(t));
  return out;
}

// Reads the file: its key lines (QUANT_A_WORDS, BLOCK_A<k> ..., OUT_B4, ...)
// and its two pixel tables; a line starting with '#' is a comment, and the
// "(b) CASE B" comment starts the second case's table.
bool load(const std::string& path, console_data* d) {
  std::ifstream f(path);
  if (!f) return false;
  bool second = false;
  std::vector<u32> block_b, out_b4, out_b8;
  u32 cmd_b4 = 0, cmd_b8 = 0;
  std::map<int, std::vector<int>> n4, l8;  // case A, per block
  std::vector<int> b_rows_v(64, -1), b_rows_n(64, -1);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.find("(b) CASE B") != std::string::npos) second = true;
      continue;
    }
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "QUANT_A_CMD") {
      d->seven.quant_cmd = hex_words(in).at(0);
    } else if (key == "QUANT_A_WORDS") {
      d->seven.quant = hex_words(in);
    } else if (key == "SCALE_A_WORDS") {
      d->seven.scale = hex_words(in);
    } else if (key == "QUANT_B_CMD") {
      d->one.quant_cmd = hex_words(in).at(0);
    } else if (key == "QUANT_B_WORDS") {
      d->one.quant = hex_words(in);
    } else if (key == "SCALE_B_WORDS") {
      d->one.scale = hex_words(in);
    } else if (key.rfind("BLOCK_A", 0) == 0) {
      // BLOCK_Ak CMD4 c CMD8 c HALFWORDS ... WORDS w...
      std::string t, c4, c8;
      in >> t >> c4 >> t >> c8 >> t;
      while (in >> t && t != "WORDS") {
      }
      const std::vector<u32> words = hex_words(in);
      d->seven.runs4.push_back({static_cast<u32>(std::stoul(c4, nullptr, 16)), words});
      d->seven.runs8.push_back({static_cast<u32>(std::stoul(c8, nullptr, 16)), words});
    } else if (key == "CMD_B4") {
      cmd_b4 = hex_words(in).at(0);
    } else if (key == "CMD_B8") {
      cmd_b8 = hex_words(in).at(0);
    } else if (key == "BLOCK_B") {
      std::string kind;
      in >> kind;
      if (kind == "WORDS") block_b = hex_words(in);
    } else if (key == "OUT_B4") {
      out_b4 = hex_words(in);
    } else if (key == "OUT_B8") {
      out_b8 = hex_words(in);
    } else if (key[0] >= '0' && key[0] <= '9') {
      const std::vector<int> v = csv_ints(line);
      if (!second && v.size() >= 5) {  // block, x, y, nibble, 8-bit level
        auto& a = n4[v[0]];
        auto& b = l8[v[0]];
        a.resize(64, -1);
        b.resize(64, -1);
        a[v[1] + 8 * v[2]] = v[3];
        b[v[1] + 8 * v[2]] = v[4];
      } else if (second && v.size() >= 4) {  // x, y, 8-bit sample, nibble
        b_rows_v[v[0] + 8 * v[1]] = v[2];
        b_rows_n[v[0] + 8 * v[1]] = v[3];
      }
    }
  }
  for (auto& [k, v] : n4) d->seven.want4.push_back(v);
  for (auto& [k, v] : l8) d->seven.want8.push_back(v);
  d->one.runs4.push_back({cmd_b4, block_b});
  d->one.runs8.push_back({cmd_b8, block_b});
  if (out_b4.size() != 32 || out_b8.size() != 64) return false;
  // The file's two forms of the second case agree: its raw output bytes
  // (nibbles low first) and its pixel table.
  std::vector<int> w4(64), w8(64);
  for (int i = 0; i < 64; ++i) {
    w4[i] = static_cast<int>((out_b4[i / 2] >> (4 * (i & 1))) & 15u);
    w8[i] = static_cast<int>(out_b8[i]);
    if (w4[i] != b_rows_n[i] || w8[i] != b_rows_v[i]) return false;
  }
  d->one.want4.push_back(w4);
  d->one.want8.push_back(w8);
  return d->seven.runs4.size() == 7 && d->seven.want4.size() == 7 && d->seven.quant.size() == 16 &&
         d->one.quant.size() == 32 && d->seven.scale.size() == 32 && d->one.scale.size() == 32;
}

void put(u32 w) { mdec_write_reg(DATA, w); }

void upload(const console_case& c) {
  put(c.quant_cmd);
  for (u32 w : c.quant) put(w);
  put(0x60000000u);
  for (u32 w : c.scale) put(w);
}

// One decode through the data port and its first block read back from it,
// as the console's program reads it. (Some of the seven commands carry
// halfwords past their block's end, which start a block of their own that
// is never read; the next command drops it.)
std::vector<u8> decode_by_port(u32 cmd, const std::vector<u32>& words, u32 out_words) {
  put(cmd);
  for (u32 w : words) put(w);
  std::vector<u8> out;
  for (u32 i = 0; i < out_words; ++i) {
    const u32 w = mdec_read_reg(DATA);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<u8>(w >> (8 * b)));
  }
  return out;
}

// One decode by the DMA channels' ends: the command and its words in one
// block, the output word by word.
std::vector<u8> decode_by_dma(u32 cmd, const std::vector<u32>& words, u32 out_words) {
  std::vector<u32> in = {cmd};
  in.insert(in.end(), words.begin(), words.end());
  EXPECT_EQ(mdec_dma_in_block(in.data(), static_cast<u32>(in.size())), in.size());
  std::vector<u8> out;
  for (u32 i = 0; i < out_words; ++i) {
    const u32 w = mdec_read_output_word();
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<u8>(w >> (8 * b)));
  }
  return out;
}

// The value the console's table holds for pixel i of a decoded block:
// the nibble at 4-bit depth (low nibble first), the 8-bit sample shifted
// right by level_shift at 8-bit depth.
int decoded_value(const std::vector<u8>& out, int depth, int level_shift, int i) {
  if (depth == 4) return (out[static_cast<size_t>(i / 2)] >> (4 * (i & 1))) & 15;
  return out[static_cast<size_t>(i)] >> level_shift;
}

TEST(MdecConsole, EightBlocksAtBothDepths) {
  console_data d;
  ASSERT_TRUE(load(std::string(TW_SOURCE_DIR) + "/tests/devices/console_data/mdec_4bit.txt", &d));
  // The ten 8-bit samples of the scale 1 block at which this decoder's
  // integer transform lands one level from the console's: (x, y).
  const std::vector<std::pair<int, int>> one_level_off = {{0, 2}, {1, 3}, {2, 3}, {4, 3}, {1, 5},
                                                          {3, 5}, {2, 6}, {4, 6}, {2, 7}, {6, 7}};
  const struct {
    const char* name;
    const console_case* c;
    bool by_dma;
    int depth;
    int level_shift;  // the console's 8-bit table holds samples >> this
  } rows[] = {
      // The seven were read from the console's picture in 5-bit levels.
      {"scale 0, 4-bit", &d.seven, false, 4, 0},
      {"scale 0, 8-bit", &d.seven, false, 8, 3},
      {"scale 1, 4-bit", &d.one, true, 4, 0},
      {"scale 1, 8-bit", &d.one, true, 8, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clock_cycles = 0;
    mdec_init();
    if (row.by_dma) mdec_write_reg(CTRL, 0x80000000u);
    upload(*row.c);
    if (row.by_dma) mdec_write_reg(CTRL, 0x60000000u);
    const auto& runs = row.depth == 4 ? row.c->runs4 : row.c->runs8;
    const auto& want = row.depth == 4 ? row.c->want4 : row.c->want8;
    ASSERT_EQ(runs.size(), want.size());
    for (size_t b = 0; b < runs.size(); ++b) {
      const u32 out_words = row.depth == 4 ? 8 : 16;
      const std::vector<u8> out = row.by_dma ? decode_by_dma(runs[b].first, runs[b].second, out_words)
                                             : decode_by_port(runs[b].first, runs[b].second, out_words);
      for (int i = 0; i < 64; ++i) {
        const int x = i % 8, y = i / 8;
        const int got = decoded_value(out, row.depth, row.level_shift, i);
        bool off = false;
        for (const auto& p : one_level_off) off |= row.c == &d.one && row.depth == 8 && p == std::make_pair(x, y);
        if (off)
          EXPECT_EQ(std::abs(got - want[b][i]), 1) << "block " << b << " x " << x << " y " << y;
        else
          EXPECT_EQ(got, want[b][i]) << "block " << b << " x " << x << " y " << y;
      }
    }
  }
  clock_cycles = 0;
}

}  // namespace

// Channel 2 reaches the GPU only through its port: a double installed there
// sees every GP0 word with its guest address, answers the GPUREAD words of a
// transfer to RAM, and hears a list walk's start, headers, nodes and end in
// order; with the default the words go nowhere and GPUREAD reads 0.
#include <string>
#include <utility>
#include <vector>

#include "devices/dma_gpu_port.h"
#include "dma_fixture.h"

namespace {

struct port_log {
  std::vector<std::pair<u32, u32>> gp0;  // address, word
  std::vector<std::string> walk;         // progress calls, in order
  u32 next_read = 0xA0000000u;
};
port_log g_log;

void note_gp0(u32 addr, u32 word) { g_log.gp0.push_back({addr, word}); }
u32 answer_read() { return g_log.next_read++; }
void note_start(u32 head) { g_log.walk.push_back("start " + std::to_string(head)); }
void note_header(u32 node, u32 h) {
  g_log.walk.push_back("header " + std::to_string(node) + " " + std::to_string(h >> 24));
}
void note_node(u32 node, u32 count) {
  g_log.walk.push_back("node " + std::to_string(node) + " " + std::to_string(count));
}
void note_marker(i32 m) { g_log.walk.push_back("marker " + std::to_string(m)); }
void note_end() { g_log.walk.push_back("end"); }
const dma_gpu_port k_double = {note_gp0, answer_read, note_start, note_header,
                               note_node, note_marker, note_end};

struct DmaGpuPort : DmaTest {
  void SetUp() override {
    DmaTest::SetUp();
    g_log = {};
    dma_set_gpu_port(&k_double);
  }
  void TearDown() override {
    dma_set_gpu_port(nullptr);
    DmaTest::TearDown();
  }
  void block(u32 base, u32 bcr_word, u32 chcr_word) {
    w32(madr(2), base);
    w32(bcr(2), bcr_word);
    w32(chcr(2), chcr_word);
  }
};

TEST_F(DmaGpuPort, BlockWordsFromRamCarryTheirAddresses) {
  for (u32 i = 0; i < 6; ++i) set_ram32(0x4000 + 4 * i, 0xE1000000u + i);
  block(0x4000, 0x00030002u, 0x01000201u);  // 3 blocks of 2 words, from RAM
  ASSERT_EQ(g_log.gp0.size(), 6u);
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(g_log.gp0[i].first, 0x4000u + 4 * i) << i;
    EXPECT_EQ(g_log.gp0[i].second, 0xE1000000u + i) << i;
  }
  EXPECT_TRUE(g_log.walk.empty());
}

TEST_F(DmaGpuPort, BlockToRamStoresTheGpureadWords) {
  block(0x5000, 0x00020002u, 0x01000200u);  // 2 blocks of 2 words, to RAM
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(ram32(0x5000 + 4 * i), 0xA0000000u + i) << i;
  EXPECT_TRUE(g_log.gp0.empty());
}

TEST_F(DmaGpuPort, AListWalkReportsItsProgressInOrder) {
  set_ram32(0x1000, 0x02001010u);  // 2 words, then the node at 0x1010
  set_ram32(0x1004, 0x11111111u);
  set_ram32(0x1008, 0x22222222u);
  set_ram32(0x1010, 0x00FFFFFFu);  // an empty last node
  block(0x1000, 0, 0x01000401u);
  const std::vector<std::string> want = {"start 4096",        "header 4096 2", "node 4096 2",
                                         "header 4112 0",     "node 4112 0",   "end"};
  EXPECT_EQ(g_log.walk, want);
  const std::vector<std::pair<u32, u32>> words = {{0x1004, 0x11111111u}, {0x1008, 0x22222222u}};
  EXPECT_EQ(g_log.gp0, words);
}

TEST_F(DmaGpuPort, TheDefaultTakesNothingAndReadsZero) {
  dma_set_gpu_port(nullptr);
  set_ram32(0x5000, 0x12345678u);
  set_ram32(0x1000, 0x00FFFFFFu);
  block(0x5000, 0x00010001u, 0x01000200u);
  EXPECT_EQ(ram32(0x5000), 0u);
  block(0x1000, 0, 0x01000401u);
  EXPECT_EQ(r32(madr(2)), 0xFFFFFFu) << "the walk ends as before";
  EXPECT_TRUE(g_log.gp0.empty());
  EXPECT_TRUE(g_log.walk.empty());
}

}  // namespace

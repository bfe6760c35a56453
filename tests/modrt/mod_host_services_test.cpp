// Mod host services: guest byte writes, VRAM uploads and extension memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/mod_arena.h"
#include "devices/spu.h"
#include "modrt/mod_host_services.h"

namespace {

// The port's callbacks are plain function pointers and cannot capture the fixture, so what they
// receive is collected in these globals.
std::vector<u32> g_gp0, g_gp1;
std::vector<u32> g_sources;

class ModHost : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_reset_memory();
    mod_ext_blocks_reset();
    g_gp0.clear(), g_gp1.clear(), g_sources.clear();
    // The port is static because its address is handed over and used after SetUp has returned.
    static const mod_gpu_port port = {[](u32 w) { g_gp0.push_back(w); }, [](u32 w) { g_gp1.push_back(w); },
                                      [](u32 a) { g_sources.push_back(a); }};
    mod_gpu_port_set(&port);
  }
  void TearDown() override { mod_gpu_port_set(nullptr); }
};

TEST_F(ModHost, GuestByteWrites) {
  const u8 bytes[7] = {1, 2, 3, 4, 5, 6, 7};
  // An odd address and an odd length are accepted. The seven bytes fill 0x1001 to 0x1007, and the
  // bytes on either side must still be 0 from the memory reset.
  ASSERT_EQ(mod_write_guest_bytes(0x80001001u, bytes, 7), 1);
  EXPECT_EQ(std::memcmp(bus_ram_base() + 0x1001, bytes, 7), 0);
  EXPECT_EQ(bus_ram_base()[0x1000], 0);
  EXPECT_EQ(bus_ram_base()[0x1008], 0);
  const u32 size = bus_ram_size();
  // The write ends exactly at the end of RAM. One byte further on, as in the next call but one, it
  // is refused.
  EXPECT_EQ(mod_write_guest_bytes(0x80000000u + size - 7, bytes, 7), 1);
  EXPECT_EQ(bus_ram_base()[size - 1], 7);
  EXPECT_EQ(mod_write_guest_bytes(0x80000000u + size - 6, bytes, 7), 0);
  EXPECT_EQ(mod_write_guest_bytes(0xC0000000u, bytes, 1), 0);
  EXPECT_EQ(mod_write_guest_bytes(0x80001000u, nullptr, 1), 0);
  // A count of 0 succeeds even with a null source, as there is nothing to read.
  EXPECT_EQ(mod_write_guest_bytes(0x80001000u, nullptr, 0), 1);

  // The DMA-style block write keeps its own rules (whole words).
  const u8 words[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  EXPECT_EQ(mod_inject_ram_block(0x80002000u, words, 8, -1), 1);
  EXPECT_EQ(std::memcmp(bus_ram_base() + 0x2000, words, 8), 0);
  EXPECT_EQ(mod_inject_ram_block(0x80002002u, words, 8, -1), 0);
}

// Mod code writes guest memory a byte, a halfword or a word at a time and
// reads it back through the same services; a code patch lands like a word.
TEST_F(ModHost, GuestWritesReadBack) {
  mod_guest_write32(0x80003000u, 0x11223344u);
  mod_guest_write8(0x80003001u, 0xABu);
  mod_guest_write16(0x80003002u, 0xBEEFu);
  // The word is stored as 44 33 22 11. The byte write makes that 44 AB 22 11 and the halfword
  // write 44 AB EF BE, which reads back as 0xBEEFAB44.
  EXPECT_EQ(mod_guest_read32(0x80003000u), 0xBEEFAB44u);
  EXPECT_EQ(mod_guest_read16(0x80003002u), 0xBEEFu);
  EXPECT_EQ(mod_guest_read16(0x80003000u), 0xAB44u);
  EXPECT_EQ(bus_ram_base()[0x3001], 0xAB);
  // Only the low bits of a narrow write's value are stored.
  mod_guest_write8(0x80003004u, 0x1FFu);
  mod_guest_write16(0x80003006u, 0x12345u);
  EXPECT_EQ(mod_guest_read32(0x80003004u), 0x2345'00FFu);
  mod_guest_write32_code(0x80003008u, 0x03E00008u);  // jr ra
  EXPECT_EQ(mod_guest_read32(0x80003008u), 0x03E00008u);
}

// Mod code's arena allocations: zeroed, aligned, one after the other, in the
// arena's own guest range; a zero length or a bad alignment is refused.
TEST_F(ModHost, ArenaAllocations) {
  struct arena_case {
    u32 (*alloc)(u32 length, u32 alignment);
    u32 base, cap;
  };
  const arena_case arenas[] = {{mod_arena_alloc_small, BUS_ARENA_SMALL_GUEST, BUS_ARENA_SMALL_CAP},
                               {mod_arena_alloc_large, BUS_ARENA_LARGE_GUEST, BUS_ARENA_LARGE_CAP}};
  for (const arena_case& a : arenas) {
    // An alignment of 0 is accepted and asks for nothing special.
    const u32 first = a.alloc(10, 0);
    ASSERT_NE(first, 0u);
    EXPECT_GE(first, a.base);
    EXPECT_LT(first, a.base + a.cap);
    const u32 second = a.alloc(8, 64);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(second % 64, 0u);
    EXPECT_GE(second, first + 10);
    // The second block is filled with ones so that the third, read as 0 below, shows it does not
    // overlap it.
    mod_guest_write32(second, 0xFFFFFFFFu);
    EXPECT_EQ(mod_guest_read32(second), 0xFFFFFFFFu);
    const u32 third = a.alloc(4, 4);
    ASSERT_NE(third, 0u);
    EXPECT_EQ(mod_guest_read32(third), 0u);
    EXPECT_EQ(a.alloc(0, 4), 0u);
    // An alignment must be a power of two, which 3 is not, and 8192 is over the limit. A length
    // equal to the whole capacity cannot fit once earlier blocks have taken space.
    EXPECT_EQ(a.alloc(4, 3), 0u);
    EXPECT_EQ(a.alloc(4, 8192), 0u);
    EXPECT_EQ(a.alloc(a.cap, 1), 0u);
  }
}

TEST_F(ModHost, VramUploadWordCounts) {
  struct upload_case {
    u32 width, height;
    i32 ok;
    std::size_t data_words;
    bool final_gp1;
  };
  // A data word carries two pixels, rounded up: 5x5 is 25 pixels and 13 words, 6x6 is 36 pixels
  // and 18 words. The one odd pixel count here is also the accepted case without a second GP1
  // write. Widths go up to 1024 and heights up to 512.
  const upload_case cases[] = {
      {5, 5, 1, 13, false}, {6, 6, 1, 18, true}, {0, 5, 0, 0, false}, {1024, 1, 1, 512, true},
      {1025, 1, 0, 0, false}, {1, 512, 1, 256, true}, {1, 513, 0, 0, false},
  };
  for (const upload_case& c : cases) {
    g_gp0.clear(), g_gp1.clear(), g_sources.clear();
    ASSERT_EQ(mod_vram_upload(16, 32, c.width, c.height, 0x80010000u), c.ok) << c.width << "x" << c.height;
    if (c.ok == 0) {
      EXPECT_TRUE(g_gp0.empty());
      continue;
    }
    // Four words come before the pixel data: two commands, the position and the size, the last two
    // with y or height in the upper half.
    ASSERT_EQ(g_gp0.size(), 4 + c.data_words);
    EXPECT_EQ(g_gp0[0], 0x01000000u);
    EXPECT_EQ(g_gp0[1], 0xA0000000u);
    EXPECT_EQ(g_gp0[2], 16u | 32u << 16);
    EXPECT_EQ(g_gp0[3], c.width | c.height << 16);
    EXPECT_EQ(g_sources.size(), c.data_words);
    EXPECT_EQ(g_sources[1], 0x80010004u);
    const std::vector<u32> gp1 = c.final_gp1 ? std::vector<u32>{0x04000000u, 0x04000002u} : std::vector<u32>{0x04000000u};
    EXPECT_EQ(g_gp1, gp1);
  }
  // The source must be word aligned, and x must lie inside the 1024 pixel wide VRAM.
  EXPECT_EQ(mod_vram_upload(0, 0, 4, 4, 0x80010002u), 0);
  EXPECT_EQ(mod_vram_upload(1024, 0, 1, 1, 0x80010000u), 0);
}

TEST_F(ModHost, SpuUploads) {
  spu_reset();
  const u8 bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  ASSERT_EQ(mod_write_guest_bytes(0x80020000u, bytes, 8), 1);
  spu_write_reg(0x1F801DAAu, 0xC000u);
  // 0x7FFF8 + 8 is 0x80000, so the upload ends exactly at the end of the 512 KB of sound RAM.
  ASSERT_EQ(mod_spu_upload(0x7FFF8u, 0x80020000u, 8, 1), 1);
  // Bits 4 and 5 select the transfer mode. The upload leaves them at 0 and all other control bits
  // as they were.
  EXPECT_EQ(spu_read_reg(0x1F801DAAu) & 0xFFCFu, 0xC000u);
  EXPECT_EQ(spu_read_reg(0x1F801DAAu) & 0x30u, 0u);
  // The transfer address register counts in units of 8 bytes.
  spu_write_reg(0x1F801DA6u, 0x7FFF8u / 8);
  spu_write_reg(0x1F801DAAu, 0xC000u | 3u << 4);  // DMA read
  EXPECT_EQ(spu_transfer_read(), 0x44332211u);
  EXPECT_EQ(spu_transfer_read(), 0x88776655u);
  struct refused {
    u32 spu, guest, count;
  };
  // In order: a target past sound RAM, a target not on 8 bytes, a source not on a word, a count
  // that is not whole words, a count larger than sound RAM, and a source that runs past the end of
  // main RAM.
  const refused cases[] = {{0x80000u, 0x80020000u, 8}, {0x4u, 0x80020000u, 8}, {0, 0x80020002u, 8},
                           {0, 0x80020000u, 6},        {0, 0x80020000u, 0x80004u}, {0, 0x801FFFFCu, 8}};
  for (const refused& c : cases) EXPECT_EQ(mod_spu_upload(c.spu, c.guest, c.count, 0), 0) << std::hex << c.spu;
}

TEST_F(ModHost, ExtensionBlocksAreCapped) {
  EXPECT_EQ(mod_ext_alloc(39, 4), 0u);
  // The refused 39-byte request used up no slot, so 16 blocks still fit. The 17th fails without
  // taking arena space.
  for (int i = 0; i < 16; ++i) EXPECT_NE(mod_ext_alloc(64, 4), 0u) << i;
  const u32 used = bus_arena_large_len;
  EXPECT_EQ(mod_ext_alloc(64, 4), 0u);
  EXPECT_EQ(bus_arena_large_len, used);
}

void put32(u32 address, u32 value) { bus_host_write32(address, value); }
u32 bits(float f) {
  u32 w;
  // Copying the bytes gives the float's bit pattern without reading it through a pointer of
  // another type.
  std::memcpy(&w, &f, 4);
  return w;
}

TEST_F(ModHost, SlotTagNeedsThePacketInsideItsBlock) {
  const u32 block = mod_ext_alloc(128, 4);
  ASSERT_NE(block, 0u);
  u32 words[9] = {0x34000000u, 0, 0, 0xAB000000u, 0, 0, 0xCD000000u, 0, 0};
  // The tag is made from the top bytes of words 3 and 6, with 0xAB as the low byte and 0xCD as the
  // high one.
  EXPECT_EQ(mod_ext_packet_slot_tag(block, words, 9), 0xCDABu);
  // Nine words are 36 bytes, so this packet ends exactly at the block's end. One byte later it
  // would stick out and gets no tag.
  EXPECT_EQ(mod_ext_packet_slot_tag(block + 128 - 36, words, 9), 0xCDABu);
  EXPECT_EQ(mod_ext_packet_slot_tag(block + 128 - 35, words, 9), 0u);
  EXPECT_EQ(mod_ext_packet_slot_tag(block, words, 8), 0u);
  EXPECT_EQ(mod_ext_packet_slot_tag(0x80010000u, words, 9), 0u);
  words[0] = 0x38000000u;
  EXPECT_EQ(mod_ext_packet_slot_tag(block, words, 9), 0u);
  words[0] = 0x37000000u;
  EXPECT_EQ(mod_ext_packet_slot_tag(block, words, 9), 0xCDABu);
}

TEST_F(ModHost, VertexHints) {
  const u32 block = mod_ext_alloc(96, 4);
  ASSERT_NE(block, 0u);
  struct hint_case {
    float w0, x0;
    i32 want;
  };
  // The first weight must be above 0 and at most 1, and positions must stay within 2048 either
  // way. NaN and infinity are refused too.
  const hint_case cases[] = {
      {1.0f, -2048.0f, 1}, {0.0f, 0.0f, 0}, {1.5f, 0.0f, 0}, {0.5f, NAN, 0}, {0.5f, 2048.5f, 0}, {INFINITY, 0, 0},
  };
  for (const hint_case& c : cases) {
    // The marker word sits at offset 36, three weights follow from 40 and six positions from 52,
    // so the fields end at 76.
    put32(block + 36, 0x48545031u);
    put32(block + 40, bits(c.w0));
    put32(block + 44, bits(0.25f));
    put32(block + 48, bits(0.75f));
    put32(block + 52, bits(c.x0));
    for (u32 i = 1; i < 6; ++i) put32(block + 52 + 4 * i, bits(float(i)));
    float w[3] = {}, pos[6] = {};
    EXPECT_EQ(mod_ext_vertex_hint(block, w, pos), c.want) << c.w0 << " " << c.x0;
    if (c.want == 1) {
      EXPECT_EQ(w[0], c.w0);
      EXPECT_EQ(w[2], 0.75f);
      EXPECT_EQ(pos[0], c.x0);
      EXPECT_EQ(pos[5], 5.0f);
    }
  }
  put32(block + 36, 0);
  float w[3], pos[6];
  EXPECT_EQ(mod_ext_vertex_hint(block, w, pos), 0);
  put32(block + 20 + 36, 0x48545031u);
  EXPECT_EQ(mod_ext_vertex_hint(block + 21, w, pos), 0);  // the record would leave the block
  const u32 small = mod_ext_alloc(76, 4);
  EXPECT_EQ(mod_ext_vertex_hint(small, w, pos), 0);  // blocks under 80 bytes carry no hint
}

}  // namespace

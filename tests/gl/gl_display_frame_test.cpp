// Display-frame records: their size, their bytes read back by the render
// thread's unpacking, the images of a record being presented, and a ring
// that refuses.
#include "gl/thread/gl_display_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "diag/recorders.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/present/present_overlays.h"

namespace {

// Holds one record at a time. The next reserve overwrites it and may move it, so pointers into it
// are good only until then.
std::vector<u8> g_ring;
i32 g_kind = 0;
int g_commits = 0;
bool g_refuse = false;
int g_before = 0;

u8* reserve(i32 kind, u32 size) {
  if (g_refuse) return nullptr;
  g_kind = kind;
  // Filled with a non-zero byte, so a field the packing forgets reads as garbage and not as a
  // believable 0.
  g_ring.assign(size, 0xEE);
  return g_ring.data();
}
void commit() { ++g_commits; }

// Each pixel carries its own index under an opaque alpha, which lets a test tell whether the last
// pixel of the copy, 3999, came from the right place.
std::vector<u32> g_osd(200 * 20);
int osd(const u32** px, i32* w, i32* h) {
  *px = g_osd.data();
  *w = 200;
  *h = 20;
  return 1;
}
// A provider with no image to show: it returns 0, and its slot gets no bit in the record's mask.
int none(const u32** px, i32* w, i32* h) {
  *px = nullptr;
  *w = *h = 0;
  return 0;
}
bool modal() { return true; }
double slide() { return 0.5; }
void before() { ++g_before; }

// Fixture that puts the fake ring and overlay providers in place. Of the four image slots only
// slot 0 has a picture, so a record queued through the live providers has mask 1. TearDown also
// clears present_overlays, which one case fills by hand.
class DisplayFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < g_osd.size(); ++i) g_osd[i] = 0xFF000000u | static_cast<u32>(i);
    gl_display_ring = gl_display_frame_ring{reserve, commit};
    gl_overlays = gl_overlay_providers{modal, {osd, none, none, none}, slide, before};
    g_refuse = false;
    g_commits = g_before = 0;
  }
  void TearDown() override {
    gl_display_ring = gl_display_frame_ring{};
    gl_overlays = gl_overlay_providers{};
    present_overlays = present_overlay_state{};
  }
};

TEST_F(DisplayFrame, AnOsdRecordIs16080BytesAndReachesThePresent) {
  const i32 args[6] = {16, 8, 320, 240, 1, 0};
  ASSERT_EQ(gl_queue_display_frame(GL_RECORD_DISPLAY_FRAME, 6, args), 1);
  // 80 bytes of header plus 200 x 20 pixels of 4 bytes: 80 + 16000 = 16080.
  EXPECT_EQ(g_ring.size(), 16080u);
  EXPECT_EQ(g_kind, 31);
  EXPECT_EQ(g_commits, 1);
  EXPECT_EQ(g_before, 1);
  u32 mask = 0, count = 0;
  // Header fields are read by byte offset: the image mask is the word at 4 and the argument count
  // the word at 76, the last one before the pixels. Moving a field means changing the packing, the
  // unpacking and these offsets together.
  std::memcpy(&mask, &g_ring[4], 4);
  std::memcpy(&count, &g_ring[76], 4);
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(count, 6u);
  ASSERT_EQ(gl_unpack_display_frame_record(31, g_ring.data(), static_cast<u32>(g_ring.size())), 0);
  const present_oversize_call& c = present_oversize_last;
  EXPECT_EQ(c.args[2], 320);
  EXPECT_EQ(c.overlays.modal, 1);
  // The provider returns a double and the record keeps a float; 0.5 is exact in both, so an
  // equality test is fine.
  EXPECT_EQ(c.overlays.slide, 0.5f);
  EXPECT_EQ(c.overlays.width[0], 200);
  EXPECT_EQ(c.overlays.pixels[0][3999], 0xFF000000u | 3999u);
}

// The render thread stamps its shots and writes with the frame the record
// was queued in, never with the emulation thread's counter.
TEST_F(DisplayFrame, ARecordCarriesTheHostFrameItWasQueuedIn) {
  const u64 saved = host_frame_count;
  // Needs more than 32 bits, so both halves are tested: the low word is 5 and the high word 1. A
  // record that kept only the low word would come back as frame 5.
  host_frame_count = 0x100000005ull;
  const i32 args[6] = {0, 0, 320, 240, 0, 0};
  ASSERT_EQ(gl_queue_display_frame(GL_RECORD_DISPLAY_FRAME, 6, args), 1);
  host_frame_count = 9;  // the emulation thread has gone on
  u32 low = 0, high = 0;
  std::memcpy(&low, &g_ring[17 * 4], 4);
  std::memcpy(&high, &g_ring[18 * 4], 4);
  EXPECT_EQ(low, 5u);
  EXPECT_EQ(high, 1u);
  ASSERT_EQ(gl_unpack_display_frame_record(31, g_ring.data(), static_cast<u32>(g_ring.size())), 0);
  EXPECT_EQ(present_oversize_last.overlays.frame, 0x100000005ull);
  EXPECT_EQ(present_oversize_last.args[5], 0) << "the present's own arguments are unchanged";
  EXPECT_EQ(present_host_frame(), 9u) << "outside a record's present the counter answers";
  host_frame_count = saved;
}

TEST_F(DisplayFrame, SizesCountOnlyTheImagesOfTheMask) {
  gl_display_frame f{};
  EXPECT_EQ(gl_display_frame_size(f), 80u);
  // Bits 1 and 3 are set, so the size is 80 + 3 x 2 x 4 + 2 x 5 x 4 = 144 bytes. Slot 0 has
  // dimensions but no bit, and adds nothing.
  f.mask = 0xA;
  f.width[1] = 3, f.height[1] = 2, f.width[3] = 2, f.height[3] = 5;
  f.width[0] = 100, f.height[0] = 100;  // not in the mask
  EXPECT_EQ(gl_display_frame_size(f), 80u + 24 + 40);
  // The product of these sides does not fit in 32 bits. The size has to be found without wrapping,
  // as a wrapped value would look like a small valid record; 0 marks the refusal.
  f.mask = 1, f.width[0] = 0xFFFFFFFFu, f.height[0] = 0xFFFFFFFFu;
  EXPECT_EQ(gl_display_frame_size(f), 0u) << "too large for a record";
}

TEST_F(DisplayFrame, WhileARecordIsPresentedItsImagesAreUsed) {
  const u32 px[6] = {1, 2, 3, 4, 5, 6};
  present_overlays = present_overlay_state{};
  // The live provider still offers its 200 x 20 image in slot 0. With from_record set it must be
  // passed over: the mask is 4 for slot 2 alone, and the size is 80 plus 6 pixels of 4 bytes.
  present_overlays.from_record = 1;
  present_overlays.pixels[2] = px;
  present_overlays.width[2] = 3;
  present_overlays.height[2] = 2;
  const i32 args[4] = {640, 854, 480, 7};
  ASSERT_EQ(gl_queue_display_frame(GL_RECORD_DISPLAY_FRAME_WIDE, 4, args), 1);
  EXPECT_EQ(g_ring.size(), 80u + 24u);
  u32 mask = 0, last = 0;
  std::memcpy(&mask, &g_ring[4], 4);
  // Byte 20 after the header is pixel 5, the last of the six, so the whole image was copied.
  std::memcpy(&last, &g_ring[80 + 20], 4);
  EXPECT_EQ(mask, 4u);
  EXPECT_EQ(last, 6u);
}

TEST_F(DisplayFrame, ARefusingRingGivesZeroAndCommitsNothing) {
  g_refuse = true;
  const i32 args[6] = {};
  EXPECT_EQ(gl_queue_display_frame(GL_RECORD_DISPLAY_FRAME, 6, args), 0);
  EXPECT_EQ(g_commits, 0);
  // The before hook must not have run either: space is reserved first, and a refused record has no
  // side effects.
  EXPECT_EQ(g_before, 0);
  gl_display_ring = gl_display_frame_ring{};
  EXPECT_EQ(gl_queue_display_frame(GL_RECORD_DISPLAY_FRAME, 6, args), 0) << "no ring at all";
}

}  // namespace

// The memory-card read summary and the card data-write ring.
#include "diag/card_trace.h"

#include <gtest/gtest.h>

namespace {

// Both recorders hold state that outlives a test, so each test starts with both cleared and can
// expect its sequence numbers and counts to begin at 0.
class CardTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_read_summary_clear();
    card_data_writes_clear();
  }
};

TEST_F(CardTraceTest, SummaryKeepsTheFirst32Reads) {
  u8 data[128];
  for (int i = 0; i < 128; ++i) data[i] = static_cast<u8>(i + 1);
  // That is one push more than the 32 entries: sectors 0 to 31 stay and sector 32 is dropped, the
  // reverse of the write ring, which lets go of its oldest.
  for (u16 s = 0; s < 33; ++s) card_read_summary_push(0, 0x52, s, 0x5A, 128, data);
  const card_read_summary_entry* t = nullptr;
  ASSERT_EQ(card_read_summary_view(&t), 32u);
  EXPECT_EQ(t[31].sector, 31u);
  EXPECT_EQ(t[31].seq, 31u);
  EXPECT_EQ(t[0].data_peek[0], 1u);
  EXPECT_EQ(t[0].data_peek[15], 16u);
  card_read_summary_clear();
  EXPECT_EQ(card_read_summary_view(nullptr), 0u);
  card_read_summary_push(1, 0x52, 1024, 0xFF, 0, nullptr);  // past the card's end
  ASSERT_EQ(card_read_summary_view(&t), 1u);
  EXPECT_EQ(t[0].sector, 1024u);
  EXPECT_EQ(t[0].slot, 1u);
  EXPECT_EQ(t[0].seq, 0u) << "the clear restarts the sequence";
  // The destination goes into the entry already pushed, and t, taken before this call, shows it,
  // so the view points at the live table.
  card_read_summary_set_dest(0x1F000);
  EXPECT_EQ(t[0].dest_ram, 0x1F000u);
}

TEST_F(CardTraceTest, ArmedByteIsTakenByTheStoreCarryingItInItsLowByte) {
  EXPECT_EQ(card_data_write_record(0x1000, 0x41, 1), 0) << "not armed";
  card_data_trace_arm(0x41, 11, 5, 1);
  EXPECT_EQ(card_record_armed, 1);
  // The refused store leaves the byte armed, so the next one can still take it.
  EXPECT_EQ(card_data_write_record(0x2000, 0x41000000u, 4), 0) << "0x41 only in the top byte";
  EXPECT_EQ(card_data_write_record(0x2004, 0x12345641u, 4), 1);
  EXPECT_EQ(card_record_armed, 0) << "one record per byte read";
  EXPECT_EQ(card_data_write_record(0x2008, 0x41, 4), 0);
  const card_data_write_entry* ring = nullptr;
  u64 count = 0;
  u32 head = 0;
  ASSERT_EQ(card_data_writes_view(&ring, &count, &head), 1u);
  EXPECT_EQ(ring[0].addr, 0x2004u);
  EXPECT_EQ(ring[0].value, 0x12345641u);
  EXPECT_EQ(ring[0].width, 4u);
  EXPECT_EQ(ring[0].mc_state, 11u);
  EXPECT_EQ(ring[0].mc_idx, 5u);
  EXPECT_EQ(ring[0].slot, 1u);
  EXPECT_EQ(head, 1u);
}

TEST_F(CardTraceTest, FiveThousandWritesLeave4096WithHead904) {
  for (u32 i = 0; i < 5000; ++i) {
    // A record uses up the arm, so each store needs a new one.
    card_data_trace_arm(static_cast<u8>(i), 10, 0, 0);
    ASSERT_EQ(card_data_write_record(i, i, 1), 1);
  }
  const card_data_write_entry* ring = nullptr;
  u64 count = 0;
  u32 head = 0;
  EXPECT_EQ(card_data_writes_view(&ring, &count, &head), 4096u);
  EXPECT_EQ(count, 5000u);
  // 5000 - 4096 = 904: the head names the slot to be written next, which holds the oldest entry,
  // and slot 903 holds the newest.
  EXPECT_EQ(head, 904u);
  EXPECT_EQ(ring[903].seq, 4999u);
  EXPECT_EQ(ring[904].seq, 904u);
}

TEST_F(CardTraceTest, ClearCancelsAPendingArm) {
  card_data_trace_arm(0x41, 10, 0, 0);
  card_data_writes_clear();
  EXPECT_EQ(card_data_write_record(0x1000, 0x41, 1), 0);
  EXPECT_EQ(card_data_writes_view(nullptr, nullptr, nullptr), 0u);
}

}  // namespace

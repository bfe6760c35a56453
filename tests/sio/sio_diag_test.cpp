// SIO diagnostics: the byte trace ring, the card transaction records and their
// end reasons, the hand-off ring and the interrupt ring.
#include "sio_fixture.h"

#include "tests/support/scratch_dir.h"

namespace {

using namespace sio_test;

// Adds the two card slots to the port's start-up state. The test framework builds a new fixture
// object for each test, so the scratch directory exists before SetUp hands its path to the cards
// and lasts until the test is over.
struct Diag : port_fixture {
  void SetUp() override {
    port_fixture::SetUp();
    card_init_default(dir.path().c_str());
  }
  tw_test::scratch_dir dir{"sio_diag"};
};

// The resets and card set-up in SetUp must not allocate a ring, so all three queries answer null
// first. One pad byte is then enough for the trace and interrupt rings.
TEST_F(Diag, RingsAreAllocatedOnFirstUse) {
  u32 head = 0, total = 0;
  EXPECT_EQ(sio_trace_ring(&head, &total), nullptr);
  EXPECT_EQ(sio_irq_ring(&head, &total), nullptr);
  EXPECT_EQ(sio_card_txn_ring(nullptr, nullptr, nullptr), nullptr);
  packet(0, {0x01});
  EXPECT_NE(sio_trace_ring(&head, &total), nullptr);
  EXPECT_NE(sio_irq_ring(&head, &total), nullptr);
}

TEST_F(Diag, ByteTraceWrapsAfterOneMebiRecords) {
  select(0);
  // One byte more than the ring holds: sequence numbers run from 0 to SIO_TRACE_ENTRIES, so the
  // last byte overwrites record 0 and head moves on to 1. The total keeps counting past the wrap.
  for (u32 i = 0; i < SIO_TRACE_ENTRIES + 1; ++i) sio_exchange_byte(0x42);
  u32 head = 0, total = 0;
  const sio_trace_record* ring = sio_trace_ring(&head, &total);
  EXPECT_EQ(head, 1u);
  EXPECT_EQ(total, SIO_TRACE_ENTRIES + 1);
  EXPECT_EQ(ring[0].seq, SIO_TRACE_ENTRIES) << "record 0 holds the newest byte";
  EXPECT_EQ(ring[0].tx, 0x42);
  EXPECT_EQ(ring[0].rx, 0xFF);
}

TEST_F(Diag, FullReadClosesOneSuccessRecord) {
  EXPECT_EQ(sio_card_txn_current(), nullptr);
  std::vector<u8> b = {0x81, 0x52, 0x00, 0x00, 0x01, 0x23};
  b.resize(140, 0x00);
  const auto r = packet(1, b);
  u32 head = 0, closed = 0;
  bool open = true;
  const card_txn_record* ring = sio_card_txn_ring(&head, &open, &closed);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(closed, 1u);
  EXPECT_FALSE(open);
  EXPECT_EQ(sio_card_txn_current(), nullptr);
  const card_txn_record& t = ring[0];
  EXPECT_STREQ(card_txn_end_name(t.end_reason), "success");
  EXPECT_EQ(t.bytes, 140u);
  EXPECT_EQ(t.cmd, 0x52);
  // The sector comes from the fifth and sixth bytes sent, high byte first: 0x01 and 0x23 give
  // 0x0123.
  EXPECT_EQ(t.sector, 0x0123);
  EXPECT_EQ(t.slot, 1);
  EXPECT_EQ(t.acks, 1u);
  EXPECT_EQ(t.terminal_state, 0);
  for (u32 i = 0; i < 140; ++i) {
    EXPECT_EQ(t.tx[i], b[i]) << i;
    EXPECT_EQ(t.rx[i], r[i].rx) << i;
  }
  EXPECT_EQ(sio_mc_probes_get(), 1u);
  EXPECT_EQ(sio_mc_reads_get(), 1u);
  EXPECT_EQ(sio_mc_max_state_get(), 12u);
}

TEST_F(Diag, ProbeAbortedByTheEndOfSelect) {
  packet(0, {0x81, 0x52, 0x00});
  u32 closed = 0;
  const card_txn_record* ring = sio_card_txn_ring(nullptr, nullptr, &closed);
  ASSERT_EQ(closed, 1u);
  EXPECT_STREQ(card_txn_end_name(ring[0].end_reason), "abort_other");
  EXPECT_EQ(ring[0].bytes, 3u);
  u32 head = 0, total = 0;
  const card_handoff_record* h = sio_card_handoff_ring(&head, &total);
  EXPECT_TRUE(sio_card_handoff_armed());
  ASSERT_GE(total, 1u);
  // Head is the slot the next record will take, so the newest record is one before it. Adding the
  // ring size first keeps the index in range when head is 0.
  const card_handoff_record& last = h[(head + SIO_HANDOFF_ENTRIES - 1) % SIO_HANDOFF_ENTRIES];
  EXPECT_EQ(last.kind, HANDOFF_PROBE_ABORT);
  EXPECT_EQ(last.byte, 0x52);
  EXPECT_EQ(last.card_state, 0u);
  EXPECT_EQ(h[0].kind, HANDOFF_TX) << "the 0x81 armed the ring and was logged";
  EXPECT_EQ(h[0].byte, 0x81);
}

TEST_F(Diag, EndReasons) {
  packet(0, {0x81, 0x41});  // refused command
  packet(0, {0x81, 0x52, 0x00, 0x00});
  select(0);
  exchange(0x81);
  exchange(0x52);
  sio_write_reg(CTRL, 0x0040);  // reset
  u32 closed = 0;
  const card_txn_record* ring = sio_card_txn_ring(nullptr, nullptr, &closed);
  ASSERT_EQ(closed, 3u);
  EXPECT_STREQ(card_txn_end_name(ring[0].end_reason), "abort_bad_cmd");
  EXPECT_STREQ(card_txn_end_name(ring[1].end_reason), "abort_other");
  EXPECT_STREQ(card_txn_end_name(ring[2].end_reason), "abort_reset");
  // Three records ended without success, yet this counter stands at 1: it is not a count of failed
  // records.
  EXPECT_EQ(sio_mc_aborts_get(), 1u);
}

TEST_F(Diag, InterruptRecordsAndHandoffMaskNotes) {
  packet(0, {0x81, 0x53});
  u32 head = 0, total = 0;
  const sio_irq_record* ring = sio_irq_ring(&head, &total);
  ASSERT_EQ(total, 2u);
  EXPECT_EQ(ring[0].src, 1) << "card";
  EXPECT_EQ(ring[0].delay, 170);
  EXPECT_EQ(ring[1].seq, 1u);
  EXPECT_EQ(ring[1].i_stat_after & 0x80u, 0x80u);
  u32 hh = 0, ht = 0;
  sio_card_handoff_ring(&hh, &ht);
  const u32 before = ht;
  // Bit 7 of the mask goes from 0 to 1 and back to 0. Counting back from head, the clear is one
  // record behind and the set two.
  sio_card_handoff_note_imask(0x00, 0x80);
  sio_card_handoff_note_imask(0x80, 0x00);
  const card_handoff_record* h = sio_card_handoff_ring(&hh, &ht);
  EXPECT_EQ(ht, before + 2);
  EXPECT_EQ(h[(hh + 255) % 256].kind, HANDOFF_B7_CLEAR);
  EXPECT_EQ(h[(hh + 254) % 256].kind, HANDOFF_B7_SET);
  u32 pending = 9;
  bool card_open = true;
  sio_freeze_snapshot(&pending, nullptr, nullptr, nullptr, &card_open);
  EXPECT_EQ(pending, 0u);
  EXPECT_FALSE(card_open);
}

}  // namespace

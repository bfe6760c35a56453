// The serial port's save block: round trip, the older block sizes, refused
// sizes and the range checks that keep a bad block from changing anything.
#include "sio_fixture.h"

#include <cstring>
#include <random>

namespace {

using namespace sio_test;
using bytes = std::vector<u8>;

// Freezes a serial port in the middle of a pad poll, with a parked card context and non-default
// pad fields, and checks the block saved from it. The tests shorten that block or patch single
// bytes by offset, then load it back. Port, pads and interrupt status are globals, so a save()
// after a load reads back what the load left, and comparing two blocks compares the whole saved
// state.
struct State : port_fixture {
  static bytes save() {
    bytes b(sio_state_size());
    sio_state_save(b.data());
    return b;
  }
  // A busy state: an analog pad in the middle of a poll, a parked card.
  static void make_busy() {
    pad_set_analog(0, true, 1, 2, 3, 4);
    pad_slots[0].actuator_map[0] = 0x00;
    pad_slots[0].vib_small = 0x44;
    pad_slots[1].jog_last_rotation = -5;
    pad_slots[1].jog_force = 3;
    pad_slots[0].mode_lock = 1;
    pad_slots[1].remembered_type = 2;
    select(0);
    exchange(0x01);
    exchange(0x42);
    sio_write_reg(DATA, 0x00);
    // Stops 300 cycles into the byte just written. The next DATA write then lands while that byte
    // is still shifting, so the block has to carry both.
    sio_timers_advance(300);
    sio_write_reg(DATA, 0x00);
    sio_port.parked[1].state = 9;
    sio_port.parked[1].counter = 77;
    sio_port.parked[1].buffer[5] = 0xAB;
    sio_port.parked[1].flag = 0x00;
    sio_port.last.seq = sio_port.transfer_seq;
  }
};

TEST_F(State, SizesAndRegions) {
  EXPECT_EQ(sio_state_size(), 565u);
  u32 r[5];
  sio_state_region_offsets(r);
  EXPECT_EQ(r[0], 10u);
  EXPECT_EQ(r[1], 38u);
  EXPECT_EQ(r[2], 475u);
  EXPECT_EQ(r[3], 533u);
  EXPECT_EQ(r[4], 565u);
  const bytes b(600, 0);
  for (u32 size : {541u, 557u, 561u, 565u}) EXPECT_TRUE(sio_state_size_ok(b.data(), size)) << size;
  // Sizes must match exactly: 540 and 564 are one byte short of a known size and 566 is one too
  // long, and a longer block is refused rather than cut.
  for (u32 size : {0u, 540u, 564u, 566u}) {
    EXPECT_FALSE(sio_state_size_ok(b.data(), size)) << size;
    EXPECT_FALSE(sio_state_load(b.data(), size)) << size;
  }
  EXPECT_FALSE(sio_state_size_ok(nullptr, 565));
}

TEST_F(State, RoundTripRestoresEveryField) {
  make_busy();
  const bytes a = save();
  // Field spot checks at their offsets.
  EXPECT_EQ(a[12], 0x03);
  // Fields past 541 sit slot by slot: 558 is slot 1's rotation, 561 is slot 0's lock and 564 is
  // slot 1's remembered type.
  EXPECT_EQ(a[541], 0x00);
  EXPECT_EQ(a[553], 0x44);
  EXPECT_EQ(a[558], static_cast<u8>(-5));
  EXPECT_EQ(a[561], 1);
  EXPECT_EQ(a[564], 2);
  EXPECT_EQ(a[34], 0xFF);
  EXPECT_EQ(a[35], 0xFF);
  const sio_port_state port = sio_port;
  sio_reset();
  pad_reset_slots();
  ASSERT_TRUE(sio_state_load(a.data(), 565));
  EXPECT_EQ(save(), a);
  EXPECT_EQ(sio_port.shift_remaining, port.shift_remaining);
  EXPECT_EQ(sio_port.parked[1].buffer[5], 0xAB);
  EXPECT_EQ(pad_proto.answering_slot, 0);
  // The packet goes on where it stopped.
  sio_timers_advance(1088 - 300);
  // A byte takes 1088 cycles and 300 were spent before the save, so 788 more must finish it.
  EXPECT_EQ(sio_port.rx_byte, 0x5A);
  sio_timers_advance(1088);
  EXPECT_EQ(sio_port.rx_byte, 0xFF) << "buttons low byte";
}

TEST_F(State, Old541ByteBlockGetsTheDefaultMotorMap) {
  make_busy();
  bytes a = save();
  a.resize(541);
  ASSERT_TRUE(sio_state_load(a.data(), 541));
  // make_busy left vib_small, the rotation and the lock non-zero in the live slots, so the zeros
  // show that a short block resets the fields it lacks instead of leaving them alone.
  for (const pad_slot& p : pad_slots) {
    EXPECT_EQ(bytes(p.actuator_map, p.actuator_map + 6), (bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(p.vib_small, 0);
    EXPECT_EQ(p.jog_last_rotation, 0);
    EXPECT_EQ(p.mode_lock, 0);
  }
  EXPECT_EQ(pad_slots[0].remembered_type, 1);
}

TEST_F(State, Old557And561ByteBlocks) {
  make_busy();
  pad_slots[1].type = PAD_JOGCON;
  bytes a = save();
  a.resize(557);
  ASSERT_TRUE(sio_state_load(a.data(), 557));
  EXPECT_EQ(pad_slots[0].vib_small, 0x44);
  EXPECT_EQ(pad_slots[1].jog_last_rotation, 0);
  EXPECT_EQ(pad_slots[1].remembered_type, 2);
  make_busy();
  a = save();
  // The cut at 561 keeps the rotation at 558 but loses the lock at 561, which therefore falls from
  // 1 to 0.
  a.resize(561);
  ASSERT_TRUE(sio_state_load(a.data(), 561));
  EXPECT_EQ(pad_slots[1].jog_last_rotation, -5);
  EXPECT_EQ(pad_slots[0].mode_lock, 0);
}

TEST_F(State, LongReplyLengthLoadsIdle) {
  make_busy();
  bytes a = save();
  // A reply length of 12 does not refuse the block, unlike the fields in the refusal table; the
  // pad exchange is dropped to idle instead. The seeded test shows that 0 to 8 are kept.
  a[29] = 12;
  ASSERT_TRUE(sio_state_load(a.data(), 565));
  EXPECT_EQ(pad_proto.state, 0u);
  EXPECT_EQ(pad_proto.reply_len, 0);
}

TEST_F(State, OddSelectSlotGivesNoAnsweringSlot) {
  bytes a = save();
  a[17] = 7;
  ASSERT_TRUE(sio_state_load(a.data(), 565));
  EXPECT_EQ(pad_proto.answering_slot, -1);
  EXPECT_EQ(sio_port.select_slot, 7u);
  sio_exchange_byte(0x42);  // no device: must not index past the parked contexts
}

TEST_F(State, LoadedAccessCountedAcknowledgeFires) {
  bytes a = save();
  // These bytes arm an acknowledge that counts register accesses: with 2 left, the first read
  // raises nothing and the second sets bit 7.
  a[521] = 1;
  a[525] = 2;
  ASSERT_TRUE(sio_state_load(a.data(), 565));
  sio_read_reg(MODE);
  EXPECT_EQ(irq_status, 0u);
  sio_read_reg(MODE);
  EXPECT_EQ(irq_status, 0x80u);
}

TEST_F(State, OutOfRangeFieldsAreRefusedAndChangeNothing) {
  make_busy();
  const bytes good = save();
  struct row {
    const char* name;
    u32 offset;
    u8 value;
  };
  // Three card contexts of 143 bytes start at 42 (live), 185 and 328 (parked), each with its
  // 32-bit byte counter 137 bytes in. A counter may be 0 to 128, so 129 is the first bad value,
  // and 0x80 in the top byte at 182 makes it negative.
  const row rows[] = {
      {"live byte counter 129", 179, 129},
      {"live byte counter negative", 182, 0x80},
      {"parked byte counter", 185 + 137, 200},
      {"second parked byte counter", 328 + 137, 0xFF},
      {"live card slot 2", 42, 2},
      {"pad type 4", 10, 4},
      {"requested type 9", 36, 9},
      {"device 3", 471, 3},
      {"pad state 3", 13, 3},
  };
  for (const row& r : rows) {
    bytes bad = good;
    bad[r.offset] = r.value;
    EXPECT_FALSE(sio_state_load(bad.data(), 565)) << r.name;
    // Nothing is reset between rows, so a refusal that had already written some fields would show
    // here.
    EXPECT_EQ(save(), good) << r.name << ": a refused block changed the state";
  }
}


// Seeded random blocks whose fields hold values the loader keeps as they are
// round-trip byte for byte.
TEST_F(State, SeededRandomBlocksRoundTrip) {
  std::mt19937 rng(565);
  auto put32 = [](bytes& b, u32 at, u32 v) { std::memcpy(b.data() + at, &v, 4); };
  for (int i = 0; i < 300; ++i) {
    bytes b(565);
    for (u8& v : b) v = static_cast<u8>(rng());
    b[10] = rng() % 4;
    b[11] = rng() % 4;
    put32(b, 13, rng() % 3);
    for (u32 at : {34u, 36u}) {
      // These 16-bit fields accept 0 to 3 or 0xFFFF, so a draw of 4 stands for 0xFFFF in both
      // bytes.
      const u32 t = rng() % 5;
      b[at] = t == 4 ? 0xFF : static_cast<u8>(t);
      b[at + 1] = t == 4 ? 0xFF : 0x00;
    }
    b[29] = rng() % 9;
    b[30] = rng() % 9;
    put32(b, 42, rng() % 2);
    for (u32 at : {179u, 185u + 137u, 328u + 137u}) put32(b, at, rng() % 129);
    put32(b, 471, rng() % 3);
    b[561] = rng() % 2;
    b[562] = rng() % 2;
    b[563] = 1 + rng() % 2;
    b[564] = 1 + rng() % 2;
    ASSERT_TRUE(sio_state_load(b.data(), 565)) << "seed step " << i;
    ASSERT_EQ(save(), b) << "seed step " << i;
    EXPECT_EQ(sio_transfer_seq(), sio_port.last.seq);
  }
}

}  // namespace

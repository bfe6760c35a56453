// The backdrop extension: the automatic amount at margin 53, clamping, the
// switches that leave x alone, and the ring of extensions with its JSON body.
#include <string>

#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_tags.h"
#include "ws_fixture.h"

namespace {

// Checks how a backdrop's x moves outward by a share of the margin and how each move is logged.
// The fixture sets up the state in which the extension runs: native-wide 16:9, margin 53, a
// 320-pixel display. A right edge gains ceil(53 * |width| / 320) and a left edge loses as much.
// The tests share one global ring within a run and read its sequence number as a running total, so
// the order of calls inside a test matters.
class ws_backdrop_test : public ws_test {
 protected:
  void SetUp() override {
    ws_test::SetUp();
    wide(16, 9, 2);
    ws_set_margin_override(53);
    ws_set_screen_bound_detection(0, 1);
    ws_set_backdrop_auto(1);
    ASSERT_EQ(ws_backdrop_extension_on(), 1);
    ASSERT_EQ(ws_display_width(), 320);
  }
};

TEST_F(ws_backdrop_test, automatic_amount_table) {
  struct {
    i32 x;
    int right;
    i32 width;
    i32 result;
  } const cases[] = {
      {300, 1, 200, 334},    // ceil(53 * 200 / 320) = 34
      {10, 0, 200, 0},       // 10 - 34, clamped
      {100, 0, 200, 66},
      {100, 1, -200, 134},   // the magnitude of the width
      {100, 1, 0, 100},      // no width: no amount
      {100, 1, 1, 101},      // ceil(53 / 320) = 1
      {0x7FF0, 1, 200, 0x7FFF},
      {100, 1, 0x7FFFFFFF, 100 + 0x3FFF},  // the amount is capped
  };
  for (const auto& c : cases)
    EXPECT_EQ(ws_extend_backdrop_x(c.x, c.right, c.width), c.result) << c.x << " " << c.width;
  // The case without a width is recorded as well, so eight cases give sequence 8. Entry 3 is the
  // case of width -200: the ring holds the magnitude, and kind 2 for a right edge against kind 1
  // for a left one.
  EXPECT_EQ(ws_backdrop_ring.seq, 8u);
  const ws_backdrop_ring_entry& e = ws_backdrop_ring.entries[3];
  EXPECT_EQ(e.kind, 2);
  EXPECT_EQ(e.width, 200);
  EXPECT_EQ(e.input_x, 100);
  EXPECT_EQ(e.final_x, 134);
  EXPECT_EQ(e.frame, 5000u);
  EXPECT_EQ(ws_backdrop_ring.entries[1].kind, 1);
}

TEST_F(ws_backdrop_test, amount_zero_records_off_does_not) {
  ws_set_backdrop_auto(0);
  EXPECT_EQ(ws_extend_backdrop_x(300, 1, 200), 300);
  // 0x9000 lies above the 0x7FFF clamp, so getting it back unchanged shows that the clamp belongs
  // to the extension step.
  EXPECT_EQ(ws_extend_backdrop_x(0x9000, 1, 200), 0x9000) << "no clamp without an amount";
  EXPECT_EQ(ws_backdrop_ring.seq, 2u) << "still recorded";
  ws_set_backdrop_auto(1);
  ws_set_screen_bound_detection(0, 0);
  EXPECT_EQ(ws_extend_backdrop_x(300, 1, 200), 300);
  ws_set_screen_bound_detection(0, 1);
  wide(16, 9, 1);
  // The margin is again 53, so the mode alone explains the unchanged x.
  ws_set_margin_override(53);
  EXPECT_EQ(ws_extend_backdrop_x(300, 1, 200), 300) << "native-wide only";
  EXPECT_EQ(ws_backdrop_ring.seq, 2u) << "off: nothing recorded";
  // A caller that records itself.
  wide(16, 9, 2);
  ws_set_margin_override(53);
  // The flag makes the next extension skip the ring and is cleared by it; the caller then adds its
  // own entry, which lands at index 2.
  ws_backdrop_records_itself = 1;
  EXPECT_EQ(ws_extend_backdrop_x(300, 1, 200), 334);
  EXPECT_EQ(ws_backdrop_ring.seq, 2u);
  EXPECT_EQ(ws_backdrop_records_itself, 0) << "one-shot";
  ws_backdrop_ring_record(0x80012340u, 2, 200, 300, 334, 7, -3, 9, 0x80030000u, 0x80040000u);
  EXPECT_EQ(ws_backdrop_ring.seq, 3u);
  EXPECT_EQ(ws_backdrop_ring.entries[2].camera, -3);
}

TEST_F(ws_backdrop_test, ring_body_keeps_the_last_512) {
  char buf[256 * 1024];
  ASSERT_GT(ws_backdrop_ring_json(buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), "\"seq\":0,\"n\":0,\"ents\":[]");
  for (int i = 0; i < 3; i++) ws_extend_backdrop_x(i, 1, 0);
  ws_backdrop_ring_json(buf, sizeof buf);
  EXPECT_EQ(std::string(buf).rfind("\"seq\":3,\"n\":3,\"ents\":[{\"f\":5000,", 0), 0u) << buf;
  for (int i = 3; i < 600; i++) ws_extend_backdrop_x(i, 1, 0);
  const int n = ws_backdrop_ring_json(buf, sizeof buf);
  const std::string s(buf);
  EXPECT_EQ(static_cast<size_t>(n), s.size());
  // 600 calls leave the newest 512, so the oldest x is 600 - 512 = 88. rfind from position 0 is a
  // starts-with test.
  EXPECT_EQ(s.rfind("\"seq\":600,\"n\":512,\"ents\":[{\"f\":5000,\"pc\":\"00000000\",\"k\":2,\"wc\":0,\"o\":88,", 0), 0u);
  EXPECT_NE(s.find("\"o\":599,\"fin\":599"), std::string::npos);
  EXPECT_EQ(s.back(), ']');
  // A small buffer: fewer entries, still closed.
  for (size_t len : {300u, 500u, 1000u}) {
    const int m = ws_backdrop_ring_json(buf, len);
    ASSERT_GT(m, 0);
    EXPECT_LT(static_cast<size_t>(m), len);
    EXPECT_EQ(buf[m - 1], ']') << len;
  }
  // Too small for the members: an empty string.
  EXPECT_EQ(ws_backdrop_ring_json(buf, 10), 0);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace

// [widescreen.cull.aspect_cone] of game.toml and its sites.
#include "config/game_config.h"

#include <gtest/gtest.h>

#include "tests/config/game_toml_case.h"

using tw_test::game_toml_case;
using tw_test::refusal_row;

namespace {

// A valid cone; each key can be replaced by a row.
struct cone_text {
  // The fields hold TOML source, not values: addresses carry their own quotes, registers and
  // offsets are bare integers. A row that replaces one has to keep that form, or the load throws a
  // type error before any range check.
  std::string forward_addr = "\"0x800C0000\"";
  std::string object_type_offset = "12";
  std::string object_reg = "16";
  std::string x_reg = "8";
  std::string z_reg = "10";
  std::string y_reg = "9";
  // Pasted in as it stands between y_reg and queue_count_addrs, so a nonempty value has to consist
  // of whole lines, the last one ending in a newline.
  std::string extra;  // hysteresis_pixels, queue_reserve, ...
  std::string queue_count_addrs = "[\"0x800C0010\", \"0x800C0012\", \"0x800C0014\"]";
  // Entry k of the addresses, capacities and masks describes the same queue k. The smallest
  // capacity, 16, bounds queue_reserve.
  std::string queue_capacities = "[64, 32, 16]";
  // The three masks share no bit, as the loader requires; 0x6 gives queue 1 two bits.
  std::string queue_type_masks = "[\"0x1\", \"0x6\", \"0x8\"]";
  // The word is SLT, which compares two registers and has no immediate to take a threshold from,
  // so the site has to state one.
  std::string sites = site("0x80070000", "0x0085102A", "cosine_threshold = 500\n");

  // Each call opens a new element of the sites array, so joined results give several sites in that
  // order. The rest argument follows the two fixed keys and needs its own newlines.
  static std::string site(const char* address, const char* expected, const std::string& rest = "") {
    return std::string("[[widescreen.cull.aspect_cone.sites]]\naddress = \"") + address + "\"\nexpected = \"" +
           expected + "\"\n" + rest;
  }

  // The sites come last because their header ends the cone's table: a cone key written after it
  // would belong to the site. This is also why a row can put the plain key "sites = []" in their
  // place.
  std::string str() const {
    return "[widescreen.cull.aspect_cone]\nforward_addr = " + forward_addr + "\nobject_type_offset = " +
           object_type_offset + "\nobject_reg = " + object_reg + "\nx_reg = " + x_reg + "\nz_reg = " + z_reg +
           "\ny_reg = " + y_reg + "\n" + extra + "queue_count_addrs = " + queue_count_addrs +
           "\nqueue_capacities = " + queue_capacities + "\nqueue_type_masks = " + queue_type_masks + "\n" + sites;
  }
};

// Starts from a fresh valid cone for each call, so a text differs from a loadable one just in the
// keys its lambda sets, and nothing carries over between rows.
template <class F>
std::string with(F change) {
  cone_text t;
  change(t);
  return t.str();
}

}  // namespace

TEST(AspectCone, AbsentTableIsAllZero) {
  game_toml_case c;
  // The parent table is present, so it is the missing cone alone that has to give zeros and no
  // sites.
  game_config cfg = c.load("[widescreen.cull]\n");
  EXPECT_TRUE(cfg.cull.aspect_cone_sites.empty());
  EXPECT_EQ(cfg.cull.aspect_cone.forward_addr, 0u);
  EXPECT_EQ(cfg.cull.aspect_cone.queue_capacities[0], 0);
}

TEST(AspectCone, ConeAndSitesAreStored) {
  game_toml_case c;
  // Both optional keys sit at their upper limits: 256 is the largest hysteresis, and 15 is the
  // largest reserve still below the smallest capacity of 16. The first site is an SLT with its own
  // threshold and the guard off; the second is an SLTI that leaves both out.
  game_config cfg = c.load(with([](cone_text& t) {
    t.extra = "hysteresis_pixels = 256\nqueue_reserve = 15\n";
    t.sites = cone_text::site("0x80070000", "0x0085102A", "cosine_threshold = 500\nqueue_guard = false\n") +
              cone_text::site("0x80070008", "0x28820100", "x_reg = 31\n");
  }));
  const aspect_cone_config& a = cfg.cull.aspect_cone;
  EXPECT_EQ(a.forward_addr, 0x800C0000u);
  EXPECT_EQ(a.object_type_offset, 12u);
  EXPECT_EQ(a.object_reg, 16u);
  EXPECT_EQ(a.x_reg, 8u);
  EXPECT_EQ(a.z_reg, 10u);
  EXPECT_EQ(a.y_reg, 9u);
  EXPECT_EQ(a.hysteresis_pixels, 256u);
  EXPECT_EQ(a.queue_reserve, 15u);
  // The last entries are checked too, so a loader that stored the first one three times would be
  // noticed.
  EXPECT_EQ(a.queue_count_addrs[2], 0x800C0014u);
  EXPECT_EQ(a.queue_capacities[0], 64);
  EXPECT_EQ(a.queue_capacities[2], 16);
  EXPECT_EQ(a.queue_type_masks[1], 6u);
  // The loader resolves a site's registers: a key the site gives wins, and a missing one is copied
  // from the cone. A stored site can therefore be read without going back to the cone. queue_guard
  // is on unless the site turns it off.
  const auto& s = cfg.cull.aspect_cone_sites;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].cosine_threshold, 500u);
  EXPECT_FALSE(s[0].queue_guard);
  EXPECT_EQ(s[0].object_reg, 16u);
  EXPECT_EQ(s[1].cosine_threshold, 256u);  // SLTI immediate 0x0100 without cosine_threshold
  EXPECT_TRUE(s[1].queue_guard);
  EXPECT_EQ(s[1].x_reg, 31u);  // the site's own
  EXPECT_EQ(s[1].object_reg, 16u);  // the cone's
  EXPECT_EQ(s[1].z_reg, 10u);
  EXPECT_EQ(s[1].y_reg, 9u);
}

// A row pairs a config text with the message its refusal must carry; an empty message marks a text
// that has to load. Limits are tested in pairs, the last good value and the first bad one, such as
// 65535 and 65536 for object_type_offset.
TEST(AspectCone, EdgeCases) {
  game_toml_case c;
  // The cone's messages name its table and the sites' messages name theirs. The alignment and
  // duplicate messages for a site's address carry neither, so those rows spell out their text.
  const std::string p = "@: [widescreen.cull.aspect_cone] ";
  const std::string ps = "@: [[widescreen.cull.aspect_cone.sites]] ";
  // Rows with two faults fix the order of the checks, since one message is reported:
  // object_type_offset, then registers, then queues. Queues are taken one at a time, address,
  // capacity, then mask overlap, so a zero capacity in queue 1 is reported before a misaligned
  // address in queue 2. For the site rows, the low 16 bits of an SLTI word are its signed
  // threshold: 0x288203FF gives 1023 and passes, 0x28820400 gives 1024 and fails, and 0x2882FFFF
  // gives -1, which an explicit cosine_threshold overrides.
  const refusal_row rows[] = {
      {with([](cone_text& t) { t.object_reg = "0"; t.y_reg = "31"; }), ""},
      {with([](cone_text& t) { t.x_reg = "32"; t.queue_capacities = "[1]"; }), p + "register indices must be in [0, 31]"},
      {with([](cone_text& t) { t.y_reg = "-1"; }), p + "register indices must be in [0, 31]"},
      {with([](cone_text& t) { t.object_type_offset = "65536"; t.x_reg = "32"; }),
       p + "object_type_offset must be in [0, 65535]"},
      {with([](cone_text& t) { t.object_type_offset = "65535"; }), ""},
      {with([](cone_text& t) { t.extra = "hysteresis_pixels = 257\n"; }),
       p + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
      {with([](cone_text& t) { t.extra = "queue_reserve = -1\n"; }),
       p + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
      {with([](cone_text& t) { t.forward_addr = "\"0x800C0001\""; }), p + "forward_addr must be halfword-aligned"},
      {with([](cone_text& t) { t.forward_addr = "\"0x800C0002\""; }), ""},
      {with([](cone_text& t) { t.queue_capacities = "[1, 1, 1]"; }), ""},
      {with([](cone_text& t) { t.queue_capacities = "[1, 1, 1]"; t.extra = "queue_reserve = 1\n"; }),
       p + "queue_reserve must be smaller than every queue capacity"},
      {with([](cone_text& t) { t.queue_capacities = "[0, 1, 1]"; }), p + "queue_capacities values must be in [1, 32767]"},
      {with([](cone_text& t) { t.queue_capacities = "[1, 32768, 1]"; }),
       p + "queue_capacities values must be in [1, 32767]"},
      {with([](cone_text& t) { t.queue_capacities = "[1, 1, -1]"; }), p + "queue_capacities values must be non-negative"},
      {with([](cone_text& t) { t.queue_capacities = "[1, 1]"; }), p + "queue_capacities must contain exactly three values"},
      {with([](cone_text& t) { t.queue_capacities = "[1, 1, 1, 1]"; }),
       p + "queue_capacities must contain exactly three values"},
      {with([](cone_text& t) { t.queue_count_addrs = "[\"0x800C0010\", \"0x800C0012\"]"; }),
       p + "queue_count_addrs must contain exactly three values"},
      {with([](cone_text& t) { t.queue_type_masks = "[\"1\", \"2\", \"4\", \"8\"]"; }),
       p + "queue_type_masks must contain exactly three values"},
      // Queue 0's address is tested before queue 0's capacity.
      {with([](cone_text& t) { t.queue_count_addrs = "[\"0x800C0011\", \"0\", \"0\"]"; t.queue_capacities = "[0, 1, 1]"; }),
       p + "queue_count_addrs values must be halfword-aligned"},
      {with([](cone_text& t) { t.queue_count_addrs = "[\"0\", \"0\", \"0x800C0015\"]"; t.queue_capacities = "[1, 0, 1]"; }),
       p + "queue_capacities values must be in [1, 32767]"},
      {with([](cone_text& t) { t.queue_type_masks = "[\"0x1\", \"0x2\", \"0x4\"]"; }), ""},
      {with([](cone_text& t) { t.queue_type_masks = "[\"0x3\", \"0x2\", \"0x0\"]"; }), p + "queue_type_masks must not overlap"},
      {with([](cone_text& t) { t.queue_type_masks = "[\"0x1\", \"0x2\", \"0x3\"]"; }), p + "queue_type_masks must not overlap"},
      {with([](cone_text& t) { t.queue_type_masks = "[\"0\", \"0\", \"0\"]"; }), ""},
      {with([](cone_text& t) { t.queue_type_masks = "[\"0x1\", \"0x2\", \"0x1\"]"; }),
       p + "queue_type_masks must not overlap"},  // queue 2 against queue 0
      {with([](cone_text& t) { t.queue_type_masks = "[\"0x1\", \"0x1\", \"0x0\"]"; t.queue_capacities = "[1, 1, 0]"; }),
       p + "queue_type_masks must not overlap"},  // found after queue 1, before queue 2's capacity
      {with([](cone_text& t) { t.sites = ""; }), p + "requires at least one [[...sites]] entry"},
      {with([](cone_text& t) { t.sites = "sites = []\n"; }), p + "requires at least one [[...sites]] entry"},
      // Sites
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x0085102B", "cosine_threshold = 5\n"); }),
       ps + "expected must be signed SLTI or SLT"},  // SLTU
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x2C820100"); }),
       ps + "expected must be signed SLTI or SLT"},  // SLTIU
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x0085104A", "cosine_threshold = 5\n"); }),
       ps + "expected must be signed SLTI or SLT"},  // shamt 1
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x0085102A"); }),
       ps + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x2882FFFF"); }),
       ps + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x2882FFFF", "cosine_threshold = 1023\n"); }), ""},
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x28820000"); }),
       ps + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x28820400"); }),
       ps + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x288203FF", "z_reg = 32\n"); }),
       ps + "z_reg must be in [0, 31]"},
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070000", "0x288203FF", "object_reg = -1\n"); }),
       ps + "object_reg must be in [0, 31]"},
      {with([](cone_text& t) { t.sites = cone_text::site("0x80070002", "0x288203FF"); }),
       "@: aspect-cone address 0x80070002 is not instruction-aligned"},
      {with([](cone_text& t) {
         // 0x80070000 and 0xA0070000 are the cached and uncached views of the same physical
         // address 0x00070000, so the second site is a duplicate though its text differs. The
         // message shows the address as the second site wrote it.
         t.sites = cone_text::site("0x80070000", "0x288203FF") + cone_text::site("0xA0070000", "0x288203FF");
       }),
       "@: duplicate aspect-cone address 0xA0070000"},
  };
  tw_test::expect_refusals(c, rows);
  // A value of the wrong TOML type leaves the loader as the parser's own exception and not as a
  // refusal with a message, so these cases cannot be rows of the table. One is a quoted register,
  // the other an unquoted address.
  EXPECT_THROW(c.load(with([](cone_text& t) { t.x_reg = "\"8\""; })), toml::type_error);
  EXPECT_THROW(c.load(with([](cone_text& t) { t.forward_addr = "8"; })), toml::type_error);
  // The address itself is acceptable; it is the absence of the other required keys that throws,
  // here from the key lookup. The optional keys, such as hysteresis_pixels and queue_reserve, may
  // be left out, as the default cone does.
  EXPECT_THROW(c.load("[widescreen.cull.aspect_cone]\nforward_addr = \"0\"\n"), std::out_of_range);
}

// Patches into plan writes (encodings, dropped no-op writes, encoding
// failures), write validity, and the collision checks of writes, overlays
// and plug-ins with their messages.
#include <gtest/gtest.h>

#include "mods/mod_plan_writes.h"
#include "mods/mod_text.h"

using namespace TarnwickV4;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The default matters only to tests that use omit_when_default or check that a bad value does not
// fall back to it; the others override n through with_n.
ModPackage package_with_n(const std::string& def = "0") {
  ModPackage p;
  p.id = "mods.alpha";
  p.version = "1.0.0";
  ModFeature f;
  f.id = "main";
  p.features = {f};
  ModOption n;
  n.feature = "main";
  n.id = "n";
  n.type = MOD_OPTION_INTEGER;
  n.default_value = def;
  p.options = {n};
  return p;
}

// The value is stored as raw text with no check, so tests can pass strings such as "1e3" and see
// how the encoder refuses them.
ModSelection with_n(const std::string& value) {
  ModSelection s;
  s.features["main"].values["n"] = value;
  return s;
}

// Builds a patch whose replacement is the guard with the encoded value of option n laid over it at
// byte `at`. The addend is added to the option's number before encoding.
ModPatch replace_from(const Bytes& guard, std::uint32_t encoding, std::uint64_t at = 0, std::int64_t addend = 0) {
  ModPatch q;
  q.feature = "main";
  q.target = MOD_TARGET_DISC_USER;
  q.offset = 0x930;
  q.expected = guard;
  q.replace_option = "n";
  q.encoding = encoding;
  q.replace_offset = at;
  q.addend = addend;
  return q;
}

// Only the canonical decimal form of a signed 64-bit number is accepted, so each number has
// exactly one text. A plus sign, leading zeros, -0, blanks, exponents and 9223372036854775808 (one
// past the maximum) are all refused, while both limits themselves pass.
TEST(ModPlanWrites, ParseInt64Table) {
  std::int64_t v = 0;
  for (const char* ok : {"5", "-12", "0", "9223372036854775807", "-9223372036854775808"})
    EXPECT_TRUE(mod_parse_int64(ok, &v)) << ok;
  for (const char* bad : {"+5", "05", "-0", " 5", "5 ", "", "1e3", "9223372036854775808"})
    EXPECT_FALSE(mod_parse_int64(bad, &v)) << bad;
  EXPECT_TRUE(mod_parse_int64("-12", &v));
  EXPECT_EQ(v, -12);
}

// The text names a single byte as a half-open range, so 0x930 gives 0x930-0x931. Targets 0, 1 and
// 2 are main_exe, disc_raw and disc_user, and an unknown number such as 9 reads as disc_user.
TEST(ModPlanWrites, TargetText) {
  EXPECT_EQ(mod_target_text(1, 0x930), "disc_raw:0x930-0x931");
  EXPECT_EQ(mod_target_text(2, 0), "disc_user:0x0-0x1");
  EXPECT_EQ(mod_target_text(0, 0x8001A954), "main_exe:0x8001a954-0x8001a955");
  EXPECT_EQ(mod_target_text(9, 0xff), "disc_user:0xff-0x100");
}

TEST(ModPlanWrites, EncodingsTable) {
  const ModPackage p = package_with_n();
  // Two little-endian MIPS instructions, a LUI with immediate 0x8000 and an ORI with immediate
  // 0xA954. Encoding 0x8001A954 puts 0x8001 into bytes 0-1 and 0xA954 into bytes 4-5. ORI
  // zero-extends its immediate, so the upper half needs no carry adjustment even though the lower
  // half has its top bit set.
  const Bytes lui = {0x00, 0x80, 0x02, 0x3C, 0x54, 0xA9, 0x42, 0x34};
  struct Case {
    ModPatch patch;
    std::string value;
    Bytes replacement;
  };
  // Worked values: 513 is 0x0201, stored as 01 02 from byte 2 on; 250 plus the addend 5 is 255,
  // the largest U8, stored at byte 1; 4294967295 is the largest U32. Bytes outside the encoded
  // value keep the guard's content.
  const std::vector<Case> cases = {
      {replace_from({0, 0, 0, 0}, MOD_ENCODING_U16LE, 2), "513", {0x00, 0x00, 0x01, 0x02}},
      {replace_from(lui, MOD_ENCODING_MIPS_LUI_ORI_U32), std::to_string(0x8001A954), {0x01, 0x80, 0x02, 0x3C, 0x54, 0xA9, 0x42, 0x34}},
      {replace_from({0, 0}, MOD_ENCODING_U8, 1, 5), "250", {0x00, 0xff}},
      {replace_from({0, 0, 0, 0}, MOD_ENCODING_U32LE), "4294967295", {0xff, 0xff, 0xff, 0xff}},
  };
  for (const Case& c : cases) {
    ModPlan plan;
    mod_plan_add_patch_write(plan, "mods.alpha", p, with_n(c.value), c.patch);
    ASSERT_EQ(plan.writes.size(), 1u) << c.value;
    EXPECT_EQ(plan.writes[0].replacement, c.replacement) << c.value;
    EXPECT_EQ(plan.writes[0].guard, c.patch.expected);
    EXPECT_TRUE(plan.errors.empty());
  }
}

TEST(ModPlanWrites, EncodingFailuresAndDroppedWrites) {
  const ModPackage p = package_with_n("3");
  // 300 and -1 do not fit in a U8, and 1e3 is not an integer text. The package default 3 would
  // encode without trouble, so the empty write list also shows that a bad value does not fall back
  // to the default.
  for (const char* value : {"300", "-1", "1e3"}) {
    ModPlan plan;
    mod_plan_add_patch_write(plan, "mods.alpha", p, with_n(value), replace_from({0}, MOD_ENCODING_U8));
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_EQ(plan.errors, std::vector<std::string>{"mods.alpha/main: could not encode replace_from option n"}) << value;
    ModPatch sparse = replace_from({0}, MOD_ENCODING_U8);
    sparse.replace_option.clear();
    // The field starts at offset 0, has no fixed bytes and takes its content from option n.
    // Clearing replace_option above is what leaves the fields as the source of the new bytes, and
    // the error text then names the sparse field.
    sparse.fields = {{0, {}, "n", MOD_ENCODING_U8, 0}};
    ModPlan plan2;
    mod_plan_add_patch_write(plan2, "mods.alpha", p, with_n(value), sparse);
    EXPECT_TRUE(plan2.writes.empty());
    EXPECT_EQ(plan2.errors, std::vector<std::string>{"mods.alpha/main: could not encode sparse field option n"}) << value;
  }
  // Encoded bytes equal to the guard: dropped, unless omit_when_default keeps
  // every non-default value.
  ModPlan plan;
  // Writing 7 over a guard of 7 would change nothing, so the write is dropped without an error.
  mod_plan_add_patch_write(plan, "mods.alpha", p, with_n("7"), replace_from({7}, MOD_ENCODING_U8));
  EXPECT_TRUE(plan.writes.empty());
  ModPatch omit = replace_from({7}, MOD_ENCODING_U8);
  omit.omit_when_default = true;
  // The value equals the package default 3, so the write is omitted although 3 differs from the
  // guard byte 7.
  mod_plan_add_patch_write(plan, "mods.alpha", p, with_n("3"), omit);
  EXPECT_TRUE(plan.writes.empty());
  // Here 7 is not the default, so the write is kept even though it equals the guard. The same plan
  // is used for all three calls, so the size of 1 below also confirms that the first two added
  // nothing.
  mod_plan_add_patch_write(plan, "mods.alpha", p, with_n("7"), omit);
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].replacement, Bytes{7});
  EXPECT_TRUE(plan.errors.empty());
}

TEST(ModPlanWrites, SparsePieces) {
  const ModPackage p = package_with_n();
  ModPatch q;
  q.feature = "main";
  q.target = MOD_TARGET_MAIN_EXE;
  q.offset = 0x80010000;
  q.expected = {0x00, 0x80, 0x02, 0x3C, 0x54, 0xA9, 0x42, 0x34};
  // The LUI/ORI field yields two pieces, at offsets 0 and 4, and the fixed byte at 3 is sorted
  // between them. Comparison with the guard is per piece and not per byte: 01 80 is kept whole
  // although its second byte matches the guard. The fixed 02 at offset 2 matches and vanishes.
  q.fields = {{0, {}, "n", MOD_ENCODING_MIPS_LUI_ORI_U32, 0}, {2, {0x02}, "", 0, 0}, {3, {0x3d}, "", 0, 0}};
  ModPlan plan;
  mod_plan_add_patch_write(plan, "mods.alpha", p, with_n(std::to_string(0x8001A955)), q);
  ASSERT_EQ(plan.writes.size(), 1u);
  // The field equal to the guard (byte 2) is left out; pieces are by offset.
  EXPECT_EQ(plan.writes[0].pieces,
            (std::vector<ModPlanPiece>{{0, {0x01, 0x80}}, {3, {0x3d}}, {4, {0x55, 0xA9}}}));
  EXPECT_TRUE(plan.writes[0].replacement.empty());
  ModPlan same;
  // Removing the 3d field leaves only bytes that can match: 0x8000A954 encodes to exactly the
  // halves in the guard, and byte 2 is already 02. With no pieces left, no write is added and no
  // error is reported.
  q.fields.pop_back();
  mod_plan_add_patch_write(same, "mods.alpha", p, with_n(std::to_string(0x8000A954)), q);
  EXPECT_TRUE(same.writes.empty()) << "every field equals the guard";
  EXPECT_TRUE(same.errors.empty());
}

// Every write made here belongs to feature f, so messages name it as package/f. Guard and
// replacement may be given different lengths on purpose, to build an invalid write.
ModPlanWrite full(const std::string& pkg, std::uint64_t at, Bytes guard, Bytes replacement) {
  ModPlanWrite w;
  w.target = MOD_TARGET_DISC_RAW;
  w.offset = at;
  w.guard = std::move(guard);
  w.replacement = std::move(replacement);
  w.package = pkg;
  w.feature = "f";
  return w;
}

TEST(ModPlanWrites, WriteChecksTable) {
  ModPlanWrite sparse = full("mods.s", 0x100, {1, 2, 3, 4, 5, 6, 7, 8}, {});
  // Owns 0x100-0x101 and 0x104-0x105 only. Bytes 0x102-0x103 are guarded but not written, which
  // lets another package replace them as long as its guard agrees (3, 4).
  sparse.pieces = {{0, {9, 9}}, {4, {9, 9}}};
  ModPlanWrite past = sparse;
  // The two bytes start at offset 7 of an 8-byte guard, so the second one lies past its end and
  // the write is invalid.
  past.pieces = {{7, {1, 1}}};
  struct Case {
    std::vector<ModPlanWrite> writes;
    std::vector<std::string> errors;
    std::size_t kept;
  };
  // Writes are compared byte by byte where they overlap. Identical writes merge silently;
  // different guards at 0x931 (0 against 1) fail even though both would write 1 there; equal
  // guards with different new bytes collide; and two writes that agree on the shared byte 0x931
  // both stay. The last two rows are malformed and are removed.
  const std::vector<Case> cases = {
      {{full("mods.a", 0x930, {0, 0}, {1, 1}), full("mods.b", 0x930, {0, 0}, {1, 1})}, {}, 1},
      {{full("mods.a", 0x930, {0, 0}, {1, 1}), full("mods.b", 0x931, {1, 0}, {1, 1})},
       {"mods.b/f has an incompatible guard at disc_raw:0x931-0x932 with mods.a/f"}, 1},
      {{full("mods.a", 0x930, {0, 0}, {1, 1}), full("mods.b", 0x931, {0, 0}, {2, 2})},
       {"mods.b/f collides at disc_raw:0x931-0x932 with mods.a/f"}, 1},
      {{full("mods.a", 0x930, {0, 0}, {1, 1}), full("mods.b", 0x931, {0, 0}, {1, 2})}, {}, 2},
      {{sparse, full("mods.b", 0x102, {3, 4}, {7, 7})}, {}, 2},
      {{past}, {"mods.s/f: resolver emitted invalid write"}, 0},
      {{full("mods.a", 0x930, {0, 0}, {1})}, {"mods.a/f: resolver emitted invalid write"}, 0},
  };
  for (const Case& c : cases) {
    ModPlan plan;
    plan.writes = c.writes;
    mod_plan_check_writes(plan);
    EXPECT_EQ(plan.errors, c.errors);
    EXPECT_EQ(plan.writes.size(), c.kept);
    // A clash adds one error and one conflict record and leaves the earlier write in place. An
    // invalid write adds an error but no conflict, and those rows keep nothing, so c.kept tells
    // the two kinds of error apart.
    EXPECT_EQ(plan.conflicts.size(), c.errors.size() == 1 && c.kept ? 1u : 0u);
    if (!c.writes.empty() && c.kept > 0) {
      EXPECT_EQ(plan.writes[0], c.writes[0]) << "the earlier write stays";
    }
  }
  // The conflict key is the text of the first disagreeing byte. The refused, later write is
  // `package`, and the one that stays is `other_package`.
  ModPlan plan;
  plan.writes = {full("mods.a", 0x930, {0, 0}, {1, 1}), full("mods.b", 0x931, {1, 0}, {1, 1})};
  mod_plan_check_writes(plan);
  ASSERT_EQ(plan.conflicts.size(), 1u);
  EXPECT_EQ(plan.conflicts[0].key, "disc_raw:0x931-0x932");
  EXPECT_EQ(plan.conflicts[0].package, "mods.b");
  EXPECT_EQ(plan.conflicts[0].other_package, "mods.a");
}

TEST(ModPlanWrites, OverlayAndPluginChecks) {
  ModPlanOverlay o;
  o.target = MOD_TARGET_DISC_RAW;
  o.offset = 0x92f;
  // The overlay covers 0x92f-0x932, and its two middle bytes fall on the write at 0x930-0x931.
  // They hold the same 1, 1, so the two can coexist; the outer bytes 5 and 6 touch no write.
  o.data = {5, 1, 1, 6};
  o.package = "mods.o";
  o.feature = "g";
  ModPlan plan;
  plan.writes = {full("mods.a", 0x930, {0, 0}, {1, 1})};
  plan.overlays = {o};
  mod_plan_check_overlays(plan);
  EXPECT_TRUE(plan.errors.empty());
  EXPECT_EQ(plan.overlays.size(), 1u);
  // Byte 2 of the overlay lands on 0x931, where the write puts 1. The plan holds its own copy, so
  // the changed overlay has to be assigned again before the next check.
  o.data[2] = 2;
  plan.overlays = {o};
  mod_plan_check_overlays(plan);
  EXPECT_EQ(plan.errors, std::vector<std::string>{"mods.o/g collides at disc_raw:0x931-0x932 with mods.a/f"});
  EXPECT_TRUE(plan.overlays.empty());

  ModPlan two;
  // All three copies carry 5, 1, 2, 6. Moved to 0x930, c puts 5 where a has 1, so the very first
  // shared byte already differs, and the message names mods.o, whose overlay is the one that
  // stayed.
  ModPlanOverlay a = o, b = o, c = o;
  b.package = "mods.p";  // same place and bytes: dropped silently
  c.package = "mods.q";
  c.offset = 0x930;  // overlapping, different bytes
  two.overlays = {a, b, c};
  mod_plan_check_overlays(two);
  EXPECT_EQ(two.overlays.size(), 1u);
  EXPECT_EQ(two.errors, std::vector<std::string>{"mods.q/g collides at disc_raw:0x930-0x931 with mods.o/g"});

  ModPlan plugins;
  // The second entry has the same id, package and feature as the first and is dropped silently,
  // although one flag differs. The third comes from another feature and collides, even within the
  // same package.
  plugins.plugins = {{"psx.pgxp", "mods.a", "f", false, false, false},
                     {"psx.pgxp", "mods.a", "f", true, false, false},
                     {"psx.pgxp", "mods.a", "g", false, false, false}};
  mod_plan_check_plugins(plugins);
  EXPECT_EQ(plugins.plugins.size(), 1u);
  EXPECT_EQ(plugins.errors, std::vector<std::string>{"mods.a/g collides at plugin:psx.pgxp with mods.a/f"});
  ASSERT_EQ(plugins.conflicts.size(), 1u);
  EXPECT_EQ(plugins.conflicts[0].key, "plugin:psx.pgxp");
}

}  // namespace

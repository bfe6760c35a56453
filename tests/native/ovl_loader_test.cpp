// Loading shard libraries: exports held against the manifest, the candidate
// chain order by toolchain, the pair check, and the code check that keeps
// code the translator does not model away from native execution.
#include <gtest/gtest.h>

#include "shard_kit.h"

namespace {

using shard_kit::cache_tree;

// Guest code at 0x10000: addiu v0, a0, 1; jr ra; nop; nop.
const std::vector<u32> k_code = {0x24820001u, 0x03E00008u, 0x00000000u, 0x00000000u};

// Builds a manifest with one function and one range. The length goes out in hex, so len 16 becomes
// "R 80010000 10". `extra` is put before the F line, because an S record after an F is refused; it
// has to end with its own newline.
std::string manifest(u32 entry, u32 crc, u32 start, u32 len, const char* extra = "") {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%sF %08X %08X\nR %08X %X\n", extra, entry, crc, start, len);
  return buf;
}

// Loader state is global to the process, so it is reset on both sides of each test. The same code
// words sit at 0x10000 and 0x10100, the two addresses the shard sources and manifests here name.
class ovl_loader : public ::testing::Test {
 protected:
  cache_tree tree;
  void SetUp() override {
    shard_kit::reset_all();
    shard_kit::put_words(0x10000, k_code);
    shard_kit::put_words(0x10100, k_code);
  }
  void TearDown() override { shard_kit::reset_all(); }
  // Kept out of SetUp because the tests publish into the tree first and only then start the
  // runtime on it.
  void init() { overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config); }
  // Reads guest RAM at the moment of the call, so a test that wants other code there has to write
  // it before it builds its manifest.
  u32 crc() const { return shard_kit::ram_crc(0x10000, 16); }
};

// The shard exports two functions and the manifest names one. The surplus export does not fail the
// load: it is only counted, while the opposite case, a manifest function without an export,
// refuses the whole library (see refusals_table).
TEST_F(ovl_loader, exports_without_a_manifest_function_are_counted_not_registered) {
  std::string src = shard_kit::shard_head() +
                    "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n"
                    "void func_80010100(struct ovl_cpu* c) { c->pc = 0; }\n";
  std::string lib = tree.publish("gcc", "00010000_80010000", src, manifest(0x80010000, crc(), 0x80010000, 16));
  ASSERT_FALSE(lib.empty());
  init();
  EXPECT_EQ(overlay_dll_load(lib), 1);
  EXPECT_EQ(ovl_loader_stats.unregistered_funcs, 1u);
  EXPECT_EQ(ovl_loader_stats.registered, 1);
  EXPECT_EQ(std::string(ovl_last_message()), "loaded " + lib + " -> 1 candidates (1 no-manifest)");
  ASSERT_EQ(ovl_candidate_count(), 1);
  // The candidate is keyed by physical address: func_80010000 is stored as 0x00010000, without the
  // segment bits.
  EXPECT_EQ(ovl_candidate_at(0).entry, 0x00010000u);
  EXPECT_EQ(ovl_candidate_at(0).state, OVL_CAND_VALID);
  EXPECT_EQ(ovl_dll_is_loaded(lib), 1);
}

// Each row breaks one thing in an otherwise loadable pair of library and manifest, and expects no
// candidates, the matching message and the file still on disk.
TEST_F(ovl_loader, refusals_table) {
  const struct {
    const char* name;
    std::string source;
    std::string ranges;
    // A printf format for the start of the expected message, with %s standing for the library
    // path. The last row has no %s, and snprintf ignores the surplus argument.
    const char* message_head;
  } cases[] = {
      {"missing export",
       shard_kit::shard_head() + "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n",
       manifest(0x80010000, crc(), 0x80010000, 16) + "F 80010100 0\nR 80010100 10\n",
       "manifest/export mismatch in %s: missing func_80010100 -- rejecting whole DLL"},
      {"pair line without pair export",
       shard_kit::shard_head() + "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n",
       manifest(0x80010000, crc(), 0x80010000, 16, "P 1234\n"),
       "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
      {"no init",
       "#include \"native/ovl_identity.h\"\nOVL_SHARD_ABI_TAG\nvoid overlay_flush_cycles(void) {}\n"
       "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n",
       manifest(0x80010000, crc(), 0x80010000, 16), "no overlay_init in %s"},
      {"no flush",
       "#include \"native/ovl_identity.h\"\nOVL_SHARD_ABI_TAG\nvoid overlay_init(void** t) { (void)t; }\n"
       "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n",
       manifest(0x80010000, crc(), 0x80010000, 16), "no ABI-v11 cycle flush export in %s"},
      {"foreign segment",
       shard_kit::shard_head() + "void func_00010000(struct ovl_cpu* c) { c->pc = 0; }\n",
       manifest(0x00010000, crc(), 0x80010000, 16, "S 00000000\n"), "manifest "},
  };
  // Every row gets reset state and a tree of its own, since all rows publish under the same name.
  // That is why the runtime is started on `t` here and not through init(), which uses the
  // fixture's tree.
  for (const auto& c : cases) {
    shard_kit::reset_all();
    cache_tree t;
    std::string lib = t.publish("gcc", "00010000_80010000", c.source, c.ranges);
    ASSERT_FALSE(lib.empty()) << c.name;
    overlay_native_init(t.root().c_str(), shard_kit::k_game, shard_kit::k_config);
    EXPECT_EQ(overlay_dll_load(lib), 0) << c.name;
    char want[512];
    std::snprintf(want, sizeof want, c.message_head, lib.c_str());
    // rfind with position 0 can match only at index 0, so this tests for a prefix; whatever detail
    // follows the head is not compared.
    EXPECT_EQ(std::string(ovl_last_message()).rfind(want, 0), 0u) << c.name << ": " << ovl_last_message();
    EXPECT_EQ(ovl_candidate_count(), 0) << c.name;
    struct stat st;
    EXPECT_EQ(stat(lib.c_str(), &st), 0) << c.name;  // never deleted
  }
}

// The source is written out by hand instead of using shard_head(), so that the constant and the
// function can disagree. The test needs OVL_ABI_TAG to differ from 0x2001D; were they equal, there
// would be no mismatch to report.
TEST_F(ovl_loader, abi_answer_checked_after_load) {
  // The tag in the file says this ABI, the function answers another: loaded
  // through the preflight, refused at load.
  std::string src = "#include \"native/ovl_identity.h\"\nconst uint32_t overlay_abi_tag = OVL_ABI_TAG;\n"
                    "uint32_t overlay_abi(void) { return 0x2001D; }\n"
                    "static void** api;\nvoid overlay_init(void** t) { api = t; }\nvoid overlay_flush_cycles(void) {}\n"
                    "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n";
  std::string lib = tree.publish("gcc", "00010000_80010000", src, manifest(0x80010000, crc(), 0x80010000, 16));
  init();
  EXPECT_EQ(overlay_dll_load(lib), 0);
  char want[600];
  std::snprintf(want, sizeof want,
                "ABI/flavor mismatch in %s: dll=0x2001D runtime=0x%X — rejecting without pathname deletion", lib.c_str(),
                OVL_ABI_TAG);
  EXPECT_STREQ(ovl_last_message(), want);
}

// Candidates are numbered in load order: tcc is 0, gcc1 is 1, gcc2 is 2. After two loads the chain
// reads 1 -> 0, after the third 2 -> 1 -> 0, and -1 ends it. A gcc candidate has rank 2 and a tcc
// one rank 1.
TEST_F(ovl_loader, gcc_leads_the_chain_and_newest_first_within_a_rank) {
  std::string src = shard_kit::shard_head() + "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n";
  std::string ranges = manifest(0x80010000, crc(), 0x80010000, 16);
  std::string tcc = tree.publish("tcc", "00010000_80010000", src, ranges);
  std::string gcc1 = tree.publish("gcc", "00010000_80010000", src, ranges);
  // Another file name keeps this library beside gcc1 instead of replacing it. The function and
  // manifest are the same, so both land in the chain of 0x10000.
  std::string gcc2 = tree.publish("gcc", "00010000_80010001", src, ranges);
  ASSERT_FALSE(tcc.empty());
  ASSERT_FALSE(gcc2.empty());
  init();
  ASSERT_EQ(overlay_dll_load(tcc), 1);
  ASSERT_EQ(overlay_dll_load(gcc1), 1);
  int first = ovl_candidate_chain(0x10000);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(ovl_candidate_at(first).rank, 2);
  EXPECT_EQ(ovl_candidate_at(first).next, 0);
  ASSERT_EQ(overlay_dll_load(gcc2), 1);
  first = ovl_candidate_chain(0x10000);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(ovl_candidate_at(2).next, 1);
  EXPECT_EQ(ovl_candidate_at(1).next, 0);
  EXPECT_EQ(ovl_candidate_at(0).next, -1);
  EXPECT_EQ(ovl_loader_stats.loads, 3u);
}

// The check reads instruction words from guest RAM, so each row is copied to 0x20000 and passed as
// a single range. In the REGIMM rows the rt field decides: 0x04020002 has (word >> 16) & 31 = 2
// and is refused, while 0, 1, 16 and 17 pass. In "delay slot past the range" the jump is the last
// word, at 0x2000C, and its slot at 0x20010 lies outside the 16 bytes.
TEST_F(ovl_loader, code_check_table) {
  const u32 nop = 0, jr_ra = 0x03E00008u;
  const struct {
    const char* name;
    std::vector<u32> words;
    int ok;
  } cases[] = {
      {"straight code", {0x24820001u, jr_ra, nop, nop}, 1},
      {"BEQL", {0x50000002u, nop, jr_ra, nop}, 0},
      {"BNEL", {0x54000002u, nop, jr_ra, nop}, 0},
      {"BLEZL/BGTZL", {0x58000002u, nop, 0x5C000002u, nop}, 0},
      {"REGIMM rt 2 (BLTZL)", {0x04020002u, nop, jr_ra, nop}, 0},
      {"REGIMM rt 0/1/16/17", {0x04000002u, nop, 0x04010002u, nop, 0x04100002u, nop, 0x04110002u, nop}, 1},
      {"BC1F", {0x45000002u, nop, jr_ra, nop}, 0},
      {"BC0T", {0x41010002u, nop, jr_ra, nop}, 0},
      {"branch in a delay slot", {0x10000002u, 0x10000002u, nop, nop}, 0},
      {"jump in a delay slot", {jr_ra, 0x08004000u, nop, nop}, 0},
      {"BEQL in a delay slot", {jr_ra, 0x50000002u, nop, nop}, 0},
      {"delay slot past the range", {nop, nop, nop, jr_ra}, 0},
      {"MTC0 is fine", {0x40806000u, jr_ra, nop, nop}, 1},
  };
  for (const auto& c : cases) {
    // Rows differ in length (up to 8 words, 32 bytes), so the area is cleared first; otherwise the
    // tail of a longer row would stay behind a shorter one.
    std::memset(bus_ram + 0x20000, 0, 64);
    shard_kit::put_words(0x20000, c.words);
    u32 start = 0x20000, len = static_cast<u32>(c.words.size() * 4);
    EXPECT_EQ(ovl_code_check(&start, &len, 1), c.ok) << c.name;
  }
  // Each pair has one defect only: 0x20002 with a good length of 8, then a good start with length
  // 6.
  u32 starts[2] = {0x20002, 0x20000}, lens[2] = {8, 6};
  EXPECT_EQ(ovl_code_check(starts, lens, 1), 0);      // unaligned start
  EXPECT_EQ(ovl_code_check(starts + 1, lens + 1, 1), 0);  // length not a multiple of 4
  // No ranges at all answers 0 and does not count as a pass.
  EXPECT_EQ(ovl_code_check(starts, lens, 0), 0);
  // The start itself is inside RAM, but 0x20000 + 0x800000 = 0x820000 ends past 8 MiB.
  u32 big = 0x20000, huge = 0x800000;
  EXPECT_EQ(ovl_code_check(&big, &huge, 1), 0);  // beyond the active RAM
}

// A refused code check does not refuse the library: the load still answers 1 and the candidate
// exists, but it is stale and not counted as registered. The BEQL goes into RAM before crc() is
// taken, so the manifest CRC matches and the code check is left as the reason for the stale state.
TEST_F(ovl_loader, code_the_check_refuses_registers_stale) {
  shard_kit::put_words(0x10000, {0x50000002u, 0, 0x03E00008u, 0});  // BEQL first
  std::string src = shard_kit::shard_head() + "void func_80010000(struct ovl_cpu* c) { c->pc = 0; }\n";
  std::string lib = tree.publish("gcc", "00010000_80010000", src, manifest(0x80010000, crc(), 0x80010000, 16));
  init();
  ASSERT_EQ(overlay_dll_load(lib), 1);
  EXPECT_EQ(ovl_candidate_at(0).state, OVL_CAND_STALE);
  EXPECT_EQ(ovl_loader_stats.registered, 0);
}

// Proves that the tcc build is callable as well as loadable. The function pointer is called
// directly, past the dispatcher, with a zeroed context; that works because the body touches only
// registers and pc, not the memory callbacks.
TEST_F(ovl_loader, tcc_built_shard_loads_too) {
  std::string src = shard_kit::shard_head() + "void func_80010000(struct ovl_cpu* c) { c->gpr[2] = 7; c->pc = 0; }\n";
  std::string lib = tree.publish("tcc", "00010000_80010000", src, manifest(0x80010000, crc(), 0x80010000, 16));
  ASSERT_FALSE(lib.empty());
  init();
  ASSERT_EQ(overlay_dll_load(lib), 1);
  EXPECT_EQ(ovl_candidate_at(0).rank, 1);
  cpu_state ctx{};
  ovl_candidate_at(0).fn(&ctx);
  EXPECT_EQ(ctx.gpr[2], 7u);
}

}  // namespace

// Diagnostics of the native overlay runtime: the JSON texts of an empty
// runtime, a registered candidate's fields in key order, a cut buffer, the
// function-pointer dump file and the diff switch.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/cpu_state.h"
#include "native/ovl_diag.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_loader.h"
#include "native/ovl_runtime.h"
#include "shard_kit.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

// A text shorter than n comes back whole, so a failed comparison shows what was really there.
std::string ends(const std::string& s, std::size_t n) { return s.size() < n ? s : s.substr(s.size() - n); }

// The runtime's counters, candidates and logs are global. The reset before each test is what lets
// the texts be compared with an empty runtime.
class ovl_diag : public ::testing::Test {
 protected:
  void SetUp() override { shard_kit::reset_all(); }
  void TearDown() override { shard_kit::reset_all(); }
};

TEST_F(ovl_diag, empty_runtime_texts) {
  char buf[4096];
  ovl_shadow_dump_json(buf, sizeof buf);
  const std::string dump = buf;
  // The whole text is compared, so a new, renamed or moved key fails here and has to be changed in
  // this string too.
  EXPECT_EQ(dump,
            "{\"diff_mode\":0,\"shadow_calls\":0,\"divergences\":0,\"skipped_device\":0,\"interior_gated\":0,"
            "\"in_shadow\":0,\"native_exec\":1,\"escapes\":0,\"escapes_native\":0,\"records\":[]}");
  EXPECT_EQ(ends(dump, 13), "\"records\":[]}");
  ovl_native_ring_json(buf, sizeof buf);
  EXPECT_EQ(ends(buf, 12), "\"recent\":[]}");
  ovl_regions_json(buf, sizeof buf);
  EXPECT_STREQ(buf, "[]");
  ovl_candidates_json(0x80010000u, buf, sizeof buf);
  EXPECT_STREQ(buf, "[]");
  ovl_shadow_detail_json(buf, sizeof buf);
  EXPECT_STREQ(buf,
               "{\"captured\":0,\"addr\":\"0x00000000\",\"regs\":[],\"hi\":{\"native\":\"0x00000000\",\"interp\":"
               "\"0x00000000\"},\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}");
}

TEST_F(ovl_diag, a_cut_buffer_stays_terminated_inside_its_size) {
  char buf[40];
  // The call is told 32 of the 40 bytes. The filler behind them shows any write past the stated
  // size.
  std::memset(buf, 'Z', sizeof buf);
  const int n = ovl_shadow_dump_json(buf, 32);
  // The result is the number of characters stored, 31 plus the terminator, and not the full length
  // that snprintf() would report for a cut text.
  EXPECT_EQ(n, 31);
  EXPECT_EQ(buf[31], '\0');
  EXPECT_EQ(buf[32], 'Z');
  EXPECT_EQ(ovl_shadow_dump_json(buf, 0), 0);
}

TEST_F(ovl_diag, fp_dump_without_records_writes_an_empty_array) {
  tw_test::scratch_dir d("ovl_diag");
  const std::string path = d.path().string() + "/fp.json";
  EXPECT_EQ(ovl_fp_log_dump(path.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "[]\n");
  // A file that cannot be created gives -1, which keeps it apart from a dump of 0 records.
  EXPECT_EQ(ovl_fp_log_dump((d.path().string() + "/missing/fp.json").c_str()), -1);
}

TEST_F(ovl_diag, fp_dump_lists_records_oldest_first_as_json) {
  tw_test::scratch_dir d("ovl_diag");
  cpu_state ctx{};
  ovl_fp_regs before{};
  for (u32 i = 0; i < 3; ++i) {
    ctx.gpr[2] = i;
    // The registers are captured before the push, which takes both that copy and the current
    // context.
    ovl_fp_log_capture_regs(&before, &ctx);
    ovl_fp_log_push(0x80010000u + 4 * i, &before, &ctx, 1);
  }
  const std::string path = d.path().string() + "/fp.json";
  EXPECT_EQ(ovl_fp_log_dump(path.c_str()), 3);
  EXPECT_TRUE(tw_test::json_file_valid(path));
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("[{\"seq\":0,", 0), 0u) << text.substr(0, 40);
  // Records are separated by a comma and a line feed, so each one starts on its own line inside
  // the array.
  EXPECT_NE(text.find("},\n{\"seq\":1,"), std::string::npos);
  EXPECT_EQ(ends(text, 3), "}]\n");
}

TEST_F(ovl_diag, a_registered_candidate_is_listed_with_its_live_crc) {
  shard_kit::put_words(0x10000, {0x24820001u, 0x03E00008u, 0, 0});
  ovl_manifest_function rec;
  rec.entry = 0x80010000u;
  // Taken after put_words(), since it must describe the four words, 16 bytes, now in RAM. Taken
  // earlier it would not equal the live value and match would be 0.
  rec.crc = shard_kit::ram_crc(0x10000, 16);
  rec.valid = 1;
  rec.range_start[0] = 0x80010000u;
  rec.range_len[0] = 16;
  rec.range_count = 1;
  ASSERT_GE(ovl_candidates_register(0x80010000u, [](cpu_state*) {}, rec, 0, 0), 0);
  char buf[4096];
  ovl_regions_json(buf, sizeof buf);
  char want[512];
  // The address is listed without its segment bits: 0x80010000 appears as 0x00010000.
  std::snprintf(want, sizeof want,
                "[{\"addr\":\"0x00010000\",\"state\":0,\"nranges\":1,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                "\"match\":1,",
                rec.crc, rec.crc);
  EXPECT_EQ(std::string(buf).rfind(want, 0), 0u) << buf;
  ovl_candidates_json(0x80010000u, buf, sizeof buf);
  EXPECT_EQ(std::string(buf).rfind("[{\"index\":0,\"addr\":\"0x00010000\",\"seg\":", 0), 0u) << buf;
  EXPECT_NE(std::string(buf).find("\"device_touch\":0}]"), std::string::npos) << buf;
  // A changed word: live differs, no match.
  shard_kit::put_words(0x10004, {0});
  // The live CRC is computed when the text is made. The second word is now 0 instead of
  // 0x03E00008, so the candidate stays listed with match 0.
  ovl_regions_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"match\":0"), std::string::npos) << buf;
}

TEST_F(ovl_diag, diff_switch_and_context_crc) {
  // Any nonzero mode is stored as 1, so 5 comes back as 1.
  EXPECT_EQ(ovl_set_diff_mode(5), 1u);
  EXPECT_EQ(ovl_diff_mode, 1u);
  EXPECT_EQ(ovl_set_diff_mode(0), 0u);
  cpu_state ctx{};
  ctx.gpr[0] = 0x1234;  // r0 is not part of it
  const u32 a = ovl_ctx_crc(&ctx);
  // Without r0 there are 31 registers; two more words, lo among them, make 33. The context is all
  // zero apart from r0, so the CRC of 33 zero words must equal it.
  u32 words[33] = {};
  EXPECT_EQ(a, util_crc32(words, sizeof words));
  ctx.lo = 1;
  EXPECT_NE(ovl_ctx_crc(&ctx), a);
  u32 addr = 1;
  u64 count = 1;
  // Both variables start at 1, so the zeros prove that the call writes its outputs even when there
  // is no entry to report.
  ovl_perf_hottest_entry(&addr, &count);
  EXPECT_EQ(addr, 0u);
  EXPECT_EQ(count, 0u);
}

}  // namespace

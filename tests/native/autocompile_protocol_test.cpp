// The overlay compiler's line protocol and the autocompile's failure
// accounting: result lines with and without trailing items, over-long
// lines, published paths, the verdict of a run, the backoff and its
// one-time warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "native/ovl_autocompile_protocol.h"

namespace {

TEST(autocompile_protocol, result_line_table) {
  struct row {
    const char* line;
    bool counts;
    u32 ok, failed, skipped;
  } rows[] = {
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0", true, 1, 0, 0},
      {"PSX_SHARD_RESULT ok=3 failed=2 skipped=7 ms=150", true, 3, 2, 7},
      {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 \t ms=150 shards_2=4\r", true, 3, 0, 0},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 done", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 ms=", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 ms=15x", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=1 failed=0 skipped=0 =5", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=1 failed=0", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=-1 failed=0 skipped=0", false, 0, 0, 0},
      {"PSX_SHARD_RESULT ok=4294967296 failed=0 skipped=0", false, 0, 0, 0},
      {" PSX_SHARD_RESULT ok=1 failed=0 skipped=0", false, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    ovl_shard_result got{9, 9, 9};
    EXPECT_EQ(ovl_result_line_parse(r.line, std::strlen(r.line), &got), r.counts);
    if (r.counts) {
      EXPECT_EQ(got.ok, r.ok);
      EXPECT_EQ(got.failed, r.failed);
      EXPECT_EQ(got.skipped, r.skipped);
    } else {
      EXPECT_EQ(got.ok, 9u);  // untouched
    }
  }
}

TEST(autocompile_protocol, reader_lines_publications_and_verdict) {
  ovl_line_reader r;
  const std::string out =
      "compiling 2 captures\r\nPSX_SHARD_PUBLISHED /c/a/00140000_80140000.so\n"
      "PSX_SHARD_RESULT ok=1 failed=0 skipped=0 ms=150\n";
  // Fed in small pieces: lines cross the piece borders.
  for (std::size_t i = 0; i < out.size(); i += 7) r.feed(out.data() + i, std::min<std::size_t>(7, out.size() - i));
  r.finish();
  ASSERT_EQ(r.published.size(), 1u);
  EXPECT_EQ(r.published[0], "/c/a/00140000_80140000.so");
  EXPECT_TRUE(r.result_seen);
  EXPECT_EQ(r.result.ok, 1u);
  EXPECT_EQ(r.dropped_lines, 0u);
  EXPECT_EQ(r.tail, out);
  EXPECT_FALSE(ovl_run_failed(0, r, 0));
  EXPECT_TRUE(ovl_run_failed(1, r, 0));
  EXPECT_TRUE(ovl_run_failed(0, r, 1));  // a publication outside the cache root, say

  // A bare word after the numbers: no result, the run fails.
  ovl_line_reader bare;
  std::string b = "PSX_SHARD_RESULT ok=1 failed=0 skipped=0 finished\n";
  bare.feed(b.data(), b.size());
  EXPECT_FALSE(bare.result_seen);
  EXPECT_TRUE(ovl_run_failed(0, bare, 0));

  // A line of 1,024 characters is dropped and fails the run; 1,023 is kept.
  for (std::size_t n : {std::size_t{1023}, std::size_t{1024}}) {
    SCOPED_TRACE(n);
    ovl_line_reader l;
    std::string text = "PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n" + std::string(n, 'x') + "\n";
    l.feed(text.data(), text.size());
    EXPECT_EQ(l.dropped_lines, n == 1024 ? 1u : 0u);
    EXPECT_EQ(ovl_run_failed(0, l, 0), n == 1024);
  }
  // A published path of 768 characters is dropped; an unfinished line too.
  ovl_line_reader p;
  std::string pub = "PSX_SHARD_PUBLISHED " + std::string(768, 'p') + "\nPSX_SHARD_PUBLISHED /x";
  p.feed(pub.data(), pub.size());
  p.finish();
  EXPECT_TRUE(p.published.empty());
  EXPECT_EQ(p.dropped_lines, 2u);
  // The tail keeps the last 8,192 bytes, and its last result line is found.
  ovl_line_reader t;
  std::string big(9000, 'z');
  t.feed(big.data(), big.size());
  std::string last = "\nPSX_SHARD_RESULT ok=2 failed=1 skipped=0\n";
  t.feed(last.data(), last.size());
  EXPECT_EQ(t.tail.size(), 8192u);
  ovl_shard_result tr;
  EXPECT_TRUE(ovl_result_tail_parse(t.tail, &tr));
  EXPECT_EQ(tr.failed, 1u);
}

TEST(autocompile_protocol, backoff_and_one_warning) {
  ovl_backoff b;
  const u64 want[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
  std::string first = ovl_backoff_failure(&b, 0, 2, "");
  EXPECT_EQ(first, "");
  EXPECT_EQ(b.retry_not_before, 1000u);
  EXPECT_EQ(ovl_backoff_failure(&b, 100, 2, ""), "");
  EXPECT_EQ(b.retry_not_before, 2100u);
  std::string third = ovl_backoff_failure(&b, 0, 2, "no such file");
  EXPECT_EQ(third,
            "tarnwick: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 2).\n"
            "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
            "  frame times will be far worse than this build is capable of.\n"
            "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
            "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
            "  Last compiler output:\nno such file\n");
  EXPECT_NE(b.degraded.find("failed 3 consecutive runs (last exit 2)"), std::string::npos);
  // Later failures never print it again, even after a success and a new third.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(ovl_backoff_failure(&b, 0, 2, ""), "");
  EXPECT_EQ(b.consecutive, 31u);
  EXPECT_EQ(b.retry_not_before, 300000u);
  ovl_backoff_success(&b);
  EXPECT_EQ(b.consecutive, 0u);
  EXPECT_EQ(b.retry_not_before, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ovl_backoff_failure(&b, 0, 1, ""), "");
  for (u32 n = 1; n <= 11; ++n) EXPECT_EQ(ovl_backoff_delay_ms(n), want[n - 1]) << n;
  for (u32 n = 1; n <= 31; ++n) EXPECT_LE(ovl_backoff_delay_ms(n), 300000u) << n;
  // With no output the warning says so.
  ovl_backoff c;
  ovl_backoff_failure(&c, 0, 1, "");
  ovl_backoff_failure(&c, 0, 1, "");
  EXPECT_NE(ovl_backoff_failure(&c, 0, 1, "").find("Last compiler output:\n    (no output captured)\n"),
            std::string::npos);
}

}  // namespace

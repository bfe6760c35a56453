// The autocompile's status JSON (the "compile" object of
// "autocompile_status") and the debug reply around it, and the set-up's
// checks of the autocompile command: the interpreter on PATH, the files
// named by "--recompiler" and "--runtime-include".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "native/ovl_autocompile.h"
#include "native/ovl_capture.h"
#include "native/ovl_command_check.h"
#include "shard_kit.h"

namespace {

std::string status_json() {
  char buf[4096];
  const int n = ovl_autocompile_status_json(buf, sizeof buf);
  return std::string(buf, static_cast<std::size_t>(n));
}

class autocompile_status : public ::testing::Test {
 protected:
  shard_kit::cache_tree tree;
  void SetUp() override {
    shard_kit::reset_all();
    ovl_autocompile_reset();
    ovl_capture_reset();
    tree.make_dirs(tree.root());
    overlay_native_init(tree.root().c_str(), shard_kit::k_game, shard_kit::k_config);
  }
  void TearDown() override {
    ovl_autocompile_reset();
    ovl_capture_reset();
    shard_kit::reset_all();
  }
  void run(const std::string& body) {
    const std::string script = tree.dir.path().string() + "/child.py";
    shard_kit::write_text(script, body);
    ovl_autocompile_config c;
    c.command = {"python3", script};
    c.cache_dir = tree.root();
    ovl_autocompile_configure(c);
    ASSERT_TRUE(overlay_autocompile_spawn());
    for (int i = 0; i < 3000 && ovl_autocompile_running(); ++i) {
      ovl_autocompile_collect();
      usleep(10000);
    }
    ASSERT_FALSE(ovl_autocompile_running());
  }
};

TEST_F(autocompile_status, BeforeTheFirstConfigurationEverythingReadsZero) {
  EXPECT_EQ(status_json(),
            "{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\",\"runs\":0,\"fails\":0,"
            "\"rescans\":0,\"last_exit\":-1,\"consecutive_fails\":0,\"retry_ms\":0,\"shard_ok\":0,\"shard_fail\":0,"
            "\"shard_skipped\":0,\"shard_fail_total\":0,\"shard_result_seen\":0,\"publish_ready\":0,"
            "\"publish_ready_highwater\":0,\"publish_preparing\":0,\"publish_prepare_count\":0,"
            "\"publish_prepare_fail\":0,\"publish_prepare_retry\":0,\"publish_prepare_giveup\":0,"
            "\"publish_prepare_total_us\":0,\"publish_prepare_max_us\":0,\"publish_prepare_last_us\":0,"
            "\"output_tail\":\"\"}");
  EXPECT_EQ(ovl_autocompile_status_reply(7),
            "{\"id\":7,\"ok\":true,\"autocapture_enabled\":0,\"triggers\":0,\"futile_skips\":0,\"backoff_mult\":1,"
            "\"last_pressure\":0,\"last_insns_pressure\":0,\"autocapture\":{\"wedged\":0,\"gate\":\"disabled\","
            "\"ms_since_sample\":0,\"capture_active\":0,\"write_state\":0,\"write_job_pending\":0,"
            "\"write_job_attempts\":0,\"provider_pending\":0,\"provider_attempts\":0},\"compile\":" +
                status_json() + "}\n");
}

TEST_F(autocompile_status, ARunsNumbersAndItsEscapedOutputTail) {
  run("import sys\n"
      "sys.stdout.buffer.write(b'tab\\there \"q\" back\\\\slash\\r\\n\\xc3\\xa9\\n')\n"
      "print('PSX_SHARD_PUBLISHED " + tree.root() + "/nothing_here.so')\n"
      "print('PSX_SHARD_RESULT ok=0 failed=2 skipped=1 ms=9')\n"
      "sys.exit(0)\n");
  const std::string j = status_json();
  for (const char* part :
       {"\"configured\":1,\"state\":\"idle\",\"runs\":1,\"fails\":1,\"rescans\":1,\"last_exit\":0,"
        "\"consecutive_fails\":1,",
        "\"shard_ok\":0,\"shard_fail\":2,\"shard_skipped\":1,\"shard_fail_total\":2,\"shard_result_seen\":1,"
        // The library never appears: three tries, two of them retries, then
        // it is given up.
        "\"publish_ready\":0,\"publish_ready_highwater\":1,\"publish_preparing\":0,\"publish_prepare_count\":3,"
        "\"publish_prepare_fail\":1,\"publish_prepare_retry\":2,\"publish_prepare_giveup\":1,",
        "\"output_tail\":\"tab\\there \\\"q\\\" back\\\\slash\\n\\u00c3\\u00a9\\nPSX_SHARD_PUBLISHED "})
    EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
  EXPECT_EQ(j.find('\n'), std::string::npos);
  EXPECT_EQ(j.back(), '}');
  // A buffer too small is filled and ended, never overrun.
  char small[32];
  EXPECT_EQ(ovl_autocompile_status_json(small, sizeof small), 31);
  EXPECT_EQ(std::string(small), j.substr(0, 31));
}

TEST_F(autocompile_status, TheTailShowsItsLast900BytesAndTheReasonItsFirstReport) {
  run("import sys\nsys.stdout.write('x' * 600 + '\\n' + 'y' * 600 + '\\n')\nsys.exit(5)\n");
  ovl_autocompile_report_degraded("later reports never replace the first");
  const std::string j = status_json();
  const std::string tail = "\"output_tail\":\"" + std::string(298, 'x') + "\\n" + std::string(600, 'y') + "\\n\"}";
  EXPECT_EQ(j.substr(j.size() - tail.size()), tail);
  EXPECT_NE(j.find("\"degraded\":1,\"degraded_reason\":\"later reports never replace the first\""), std::string::npos);
  ovl_autocompile_report_degraded("second");
  EXPECT_EQ(status_json().find("second"), std::string::npos);
}

TEST(ovl_command_check, InterpreterAndNamedFilesTable) {
  shard_kit::cache_tree tree;
  const std::string dir = tree.dir.path().string();
  const std::string bin = dir + "/bin", work = dir + "/work";
  mkdir(bin.c_str(), 0700);
  mkdir(work.c_str(), 0700);
  shard_kit::write_text(bin + "/py", "#!/bin/sh\n");
  chmod((bin + "/py").c_str(), 0755);
  shard_kit::write_text(bin + "/notexec", "");
  shard_kit::write_text(work + "/recomp.py", "");
  const std::string path = "/nonexistent::" + bin;
  const std::string m4 = "tarnwick: overlay autocompile interpreter: " + bin + "/py\n";
  const auto m8 = [](const std::string& opt, const std::string& value, const std::string& resolved) {
    return "tarnwick: WARNING: overlay autocompile " + opt + " \"" + value + "\" does not exist (resolved to \"" +
           resolved +
           "\").\n  Every overlay compile will fail and execution will stay in the interpreter.\n"
           "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n";
  };
  struct row {
    std::vector<std::string> command;
    std::vector<std::string> out;
    std::string degraded_start;
  } rows[] = {
      {{"py", "--recompiler", "recomp.py"}, {m4}, ""},
      {{bin + "/py", "--recompiler=" + work + "/recomp.py"}, {m4}, ""},
      {{"notexec", "x"},
       {"tarnwick: overlay autocompile interpreter 'notexec' does not resolve on PATH \xE2\x80\x94 every compile run "
        "will fail.\n"},
       "overlay autocompile interpreter \"notexec\" does not resolve on PATH; every compile run will fail"},
      {{"py", "--recompiler=gone.py", "--runtime-include", "/no/include"},
       {m4, m8("--recompiler", "gone.py", work + "/gone.py"), m8("--runtime-include", "/no/include", "/no/include")},
       "overlay autocompile cannot start: --recompiler \"gone.py\" does not exist (resolved to \"" + work +
           "/gone.py\")."},
      {{"py", "--runtime-include"}, {m4}, ""},  // no value: nothing to check
  };
  for (const row& r : rows) {
    const ovl_command_check_result got = ovl_command_check(r.command, work, path.c_str());
    EXPECT_EQ(got.out, r.out) << r.command[0];
    if (r.degraded_start.empty())
      EXPECT_EQ(got.degraded, "") << r.command[0];
    else
      EXPECT_EQ(got.degraded.rfind(r.degraded_start, 0), 0u) << got.degraded;
  }
  EXPECT_EQ(ovl_command_which("py", path.c_str()), bin + "/py");
  EXPECT_EQ(ovl_command_which("sh", ""), "");
  EXPECT_TRUE(ovl_command_check({}, work, path.c_str()).out.empty());
}

}  // namespace

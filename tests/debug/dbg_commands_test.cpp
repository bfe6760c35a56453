// The command table, the running of one request and the reply rules, as
// tables of request line -> exact reply through dbg_exec_line.
#include "debug/dbg_commands.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "debug/dbg_reply.h"
#include "diag/exit_handlers.h"
#include "diag/recorders.h"
#include "diag/run_report.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

TW_CHILD_ROLE(quit_line) {
  chdir(std::getenv("TW_CHILD_DIR"));
  install_exit_handlers();
  const std::string reply = dbg_exec_line("{\"cmd\":\"quit\",\"id\":41}");
  std::FILE* f = std::fopen("reply.txt", "w");
  std::fputs(reply.c_str(), f);
  std::fclose(f);
  if (dbg_quit_pending()) dbg_quit_finish();
  std::_Exit(5);
}

// Every numeric member a handler reads, and the hexadecimal ones.
const char* const k_int_keys[] = {
    "adaptive", "after", "aniso", "arm", "at_frame", "base_x", "before", "buttons", "byte_seq", "changed_only",
    "clear", "count", "den", "disarm", "dump", "enable", "enabled", "end", "exact", "fn", "frame", "frame_hi",
    "frame_lo", "frame_min", "frame_trip", "frames", "from", "geometry", "h", "hi", "index", "key", "kind",
    "lazy", "lba_hi", "lba_lo", "len", "lo", "lt", "m", "max_entries", "mode", "n", "nd_intro", "newest", "nth",
    "num", "offset", "on", "only_b7c", "pad_type", "pass", "pct", "port", "projection_correction", "raw",
    "recenter", "record_only", "reload", "replacements", "reset", "reset_on_load", "route", "rt", "scale", "seq",
    "sequence", "since", "skip", "slot", "src", "start", "stk_kb", "t", "tag_rects", "tail", "tap", "texture",
    "thr", "thresh", "time", "to", "top", "transitions", "validate", "value", "w", "warmup", "window", "x", "x0",
    "x1", "y", "y0", "y1"};
const char* const k_hex_keys[] = {"addr", "addr_hi", "addr_lo", "address", "clut", "excl", "lba", "pc",
                                  "pc_hi", "pc_lo", "target", "target_hi", "target_lo", "val"};
// The lower end of a range; the others are its upper end or a count.
bool low_end(const std::string& key) {
  for (const char* k : {"start", "frame_lo", "lo", "lba_lo", "from", "x0", "y0", "offset", "since", "skip",
                        "addr_lo", "pc_lo", "target_lo"})
    if (key == k) return true;
  return false;
}

// One request line for `name` with every numeric member set: `low` for the
// lower end of a range, `high` for all others.
std::string extreme_line(const std::string& name, int id, const char* low, const char* high, bool hex) {
  std::string line = "{\"cmd\":\"" + name + "\",\"id\":" + std::to_string(id);
  for (const char* k : k_int_keys) line += std::string(",\"") + k + "\":" + (low_end(k) ? low : high);
  if (hex)
    for (const char* k : k_hex_keys) line += std::string(",\"") + k + "\":\"" + (low_end(k) ? "0" : "FFFFFFFF") + "\"";
  return line + "}";
}

// Runs every command (but quit) with the extreme values of its numeric
// members, in a process limited to 2 GB of address space, and writes the
// replies one per line.
TW_CHILD_ROLE(extreme_arguments) {
  chdir(std::getenv("TW_CHILD_DIR"));
  const rlimit as{2000000000, 2000000000};
  setrlimit(RLIMIT_AS, &as);
  struct pass {
    const char* low;
    const char* high;
    bool hex;
  } passes[] = {{"2147483647", "2147483647", false},  {"-2147483648", "-2147483648", false},
                {"9007199254740992", "9007199254740992", false}, {"99999999999", "99999999999", false},
                {"-5", "-5", false}, {"-1", "-1", false},  {"0", "2147483647", false},
                {"-2147483648", "2147483647", false}, {"0", "9007199254740992", true}, {"0", "0", true}};
  std::FILE* out = std::fopen("replies.jsonl", "w");
  const dbg_command_entry* t = dbg_command_table();
  int id = 0;
  for (const pass& p : passes) {
    for (int i = 0; t[i].name != nullptr; ++i) {
      const std::string name = t[i].name;
      if (name == "quit" || name == "synth_recurse") continue;
      const std::string line = extreme_line(name, ++id, p.low, p.high, p.hex);
      // The command about to run, so that a crash or a hang names it.
      std::FILE* next = std::fopen("running.txt", "w");
      std::fprintf(next, "%s\n", line.c_str());
      std::fclose(next);
      std::string reply = dbg_exec_line(line.c_str());
      for (char& c : reply)
        if (c == '\n') c = ' ';
      std::fprintf(out, "%d %s %s\n", id, name.c_str(), reply.c_str());
    }
  }
  std::fclose(out);
  std::_Exit(0);
}

TEST(dbg_commands, the_table_has_356_names_and_352_handler_slots) {
  const dbg_command_entry* t = dbg_command_table();
  int names = 0, own = 0;
  std::set<std::string> seen;
  for (; t[names].name != nullptr; ++names) {
    EXPECT_TRUE(seen.insert(t[names].name).second) << t[names].name;
    if (t[names].same_as == nullptr) ++own;
  }
  EXPECT_EQ(names, 356);
  EXPECT_EQ(own, 352);
  // Each alias runs the handler of the command it names.
  struct alias {
    const char* name;
    int entry;
    const char* same_as;
  } aliases[] = {{"dump_ram", 31, "read_ram"},
                 {"wtrace_add", 209, "wtrace_arm"},
                 {"wtrace_del", 210, "wtrace_disarm"},
                 {"wtrace_clear", 211, "wtrace_reset"}};
  for (const alias& a : aliases) {
    EXPECT_EQ(dbg_command_find(a.name), a.entry);
    ASSERT_NE(t[a.entry].same_as, nullptr) << a.name;
    EXPECT_STREQ(t[a.entry].same_as, a.same_as);
    EXPECT_EQ(t[a.entry].handler, nullptr) << a.name;
    EXPECT_NE(dbg_command_handler_of(a.entry), nullptr) << a.name;
    EXPECT_EQ(dbg_command_handler_of(a.entry), t[dbg_command_find(a.same_as)].handler) << a.name;
  }
  struct place {
    const char* name;
    int entry;
  } places[] = {{"phase_profile", 0}, {"ping", 10}, {"frame", 24}, {"read_ram", 30}, {"freeze_check", 212},
                {"d44_ring", 213}, {"quit", 299}, {"overlay_rescan", 355}, {"Frame", -1}, {"", -1}};
  for (const place& p : places) EXPECT_EQ(dbg_command_find(p.name), p.entry) << p.name;
}

TEST(dbg_commands, request_lines_and_their_replies) {
  host_frame_count = 4321;
  struct row {
    const char* line;
    const char* reply;
  } rows[] = {
      {"{\"cmd\":\"frame\",\"id\":7}", "{\"id\":7,\"ok\":true,\"frame\":4321}\n"},
      {"frame", "{\"id\":0,\"ok\":true,\"frame\":4321}\n"},
      {"{\"id\":\"12\",\"cmd\":\"frame\"}", "{\"id\":12,\"ok\":true,\"frame\":4321}\n"},
      {"{\"cmd\":\"frame\",\"id\":\"x\"}", "{\"id\":0,\"ok\":true,\"frame\":4321}\n"},
      {"{\"cmd\":\"Frame\",\"id\":3}", "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"{\"cmd\":\"no_such\",\"id\":-1}", "{\"id\":-1,\"ok\":false,\"error\":\"unknown command\"}\n"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(dbg_exec_line(r.line), r.reply) << r.line;
}

// Every name answers one valid JSON object beginning {"id":N, its
// handler's reply (an alias's is the handler of the command it names).
TEST(dbg_commands, every_name_answers_json_with_its_id) {
  tw_test::scratch_dir dir("dbg_table");
  const std::string path = (dir.path() / "replies.jsonl").string();
  std::ofstream out(path);
  const dbg_command_entry* t = dbg_command_table();
  for (int i = 0; t[i].name != nullptr; ++i) {
    if (std::string(t[i].name) == "quit") continue;  // ends the process: below
    const int id = 1000 + i;
    const std::string line = "{\"cmd\":\"" + std::string(t[i].name) + "\",\"id\":" + std::to_string(id) + "}";
    const std::string reply = dbg_exec_line(line.c_str());
    if (std::string(t[i].name) == "synth_recurse") {  // its handler appends nothing
      EXPECT_EQ(reply, "");
      continue;
    }
    EXPECT_EQ(reply.rfind("{\"id\":" + std::to_string(id) + ",", 0), 0u) << t[i].name << ": " << reply;
    // A reply appended piece by piece spans several lines; each reply as a
    // whole must be one JSON value.
    std::string whole = reply;
    for (char& c : whole)
      if (c == '\n') c = ' ';
    out << whole << '\n';
  }
  out.close();
  EXPECT_TRUE(tw_test::json_file_valid(path, true));
  // "quit" in a child: its reply, exit 0, and the exit origin in the report.
  const pid_t pid = tw_test::spawn_role("quit_line", dir.path().string());
  ASSERT_GT(pid, 0);
  const tw_test::child_end end = tw_test::wait_child(pid, 30);
  EXPECT_EQ(end.code, 0);
  std::ifstream reply_in(dir.path() / "reply.txt");
  std::stringstream reply;
  reply << reply_in.rdbuf();
  EXPECT_EQ(reply.str(), "{\"id\":41,\"ok\":true}\n");
  std::ifstream report_in(dir.path() / "psx_last_run_report.json");
  std::stringstream report;
  report << report_in.rdbuf();
  EXPECT_NE(report.str().find("\"exit_origin\": \"tcp_quit\""), std::string::npos);
  EXPECT_NE(report.str().find("\"reason\": \"atexit\""), std::string::npos);
}

// The extreme values of every numeric member (the limits of 32 bits, 2^53,
// a number beyond 32 bits, negative counts, and whole ranges) give each
// command one reply with its id, in bounded time and memory.
TEST(dbg_commands, every_name_survives_the_extreme_values_of_its_arguments) {
  tw_test::scratch_dir dir("dbg_extreme");
  const pid_t pid = tw_test::spawn_role("extreme_arguments", dir.path().string());
  ASSERT_GT(pid, 0);
  const tw_test::child_end end = tw_test::wait_child(pid, 240);
  std::ifstream running(dir.path() / "running.txt");
  std::string last;
  std::getline(running, last);
  EXPECT_FALSE(end.timed_out) << last;
  EXPECT_EQ(end.signal, 0) << last;
  ASSERT_EQ(end.code, 0) << last;
  std::ifstream in(dir.path() / "replies.jsonl");
  const std::string json_path = (dir.path() / "replies_only.jsonl").string();
  std::ofstream json(json_path);
  int lines = 0;
  for (std::string l; std::getline(in, l); ++lines) {
    std::istringstream fields(l);
    std::string id, name;
    fields >> id >> name;
    std::string reply;
    std::getline(fields, reply);
    if (!reply.empty() && reply[0] == ' ') reply.erase(0, 1);
    EXPECT_EQ(reply.rfind("{\"id\":" + id + ",", 0), 0u) << name << ": " << reply.substr(0, 200);
    json << reply << '\n';
  }
  json.close();
  EXPECT_GT(lines, 0);
  EXPECT_TRUE(tw_test::json_file_valid(json_path, true));
}

TEST(dbg_reply, lines_are_kept_only_inside_a_run_and_within_the_limit) {
  // Outside a run nothing is kept.
  dbg_reply_printf("{\"dropped\":1}");
  std::size_t n = 99;
  dbg_reply_data(&n);
  EXPECT_EQ(n, 0u);
  // A format ending in a line feed gives an empty line after it.
  dbg_reply_begin();
  dbg_reply_printf("{\"a\":%d}\n", 1);
  dbg_reply_append("{\"b\":2}");
  dbg_reply_end();
  std::string text;
  dbg_reply_take(&text);
  EXPECT_EQ(text, "{\"a\":1}\n\n{\"b\":2}\n");
  // A 70 MiB line is dropped whole; the lines before it stay.
  const std::string huge(70u * 1024u * 1024u, 'x');
  dbg_reply_begin();
  dbg_reply_append("{\"kept\":1}");
  dbg_reply_append(huge.c_str());
  dbg_reply_printf("%s", huge.c_str());
  dbg_reply_end();
  dbg_reply_take(&text);
  EXPECT_EQ(text, "{\"kept\":1}\n");
  // A 3 MiB line fits.
  const std::string big(3u * 1024u * 1024u, 'y');
  dbg_reply_begin();
  dbg_reply_printf("%s", big.c_str());
  dbg_reply_end();
  dbg_reply_take(&text);
  EXPECT_EQ(text, big + "\n");
  // Error texts are escaped.
  dbg_reply_begin();
  dbg_reply_error(5, "bad \"path\"\n");
  dbg_reply_end();
  dbg_reply_take(&text);
  EXPECT_EQ(text, "{\"id\":5,\"ok\":false,\"error\":\"bad \\\"path\\\"\\u000a\"}\n");
}

}  // namespace

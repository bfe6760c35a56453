// The debug commands about the running game, as request line -> exact reply
// through dbg_exec_line: watches and the trace tables, probes and the
// capture freeze, input injection and the input route (with what the frame
// loop receives), save-state requests and run control, the frame history,
// the function trace, the event ring, the dispatch statistics and the mod
// runtime's status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/game_rules.h"
#include "core/segment_miss.h"
#include "debug/dbg_access.h"
#include "debug/dbg_commands.h"
#include "debug/dbg_run_state.h"
#include "debug/debug_presets.h"
#include "devices/sio.h"
#include "diag/capture.h"
#include "diag/event_ring.h"
#include "diag/recorders.h"
#include "modrt/mod_launch_timings.h"
#include "native/ovl_runtime.h"
#include "tests/debug/dbg_test_support.h"
#include "tests/state/state_console.h"
#include "tests/support/scratch_dir.h"

namespace {

using dbg_test::fmt;

// One request line and the reply it must give. The reply is compared byte for byte, so its line
// ends count too: some commands finish with one newline and others with two, and the expected text
// has to carry the right number.
struct line_reply {
  std::string line;
  std::string reply;
};

// Runs the rows in order against the live debug state, so a row can depend on what the rows before
// it left behind, and moving one can change later replies. A mismatch is reported with its request
// line and does not stop the rows that follow.
void expect_rows(const std::vector<line_reply>& rows) {
  for (const line_reply& r : rows) EXPECT_EQ(dbg_exec_line(r.line.c_str()), r.reply) << r.line;
}

// The plain success reply with a single newline. Commands that answer with more fields, or that
// end in two newlines, need their text written out in the row.
std::string ok(int id) { return fmt("{\"id\":%d,\"ok\":true}\n", id); }
// The message goes into the JSON text as it stands, without escaping, so it must not contain a
// quote or a backslash.
std::string err(int id, const char* message) { return fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id, message); }

// Commands work on process-wide state (overrides, probes, trace tables, frame counter). Each test
// therefore starts from the values set here, and the expected replies in this file rely on them.
class dbg_cmd_run : public ::testing::Test {
 protected:
  // The order matters at the end: the game's rules are selected before dbg_run_state_start because
  // the start fills the write-trace table from the rules that are selected at that moment.
  void SetUp() override {
    state_console_setup();
    game_rules_select(GAME_RULES_ID);
    *dbg_input_overrides() = dbg_input_override{};
    *dbg_pc_probes() = dbg_pc_probe_table{};
    *dbg_input_route() = dbg_input_route_state{};
    // An armed break range or turbo left on by an earlier test would show up in the
    // dirty_break_state and turbo_state replies, so both are switched off.
    dbg_dirty_break_disarm();
    dbg_turbo_set(0);
    // Replies that print the current frame expect this 500, among them capture_freeze's cur_frame,
    // the start_frame of a route started in the past and the frame of mod_counters.
    host_frame_count = 500;
    // Starts the run state afresh, with empty rings and the default ranges. Tests that change the
    // rules or want an empty history call it again themselves.
    dbg_run_state_start(nullptr);
  }
  // Two tests register a cpu_state that lives on their own stack. It is gone once the body
  // returns, so the pointer has to be dropped before anything ticks a frame again.
  void TearDown() override {
    dbg_set_cpu_context(nullptr);
    game_rules_select(nullptr);
  }
};

// Eight watches on the same address take slots 0 to 7, so a repeated address is not merged into
// the slot that already has it.
TEST_F(dbg_cmd_run, watch_slots_fill_up_and_free_the_lowest_first) {
  // Written before the first watch is set, so that the value stored in the slot can be told apart
  // from a zero-initialised field.
  bus_write8(0x80001234u, 0x5A);
  std::vector<line_reply> rows;
  for (int i = 0; i < 8; ++i)
    rows.push_back({fmt("{\"cmd\":\"watch\",\"id\":%d,\"addr\":\"80001234\"}", i),
                    fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x80001234\"}\n", i, i)});
  // The ninth watch finds no free slot. The next row is sent while the table is still full and
  // gets the address error, which shows that the address is checked before the search for a slot.
  rows.push_back({"{\"cmd\":\"watch\",\"id\":9,\"addr\":\"80001234\"}", err(9, "all watchpoint slots full (max 8)")});
  rows.push_back({"{\"cmd\":\"watch\",\"id\":10}", err(10, "missing addr")});
  // Unwatch goes by address and frees one slot per call, the lowest match. Slots 1 to 7 go on
  // watching 80001234.
  rows.push_back({"{\"cmd\":\"unwatch\",\"id\":11,\"addr\":\"80001234\"}", ok(11)});
  // The lower slot was freed: the next watch takes slot 0 again.
  rows.push_back({"{\"cmd\":\"watch\",\"id\":12,\"addr\":\"80002000\"}",
                  "{\"id\":12,\"ok\":true,\"slot\":0,\"addr\":\"0x80002000\"}\n"});
  // An address that no slot holds is an error, not a silent success, and so is a request without
  // an address.
  rows.push_back({"{\"cmd\":\"unwatch\",\"id\":13,\"addr\":\"80009999\"}", err(13, "watchpoint not found")});
  rows.push_back({"{\"cmd\":\"unwatch\",\"id\":14}", err(14, "missing addr")});
  expect_rows(rows);
  // The byte there when it was set, read through the bus.
  EXPECT_EQ(dbg_traces()->watch[1].value, 0x5A);
  // Slot 1 holds the same address that was unwatched above. It is still active because that call
  // stopped at slot 0.
  EXPECT_EQ(dbg_traces()->watch[1].active, 1);
}

// Covers the life of the range table: append after the defaults, delete with the later slots
// closing up, replace the whole table, empty it and fill it to its limit.
TEST_F(dbg_cmd_run, write_trace_ranges_start_with_the_games_22) {
  // Bounds are reduced to physical addresses, so A0100000 is stored as 0x00100000. The game's
  // ranges hold slots 0 to 21 and the new one gets 22, which makes 23 ranges and 22 the highest
  // valid slot. That is why slot 23 is refused, as is a request with no slot at all.
  expect_rows({
      {"{\"cmd\":\"wtrace_arm\",\"id\":1,\"lo\":\"A0100000\",\"hi\":\"0xA0100010\"}",
       "{\"id\":1,\"ok\":true,\"slot\":22,\"lo\":\"0x00100000\",\"hi\":\"0x00100010\"}\n"},
      {"{\"cmd\":\"wtrace_add\",\"id\":2,\"lo\":\"10\"}", err(2, "missing hi")},
      {"{\"cmd\":\"wtrace_arm\",\"id\":3,\"hi\":\"10\"}", err(3, "missing lo")},
      {"{\"cmd\":\"wtrace_stats\",\"id\":4}",
       "{\"id\":4,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":23}\n"},
      {"{\"cmd\":\"wtrace_disarm\",\"id\":5,\"slot\":23}", err(5, "invalid slot")},
      {"{\"cmd\":\"wtrace_del\",\"id\":6}", err(6, "invalid slot")},
      {"{\"cmd\":\"wtrace_disarm\",\"id\":7,\"slot\":0}", ok(7)},
  });
  // Every later range moved down one slot.
  const std::string ranges = dbg_exec_line("{\"cmd\":\"wtrace_ranges\",\"id\":8}");
  // Searching backwards from position 0 can match only at the start, so comparing the result with
  // 0 is a prefix check. The entry now at slot 0 stood at slot 1 before the delete.
  EXPECT_EQ(ranges.rfind("{\"id\":8,\"ok\":true,\"count\":22,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079DF0\","
                         "\"hi\":\"0x00079E04\"},{\"slot\":1,\"lo\":\"0x0000E044\"",
                         0),
            0u)
      << ranges;
  // The range added by this test moved from slot 22 to 21. The closing brackets in the pattern
  // show that it is also the last entry.
  EXPECT_NE(ranges.find("{\"slot\":21,\"lo\":\"0x00100000\",\"hi\":\"0x00100010\"}]}\n"), std::string::npos);
  // wtrace_range replaces the whole table with one range. With lo equal to hi the range is empty:
  // the request succeeds and the table ends up with no ranges. With 80010000 to 80010008 it ends
  // up with exactly one, in slot 0, whatever was there before.
  expect_rows({
      {"{\"cmd\":\"wtrace_range\",\"id\":9,\"lo\":\"80010000\",\"hi\":\"80010000\"}",
       "{\"id\":9,\"ok\":true,\"lo\":\"0x00010000\",\"hi\":\"0x00010000\"}\n"},
      {"{\"cmd\":\"wtrace_ranges\",\"id\":10}", "{\"id\":10,\"ok\":true,\"count\":0,\"ranges\":[]}\n"},
      {"{\"cmd\":\"wtrace_range\",\"id\":11,\"lo\":\"80010000\",\"hi\":\"80010008\"}",
       "{\"id\":11,\"ok\":true,\"lo\":\"0x00010000\",\"hi\":\"0x00010008\"}\n"},
      {"{\"cmd\":\"wtrace_ranges\",\"id\":12}",
       "{\"id\":12,\"ok\":true,\"count\":1,\"ranges\":[{\"slot\":0,\"lo\":\"0x00010000\",\"hi\":\"0x00010008\"}]}\n"},
      {"{\"cmd\":\"wtrace_disarm_all\",\"id\":13}", ok(13)},
      {"{\"cmd\":\"wtrace_ranges\",\"id\":14}", "{\"id\":14,\"ok\":true,\"count\":0,\"ranges\":[]}\n"},
  });
  // 64 ranges fill the table; the 65th is refused with the fixed text.
  for (int i = 0; i < 64; ++i) dbg_exec_line("{\"cmd\":\"wtrace_arm\",\"lo\":\"0\",\"hi\":\"4\"}");
  expect_rows({{"{\"cmd\":\"wtrace_arm\",\"id\":15,\"lo\":\"0\",\"hi\":\"4\"}", err(15, "max ranges reached (8)")}});
  const std::string all = dbg_exec_line("{\"cmd\":\"wtrace_ranges\",\"id\":16}");
  // Slots count from 0, so the presence of slot 63 shows that each of the 64 requests above was
  // accepted.
  EXPECT_NE(all.find("{\"slot\":63,"), std::string::npos);
}

// SetUp has already started the run state with the game's ranges. The second start must throw
// those away, and slot 0 for the first new range shows that the table is empty again.
TEST_F(dbg_cmd_run, without_the_games_rules_no_default_ranges) {
  game_rules_select(nullptr);
  dbg_run_state_start(nullptr);
  expect_rows({{"{\"cmd\":\"wtrace_arm\",\"id\":1,\"lo\":\"0\",\"hi\":\"4\"}",
                "{\"id\":1,\"ok\":true,\"slot\":0,\"lo\":\"0x00000000\",\"hi\":\"0x00000004\"}\n"}});
}

// Checks the two states a trace command can meet: rings that exist and hold nothing, and rings
// that have not been set up. The first gives an empty but successful reply, the second an error.
TEST_F(dbg_cmd_run, trace_dumps_and_statistics_are_empty_and_need_the_start) {
  // Nothing has run yet, so totals are 0 while the capacities are already the real ones: 262144,
  // 1048576 or 4194304 records depending on the ring. A pc_lo without pc_hi leaves the upper bound
  // at 0xFFFFFFFF, and counts far above the contents, such as 5000 or 100000000, are accepted and
  // give no entries.
  expect_rows({
      {"{\"cmd\":\"wtrace_dump\",\"id\":1,\"pc_lo\":\"80010000\"}",
       "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x80010000\",\"pc_hi\":\"0xFFFFFFFF\","
       "\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"wtrace_boot_dump\",\"id\":2,\"count\":5000}",
       "{\"id\":2,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"wtrace_boot_summary\",\"id\":3}",
       "{\"id\":3,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}\n"},
      {"{\"cmd\":\"wtrace_boot_stats\",\"id\":4}",
       "{\"id\":4,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":1,"
       "\"full\":false,\"env_ranges\":0,\"env_error\":\"\"}\n"},
      {"{\"cmd\":\"wtrace_all_dump\",\"id\":5}",
       "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"wtrace_all_stats\",\"id\":6}",
       "{\"id\":6,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n"},
      {"{\"cmd\":\"wtrace_trans_dump\",\"id\":7}",
       "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"wtrace_trans_stats\",\"id\":8}",
       "{\"id\":8,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":1,"
       "\"env_ranges\":0,\"env_error\":\"\"}\n"},
      {"{\"cmd\":\"call_focus_dump\",\"id\":9}",
       "{\"id\":9,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],"
       "\"emitted\":0}\n"},
      {"{\"cmd\":\"call_focus_stats\",\"id\":10}",
       "{\"id\":10,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}\n"},
      {"{\"cmd\":\"wtrace_clear\",\"id\":11}", ok(11)},
      {"{\"cmd\":\"wtrace_boot_reset\",\"id\":12}", ok(12)},
      {"{\"cmd\":\"wtrace_all_reset\",\"id\":13}", ok(13)},
      {"{\"cmd\":\"wtrace_trans_reset\",\"id\":14}", ok(14)},
      {"{\"cmd\":\"call_focus_reset\",\"id\":15}", ok(15)},
      {"{\"cmd\":\"mmio_dump\",\"id\":16,\"count\":100000000}",
       "{\"id\":16,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"gp1_dump\",\"id\":17}",
       "{\"id\":17,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"rtrace_dump\",\"id\":18}",
       "{\"id\":18,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
  });
  // Before any start the rings do not exist.
  for (bool& ready : dbg_traces()->ring_ready) ready = false;
  // With the ready flags down each dump reports its own ring by name, except the function-trace
  // ones, which share one text. The two clear commands still succeed, since there is nothing to
  // remove. Nothing here raises the flags again, so a later test in the same process depends on
  // the start in SetUp.
  expect_rows({
      {"{\"cmd\":\"wtrace_dump\",\"id\":1}", err(1, "trace not initialized")},
      {"{\"cmd\":\"wtrace_boot_dump\",\"id\":2}", err(2, "boot trace not initialized")},
      {"{\"cmd\":\"wtrace_boot_summary\",\"id\":3}", err(3, "boot trace not initialized")},
      {"{\"cmd\":\"wtrace_all_dump\",\"id\":4}", err(4, "wtrace_all not initialized")},
      {"{\"cmd\":\"wtrace_trans_dump\",\"id\":5}", err(5, "wtrace_trans not initialized")},
      {"{\"cmd\":\"call_focus_dump\",\"id\":6}", err(6, "call_focus not initialized")},
      {"{\"cmd\":\"mmio_dump\",\"id\":7}", err(7, "mmio trace not initialized")},
      {"{\"cmd\":\"rtrace_dump\",\"id\":8}", err(8, "rtrace not initialized")},
      {"{\"cmd\":\"gp1_dump\",\"id\":9}", err(9, "gp1 trace not initialized")},
      {"{\"cmd\":\"mmio_clear\",\"id\":10}", ok(10)},
      {"{\"cmd\":\"rtrace_clear\",\"id\":11}", ok(11)},
      {"{\"cmd\":\"fn_entry_dump\",\"id\":12}", err(12, "not initialized")},
      {"{\"cmd\":\"fn_entry_tail\",\"id\":13}", err(13, "not initialized")},
      {"{\"cmd\":\"fn_exit_dump\",\"id\":14}", err(14, "not initialized")},
  });
}

// Three independent groups in one run of rows: the PC probes, the read-trace ranges and the
// capture freeze. Within a group the rows build on each other.
TEST_F(dbg_cmd_run, pc_probes_read_traces_and_the_capture_freeze) {
  // The list 0x80010000, 0x80010000, 0 leaves one probe, because the repeat and the zero are
  // dropped, and n of 100 is cut to 64 samples. Clear also puts the sample limit back to 32. The
  // new read range lands in slot 2 behind the two defaults, with BF801100 reduced to 1F801100. The
  // capture is frozen once the current frame has reached the freeze frame: at 500 it is for 500
  // and not for 501. Zero means no freeze, and a negative frame leaves the setting as it was.
  expect_rows({
      {"{\"cmd\":\"pc_probe_arm\",\"id\":1,\"nd_intro\":0}",
       err(1, "pc_probe_arm needs pcs=... and/or nd_intro=1..5")},
      {"{\"cmd\":\"pc_probe_arm\",\"id\":2,\"pcs\":\"0x80010000, 0x80010000,0\",\"n\":100}",
       "{\"id\":2,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":64,\"nd_intro\":0}\n"},
      {"{\"cmd\":\"pc_probe_dump\",\"id\":3}",
       "{\"id\":3,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":64,\"samples_n\":0,\"slots\":[\n"
       "{\"pc\":\"0x00010000\",\"count\":0,\"t0_zero\":0,\"t0_nonzero\":0,\"last_t0\":\"0x00000000\","
       "\"last_fp\":\"0x00000000\",\"last_v0\":\"0x00000000\",\"last_mode\":\"0x00000000\","
       "\"last_depth\":\"0x00000000\",\"last_ot_base\":\"0x00000000\",\"last_ot_index\":\"0x00000000\","
       "\"last_frame\":0}\n],\"samples\":[\n]}\n"},
      {"{\"cmd\":\"pc_probe_clear\",\"id\":4}", ok(4)},
      {"{\"cmd\":\"pc_probe_dump\",\"id\":5}",
       "{\"id\":5,\"ok\":true,\"armed\":0,\"n_pcs\":0,\"sample_max\":32,\"samples_n\":0,\"slots\":[\n],"
       "\"samples\":[\n]}\n"},
      {"{\"cmd\":\"rtrace_arm\",\"id\":6,\"lo\":\"1F801100\"}", err(6, "missing hi")},
      {"{\"cmd\":\"rtrace_arm\",\"id\":7,\"lo\":\"BF801100\",\"hi\":\"1F801110\"}",
       "{\"id\":7,\"ok\":true,\"slot\":2,\"lo\":\"0x1F801100\",\"hi\":\"0x1F801110\"}\n"},
      {"{\"cmd\":\"rtrace_ranges\",\"id\":8}",
       "{\"id\":8,\"ok\":true,\"count\":3,\"ranges\":[\n{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
       "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n,\n"
       "{\"slot\":2,\"lo\":\"0x1F801100\",\"hi\":\"0x1F801110\"}\n]}\n"},
      {"{\"cmd\":\"rtrace_stats\",\"id\":9}",
       "{\"id\":9,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":3}\n"},
      {"{\"cmd\":\"capture_freeze\",\"id\":10,\"frame\":0}",
       "{\"id\":10,\"ok\":true,\"freeze_frame\":0,\"cur_frame\":500,\"frozen\":0}\n"},
      {"{\"cmd\":\"capture_freeze\",\"id\":11,\"frame\":500}",
       "{\"id\":11,\"ok\":true,\"freeze_frame\":500,\"cur_frame\":500,\"frozen\":1}\n"},
      {"{\"cmd\":\"capture_freeze\",\"id\":12,\"frame\":-3}",
       "{\"id\":12,\"ok\":true,\"freeze_frame\":500,\"cur_frame\":500,\"frozen\":1}\n"},
      {"{\"cmd\":\"capture_freeze\",\"id\":13,\"frame\":501}",
       "{\"id\":13,\"ok\":true,\"freeze_frame\":501,\"cur_frame\":500,\"frozen\":0}\n"},
  });
  // The two default ranges and the one armed above make three, and five more bring the table to
  // eight. The next request is therefore the first that has no room.
  for (int i = 0; i < 5; ++i) dbg_exec_line("{\"cmd\":\"rtrace_arm\",\"lo\":\"0\",\"hi\":\"4\"}");
  expect_rows({{"{\"cmd\":\"rtrace_arm\",\"id\":14,\"lo\":\"0\",\"hi\":\"4\"}", err(14, "max ranges reached")}});
}

// Looks at the stored override fields directly, without running the frame loop, to show what the
// parser limits, masks, refuses or fills in.
TEST_F(dbg_cmd_run, input_overrides_are_stored_as_given) {
  // A negative button word counts as no word given. A pad_type outside -1 to 2 refuses the
  // request. On the host layer buttons may be left out, while the plain set_input needs them.
  expect_rows({
      {"{\"cmd\":\"set_input\",\"id\":1}", err(1, "missing buttons")},
      {"{\"cmd\":\"set_input\",\"id\":2,\"port\":2,\"pad_type\":7,\"buttons\":\"FFFE\"}",
       err(2, "pad_type must be -1 (automatic), 0, 1, or 2")},
      {"{\"cmd\":\"press\",\"id\":3,\"buttons\":-5}", err(3, "missing buttons")},
      {"{\"cmd\":\"press\",\"id\":4,\"buttons\":\"0xFFBF\",\"pad_type\":3}",
       err(4, "pad_type must be -1 (automatic), 0, 1, or 2")},
      {"{\"cmd\":\"set_input\",\"id\":5,\"layer\":\"host\",\"lx\":300,\"lt\":7}", ok(5)},
      {"{\"cmd\":\"set_input\",\"id\":6,\"port\":2,\"buttons\":\"1FFFD\"}", ok(6)},
      {"{\"cmd\":\"clear_input\",\"id\":7,\"port\":1}", ok(7)},
  });
  // A reference to the live state and not a copy, so the checks after the second group of rows see
  // what those commands changed.
  const dbg_input_override& o = *dbg_input_overrides();
  // The request gave 1FFFD in hex, of which the low 16 bits are kept.
  EXPECT_EQ(o.port2_buttons, 0xFFFD);  // port 1's clear left port 2's word
  // Clearing port 1 also switched off the host layer that the fifth row had turned on.
  EXPECT_FALSE(o.host_active);
  expect_rows({
      {"{\"cmd\":\"set_input\",\"id\":8,\"layer\":\"host\",\"lx\":300,\"ry\":5,\"lt\":7}", ok(8)},
      {"{\"cmd\":\"set_input\",\"id\":9,\"buttons\":\"FFEF\",\"pad_type\":1,\"ly\":12,\"rt\":900}", ok(9)},
  });
  // The host request named no buttons. Pad words are active low, a 0 bit being a pressed button,
  // so 0xFFFF stands for nothing pressed.
  EXPECT_EQ(o.host_buttons, 0xFFFF);
  // The axes are stored in the order lx, ly, rx, ry. The requested lx of 300 is limited to 255,
  // the largest value a byte can hold.
  EXPECT_EQ(o.host_axes[0], 255);
  EXPECT_EQ(o.host_axes[3], 5);
  EXPECT_EQ(o.host_lt, 7);
  // The request gave rt and no lt. One trigger is enough to mark the pair as valid.
  EXPECT_TRUE(o.triggers_valid);
  // This is port 1's own trigger, requested as 900 and limited in the same way as the axes. It is
  // separate from the host layer's triggers.
  EXPECT_EQ(o.rt, 255);
}

// Sets a different override in each place (port 1, host layer, port 2), so that a field printed
// from the wrong place would show up in the reply.
TEST_F(dbg_cmd_run, pad_status_reports_pads_and_overrides) {
  dbg_exec_line("{\"cmd\":\"set_input\",\"buttons\":\"FFEF\",\"pad_type\":1,\"ly\":12}");
  dbg_exec_line("{\"cmd\":\"set_input\",\"layer\":\"host\",\"buttons\":\"FFFB\",\"rt\":9}");
  // No input accessor is called before the status request, so the three frames are still whole
  // when they are reported.
  dbg_exec_line("{\"cmd\":\"press\",\"port\":2,\"buttons\":\"0xFF7F\",\"frames\":3}");
  // Builds the expected text of one pad slot from the live pad getters. The pad's own state comes
  // from the console setup, so the test asks for it here and fixes only the override fields as
  // text. A pad counts as analog when its type is not 0.
  auto slot = [](u32 s) {
    u8 sticks[4] = {}, negcon[3] = {};
    pad_sticks_get(s, sticks);
    pad_negcon_get(s, negcon);
    return fmt("{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
               "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
               pad_buttons_get(s), pad_connected_get(s) ? "true" : "false", pad_type_get(s) != 0 ? "true" : "false",
               pad_type_get(s), sticks[0], sticks[1], sticks[2], sticks[3], negcon[0], negcon[1], negcon[2],
               pad_mode_locked_get(s) != 0 ? "true" : "false");
  };
  // The override words are printed in decimal: 65519 is 0xFFEF and 65407 is 0xFF7F. Axes that no
  // command named read 128, the centre, which is why the one given ly yields 128,12,128,128. The
  // host layer's unset axes do the same.
  const std::string expected =
      fmt("{\"id\":3,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":", pad_buttons_slot0_get()) + slot(0) +
      ",\"slot1\":" + slot(1) +
      ",\"override\":65519,\"override_frames\":0,\"override_pad_type\":1,\"override_p2\":65407,"
      "\"override_p2_frames\":3,\"override_axes\":[128,12,128,128],\"override_axes_valid\":true,"
      "\"host_layer\":true,\"host_buttons\":\"0xFFFB\",\"host_axes\":[128,128,128,128],\"host_lt\":0,"
      "\"host_rt\":9}\n\n";
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"pad_status\",\"id\":3}"), expected);
}

// Drives the accessors as the frame loop does. Each call stands for one frame and uses up one
// frame of the pulse or route, so the number and order of the calls are part of what is checked.
TEST_F(dbg_cmd_run, a_press_shows_for_its_frames_and_a_route_plays_each_step) {
  expect_rows({{"{\"cmd\":\"press\",\"id\":1,\"buttons\":\"0xFFBF\"}", ok(1)}});
  // A press without a frame count lasts two frames. The third call returns -1, which means that
  // the debug input has nothing to say for this frame.
  EXPECT_EQ(dbg_input_port1_buttons(), 0xFFBF);
  EXPECT_EQ(dbg_input_port1_buttons(), 0xFFBF);
  EXPECT_EQ(dbg_input_port1_buttons(), -1);
  // Refused steps leave the route unchanged, so the first good append reports one step. A start
  // frame that has already passed, 10 at frame 500, becomes the current frame. While the route is
  // active it cannot be extended. At that point index 0 has its one frame still to play.
  expect_rows({
      {"{\"cmd\":\"input_route_start\",\"id\":2}", err(2, "input route is empty")},
      {"{\"cmd\":\"input_route_append\",\"id\":3,\"frames\":0,\"buttons\":1}", err(3, "frames must be positive")},
      {"{\"cmd\":\"input_route_append\",\"id\":4,\"frames\":1,\"buttons\":\"0x10000\"}",
       err(4, "buttons must be a 16-bit pad word")},
      {"{\"cmd\":\"input_route_append\",\"id\":5,\"frames\":1,\"buttons\":\"0xFFFE\"}",
       "{\"id\":5,\"ok\":true,\"steps\":1}\n\n"},
      {"{\"cmd\":\"input_route_append\",\"id\":6,\"frames\":3,\"buttons\":\"0xFFFF\"}",
       "{\"id\":6,\"ok\":true,\"steps\":2}\n\n"},
      {"{\"cmd\":\"set_input\",\"id\":7,\"buttons\":\"1234\"}", ok(7)},
      {"{\"cmd\":\"input_route_start\",\"id\":8,\"at_frame\":10}",
       "{\"id\":8,\"ok\":true,\"steps\":2,\"start_frame\":500}\n\n"},
      {"{\"cmd\":\"input_route_append\",\"id\":9,\"frames\":1,\"buttons\":1}", err(9, "input route is active")},
      {"{\"cmd\":\"input_route_status\",\"id\":10}",
       "{\"id\":10,\"ok\":true,\"active\":true,\"steps\":2,\"index\":0,\"remaining\":1}\n\n"},
  });
  // The held word was cleared by the start; the route plays FFFE once,
  // FFFF three times, then nothing.
  const i32 expected[] = {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF, -1};
  // One call per entry: one frame of the first step, three of the second, and a fifth call that
  // finds the route finished.
  for (i32 word : expected) EXPECT_EQ(dbg_input_port1_buttons(), word);
  // A finished route keeps its steps, with the index standing one past the last one. That is why
  // it can be started again below without being appended anew.
  expect_rows({{"{\"cmd\":\"input_route_status\",\"id\":11}",
                "{\"id\":11,\"ok\":true,\"active\":false,\"steps\":2,\"index\":2,\"remaining\":0}\n\n"}});
  // A start frame in the future waits for it.
  expect_rows({{"{\"cmd\":\"input_route_start\",\"id\":12,\"at_frame\":502}",
                "{\"id\":12,\"ok\":true,\"steps\":2,\"start_frame\":502}\n\n"}});
  // Asking too early returns -1 and uses nothing up. The call at frame 502 still gets the first
  // step.
  EXPECT_EQ(dbg_input_port1_buttons(), -1);
  host_frame_count = 502;
  EXPECT_EQ(dbg_input_port1_buttons(), 0xFFFE);
  // Stop keeps the steps and the position. The index is 1 because the call at frame 502 played the
  // one-frame first step to its end. Clear is what removes the steps as well.
  expect_rows({
      {"{\"cmd\":\"input_route_stop\",\"id\":13}", ok(13)},
      {"{\"cmd\":\"input_route_status\",\"id\":14}",
       "{\"id\":14,\"ok\":true,\"active\":false,\"steps\":2,\"index\":1,\"remaining\":0}\n\n"},
      {"{\"cmd\":\"input_route_clear\",\"id\":15}", ok(15)},
      {"{\"cmd\":\"input_route_status\",\"id\":16}",
       "{\"id\":16,\"ok\":true,\"active\":false,\"steps\":0,\"index\":0,\"remaining\":0}\n\n"},
  });
  // Port 2's pulse counts down through its own accessor; frames 0 holds.
  dbg_exec_line("{\"cmd\":\"press\",\"port\":2,\"buttons\":\"0x1FFFE\",\"frames\":1}");
  // A press keeps the low 16 bits of 0x1FFFE, where input_route_append refuses a word that wide.
  EXPECT_EQ(dbg_input_port2_buttons(), 0xFFFE);
  EXPECT_EQ(dbg_input_port2_buttons(), -1);
  dbg_exec_line("{\"cmd\":\"press\",\"buttons\":\"0xFFF7\",\"frames\":0}");
  // The override stays for any number of calls here, four of them standing in for a longer hold,
  // since a count of 0 is never counted down.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dbg_input_port1_buttons(), 0xFFF7);
}

// Goes one level further than the accessor tests: dbg_input_pads_apply must lay the debug words
// over what the host put in the pads, and use up pulses by frame number and not by call.
TEST_F(dbg_cmd_run, the_debug_input_reaches_the_pads_once_per_frame) {
  dbg_exec_line("{\"cmd\":\"press\",\"buttons\":\"0xFFDF\",\"frames\":1}");
  dbg_exec_line("{\"cmd\":\"set_input\",\"port\":2,\"buttons\":\"FFFD\"}");
  // Plays the part of the host's input, which writes its word first in each pass. It is repeated
  // before each later apply, so that a debug word left in the pad from the previous pass cannot
  // pass for a fresh one.
  pad_set_buttons(0, 0xFFFF);
  host_frame_count = 600;
  dbg_input_pads_apply();
  EXPECT_EQ(pad_buttons_get(0), 0xFFDF);
  // Port 2's word goes to slot 1, and with an override in place that slot reports a connected pad.
  EXPECT_EQ(pad_buttons_get(1), 0xFFFD);
  EXPECT_TRUE(pad_connected_get(1));
  // The same frame again (the low-latency pass) lays the same word.
  pad_set_buttons(0, 0xFFFF);
  // The pulse is one frame long and the first pass has already taken it. If this pass asked the
  // accessor again it would get -1 and leave 0xFFFF, so the word has to be remembered for the
  // frame.
  dbg_input_pads_apply();
  EXPECT_EQ(pad_buttons_get(0), 0xFFDF);
  // The pulse is over next frame: the host's word stays.
  host_frame_count = 601;
  pad_set_buttons(0, 0xFFFF);
  // The frame number has changed, so the accessor is asked again. The pulse has run out and the
  // pad is not touched.
  dbg_input_pads_apply();
  EXPECT_EQ(pad_buttons_get(0), 0xFFFF);
  // The host layer's pressed buttons add to the host's own.
  dbg_exec_line("{\"cmd\":\"set_input\",\"layer\":\"host\",\"buttons\":\"FFFE\"}");
  // A new frame number is needed here too, since the debug input is worked out once per frame.
  host_frame_count = 602;
  pad_set_buttons(0, 0xFFBF);
  dbg_input_pads_apply();
  // With active-low words, adding pressed buttons is an AND: 0xFFBF & 0xFFFE is 0xFFBE, with both
  // buttons down. Port 1's override would have replaced the host's word instead.
  EXPECT_EQ(pad_buttons_get(0), 0xFFBE);
}

// Covers argument checks and fixed replies. No save-state folder is configured, so the bad
// arguments have to be caught before the request itself is tried.
TEST_F(dbg_cmd_run, savestate_checks_and_run_control) {
  // A slot of -1 reads as not given, while 12 is named in the range error, and the op is
  // case-sensitive. For turbo, enabled wins whenever it is 0 or more, and on is looked at only
  // when enabled is negative or absent. A dirty-break range with lo equal to hi is refused and
  // leaves the earlier range armed, as the state reply after it shows. Unlike write-trace bounds,
  // these addresses are printed as given.
  expect_rows({
      {"{\"cmd\":\"savestate\",\"id\":1,\"slot\":12,\"op\":\"save\"}",
       "{\"id\":1,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}\n"},
      {"{\"cmd\":\"savestate\",\"id\":2,\"slot\":-1,\"op\":\"save\"}", err(2, "missing slot")},
      {"{\"cmd\":\"savestate\",\"id\":3,\"slot\":3}", err(3, "missing op")},
      {"{\"cmd\":\"savestate\",\"id\":4,\"slot\":3,\"op\":\"Save\"}", err(4, "op must be save|load")},
      {"{\"cmd\":\"turbo\",\"id\":5}", err(5, "missing enabled")},
      {"{\"cmd\":\"turbo\",\"id\":6,\"enabled\":-1,\"on\":1}", "{\"id\":6,\"ok\":true,\"enabled\":1}\n"},
      {"{\"cmd\":\"turbo_state\",\"id\":7}", "{\"id\":7,\"ok\":true,\"enabled\":1}\n"},
      {"{\"cmd\":\"turbo\",\"id\":8,\"enabled\":0,\"on\":1}", "{\"id\":8,\"ok\":true,\"enabled\":0}\n"},
      {"{\"cmd\":\"pause\",\"id\":9}",
       err(9, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
              "synthesizing a snapshot")},
      {"{\"cmd\":\"continue\",\"id\":10}", err(10, "continue is removed (pause is removed; nothing to resume)")},
      {"{\"cmd\":\"step\",\"id\":11}",
       err(11, "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
               "synchronously")},
      {"{\"cmd\":\"run_to_frame\",\"id\":12}",
       err(12, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer "
               "instead")},
      {"{\"cmd\":\"dirty_break_state\",\"id\":13}",
       "{\"id\":13,\"ok\":true,\"active\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"hits\":0,"
       "\"target\":\"0x00000000\",\"ra\":\"0x00000000\",\"a0\":\"0x00000000\",\"a1\":\"0x00000000\","
       "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"sp\":\"0x00000000\",\"frame\":0,\"paused\":false}\n"},
      {"{\"cmd\":\"dirty_break_range\",\"id\":14,\"hi\":\"80010000\"}", err(14, "missing lo")},
      {"{\"cmd\":\"dirty_break_range\",\"id\":15,\"lo\":\"80010000\"}", err(15, "missing hi")},
      {"{\"cmd\":\"dirty_break_range\",\"id\":16,\"lo\":\"80010000\",\"hi\":\"80010100\"}",
       "{\"id\":16,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\"}\n"},
      {"{\"cmd\":\"dirty_break_range\",\"id\":17,\"lo\":\"80020000\",\"hi\":\"80020000\"}", err(17, "invalid range")},
      {"{\"cmd\":\"dirty_break_state\",\"id\":18}",
       "{\"id\":18,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010100\",\"hits\":0,"
       "\"target\":\"0x00000000\",\"ra\":\"0x00000000\",\"a0\":\"0x00000000\",\"a1\":\"0x00000000\","
       "\"a2\":\"0x00000000\",\"a3\":\"0x00000000\",\"sp\":\"0x00000000\",\"frame\":0,\"paused\":false}\n"},
      {"{\"cmd\":\"dirty_break_clear\",\"id\":19}", ok(19)},
      {"{\"cmd\":\"rewind_status\",\"id\":20}",
       "{\"id\":20,\"ok\":true,\"enabled\":false,\"open\":false,\"title_blocked\":false,\"snaps\":0}\n\n"},
  });
  // The last turbo request carried enabled 0 and on 1, so enabled decided.
  EXPECT_EQ(dbg_turbo_enabled(), 0u);
  // Without a configured save-state folder the request is refused whole.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"savestate\",\"id\":21,\"slot\":0,\"op\":\"load\"}"),
            err(21, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay "
                    "host)"));
}

// Follows the history from empty, through two recorded frames, past its wrap-around and into a
// fresh start in the middle of a run. The rows use the frames and the snapshot region set up
// between them, so the blocks cannot be reordered.
TEST_F(dbg_cmd_run, the_frame_history_keeps_36000_frames_and_their_snapshots) {
  // There are four snapshot slots, 0 to 3. Setting one makes it active at once but records
  // nothing. The bytes are taken by the frame ticks further down, so frame 0 is still unknown
  // here.
  expect_rows({
      {"{\"cmd\":\"history\",\"id\":1}", "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n"},
      {"{\"cmd\":\"set_snapshot\",\"id\":2,\"slot\":4,\"addr\":\"80001000\"}", err(2, "invalid slot (0-3)")},
      {"{\"cmd\":\"set_snapshot\",\"id\":3,\"slot\":1}", err(3, "missing addr")},
      {"{\"cmd\":\"set_snapshot\",\"id\":4,\"slot\":1,\"addr\":\"80001000\"}",
       "{\"id\":4,\"ok\":true,\"slot\":1,\"addr\":\"0x80001000\"}\n"},
      {"{\"cmd\":\"get_snapshots\",\"id\":5}",
       "{\"id\":5,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":1,"
       "\"addr\":\"0x80001000\",\"active\":1},{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":3,"
       "\"addr\":\"0x00000000\",\"active\":0}]}\n"},
      {"{\"cmd\":\"get_frame\",\"id\":6}", err(6, "missing frame")},
      {"{\"cmd\":\"get_frame\",\"id\":7,\"frame\":0}", err(7, "frame not in buffer")},
  });
  // The frame tick records registers from this context. The two values set in it are picked to be
  // recognisable in the replies: 0x1234 in register 4 and the status word printed as sr.
  cpu_state ctx{};
  ctx.gpr[4] = 0x1234;
  ctx.cop0[COP0_SR] = 0x40000401u;
  dbg_set_cpu_context(&ctx);
  // Fills the whole 128-byte region with multiples of 3, so the first four bytes read back as 00
  // 03 06 09.
  for (u32 i = 0; i < 128; ++i) bus_write8(0x80001000u + i, static_cast<u8>(i * 3));
  host_frame_count = 0;
  // The tick files the record under the current host_frame_count, which is why the counter is set
  // before each call.
  dbg_frame_tick();  // frame 0 keeps the region's bytes
  // The region's later bytes belong to later frames only.
  bus_write8(0x80001000u, 0xEE);
  host_frame_count = 1;
  dbg_frame_tick();
  // Frame 0 still gives 00 for the byte that is EE in frame 1, so a snapshot is a copy and not a
  // view of RAM. A read at 8000107E of 4 bytes would run past the region's end at 80001080 and is
  // refused whole. Frames 10 to 210 are 201 and too many, while an end before the start gives an
  // empty list. Frames that were not recorded are listed as unavailable, or as null in the time
  // series, and a verify of -1 means that no check was made.
  expect_rows({
      {"{\"cmd\":\"history\",\"id\":8}", "{\"id\":8,\"ok\":true,\"count\":2,\"oldest\":0,\"newest\":1}\n"},
      {"{\"cmd\":\"read_frame_ram\",\"id\":9,\"frame\":0,\"addr\":\"80001000\",\"len\":4}",
       "{\"id\":9,\"ok\":true,\"frame\":0,\"addr\":\"0x80001000\",\"len\":4,\"hex\":\"00030609\"}\n"},
      {"{\"cmd\":\"read_frame_ram\",\"id\":10,\"frame\":1,\"addr\":\"80001000\",\"len\":1}",
       "{\"id\":10,\"ok\":true,\"frame\":1,\"addr\":\"0x80001000\",\"len\":1,\"hex\":\"ee\"}\n"},
      {"{\"cmd\":\"read_frame_ram\",\"id\":11,\"frame\":0,\"addr\":\"8000107E\",\"len\":4}",
       err(11, "address not in any snapshot region for this frame")},
      {"{\"cmd\":\"read_frame_ram\",\"id\":12,\"frame\":2,\"addr\":\"80001000\"}", err(12, "frame not in buffer")},
      {"{\"cmd\":\"read_frame_ram\",\"id\":13,\"frame\":0}", err(13, "missing addr")},
      {"{\"cmd\":\"frame_range\",\"id\":14,\"start\":10,\"end\":210}", err(14, "max 200 frames per request")},
      {"{\"cmd\":\"frame_range\",\"id\":15,\"start\":3}", err(15, "missing start/end")},
      {"{\"cmd\":\"frame_range\",\"id\":16,\"start\":1,\"end\":0}", "{\"id\":16,\"ok\":true,\"frames\":[]}\n"},
      {"{\"cmd\":\"frame_range\",\"id\":17,\"start\":1,\"end\":2}",
       fmt("{\"id\":17,\"ok\":true,\"frames\":[{\"frame\":1,\"verify\":-1,\"sr\":\"0x40000401\",\"i_stat\":\"0x%08X\","
           "\"pad\":\"0x%04X\"},{\"frame\":2,\"available\":false}]}\n",
           dbg_history()->records[1].i_stat, pad_buttons_get(0))},
      {"{\"cmd\":\"frame_timeseries\",\"id\":18,\"start\":1,\"end\":2}",
       fmt("{\"id\":18,\"ok\":true,\"ts\":[{\"f\":1,\"v\":-1,\"sr\":\"0x40000401\",\"ist\":\"0x%08X\","
           "\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":0},null]}\n",
           dbg_history()->records[1].i_stat, dbg_history()->records[1].i_mask, pad_buttons_get(0))},
      {"{\"cmd\":\"first_failure\",\"id\":19}",
       "{\"id\":19,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n"},
  });
  // 200 frames is the most one request lists.
  const std::string range = dbg_exec_line("{\"cmd\":\"frame_range\",\"id\":20,\"start\":10,\"end\":209}");
  // Both ends are included, so 10 to 209 is exactly 200 frames, one fewer than the refused request
  // above.
  EXPECT_NE(range.find("{\"frame\":209,\"available\":false}]}"), std::string::npos);
  const std::string frame = dbg_exec_line("{\"cmd\":\"get_frame\",\"id\":21,\"frame\":1}");
  // Compares the start of the reply and stops before the fields whose values depend on the machine
  // state.
  EXPECT_EQ(frame.rfind("{\"id\":21,\"ok\":true,\"frame\":1,\"verify_pass\":-1,\"diff_count\":0,"
                        "\"cop0_sr\":\"0x40000401\",",
                        0),
            0u)
      << frame;
  // Register 4 is the fifth entry of the list, so the four zeros before it also check the order of
  // the registers.
  EXPECT_NE(frame.find("\"total_dispatches\":1,\"last_func\":\"(no tracking)\",\"gpr\":[\"0x00000000\","
                       "\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00001234\","),
            std::string::npos)
      << frame;
  // A failed verification is found oldest first.
  dbg_history()->records[1].verify = 0;
  dbg_history()->records[1].diff_count = 3;
  // Frame 0 has a verify of -1 and is passed over. Not checked is not a failure, and only a verify
  // of 0 counts as one.
  expect_rows({{"{\"cmd\":\"first_failure\",\"id\":22}", "{\"id\":22,\"ok\":true,\"frame\":1,\"diff_count\":3}\n"}});
  // After 36,001 frames frame 0 is gone and the slot holds frame 36,000.
  dbg_history()->region[1] = 0;
  // The ring has 36000 slots, and frames 0 and 1 are already in it. Frame 36000 falls on slot
  // 36000 % 36000 = 0 and overwrites frame 0.
  for (u64 f = 2; f <= 36000; ++f) {
    host_frame_count = f;
    dbg_frame_tick();
  }
  // The count covers the frames seen, 0 to 36000, and goes past the ring's size. The oldest one
  // still held is 36001 - 36000 = 1. Frame 36000 is in the buffer but has no bytes for the region,
  // whose address was set to 0 before these ticks, hence the address error and not the frame
  // error.
  expect_rows({
      {"{\"cmd\":\"history\",\"id\":23}", "{\"id\":23,\"ok\":true,\"count\":36001,\"oldest\":1,\"newest\":36000}\n"},
      {"{\"cmd\":\"get_frame\",\"id\":24,\"frame\":0}", err(24, "frame not in buffer")},
      {"{\"cmd\":\"read_frame_ram\",\"id\":25,\"frame\":36000,\"addr\":\"80001000\",\"len\":200}",
       err(25, "address not in any snapshot region for this frame")},
  });
  // A server started mid-run holds nothing from before its first frame.
  dbg_run_state_start(nullptr);
  // Jumps straight to frame 1000 after the new start, leaving a gap with no records below it.
  host_frame_count = 1000;
  dbg_frame_tick();
  // The count follows from the frame number, 1000 + 1, and not from the number of ticks, so frames
  // 0 to 999 are inside the reported span without having been recorded. Each of them must be told
  // apart from leftovers of the earlier run and reported as not available.
  expect_rows({
      {"{\"cmd\":\"history\",\"id\":27}", "{\"id\":27,\"ok\":true,\"count\":1001,\"oldest\":0,\"newest\":1000}\n"},
      {"{\"cmd\":\"get_frame\",\"id\":28,\"frame\":0}", err(28, "frame not in buffer")},
      {"{\"cmd\":\"frame_range\",\"id\":29,\"start\":999,\"end\":1000}",
       "{\"id\":29,\"ok\":true,\"frames\":[{\"frame\":999,\"available\":false},{\"frame\":1000,\"verify\":-1,"
       "\"sr\":\"0x40000401\",\"i_stat\":\"" + fmt("0x%08X", dbg_history()->records[1000].i_stat) + "\",\"pad\":\"" +
           fmt("0x%04X", pad_buttons_get(0)) + "\"}]}\n"},
  });
  // Ranges at the top of the 32-bit range end there (a larger end saturates).
  std::string nulls;
  // Frames 2147483600 to 2147483647 are 48 entries, each of them null because nothing was recorded
  // there.
  for (int i = 0; i < 48; ++i) nulls += i == 0 ? "null" : ",null";
  // The loop over the frames must stop at 2147483647 without stepping beyond it, and the size of a
  // range must be worked out in more than 32 bits: 0 to 2147483647 is 2147483648 frames, which
  // does not fit a signed 32-bit number. A negative start is treated as not given.
  expect_rows({
      {"{\"cmd\":\"frame_range\",\"id\":30,\"start\":2147483647,\"end\":2147483647}",
       "{\"id\":30,\"ok\":true,\"frames\":[{\"frame\":2147483647,\"available\":false}]}\n"},
      {"{\"cmd\":\"frame_range\",\"id\":31,\"start\":2147483647,\"end\":9007199254740992}",
       "{\"id\":31,\"ok\":true,\"frames\":[{\"frame\":2147483647,\"available\":false}]}\n"},
      {"{\"cmd\":\"frame_timeseries\",\"id\":32,\"start\":2147483600,\"end\":99999999999}",
       "{\"id\":32,\"ok\":true,\"ts\":[" + nulls + "]}\n"},
      {"{\"cmd\":\"frame_range\",\"id\":33,\"start\":0,\"end\":2147483647}", err(33, "max 200 frames per request")},
      {"{\"cmd\":\"frame_timeseries\",\"id\":34,\"start\":-2147483648,\"end\":5}", err(34, "missing start/end")},
  });
  // A slot overwritten out of turn no longer matches its frame.
  dbg_history()->records[1000].frame = 9;
  // The frame number passes the range check, but the record in its slot says 9. The mismatch gets
  // its own message instead of another frame's data.
  expect_rows({{"{\"cmd\":\"get_frame\",\"id\":26,\"frame\":1000}", err(26, "frame record mismatch")}});
}

// The length is cut down here instead of being refused, since the read begins at the region's
// first byte.
TEST_F(dbg_cmd_run, a_snapshot_read_takes_at_most_128_bytes) {
  cpu_state ctx{};
  // The context is a local, valid until the end of the body. TearDown takes the pointer back.
  dbg_set_cpu_context(&ctx);
  dbg_exec_line("{\"cmd\":\"set_snapshot\",\"slot\":0,\"addr\":\"80002000\"}");
  for (u32 i = 0; i < 128; ++i) bus_write8(0x80002000u + i, 0xA5);
  host_frame_count = 0;
  dbg_frame_tick();
  const std::string reply =
      dbg_exec_line("{\"cmd\":\"read_frame_ram\",\"id\":1,\"frame\":0,\"addr\":\"80002000\",\"len\":200}");
  std::string hex;
  for (int i = 0; i < 128; ++i) hex += "a5";
  // The reply states the shortened length of 128, so a client can see that it got fewer bytes than
  // it asked for.
  EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"frame\":0,\"addr\":\"0x80002000\",\"len\":128,\"hex\":\"" + hex + "\"}\n");
}

// Covers the filter's text form first and then the commands. They share the same bounds, so the
// range left by the last parse shows up in the replies.
TEST_F(dbg_cmd_run, function_filter_and_traces) {
  // Spaces around the numbers are allowed, and a dash or a comma may separate them. Both bounds
  // belong to the range: 0x80010000 and 0x80020000 pass, and the next instruction after the upper
  // one does not.
  EXPECT_TRUE(dbg_fn_filter_parse(" 0x80010000 - 0x80020000 "));
  EXPECT_TRUE(dbg_fn_filter_passes(0x80010000u));
  EXPECT_TRUE(dbg_fn_filter_passes(0x80020000u));
  EXPECT_FALSE(dbg_fn_filter_passes(0x80020004u));
  EXPECT_FALSE(dbg_fn_filter_parse("0x80020000,0x80010000"));  // lo not below hi: off
  // A range that cannot be used turns the filter off, so the address rejected above now passes.
  EXPECT_TRUE(dbg_fn_filter_passes(0x80020004u));
  // A lower bound without an upper one is refused.
  EXPECT_FALSE(dbg_fn_filter_parse("12-"));
  // Decimal works as well as hex: 65536 is 0x00010000 and 131072 is 0x00020000.
  EXPECT_TRUE(dbg_fn_filter_parse("65536,131072"));
  // Giving only hi keeps the lo from the parse above, 0x00010000. Disabling clears the active flag
  // and leaves both bounds in place, as the statistics show. In the entry dump seq_lo is read as
  // hex from its 0x prefix, giving 32, while seq_hi of 99 is limited to the total, which is 0.
  expect_rows({
      {"{\"cmd\":\"fn_filter\",\"id\":1,\"hi\":\"80030000\"}",
       "{\"id\":1,\"ok\":true,\"lo\":\"0x00010000\",\"hi\":\"0x80030000\",\"active\":1}\n\n"},
      {"{\"cmd\":\"fn_disable\",\"id\":2}", "{\"id\":2,\"ok\":true,\"active\":0}\n\n"},
      {"{\"cmd\":\"fn_stats\",\"id\":3}",
       "{\"id\":3,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,"
       "\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":262144,\"exit_capacity\":262144,"
       "\"filter_lo\":\"0x00010000\",\"filter_hi\":\"0x80030000\",\"active\":0,\"direct_seen\":0,"
       "\"direct_no_cpu\":0,\"direct_filtered\":0}\n\n"},
      {"{\"cmd\":\"fn_clear\",\"id\":4}", ok(4)},
      {"{\"cmd\":\"fn_entry_dump\",\"id\":5,\"seq_lo\":\"0x20\",\"seq_hi\":\"99\"}",
       "{\"id\":5,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":32,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"fn_exit_dump\",\"id\":6}",
       "{\"id\":6,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"fn_entry_tail\",\"id\":7}", "{\"id\":7,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n"},
  });
}

// File output goes through the opened output folder, so the rows check which paths are accepted as
// well as what is written.
TEST_F(dbg_cmd_run, event_ring_file_tail_and_clear) {
  tw_test::scratch_dir dir("dbg_event_ring");
  std::string error;
  // Stops the test if the folder cannot be opened, since the file checks below would mean nothing
  // without it.
  ASSERT_TRUE(dbg_output_folder_open(dir.path().string(), &error)) << error;
  // The ring is shared by the whole process. It is emptied so that the dump has exactly zero
  // entries.
  event_ring_reset();
  // A subfolder that does not exist, a path that climbs out and an absolute path get the same
  // error. Without a path the file is event_ring.json in the folder.
  expect_rows({
      {"{\"cmd\":\"event_ring_dump\",\"id\":1,\"path\":\"no_such/ring.json\"}", err(1, "event_ring file open failed")},
      {"{\"cmd\":\"event_ring_dump\",\"id\":2,\"path\":\"../ring.json\"}", err(2, "event_ring file open failed")},
      {"{\"cmd\":\"event_ring_dump\",\"id\":3,\"path\":\"/tmp/ring.json\"}", err(3, "event_ring file open failed")},
      {"{\"cmd\":\"event_ring_dump\",\"id\":4}",
       "{\"id\":4,\"ok\":true,\"file\":\"event_ring.json\",\"entries\":0}\n\n"},
      {"{\"cmd\":\"event_ring_clear\",\"id\":5}", "{\"id\":5,\"ok\":true,\"cleared\":true}\n\n"},
      {"{\"cmd\":\"event_ring_tail\",\"id\":6,\"n\":0}",
       "{\"id\":6,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n"},
  });
  // Reads the file back from disk, because the reply gives only its name and entry count. An empty
  // ring is still a valid JSON array.
  std::ifstream in(dir.path() / "event_ring.json");
  std::stringstream body;
  body << in.rdbuf();
  EXPECT_EQ(body.str(), "[]\n");
  // The refused dump must not have created the folder it was asked to write into.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no_such"));
  dbg_output_folder_close();
}

// Two views of the segment misses are compared: the summary, which groups equal ones, and the
// tail, which lists each record in order.
TEST_F(dbg_cmd_run, dispatch_statistics_and_segment_misses) {
  segmiss_reset();
  // The first two records have the same pc and home and differ in ra, sp and frame. They make one
  // summary entry with a count of 2, so three records give two unique ones. The last argument
  // becomes the kind: 0 is printed as game and 1 as bios.
  segmiss_record(0x00010000u, 0x80010000u, 1, 2, 3, 0);
  segmiss_record(0x00010000u, 0x80010000u, 4, 5, 6, 0);
  segmiss_record(0xA0000500u, 0x80000500u, 7, 8, 9, 1);
  // The summary groups by address, while the tail repeats the request's 5 and lists the three
  // records there are, numbered from 0 with the oldest first. In the dispatch and card commands
  // nothing has been recorded, so their totals stay at 0.
  expect_rows({
      {"{\"cmd\":\"segment_misses\",\"id\":1}",
       "{\"id\":1,\"ok\":true,\"total\":3,\"unique\":2,\"summary\":[{\"pc\":\"0x00010000\",\"home\":\"0x80010000\","
       "\"count\":2,\"kind\":\"game\"},{\"pc\":\"0xA0000500\",\"home\":\"0x80000500\",\"count\":1,\"kind\":\"bios\"}]}"
       "\n\n"},
      {"{\"cmd\":\"segment_misses\",\"id\":2,\"tail\":5}",
       "{\"id\":2,\"ok\":true,\"total\":3,\"unique\":2,\"tail\":5,\"entries\":[{\"seq\":0,\"pc\":\"0x00010000\","
       "\"home\":\"0x80010000\",\"ra\":\"0x00000001\",\"sp\":\"0x00000002\",\"frame\":3,\"kind\":\"game\"},"
       "{\"seq\":1,\"pc\":\"0x00010000\",\"home\":\"0x80010000\",\"ra\":\"0x00000004\",\"sp\":\"0x00000005\","
       "\"frame\":6,\"kind\":\"game\"},{\"seq\":2,\"pc\":\"0xA0000500\",\"home\":\"0x80000500\",\"ra\":\"0x00000007\","
       "\"sp\":\"0x00000008\",\"frame\":9,\"kind\":\"bios\"}]}\n\n"},
      {"{\"cmd\":\"dispatch_check\",\"id\":3,\"addr\":\"0x80010000\"}",
       "{\"id\":3,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n\n"},
      {"{\"cmd\":\"dispatch_check\",\"id\":4,\"addr\":\"0\"}",
       "{\"id\":4,\"ok\":true,\"addr\":\"0x00000000\",\"found\":true,\"total\":0}\n\n"},
      {"{\"cmd\":\"dispatch_tail\",\"id\":5,\"count\":\"9\"}",
       "{\"id\":5,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n"},
      {"{\"cmd\":\"card_mgr_trace\",\"id\":6}", "{\"id\":6,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}\n"},
      {"{\"cmd\":\"card_mgr_clear\",\"id\":7}", ok(7)},
  });
  const std::string stats = dbg_exec_line("{\"cmd\":\"dispatch_stats\",\"id\":8}");
  // Checks just the end of the reply, where dispatch_stats repeats the two segment-miss totals
  // from above.
  EXPECT_NE(stats.find(",\"segment_miss_total\":3,\"segment_miss_unique\":2}\n"), std::string::npos) << stats;
  // At most the ring's 4,096 records.
  segmiss_reset();
  // The remainder spreads the records over seven addresses, so the ring overflows in records while
  // the number of distinct misses stays small.
  for (int i = 0; i < 5000; ++i) segmiss_record(0x100u + 4u * static_cast<u32>(i % 7), 0x80000100u, 0, 0, 0, 0);
  const std::string tail = dbg_exec_line("{\"cmd\":\"segment_misses\",\"id\":9,\"tail\":99999}");
  // Of 5000 records the last 4096 remain, so the oldest has number 5000 - 4096 = 904. The request
  // for 99999 is cut to what the ring holds.
  EXPECT_NE(tail.find("{\"seq\":904,"), std::string::npos);
  // Record 903 is the newest one that was overwritten. Together with the check above, this pins
  // the edge exactly.
  EXPECT_EQ(tail.find("{\"seq\":903,"), std::string::npos);
  // Leaves the shared miss list empty, so these records do not reach the totals of another test.
  segmiss_reset();
}

// Queries the mod runtime with no packs loaded and no netplay running, apart from the one launch
// timing recorded here.
TEST_F(dbg_cmd_run, mod_runtime_status) {
  host_launch_timings_clear();
  {
    // The guard writes its record when it goes out of scope, so the inner block has to end before
    // the timings are asked for. The tab and the quote in the labels are there to check the JSON
    // escaping.
    launch_timing_guard g(LAUNCH_PHASE_RESOLVE, "pack\tone", "feat\"x");
    // Marks the phase as finished, which the record prints as ok 1.
    g.scope.done = 1;
  }
  const std::string timings = dbg_exec_line("{\"cmd\":\"host_launch_timings\",\"id\":1,\"count\":1}");
  // The entry is matched in pieces because the fields between them hold measured times, which
  // differ from run to run.
  EXPECT_EQ(timings.rfind("{\"id\":1,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,"
                          "\"capacity\":256,\"total\":1,\"overwritten\":0,\"entries\":[{\"seq\":1,",
                          0),
            0u)
      << timings;
  EXPECT_NE(timings.find("\"stage\":\"resolve\""), std::string::npos) << timings;
  EXPECT_NE(timings.find("\"ok\":1,\"package\":\"pack\\u0009one\",\"feature\":\"feat\\\"x\",\"labels_truncated\":0}]}"),
            std::string::npos)
      << timings;
  // A count of 0 is refused, while a count that is not a number falls back to the default. Netplay
  // that is off reports zeros and the word off in place of an error.
  expect_rows({
      {"{\"cmd\":\"resident_events\",\"id\":2,\"count\":0}", err(2, "count must be positive")},
      {"{\"cmd\":\"resident_events\",\"id\":3,\"count\":\"x\"}",
       "{\"id\":3,\"ok\":true,\"total\":0,\"capacity\":8192,\"entries\":[]}\n"},
      {"{\"cmd\":\"resident_status\",\"id\":4}", "{\"id\":4,\"ok\":true,\"packs\":[]}\n"},
      {"{\"cmd\":\"netplay_status\",\"id\":5}",
       "{\"id\":5,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\",\"max_players\":0,"
       "\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\",\"remote_lead\":0,\"desync\":0,"
       "\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}\n"},
  });
  const std::string counters = dbg_exec_line("{\"cmd\":\"mod_counters\",\"id\":6}");
  // The frame is SetUp's 500. The counters after it are left open, since which ones exist is not
  // this test's concern.
  EXPECT_EQ(counters.rfind("{\"id\":6,\"ok\":true,\"frame\":500,\"counters\":[", 0), 0u) << counters;
  host_launch_timings_clear();
}


// The CRC-32 of zlib (reflected, polynomial 0xEDB88320), bit by bit.
u32 zlib_crc32(const u8* data, std::size_t n) {
  // The register starts with all bits set and is inverted at the end, so no input at all gives 0.
  u32 crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 when it is not, so the polynomial
    // goes in only for a 1 bit, without a branch. For example, a register of 1 becomes 0xEDB88320
    // and one of 2 becomes 1.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Uses its own CRC routine, so that the names and values in the reply are checked against a second
// calculation and not against the code that made them.
TEST_F(dbg_cmd_run, overlay_dump_writes_each_written_run_named_by_its_crc) {
  const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The published check value of CRC-32 for the digits 1 to 9. It proves the routine above before
  // anything is compared with it.
  ASSERT_EQ(zlib_crc32(check, sizeof check), 0xCBF43926u);
  tw_test::scratch_dir dir("dbg_overlay_dump");
  std::string error;
  ASSERT_TRUE(dbg_output_folder_open(dir.path().string(), &error)) << error;
  // One zero word for each word of the dirty-page map. Loading it marks each page as clean, so
  // that writes from the setup are not dumped as regions.
  std::vector<u32> clean(bus_dirty_page_word_count(), 0);
  bus_dirty_pages_load(clean.data(), static_cast<u32>(clean.size()));
  // Nothing written above the default first page: no regions, the folder made.
  expect_rows({{"{\"cmd\":\"overlay_dump\",\"id\":1,\"dir\":\"a/b/c\"}",
                "{\"id\":1,\"ok\":true,\"regions\":[]}\n\n"}});
  // All three levels of the requested folder were created, though there was nothing to put in
  // them.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/b/c"));
  // Two runs split by one clean page: pages 1-2 and 4.
  u8* ram = bus_ram_base();
  // The low byte of i * 7 repeats every 256 bytes and would make all pages the same. Adding the
  // page number i >> 12 makes each page differ, so a dump taken from the wrong page gets another
  // CRC.
  for (u32 i = 0; i < 5 * 4096; ++i) ram[i] = static_cast<u8>(i * 7 + (i >> 12));
  // The bytes above were stored through the raw RAM pointer, which bypasses the bus, so the
  // written pages have to be marked by hand. The arguments are a start and a length: 4096 and 8192
  // cover pages 1 and 2.
  bus_mark_dirty(1 * 4096, 2 * 4096);
  bus_mark_dirty(4 * 4096, 4096);
  const u32 crc_a = zlib_crc32(ram + 4096, 8192), crc_b = zlib_crc32(ram + 4 * 4096, 4096);
  // lo 0 brings page 0 into the scan, and it is clean, so the first run still starts at
  // 0x00001000. Neighbouring dirty pages are joined into one region of 8192 bytes, and clean page
  // 3 keeps page 4 apart.
  expect_rows({{"{\"cmd\":\"overlay_dump\",\"id\":2,\"lo\":0}",
                fmt("{\"id\":2,\"ok\":true,\"regions\":[{\"addr\":\"0x00001000\",\"size\":8192,\"crc32\":\"0x%08X\","
                    "\"file\":\"%08X.bin\"},{\"addr\":\"0x00004000\",\"size\":4096,\"crc32\":\"0x%08X\","
                    "\"file\":\"%08X.bin\"}]}\n\n",
                    crc_a, crc_a, crc_b, crc_b)}});
  // No dir was given in that request, so the files are in the default folder, overlays.
  std::ifstream in(dir.path() / "overlays" / fmt("%08X.bin", crc_b), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 4096u);
  // The file's own bytes must give the CRC that it is named after, which rules out a right name on
  // the wrong contents.
  EXPECT_EQ(zlib_crc32(reinterpret_cast<const u8*>(bytes.data()), bytes.size()), crc_b);
  // A folder outside the output folder is refused: the regions are listed,
  // nothing is written there.
  expect_rows({{"{\"cmd\":\"overlay_dump\",\"id\":3,\"lo\":16384,\"dir\":\"../escape\"}",
                fmt("{\"id\":3,\"ok\":true,\"regions\":[{\"addr\":\"0x00004000\",\"size\":4096,\"crc32\":\"0x%08X\","
                    "\"file\":\"%08X.bin\"}]}\n\n",
                    crc_b, crc_b)}});
  // The request started at 16384, which is 0x4000, and so listed the second run alone. The folder
  // it named beside the output folder must not have come into being.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));
  // The function-pointer log goes into the output folder too.
  expect_rows({
      {"{\"cmd\":\"overlay_fp_dump\",\"id\":4}", "{\"id\":4,\"ok\":true,\"file\":\"overlay_fp.json\",\"entries\":0}\n\n"},
      {"{\"cmd\":\"overlay_fp_dump\",\"id\":5,\"path\":\"../fp.json\"}",
       "{\"id\":5,\"ok\":true,\"file\":\"../fp.json\",\"entries\":-1}\n\n"},
  });
  std::ifstream fp(dir.path() / "overlay_fp.json");
  std::stringstream fp_text;
  fp_text << fp.rdbuf();
  EXPECT_EQ(fp_text.str(), "[]\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "fp.json"));
  // The dirty map belongs to the whole process, so the pages marked above are made clean again.
  bus_dirty_pages_load(clean.data(), static_cast<u32>(clean.size()));
  dbg_output_folder_close();
}

// The settings changed here are process-wide, and the rows read them back in order, each reply
// showing the combined effect of the requests so far.
TEST_F(dbg_cmd_run, overlay_execution_controls) {
  // The mode is matched with its case, so Conservative selects normal. A rate limit of 0 is raised
  // to 1, and setting it also turns the suppression on. Blocked addresses are stored in physical
  // form. With clear and addr in one request the list is emptied first, so 0x00100000 is the sole
  // entry afterwards, and a request with neither just lists it.
  expect_rows({
      {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":1}", err(1, "missing mode (conservative|normal)")},
      {"{\"cmd\":\"overlay_native_event_granularity\",\"id\":2,\"mode\":\"Conservative\"}",
       "{\"id\":2,\"ok\":true,\"event_granularity\":\"normal\"}\n\n"},
      {"{\"cmd\":\"overlay_irq_ratelimit\",\"id\":3,\"n\":0}",
       "{\"id\":3,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n\n"},
      {"{\"cmd\":\"overlay_irq_suppress_on\",\"id\":4}", "{\"id\":4,\"ok\":true,\"irq_suppress\":1}\n\n"},
      {"{\"cmd\":\"overlay_irq_suppress_off\",\"id\":5}",
       "{\"id\":5,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n\n"},
      {"{\"cmd\":\"overlay_native_block\",\"id\":6,\"addr\":\"0x80110000\"}",
       "{\"id\":6,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00110000\"]}\n\n"},
      {"{\"cmd\":\"overlay_native_block\",\"id\":7,\"clear\":1,\"addr\":\"0x80100000\"}",
       "{\"id\":7,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00100000\"]}\n\n"},
      {"{\"cmd\":\"overlay_native_block\",\"id\":8}",
       "{\"id\":8,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00100000\"]}\n\n"},
      {"{\"cmd\":\"overlay_static_entries\",\"id\":9}",
       err(9, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)")},
      {"{\"cmd\":\"overlay_native_off\",\"id\":10}", "{\"id\":10,\"ok\":true,\"native_exec\":0}\n\n"},
  });
  // Confirms in the runtime itself what the reply to overlay_native_off claims.
  EXPECT_EQ(ovl_native_exec_get(), 0u);
  // Nothing has been dispatched at this address, so the probe shows its starting values. Negative
  // numbers mark the fields that have no result yet, apart from a count of 0.
  const std::string probe = dbg_exec_line("{\"cmd\":\"overlay_cps_probe\",\"id\":11,\"addr\":\"80120000\"}");
  EXPECT_EQ(probe, "{\"id\":11,\"ok\":true,\"probe_pc\":\"0x00120000\",\"count\":0,\"chosen_addr\":\"0x00000000\","
                   "\"ci\":-2,\"chosen_nranges\":-1,\"cands_in_range\":0,\"crc_matched\":-1,\"outcome\":-1}\n\n");
  // Empties the block list, which would otherwise go on keeping 0x00100000 from running natively
  // in later tests.
  ovl_native_block_clear();
}

// Seeded random command sequences through the commands and the frame
// loop's accessors, against tests/debug/input_route_model.py, written from
// the command rules alone.
TEST_F(dbg_cmd_run, input_accessors_match_the_python_model) {
  tw_test::scratch_dir dir("input_route_model");
  // Each seed is a separate run with its own sequence. Since the seeds are fixed, a failure can be
  // repeated.
  for (u64 seed : {1ull, 7ull, 1234567ull}) {
    u64 state = seed;
    // A linear congruential generator whose 64-bit state wraps by design. The upper 31 bits are
    // used because the low bits of such a generator repeat after short periods.
    auto rnd = [&](u64 m) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return (state >> 33) % m;
    };
    *dbg_input_overrides() = dbg_input_override{};
    // The model starts empty for each seed, so the overrides, the route and the frame counter have
    // to be brought back to the same point.
    dbg_exec_line("{\"cmd\":\"input_route_clear\"}");
    host_frame_count = 0;
    // The script records what was done and the answers what the accessors returned. They are kept
    // apart so that the model never sees the answers it is compared with.
    std::string script, answers;
    for (int i = 0; i < 3000; ++i) {
      // Picks the action by percentage: about a third of the steps advance the frame, 40 in 100
      // ask an accessor, and the rest are commands.
      const u64 pick = rnd(100);
      // The word runs from 0 to 0x1FFFF, so about half of them are wider than 16 bits. One in
      // twenty is moved below zero, to between -0x20000 and -1. This reaches the masking and
      // refusing branches as well as the plain ones.
      const i32 word = static_cast<i32>(rnd(0x20000)) - (rnd(20) == 0 ? 0x20000 : 0);
      // From -1 to 4, so negative counts and the holding count of 0 come up along with ordinary
      // pulses.
      const i32 frames = static_cast<i32>(rnd(6)) - 1;
      char line[160];
      if (pick < 6) {
        std::snprintf(line, sizeof line, "{\"cmd\":\"press\",\"buttons\":\"%d\",\"frames\":%d}", word, frames);
        dbg_exec_line(line);
        // The script gets the raw values and not what the command made of them. The model must
        // apply the limits and refusals itself.
        script += fmt("press %d %d\n", word, frames);
      } else if (pick < 9) {
        std::snprintf(line, sizeof line, "{\"cmd\":\"press\",\"port\":2,\"buttons\":\"%d\",\"frames\":%d}", word,
                      frames);
        dbg_exec_line(line);
        script += fmt("press2 %d %d\n", word, frames);
      } else if (pick < 11 && word >= 0) {
        // set_input reads its button text as hex without a prefix, while press and
        // input_route_append read a plain number as decimal, hence %X here. A negative word does
        // not enter this branch and falls through to the clear below.
        std::snprintf(line, sizeof line, "{\"cmd\":\"set_input\",\"buttons\":\"%X\"}", static_cast<u32>(word));
        dbg_exec_line(line);
        script += fmt("hold %d\n", word);
      } else if (pick < 13) {
        dbg_exec_line("{\"cmd\":\"clear_input\"}");
        script += "clear\n";
      } else if (pick < 22) {
        std::snprintf(line, sizeof line, "{\"cmd\":\"input_route_append\",\"frames\":%d,\"buttons\":\"%d\"}",
                      frames, word);
        dbg_exec_line(line);
        script += fmt("add %d %d\n", frames, word);
      } else if (pick < 25) {
        // From four frames before the current one to three after it, which covers starts in the
        // past, right now and still to come.
        const i32 at = static_cast<i32>(host_frame_count) + static_cast<i32>(rnd(8)) - 4;
        std::snprintf(line, sizeof line, "{\"cmd\":\"input_route_start\",\"at_frame\":%d}", at);
        dbg_exec_line(line);
        script += fmt("start %d\n", at);
      } else if (pick < 26) {
        dbg_exec_line("{\"cmd\":\"input_route_stop\"}");
        script += "stop\n";
      } else if (pick < 60) {
        // The counter is moved without calling the accessors. Only an ask uses up pulses and route
        // steps, and both sides must agree on that.
        ++host_frame_count;
        script += fmt("frame %llu\n", static_cast<unsigned long long>(host_frame_count));
      } else if (pick < 85) {
        // An ask changes the state as well as reading it, so it goes into the script at its place
        // in the order. An answer of -1 is written down like any other.
        answers += fmt("%d\n", dbg_input_port1_buttons());
        script += "ask1\n";
      } else {
        answers += fmt("%d\n", dbg_input_port2_buttons());
        script += "ask2\n";
      }
    }
    const std::string script_path = (dir.path() / "script.txt").string();
    const std::string out = (dir.path() / "model.txt").string();
    // The stream is a temporary that is closed at the end of this statement, so the script is
    // complete on disk before the model reads it.
    std::ofstream(script_path) << script;
    const std::string cmd =
        "python3 " TW_SOURCE_DIR "/tests/debug/input_route_model.py " + script_path + " > " + out;
    // A failed run of the model would leave an empty or partial file, so the test stops here
    // instead of comparing with it.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::stringstream model;
    model << in.rdbuf();
    // The whole texts are compared, one answer per line. A mismatch names its seed and the
    // remaining seeds still run.
    EXPECT_EQ(answers, model.str()) << "seed " << seed;
  }
}

}  // namespace

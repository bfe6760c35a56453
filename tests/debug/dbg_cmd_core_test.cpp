// The debug commands of the core and the interpreter, as request line ->
// exact reply through dbg_exec_line, against the console of a guest
// program (guest/programs/debug_probe.c) run in the interpreter: its RAM,
// its registers and the rings its run fed. Expected replies are built here
// from the console's state as the host sees it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/psx_exe.h"
#include "cdrom/cdrom_diag.h"
#include "core/aot_abi.h"
#include "core/game_rules.h"
#include "core/vsync_hle.h"
#include "core/lockstep.h"
#include "debug/dbg_access.h"
#include "debug/dbg_commands.h"
#include "frontend/frame_telemetry.h"
#include "debug/phase_sampler.h"
#include "diag/debug_poll_port.h"
#include "diag/device_trace.h"
#include "diag/guest_watch.h"
#include "diag/parity_trace.h"
#include "diag/recorders.h"
#include "state/pst_format.h"
#include "tests/core/bios_fixture.h"
#include "tests/debug/dbg_test_support.h"
#include "tests/state/state_console.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace dbg_test;

// The state save and the state load in the memory test are given this same pair of values.
constexpr u32 kBios = 0x1234ABCDu, kEntry = 0x80010000u;

// The emulator's state lives in process-wide globals, so SetUp resets them and runs the probe
// program before each test. A test therefore starts from finished-run RAM, registers and rings,
// and has to put back the switches it turns that SetUp leaves alone.
class dbg_cmd_core : public ::testing::Test {
 protected:
  cpu_state ctx{};
  // A guest address that stays 0 until SetUp has run the program and read it from the mailbox.
  // Tests that need the physical form mask it with 0x1FFFFFFF.
  u32 leaf = 0;  // the program's probe_leaf

  // The order matters: resets come first, then the rules, counters and frame number, and the run
  // last, because the run itself feeds the rings that the tests read back.
  void SetUp() override {
    state_console_setup();
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    sched_test_reset();
    guest_watch_test_reset();
    // A table of zero rows, so the dispatcher has no translated function to match and the leaf
    // goes down the interpreting path.
    bios_dispatch_set_table(k_no_rows, 0);
    ASSERT_EQ(bios_backend_select(&k_empty_backend), 1);
    // The game's rules, so that stores to its watched word are noted.
    game_rules_select(GAME_RULES_ID);
    exec_set_game_started(1);
    // Zeroed before the run because the watched-word test expects exactly 40 notes, numbered 0 to
    // 39.
    bus_note_write_seq = 0;
    // The entry-trace test expects a total of 12 after twelve dispatches and looks for the entry
    // with seq 10, so neither old entries nor an old sequence number may remain.
    fntrace_clear();
    fntrace_reset_seq();
    // An arbitrary but fixed frame number. It has to be set before the run, since records made
    // during the run carry it and expected replies contain "frame":77.
    host_frame_count = 77;
    // get_registers reads the guest through this pointer. It refers to a member of the fixture,
    // which is why TearDown withdraws it.
    dbg_set_cpu_context(&ctx);
    std::string error;
    ASSERT_TRUE(load(error)) << error;
    ASSERT_TRUE(run(error)) << error;
    // This can be read only after the run: the program itself stores the address of its leaf in
    // the mailbox.
    leaf = guest_peek_ram32(kMailbox + 8);
  }
  // The debug side's context pointer would outlive ctx if it were left set, and the selected rules
  // would carry over into tests of other fixtures.
  void TearDown() override {
    dbg_set_cpu_context(nullptr);
    game_rules_select(nullptr);
  }
  // The program image is kept after loading so that run can lay it down again with its initial
  // data.
  std::vector<u8> payload;
  // The entry pc, and the load address as an offset into RAM. Both are filled by load and used by
  // run, so load has to succeed first.
  u32 pc0 = 0, t_off = 0;
  // Reads the executable and keeps what run needs, without touching guest RAM. On failure it
  // returns false with the reason left in error by psx_exe_load.
  bool load(std::string& error) {
    const std::string path = std::string(TW_GUEST_PROGRAM_DIR) + "/run_debug_probe.exe";
    std::optional<psx_exe> exe = psx_exe_load(path, error);
    if (!exe) return false;
    // In the PS-X EXE header the word at 0x10 is the initial pc and the word at 0x18 is the load
    // address.
    pc0 = psx_exe_word(exe->header.data(), 0x10);
    // The mask keeps the offset within 2 MiB of RAM, so a load address of 0x80010000 becomes
    // 0x10000.
    t_off = psx_exe_word(exe->header.data(), 0x18) & 0x1FFFFFu;
    payload = exe->payload;
    return true;
  }
  // Runs the program (again) to pc 0.
  bool run(std::string& error) {
    // Copying the payload again undoes whatever an earlier run stored over its own initialised
    // data.
    std::memcpy(bus_ram + t_off, payload.data(), payload.size());
    // The memcpy writes the RAM array directly, past the bus's store path, so the changed range
    // has to be reported by hand.
    bus_mark_dirty(t_off, static_cast<u32>(payload.size()));
    ctx.pc = pc0;
    ctx.gpr[29] = kStackTop;
    // With ra at 0, the program's final return jumps to pc 0. That is the end the check below
    // looks for, so any other pc means the run stopped somewhere else.
    ctx.gpr[31] = 0;
    sched_run(&ctx);
    if (ctx.pc != 0) {
      error = "run ended with pc != 0";
      return false;
    }
    return true;
  }
  // Dispatches the program's leaf n times as translated code calls it:
  // through the BIOS dispatcher (entry hook, then the slow path, which
  // interprets it back to ra 0).
  void dispatch_leaf(u32 n) {
    // Arguments, stack and return address are set again for each call because the leaf and the
    // dispatcher work on the same ctx. The return address 0 is what ends the interpretation of the
    // leaf.
    for (u32 i = 0; i < n; ++i) {
      ctx.gpr[4] = i;
      ctx.gpr[5] = 1;
      ctx.gpr[29] = kStackTop;
      ctx.gpr[31] = 0;
      bios_dispatch(&ctx, leaf);
      // Proves that the leaf really ran: i = 2 has to give 7. A failed ASSERT here leaves only
      // this helper, and the calling test goes on with its failure recorded.
      ASSERT_EQ(ctx.gpr[2], i * 3u + 1u);
    }
  }
  // Takes an offset into RAM, not a guest address, and gives two lowercase digits per byte in
  // memory order, as the "hex" field does. offset + n must stay inside the RAM array.
  static std::string hex_bytes(u32 offset, u32 n) {
    std::string s;
    for (u32 i = 0; i < n; ++i) s += fmt("%02x", bus_ram[offset + i]);
    return s;
  }
};

TEST_F(dbg_cmd_core, memory_reads_and_writes) {
  EXPECT_EQ(guest_peek_ram32(kMailbox), 1u);
  // The expected bytes and words are taken before any request is sent, because row 8 changes the
  // byte at 0x80100001. The rows that use w0 and w1 stand before that write.
  const std::string code = hex_bytes(0x10000, 4);
  const u32 w0 = guest_peek_ram32(0x100000), w1 = guest_peek_ram32(0x100004);
  // The rows run in order, and the read with id 9 depends on the write with id 8. A quoted address
  // is read as hex with or without 0x. A len or count of 0 is raised to 1. A value wider than a
  // byte is cut, so 0x1FF stores FF and turns 11 22 33 into 11 ff 33.
  expect_rows({
      {"{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"80010000\",\"len\":4}",
       "{\"id\":1,\"ok\":true,\"addr\":\"0x80010000\",\"len\":4,\"hex\":\"" + code + "\"}\n"},
      {"{\"cmd\":\"read_ram\",\"id\":2,\"addr\":\"0x80100000\",\"len\":8}",
       "{\"id\":2,\"ok\":true,\"addr\":\"0x80100000\",\"len\":8,\"hex\":\"11223344a55aff00\"}\n"},
      {"{\"cmd\":\"dump_ram\",\"id\":3,\"addr\":\"80100000\",\"len\":0}",
       "{\"id\":3,\"ok\":true,\"addr\":\"0x80100000\",\"len\":1,\"hex\":\"11\"}\n"},
      // A bare decimal address keeps its decimal value (0x100000 = 1048576).
      {"{\"cmd\":\"read_ram\",\"id\":4,\"addr\":1048576,\"len\":2}",
       "{\"id\":4,\"ok\":true,\"addr\":\"0x00100000\",\"len\":2,\"hex\":\"1122\"}\n"},
      {"{\"cmd\":\"read_ram\",\"id\":5}", "{\"id\":5,\"ok\":false,\"error\":\"missing addr\"}\n"},
      {"{\"cmd\":\"mem_words\",\"id\":6,\"addr\":\"80100000\",\"count\":2}",
       fmt("{\"id\":6,\"ok\":true,\"addr\":\"0x80100000\",\"words\":[\"0x%08X\",\"0x%08X\"]}\n", w0, w1)},
      {"{\"cmd\":\"mem_words\",\"id\":7,\"addr\":\"80100000\",\"count\":0}",
       fmt("{\"id\":7,\"ok\":true,\"addr\":\"0x80100000\",\"words\":[\"0x%08X\"]}\n", w0)},
      {"{\"cmd\":\"write_ram\",\"id\":8,\"addr\":\"80100001\",\"val\":\"0x1FF\"}", "{\"id\":8,\"ok\":true}\n"},
      {"{\"cmd\":\"read_ram\",\"id\":9,\"addr\":\"80100000\",\"len\":3}",
       "{\"id\":9,\"ok\":true,\"addr\":\"0x80100000\",\"len\":3,\"hex\":\"11ff33\"}\n"},
      {"{\"cmd\":\"write_ram\",\"id\":10,\"val\":1}", "{\"id\":10,\"ok\":false,\"error\":\"missing addr\"}\n"},
      {"{\"cmd\":\"write_ram\",\"id\":11,\"addr\":\"80100000\"}",
       "{\"id\":11,\"ok\":false,\"error\":\"missing val\"}\n"},
      {"{\"cmd\":\"ping\",\"id\":12}",
       fmt("{\"id\":12,\"ok\":true,\"frame\":77,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%u,"
           "\"segment_miss_total\":%llu}\n",
           static_cast<unsigned long long>(dbg_dispatch_miss_total()), dbg_dispatch_miss_unique(),
           static_cast<unsigned long long>(segmiss_total()))},
  });
  // Looks at RAM itself, so a reply that merely echoes the request would not be enough.
  EXPECT_EQ(bus_ram[0x100001], 0xFF);
  // The whole active RAM at most.
  const std::string all = dbg_exec_line("{\"cmd\":\"read_ram\",\"id\":13,\"addr\":\"80000000\",\"len\":99999999}");
  // The requested 99999999 bytes are cut to 2 MiB, which is 2097152.
  EXPECT_NE(all.find("\"len\":2097152,"), std::string::npos);
  // The whole length is checked instead of the contents: the fixed text of the reply plus two hex
  // digits per byte, 4194304 characters of data.
  EXPECT_EQ(all.size(), std::string("{\"id\":13,\"ok\":true,\"addr\":\"0x80000000\",\"len\":2097152,\"hex\":\"\"}\n").size() +
                            2u * 2097152u);

  // The write is in a state saved now and comes back with it.
  u8* blob = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(pst_save_blob(&ctx, kBios, kEntry, &blob, &length), 1);
  // The blob belongs to the caller and is released with free. Copying it into a vector first means
  // a failing ASSERT further down cannot leak it.
  std::vector<u8> saved(blob, blob + length);
  std::free(blob);
  // This second write makes RAM differ from the saved state. Without it, the load below could do
  // nothing and the last read would still pass.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"write_ram\",\"id\":14,\"addr\":\"80100001\",\"val\":\"7\"}"),
            "{\"id\":14,\"ok\":true}\n");
  EXPECT_EQ(bus_ram[0x100001], 0x07);
  // Loading has to bring back FF from the earlier write, not the 07 stored since and not the
  // program's original 22.
  ASSERT_EQ(pst_load(saved.data(), saved.size(), kBios, kEntry, &ctx), 1);
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"read_ram\",\"id\":15,\"addr\":\"80100000\",\"len\":2}"),
            "{\"id\":15,\"ok\":true,\"addr\":\"0x80100000\",\"len\":2,\"hex\":\"11ff\"}\n");
}

TEST_F(dbg_cmd_core, registers_and_vram) {
  // These two registers get recognisable values, so that a reply with fields swapped or left at
  // zero fails.
  ctx.hi = 0x12345678u;
  ctx.cop0[COP0_SR] = 0x40000401u;
  std::string regs;
  // Thirty-two quoted words joined by commas, with no comma before the first, as the reply's "gpr"
  // array prints them.
  for (int i = 0; i < 32; ++i) regs += fmt("%s\"0x%08X\"", i == 0 ? "" : ",", ctx.gpr[i]);
  expect_rows({{"{\"cmd\":\"get_registers\",\"id\":21}",
                fmt("{\"id\":21,\"ok\":true,\"frame\":77,\"gpr\":[%s],\"hi\":\"0x12345678\",\"lo\":\"0x%08X\","
                    "\"cop0_sr\":\"0x40000401\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                    "\"i_mask\":\"0x%08X\",\"pc\":\"0x00000000\"}\n",
                    regs.c_str(), ctx.lo, ctx.cop0[COP0_CAUSE], ctx.cop0[COP0_EPC], irq_status, irq_mask)}});
  // Without a context the command has to answer with an error and must not follow the null
  // pointer.
  dbg_set_cpu_context(nullptr);
  expect_rows({{"{\"cmd\":\"get_registers\",\"id\":22}", "{\"id\":22,\"ok\":false,\"error\":\"no cpu\"}\n"}});
  dbg_set_cpu_context(&ctx);

  std::string px;
  // VRAM is 1024 pixels wide, so these are the last four pixels of row 3, each four hex digits.
  // They are read from VRAM because the test does not rely on what is drawn there.
  for (u32 x = 1020; x < 1024; ++x) px += fmt("%04x", gpu_vram_peek(x, 3));
  // Eight pixels from x = 1020 run four past the right edge, and those four read as 0000 each
  // instead of wrapping to the start of a row. A width or height of 0 becomes 1. An x of
  // 99999999999 is held at 2147483647, from where adding the column must not overflow back into
  // VRAM.
  expect_rows({
      {"{\"cmd\":\"vram_peek\",\"id\":23,\"x\":1020,\"y\":3,\"w\":8}",
       "{\"id\":23,\"ok\":true,\"x\":1020,\"y\":3,\"w\":8,\"h\":1,\"hex\":\"" + px + "0000000000000000\"}\n"},
      {"{\"cmd\":\"vram_peek\",\"id\":24,\"x\":-1,\"y\":600,\"w\":0,\"h\":0}",
       "{\"id\":24,\"ok\":true,\"x\":-1,\"y\":600,\"w\":1,\"h\":1,\"hex\":\"0000\"}\n"},
      // Positions at the end of the 32-bit range read as outside.
      {"{\"cmd\":\"vram_peek\",\"id\":25,\"x\":99999999999,\"y\":2147483647,\"w\":2,\"h\":2}",
       "{\"id\":25,\"ok\":true,\"x\":2147483647,\"y\":2147483647,\"w\":2,\"h\":2,\"hex\":\"0000000000000000\"}\n"},
  });
}

// Translated code leaves the record's pc alone, so the registers name the
// pc of the poll the request runs in, else the function entered last.
TEST_F(dbg_cmd_core, registers_name_the_pc_the_guest_stands_at) {
  // Cleared so that a non-zero pc in the reply must come from the poll or from the block key, not
  // from the record.
  ctx.pc = 0;
  // The port holds plain callbacks, so the lambdas cannot capture anything. A static string is
  // reachable without a capture and carries the reply out of the callback.
  static std::string in_poll;
  static const debug_server_port port{[] { in_poll = dbg_exec_line("{\"cmd\":\"get_registers\",\"id\":26}"); },
                                      [] { return -1; }};
  debug_set_server_port(&port);
  // The first callback of the port runs inside this call, so its request is executed while the
  // poll's pc is in force.
  debug_server_poll_at(0x80012340u);
  debug_set_server_port(nullptr);
  // The closing brace is part of the search text, which also pins pc as the last field of the
  // reply.
  EXPECT_NE(in_poll.find(",\"pc\":\"0x80012340\"}"), std::string::npos) << in_poll;
  // The pc of a poll holds only while the poll lasts. If it stayed set, later requests would name
  // an old place.
  EXPECT_EQ(debug_server_poll_pc(), 0u);
  // The block key belongs to the interpreter's global state, so it is put back right after the
  // request and before the check.
  const u32 saved_key = exec_current_block_key;
  exec_current_block_key = 0x80010000u;
  const std::string outside = dbg_exec_line("{\"cmd\":\"get_registers\",\"id\":27}");
  exec_current_block_key = saved_key;
  EXPECT_NE(outside.find(",\"pc\":\"0x80010000\"}"), std::string::npos) << outside;
}

TEST_F(dbg_cmd_core, frame_recording_and_fingerprints) {
  // Frame -9 is answered as -1. Frame 80 lies ahead of the current 77, so both dumps name it but
  // have no entries yet, and an offset of 5 beyond the end is merely echoed. The fingerprint
  // request only arms a reset here and does not perform it.
  expect_rows({
      {"{\"cmd\":\"record_frame\",\"id\":31,\"frame\":-9}",
       "{\"id\":31,\"ok\":true,\"armed_frame\":-1,\"cur_frame\":77}\n"},
      {"{\"cmd\":\"record_frame\",\"id\":32,\"frame\":80}",
       "{\"id\":32,\"ok\":true,\"armed_frame\":80,\"cur_frame\":77}\n"},
      {"{\"cmd\":\"record_frame_dump\",\"id\":33}",
       "{\"id\":33,\"ok\":true,\"frame\":80,\"total\":0,\"overflow\":0,\"offset\":0,\"entries\":[]}\n\n"},
      {"{\"cmd\":\"record_reads_dump\",\"id\":34,\"offset\":5}",
       "{\"id\":34,\"ok\":true,\"frame\":80,\"total\":0,\"offset\":5,\"entries\":[]}\n\n"},
      {"{\"cmd\":\"frame_fingerprint\",\"id\":35,\"reset_on_load\":1,\"count\":3}",
       "{\"id\":35,\"ok\":true,\"armed\":1}\n"},
  });
  // Carries out the reset armed above, so the five pushes that follow are the whole content and
  // the total is exactly 5.
  dbg_fingerprint_reset_if_requested();
  for (u32 f = 0; f < 5; ++f) dbg_fingerprint_push(f);
  // The frame range includes both ends, so 2 to 3 selects two entries.
  const std::string two = dbg_exec_line("{\"cmd\":\"frame_fingerprint\",\"id\":36,\"frame_lo\":2,\"frame_hi\":3}");
  // rfind with position 0 matches only at the very start of the reply. The total and available
  // counts stay at 5 because the frame filter affects the entries alone.
  EXPECT_EQ(two.rfind("{\"id\":36,\"ok\":true,\"total\":5,\"available\":5,\"entries\":[{\"frame\":2,", 0), 0u) << two;
  EXPECT_NE(two.find("},{\"frame\":3,"), std::string::npos);
  EXPECT_EQ(two.find("\"frame\":4,"), std::string::npos);
}

TEST_F(dbg_cmd_core, profiles_with_the_sampler_stopped) {
  // The common end of the phase_profile replies. With no samples, each share has to print as
  // 0.0000, so a division by the zero total must not show through.
  const std::string zero =
      "\"samples\":0,\"interp_samples\":0,\"interp_share\":0.0000,\"native_samples\":0,\"native_share\":0.0000,"
      "\"static_samples\":0,\"static_share\":0.0000,\"gpu_samples\":0,\"gpu_share\":0.0000,\"other_samples\":0,"
      "\"other_share\":0.0000,\"exc_samples\":0,\"exc_share\":0.0000,\"samples_total\":0,\"interp_total\":0}\n";
  // The expected zeros hold only while no sampler thread is adding counts.
  ASSERT_FALSE(phase_sampler_running());
  // The window is held between 1 and 62 seconds and is 10 when left out, so 500 gives 62 and both
  // 0 and -3 give 1. The set "sx" is answered as static and "other" as native. The cur_frame of
  // 4294967295 is a 32-bit value with all bits set.
  expect_rows({
      {"{\"cmd\":\"phase_profile\",\"id\":41,\"window\":500}", "{\"id\":41,\"ok\":true,\"window_s\":62," + zero},
      {"{\"cmd\":\"phase_profile\",\"id\":42,\"window\":0}", "{\"id\":42,\"ok\":true,\"window_s\":1," + zero},
      {"{\"cmd\":\"phase_profile\",\"id\":43,\"window\":-3}", "{\"id\":43,\"ok\":true,\"window_s\":1," + zero},
      {"{\"cmd\":\"phase_profile\",\"id\":44}", "{\"id\":44,\"ok\":true,\"window_s\":10," + zero},
      {"{\"cmd\":\"phase_hot\",\"id\":45,\"set\":\"sx\"}",
       "{\"id\":45,\"ok\":true,\"set\":\"static\",\"phase_samples_total\":0,\"hash_drops\":0,\"top\":[]}\n"},
      {"{\"cmd\":\"phase_hot\",\"id\":46,\"set\":\"other\"}",
       "{\"id\":46,\"ok\":true,\"set\":\"native\",\"phase_samples_total\":0,\"hash_drops\":0,\"top\":[]}\n"},
      {"{\"cmd\":\"starv_ring\",\"id\":47}", "{\"id\":47,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n"},
      {"{\"cmd\":\"vk_perf\",\"id\":48}", "{\"id\":48,\"ok\":true,\"vk_perf\":[]}\n"},
      // "count" is accepted without effect.
      {"{\"cmd\":\"vk_perf\",\"id\":48,\"count\":5}", "{\"id\":48,\"ok\":true,\"vk_perf\":[]}\n"},
      {"{\"cmd\":\"ce_profile\",\"id\":49}",
       "{\"id\":49,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,"
       "\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}\n"},
      {"{\"cmd\":\"host_profile\",\"id\":50}",
       "{\"id\":50,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,\"top\":[]}\n"},
      // Without the sampler there is nothing for "since", "frames" and "pass" to choose.
      {"{\"cmd\":\"host_profile\",\"id\":50,\"since\":3,\"frames\":10,\"pass\":1,\"top\":1}",
       "{\"id\":50,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,\"top\":[]}\n"},
  });
  // The phase table as the sampler fills it: ordering and shares.
  // (The sampler's counting step is the one the thread runs.)
  const std::string gcp = dbg_exec_line("{\"cmd\":\"gcp_ring\",\"id\":51,\"key\":\"fn\",\"path\":\"\"}");
  // An empty path is no error: the reply carries the rows itself and writes no file.
  EXPECT_NE(gcp.find("\"key\":\"fn\",\"rows\":"), std::string::npos) << gcp;
  // At this point no output folder is open, and the path also climbs out of its folder.
  const std::string bad = dbg_exec_line("{\"cmd\":\"gcp_ring\",\"id\":52,\"path\":\"../x.csv\"}");
  EXPECT_EQ(bad, "{\"id\":52,\"ok\":false,\"error\":\"cannot open path\"}\n");
  // A path inside the output folder gets the CSV; the reply adds its rows.
  tw_test::scratch_dir dir("dbg_gcp");
  std::string error;
  // The output folder is process-wide. It is closed again straight after the one request, since
  // other tests expect file commands to fail without it.
  ASSERT_TRUE(dbg_output_folder_open(dir.path().string(), &error)) << error;
  const std::string csv = dbg_exec_line("{\"cmd\":\"gcp_ring\",\"id\":53,\"path\":\"gcp.csv\"}");
  dbg_output_folder_close();
  // The expected ending is 22 characters long, counting the newline.
  EXPECT_EQ(csv.substr(csv.size() - 22), ",\"rows\":0,\"weight\":0}\n") << csv;
  std::ifstream in(dir.path() / "gcp.csv");
  std::string header;
  // With zero rows the column line is still written, so a reader of the file finds its header.
  std::getline(in, header);
  EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
}

TEST_F(dbg_cmd_core, stack_profile_shows_the_frame_loop_samples) {
  // The frame body samples every frame and keeps every 128th.
  for (u64 f = 1; f <= 256; ++f) {
    // Frames run from 128001 to 128256. Two of them are multiples of 128: 128128 = 1001 * 128 and
    // 128256 = 1002 * 128. These are the ones the history has to keep.
    host_frame_count = 1000 * 128 + f;
    stack_depth_sample();
  }
  const std::string reply = dbg_exec_line("{\"cmd\":\"stack_profile\",\"id\":60}");
  // Nothing samples between the request and this direct call, so both give the same text.
  char history[24576];
  stack_history_json(history, sizeof history);
  EXPECT_EQ(reply, fmt("{\"id\":60,\"ok\":true,\"sp\":%s}\n", history));
  EXPECT_EQ(reply.rfind("{\"id\":60,\"ok\":true,\"sp\":{\"now\":{\"f\":128256,\"kb\":", 0), 0u) << reply;
  EXPECT_NE(reply.find(",\"stride\":128,\"count\":"), std::string::npos);
  // The newest sample appears twice, once under "now" and once in the history. The "now" object
  // begins at offset 31, so searching for b from 40 skips it and finds the history entry.
  const std::size_t a = reply.find("{\"f\":128128,\"kb\":"), b = reply.find("{\"f\":128256,\"kb\":", 40);
  EXPECT_NE(a, std::string::npos) << reply;
  EXPECT_NE(b, std::string::npos) << reply;
  // The history is listed from oldest to newest.
  EXPECT_LT(a, b);
  EXPECT_EQ(reply.find("{\"f\":128200,"), std::string::npos);  // not a sampled frame
  EXPECT_EQ(reply.substr(reply.size() - 4), "]}}\n");
  // The loop moved the global frame counter far ahead, so the fixture's value is put back.
  host_frame_count = 77;
}

TEST_F(dbg_cmd_core, parity_runs_collapse_only_for_dispatch_records) {
  // The reset makes the total start at 0, so that the ten entries below are the only records. The
  // first dump shows the form of an empty reply.
  expect_rows({{"{\"cmd\":\"parity_ctl\",\"id\":61,\"reset\":1,\"arm\":1}",
                "{\"id\":61,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n"},
               {"{\"cmd\":\"parity_dump\",\"id\":62,\"transitions\":1}",
                "{\"id\":62,\"ok\":true,\"total\":0,\"armed\":1,\"frozen\":0,\"count\":0,\"entries\":[],\"emitted\":0}\n\n"}});
  // Ten entries of the same function through the real entry hook.
  for (int i = 0; i < 10; ++i) fn_entry_hook(&ctx, leaf);
  // Recording stops before the dumps, so the total stays at 10 and the replies show "armed":0.
  parity_set_armed(0);
  // Ten equal records collapse into one entry that carries the newest sequence number, 9 of 0 to
  // 9, and "reps":10. "count" gives the records looked at and "emitted" the entries printed, hence
  // 10 and 1.
  const std::string one = dbg_exec_line("{\"cmd\":\"parity_dump\",\"id\":63,\"transitions\":1}");
  EXPECT_EQ(one.rfind("{\"id\":63,\"ok\":true,\"total\":10,\"armed\":0,\"frozen\":0,\"count\":10,\"entries\":[{\"seq\":9,",
                      0),
            0u)
      << one;
  EXPECT_NE(one.find("\"reps\":10,\"kind\":\"dispatch\""), std::string::npos);
  EXPECT_NE(one.find("],\"emitted\":1}\n\n"), std::string::npos);
  // With transitions off, the records are printed one by one and count limits them to 4. The
  // number is accepted in quotes too.
  const std::string all = dbg_exec_line("{\"cmd\":\"parity_dump\",\"id\":64,\"transitions\":0,\"count\":\"4\"}");
  EXPECT_NE(all.find("\"count\":4,"), std::string::npos);
  EXPECT_NE(all.find("],\"emitted\":4}"), std::string::npos);
  EXPECT_EQ(all.find("\"reps\":2"), std::string::npos);
  // An arm value of 7 does not arm the trace, which was switched off above. The reset in the same
  // request still takes effect and drops the total to 0.
  expect_rows({{"{\"cmd\":\"parity_ctl\",\"id\":65,\"reset\":1,\"arm\":7}",
                "{\"id\":65,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}\n\n"}});
}

TEST_F(dbg_cmd_core, devtrace_lockstep_xprobe_and_switches) {
  expect_rows({
      {"{\"cmd\":\"devtrace_ctl\",\"id\":71,\"reset\":1,\"arm\":1}", "{\"id\":71,\"ok\":true,\"armed\":1,\"total\":0}\n\n"},
  });
  // Two events from different sources, so that the source filter below has one to keep and one to
  // drop.
  devtrace_emit(3, 42);
  devtrace_emit(0, 7);
  devtrace_set_armed(0);
  const std::string both = dbg_exec_line("{\"cmd\":\"devtrace_dump\",\"id\":72}");
  EXPECT_NE(both.find("\"srcn\":3,\"src\":\"dma\",\"detail\":42"), std::string::npos) << both;
  EXPECT_NE(both.find("],\"emitted\":2}\n\n"), std::string::npos);
  // Source 0 is a real filter value and must not be taken as "no filter": one of the two events
  // remains.
  EXPECT_NE(dbg_exec_line("{\"cmd\":\"devtrace_dump\",\"id\":73,\"src\":0}").find("],\"emitted\":1}"),
            std::string::npos);
  // cyc_lo == cyc_hi selects nothing; a bare decimal and quoted hex agree.
  EXPECT_NE(dbg_exec_line("{\"cmd\":\"devtrace_dump\",\"id\":74,\"cyc_lo\":5,\"cyc_hi\":5}").find("\"emitted\":0}"),
            std::string::npos);
  // Decimal 4096 is 0x1000. Both requests use the same id so that the complete replies can be
  // compared.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"devtrace_dump\",\"id\":75,\"cyc_lo\":0,\"cyc_hi\":4096}"),
            dbg_exec_line("{\"cmd\":\"devtrace_dump\",\"id\":75,\"cyc_lo\":\"0x0\",\"cyc_hi\":\"0x1000\"}"));

  char before[4096];
  // The report is taken before the request. A "lo" without its partner must change nothing, so the
  // reply has to contain this same text.
  lockstep_report_json(before, sizeof before);
  const std::string same = std::string("{\"id\":76,\"ok\":true,\"lockstep\":") + before + "}\n";
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"lockstep\",\"id\":76,\"lo\":5}"), same);

  // An empty target list is answered with a note that nothing is watched. Addresses are kept in
  // physical form, so 0x80010000 comes back as 0x00010000. Arming with only a frame trip leaves
  // the other two limits at 0.
  expect_rows({
      {"{\"cmd\":\"xprobe_watch\",\"id\":77,\"targets\":\"\"}",
       "{\"id\":77,\"ok\":true,\"count\":0,\"watching\":[],\"note\":\"no targets watched - the xprobe watched dump will "
       "be empty regardless of what the game calls; pass targets=0x... to watch\"}\n"},
      {"{\"cmd\":\"xprobe_watch\",\"id\":78,\"targets\":\"0x80010000,0x80020000\"}",
       "{\"id\":78,\"ok\":true,\"count\":2,\"watching\":[\"0x00010000\",\"0x00020000\"]}\n"},
      {"{\"cmd\":\"xprobe_arm\",\"id\":79,\"frame_trip\":3}",
       "{\"id\":79,\"ok\":true,\"frame_trip\":3,\"stk_kb\":0,\"warmup\":0}\n"},
  });
  // Starts from a known state: enable 2 must leave the switch at 0, while the quoted "1" sets it.
  idle_skip_switch = 0;
  const std::string idle = "{\"id\":80,\"ok\":true,\"enabled\":0,";
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"idle_skip\",\"id\":80,\"enable\":2}").rfind(idle, 0), 0u);
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"idle_skip\",\"id\":81,\"enable\":\"1\"}").rfind("{\"id\":81,\"ok\":true,\"enabled\":1,", 0), 0u);
  EXPECT_EQ(idle_skip_switch, 1);
  // The switch is global, so it is turned off again for the tests that follow.
  idle_skip_switch = 0;
}

TEST_F(dbg_cmd_core, thread_context_ring_keeps_the_newest_256) {
  // Numbering starts at 0, so the totals and sequence numbers below can be given as constants.
  thread_ctx_ring_seq = 0;
  const u32 tcb = 0x80120000u;
  for (int i = 0; i < 150; ++i) {
    // One save and one restore per pass give 300 records. Each save has its own resume pc, so
    // neighbouring passes can be told apart; the last is 0x80010000 + 4 * 149 = 0x80010254.
    save_context_to_tcb(&ctx, tcb, 0x80010000u + 4u * static_cast<u32>(i));
    restore_context_from_tcb(&ctx, tcb);
  }
  const std::string ring = dbg_exec_line("{\"cmd\":\"thread_ctx_ring\",\"id\":91,\"count\":256}");
  // Of 300 records the ring holds 256, so the oldest left is 300 - 256 = 44 and number 43 has been
  // overwritten.
  EXPECT_EQ(ring.rfind("{\"id\":91,\"ok\":true,\"total\":300,\"available\":256,\"entries\":[{\"seq\":44,", 0), 0u);
  EXPECT_NE(ring.find("{\"seq\":299,"), std::string::npos);
  EXPECT_EQ(ring.find("{\"seq\":43,"), std::string::npos);
  // Record 299 sits in slot 299 % 256 = 43. Saves have even numbers and restores odd ones, so the
  // last record is a restore.
  const thread_ctx_entry& last = thread_ctx_ring[299 % 256];
  EXPECT_NE(ring.find(fmt("{\"seq\":299,\"frame\":77,\"op\":\"restore\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":"
                          "\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}]}\n\n",
                          last.tcb, last.resume_pc, last.sp, last.ra, last.sr, last.epc)),
            std::string::npos)
      << ring;
  // A count of 0 here means no entries and is not raised to 1 as the memory commands do. The total
  // and available fields still describe the ring.
  expect_rows({
      {"{\"cmd\":\"thread_ctx_ring\",\"id\":92,\"count\":0}",
       "{\"id\":92,\"ok\":true,\"total\":300,\"available\":256,\"entries\":[]}\n\n"},
      {"{\"cmd\":\"restore_trace_window\",\"id\":93}", "{\"id\":93,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
      {"{\"cmd\":\"restore_trace_window\",\"id\":94,\"byte_seq\":5}",
       "{\"id\":94,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":5,\"entries\":[],\"emitted\":0}\n"},
      {"{\"cmd\":\"sreg_trace_stats\",\"id\":95}",
       "{\"id\":95,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
      {"{\"cmd\":\"probe_trace\",\"id\":96}", "{\"id\":96,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      // "count" is accepted and ignored by the traces that are not kept.
      {"{\"cmd\":\"probe_trace\",\"id\":97,\"count\":3}",
       "{\"id\":97,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      {"{\"cmd\":\"restore_trace\",\"id\":98,\"count\":3}",
       "{\"id\":98,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
  });
}

TEST_F(dbg_cmd_core, function_entry_trace_arms_at_most_32) {
  for (u32 i = 1; i <= 32; ++i) {
    // The targets are 0x80030004, 0x80030008 and so on up to 0x80030080. All are different, so the
    // armed count in the reply rises by one each time.
    const std::string line = fmt("{\"cmd\":\"fntrace_arm\",\"id\":%u,\"target\":\"0x8003%04X\"}", i, i * 4);
    EXPECT_EQ(dbg_exec_line(line.c_str()),
              fmt("{\"id\":%u,\"ok\":true,\"target\":\"0x8003%04X\",\"armed\":%u}\n", i, i * 4, i));
  }
  // The list is full at 32: a new target leaves the count there, and so does repeating 0x80030004.
  // A target of 0 empties the list, as the query with id 37 shows, while a missing target is an
  // error and changes nothing.
  expect_rows({
      {"{\"cmd\":\"fntrace_arm\",\"id\":33,\"target\":\"0x80040000\"}",
       "{\"id\":33,\"ok\":true,\"target\":\"0x80040000\",\"armed\":32}\n"},
      {"{\"cmd\":\"fntrace_arm\",\"id\":34,\"target\":\"0x80030004\"}",
       "{\"id\":34,\"ok\":true,\"target\":\"0x80030004\",\"armed\":32}\n"},
      {"{\"cmd\":\"fntrace_arm\",\"id\":35}", "{\"id\":35,\"ok\":false,\"error\":\"missing target\"}\n"},
      {"{\"cmd\":\"fntrace_arm\",\"id\":36,\"target\":0}", "{\"id\":36,\"ok\":true}\n"},
      {"{\"cmd\":\"fntrace_armed\",\"id\":37}", "{\"id\":37,\"ok\":true,\"count\":0,\"targets\":[]}\n"},
  });
  // Arm the program's leaf and dispatch it twelve times: each entry is traced.
  EXPECT_EQ(dbg_exec_line(fmt("{\"cmd\":\"fntrace_arm\",\"id\":38,\"target\":\"0x%08X\"}", leaf).c_str()),
            fmt("{\"id\":38,\"ok\":true,\"target\":\"0x%08X\",\"armed\":1}\n", leaf));
  dispatch_leaf(12);
  // seq_hi is an exclusive bound and is cut from 20 to the total of 12. Entries 10 and 11 remain,
  // which is the "emitted":2 checked below.
  const std::string dump = dbg_exec_line("{\"cmd\":\"fntrace_dump\",\"id\":39,\"seq_lo\":10,\"seq_hi\":20}");
  EXPECT_EQ(dump.rfind(fmt("{\"id\":39,\"ok\":true,\"total\":12,\"available\":12,\"seq_lo\":10,\"seq_hi\":12,"
                           "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"armed\":1,\"entries\":[{\"seq\":10,"
                           "\"target\":\"0x%08X\",",
                           leaf),
                       0),
            0u)
      << dump;
  EXPECT_NE(dump.find("],\"emitted\":2}\n"), std::string::npos);
  // Clearing drops the entries and the total but keeps the target armed, as "armed":1 in the next
  // dump shows.
  expect_rows({{"{\"cmd\":\"fntrace_clear\",\"id\":40}", "{\"id\":40,\"ok\":true}\n"},
               {"{\"cmd\":\"fntrace_dump\",\"id\":41}",
                "{\"id\":41,\"ok\":true,\"total\":0,\"available\":0,\"seq_lo\":0,\"seq_hi\":0,\"target_lo\":\"0x00000000\","
                "\"target_hi\":\"0xFFFFFFFF\",\"armed\":1,\"entries\":[],\"emitted\":0}\n\n"}});
  fntrace_clear();
}

TEST_F(dbg_cmd_core, watched_word_ring_and_the_cycle_watch) {
  // The program stored 0x1000..0x1027 into the watched word.
  std::string d44 = dbg_exec_line("{\"cmd\":\"d44_ring\",\"id\":101}");
  // Of the 40 stores the reply lists the newest 32, numbers 8 to 39. Store n writes 0x1000 + n, so
  // number 8 replaces 0x1007 with 0x1008 and number 39 writes 0x1027.
  EXPECT_EQ(d44.rfind("{\"id\":101,\"ok\":true,\"total\":40,\"entries\":[{\"seq\":8,\"frame\":77,\"old\":\"0x00001007\","
                      "\"new\":\"0x00001008\",",
                      0),
            0u)
      << d44;
  EXPECT_NE(d44.find("{\"seq\":39,\"frame\":77,\"old\":\"0x00001026\",\"new\":\"0x00001027\","), std::string::npos);
  EXPECT_EQ(d44.find("{\"seq\":7,"), std::string::npos);

  // The watch reports physical addresses next to the address as it was given, so the expected text
  // needs both forms.
  const u32 phys = leaf & 0x1FFFFFFFu;
  // n is held between 1 and 1024 and is 16 when left out, so 5000 gives 1024 and 0 gives 1. A
  // request without a pc is refused. Each accepted request replaces the previous watch, so the
  // leaf is the one that stays armed for the dispatches below.
  expect_rows({
      {"{\"cmd\":\"cyc_watch\",\"id\":102,\"n\":5000}", "{\"id\":102,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n"},
      {"{\"cmd\":\"cyc_watch\",\"id\":103,\"pc\":\"0x80010000\",\"n\":5000}",
       "{\"id\":103,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
       "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1024}\n"},
      {"{\"cmd\":\"cyc_watch\",\"id\":104,\"pc\":\"80010000\",\"n\":0}",
       "{\"id\":104,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":\"0x00000000\","
       "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1}\n"},
      {fmt("{\"cmd\":\"cyc_watch\",\"id\":105,\"pc\":\"0x%08X\"}", leaf),
       fmt("{\"id\":105,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x00000000\","
           "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":16}\n",
           leaf, phys)},
      {"{\"cmd\":\"cyc_watch_dump\",\"id\":106}",
       fmt("{\"id\":106,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x00000000\","
           "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":1,\"max_hits\":16,\"hits\":0,\"entries\":[\n]}\n",
           leaf, phys)},
  });
  // Twelve dispatches of the leaf: the dispatcher's slow path times them.
  dispatch_leaf(12);
  // Twelve hits stay under the limit of 16, so the watch is still armed. The entries name the
  // physical pc. The cycle count itself is not compared, since the test does not fix its value.
  const std::string dump = dbg_exec_line("{\"cmd\":\"cyc_watch_dump\",\"id\":107}");
  EXPECT_NE(dump.find(fmt("\"armed\":1,\"max_hits\":16,\"hits\":12,\"entries\":[\n{\"hit_index\":0,\"pc\":\"0x%08X\","
                          "\"cycles\":",
                          phys)),
            std::string::npos)
      << dump;
  // Clearing returns all the fields to zero, including max_hits, which would be at least 1 after
  // an accepted request.
  expect_rows({{"{\"cmd\":\"cyc_watch_clear\",\"id\":108}", "{\"id\":108,\"ok\":true}\n"},
               {"{\"cmd\":\"cyc_watch_dump\",\"id\":109}",
                "{\"id\":109,\"ok\":true,\"anchor\":\"0x00000000\",\"anchor_phys\":\"0x00000000\",\"end\":\"0x00000000\","
                "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,\"max_hits\":0,\"hits\":0,\"entries\":[\n]}\n"}});
  // Clearing the watch must also switch off the dispatcher's probe flag, or later dispatches would
  // still run with it on.
  EXPECT_EQ(dbg_dispatch_probe_on, 0);
}

TEST_F(dbg_cmd_core, interrupt_and_call_rings) {
  // A frame range with its low end above its high end selects nothing, but the total of the ring
  // is still reported.
  expect_rows({
      {"{\"cmd\":\"irqctx_ring\",\"id\":111,\"frame_lo\":10,\"frame_hi\":5}",
       fmt("{\"id\":111,\"ok\":true,\"total\":%llu,\"entries\":[],\"emitted\":0}\n",
           static_cast<unsigned long long>(irq_context_ring_seq))},
  });
  dispatch_leaf(3);
  const std::string disp = dbg_exec_line("{\"cmd\":\"disp_ring\",\"id\":112,\"count\":2}");
  // Read after the reply, which is sound because nothing dispatches in between.
  const u64 total = fn_dispatch_ring_seq;
  // Guards total - 1 below against wrapping round, and makes sure the two requested records exist.
  ASSERT_GE(total, 2u);
  // The newest record is number total - 1, and its slot is that number modulo the ring size. It
  // has to be the last entry of the reply, which the closing brackets in the search text enforce.
  const fn_dispatch_ring_entry& e = fn_dispatch_ring[(total - 1) % FN_DISPATCH_RING_ENTRIES];
  EXPECT_NE(disp.find(fmt("{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}]}\n",
                          static_cast<unsigned long long>(total - 1), static_cast<unsigned long long>(e.cycle), e.target,
                          e.ra, e.sp)),
            std::string::npos)
      << disp;
  const std::string exc = dbg_exec_line("{\"cmd\":\"irq_exc_stats\",\"id\":113}");
  EXPECT_NE(exc.find("\"lightpen\":{\"n\":"), std::string::npos);
  EXPECT_NE(exc.find("\"sw\":{\"n\":"), std::string::npos);
  EXPECT_EQ(exc.substr(exc.size() - 3), "}}\n");
}

TEST_F(dbg_cmd_core, freeze_and_call_return_watches) {
  // insn_freeze answers with the physical address even though the request gives the guest address.
  const u32 phys = leaf & 0x1FFFFFFFu;
  // The third execution of the leaf's first instruction is to trigger the freeze.
  EXPECT_EQ(dbg_exec_line(fmt("{\"cmd\":\"insn_freeze\",\"id\":121,\"addr\":\"0x%08X\",\"nth\":3}", leaf).c_str()),
            fmt("{\"id\":121,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":3}\n\n", phys));
  dispatch_leaf(12);
  std::string error;
  // The freeze triggers at the third hit, yet the count runs on to 12, one for each dispatch. A
  // window with hi equal to lo is reported as not armed. A lo without hi is refused, and the
  // window armed by the request before it stays as it was.
  expect_rows({
      {"{\"cmd\":\"insn_freeze_status\",\"id\":122}",
       fmt("{\"id\":122,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":3,\"count\":12,\"frozen\":1,\"insn_log_seq\":0}\n\n",
           phys)},
      {"{\"cmd\":\"insn_freeze_target\",\"id\":123,\"target\":\"0x80011111\"}",
       "{\"id\":123,\"ok\":true,\"freeze_on_target\":\"0x80011111\"}\n\n"},
      {"{\"cmd\":\"callret_watch\",\"id\":124,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\"}",
       "{\"id\":124,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80010000\",\"armed\":false,\"note\":\"empty window (hi <= "
       "lo) - NOT recording\"}\n\n"},
      {"{\"cmd\":\"callret_watch\",\"id\":125,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}",
       "{\"id\":125,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"armed\":true}\n\n"},
      {"{\"cmd\":\"callret_watch\",\"id\":126,\"lo\":\"0x80030000\"}",
       "{\"id\":126,\"ok\":false,\"error\":\"lo without hi\",\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\","
       "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n\n"},
  });
  // The dispatches above came before the window was armed and do not count. This second run of the
  // program supplies the 12 calls that the next reply reports.
  ASSERT_TRUE(run(error)) << error;
  // With disarm 0 the request only asks: the window stays armed and its contents are returned.
  const std::string calls = dbg_exec_line("{\"cmd\":\"callret_watch\",\"id\":127,\"disarm\":0}");
  EXPECT_EQ(calls.rfind("{\"id\":127,\"ok\":true,\"armed\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"total\":12,", 0),
            0u)
      << calls;
  EXPECT_NE(calls.find(fmt("\"tgt\":\"0x%08X\"", leaf)), std::string::npos);
  // Disarming sets both bounds back to 0. The gate accepts hi on its own and leaves lo at 0,
  // unlike callret_watch, which wants both.
  expect_rows({
      {"{\"cmd\":\"callret_watch\",\"id\":128,\"disarm\":true}",
       "{\"id\":128,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n"},
      {"{\"cmd\":\"s3_smear_watch\",\"id\":129}",
       "{\"id\":129,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"excl\":\"0x00000000\","
       "\"valid\":0,\"pc\":\"0x00000000\",\"insn\":\"0x00000000\",\"s3_old\":\"0x00000000\",\"s3_new\":\"0x00000000\","
       "\"call_target\":\"0x00000000\",\"frame\":0}\n\n"},
      {"{\"cmd\":\"dirty_insn_gate\",\"id\":130,\"hi\":\"0x80020000\"}",
       "{\"id\":130,\"ok\":true,\"gate_lo\":\"0x00000000\",\"gate_hi\":\"0x80020000\"}\n\n"},
  });
  // The freeze is global state, so its address is put back to 0 once the test has finished with
  // it.
  insn_freeze_arm(0, 1);
}

TEST_F(dbg_cmd_core, freeze_check_echoes_its_window) {
  // Without an argument the window is 256. The requests further down show its limits: 0 is raised
  // to 1 and 100000 is cut to 65536.
  const std::string a = dbg_exec_line("{\"cmd\":\"freeze_check\",\"id\":131}");
  EXPECT_NE(a.find("\"window\":256,"), std::string::npos);
  EXPECT_NE(a.find("\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":0,"), std::string::npos);
  // The counter is read after the reply was built. That works because no guest code runs between
  // the two.
  EXPECT_NE(a.find(fmt("\"dirty_ram_insns\":%llu,", static_cast<unsigned long long>(exec_dispatch_count))),
            std::string::npos);
  EXPECT_EQ(a.substr(a.size() - 11), "\"hist\":[]}\n");
  EXPECT_NE(dbg_exec_line("{\"cmd\":\"freeze_check\",\"id\":132,\"window\":0}").find("\"window\":1,"), std::string::npos);
  EXPECT_NE(dbg_exec_line("{\"cmd\":\"freeze_check\",\"id\":133,\"window\":100000}").find("\"window\":65536,"),
            std::string::npos);
}

TEST_F(dbg_cmd_core, dispatch_misses_and_the_bios_logs) {
  // Five misses as the unknown-dispatch path notes them, after those of the
  // program's run.
  const u64 before = dbg_dispatch_miss_total();
  dbg_dispatch_miss_rebuild();
  const u32 unknown[5] = {0x80180000u, 0x80180000u, 0x80180000u, 0x80180100u, 0x80180100u};
  // The address is noted together with its physical form. The summaries count by the physical one.
  for (u32 pc : unknown) dbg_dispatch_miss_note(pc, pc & 0x1FFFFFFFu, 0, 0, 0);
  ASSERT_EQ(dbg_dispatch_miss_total(), before + 5);
  // The five new notes have the numbers before + 0 to before + 4. The last two are the ones for
  // 0x80180100, so the tail has to begin at before + 3.
  const std::string tail = dbg_exec_line("{\"cmd\":\"unknown_dispatch_log\",\"id\":141,\"tail\":2}");
  EXPECT_NE(tail.find(fmt("\"tail\":2,\"entries\":[{\"seq\":%llu,\"addr\":\"0x80180100\",\"phys\":\"0x00180100\",",
                          static_cast<unsigned long long>(before + 3))),
            std::string::npos)
      << tail;
  // A tail of 0 prints no entries but still gives the summary, which puts the higher count first:
  // three notes for 0x00180000, then two for 0x00180100.
  const std::string first = dbg_exec_line("{\"cmd\":\"unknown_dispatch_log\",\"id\":142,\"tail\":0}");
  EXPECT_NE(first.find("\"summary\":[{\"phys\":\"0x00180000\",\"count\":3},{\"phys\":\"0x00180100\",\"count\":2}"),
            std::string::npos)
      << first;
  // The second summary lists the counts rebuilt from the ring.
  const std::string second = dbg_exec_line("{\"cmd\":\"unknown_dispatch_log\",\"id\":143}");
  EXPECT_NE(second.find("{\"phys\":\"0x00180000\",\"count\":3},{\"phys\":\"0x00180100\",\"count\":2}"),
            std::string::npos)
      << second;
  // Removes anything printed so far, so that the total is exactly the three characters sent next.
  bus_tty_clear();
  for (char c : std::string("hi\n")) bus_tty_putc(c);
  // A tail of 0 gives no text, and without one the three bytes come back as 68 69 0a. For hle_dump
  // a "since" beyond the end is echoed as the start and yields no entries.
  expect_rows({
      {"{\"cmd\":\"guest_tty_dump\",\"id\":144,\"tail\":0}",
       "{\"id\":144,\"ok\":true,\"total\":3,\"tail\":0,\"hex\":\"\"}\n\n"},
      {"{\"cmd\":\"guest_tty_dump\",\"id\":145}", "{\"id\":145,\"ok\":true,\"total\":3,\"tail\":3,\"hex\":\"68690a\"}\n\n"},
      {"{\"cmd\":\"hle_dump\",\"id\":146,\"tail\":5,\"since\":99999}",
       fmt("{\"id\":146,\"ok\":true,\"total\":%llu,\"start\":99999,\"entries\":[],\"truncated\":0}\n\n",
           static_cast<unsigned long long>(bios_call_log_count()))},
  });
}

// The BIOS in use: the backend's fields, the image's word sum taken when
// it was loaded and the ROM's sum now, equal until the ROM changes.
TEST_F(dbg_cmd_core, bios_info_names_the_backend_and_checks_the_rom) {
  tw_test::scratch_dir dir("dbg_bios_info");
  // The image fills the whole ROM, so the sum computed here covers the same words as the one taken
  // when the file is loaded.
  std::vector<u8> image(BUS_BIOS_SIZE);
  u32 sum = 0;
  for (u32 at = 0; at < BUS_BIOS_SIZE; at += 4) {
    // A pattern that varies from word to word, unlike a constant fill. The first word is 0x9E37.
    const u32 word = at * 2654435761u + 0x9E37u;
    // Stores the word low byte first, the order in which the ROM's words are summed.
    for (int b = 0; b < 4; ++b) image[at + b] = static_cast<u8>(word >> (8 * b));
    // The sum is a 32-bit value and simply wraps round on overflow.
    sum += word;
  }
  const std::string path = (dir.path() / "bios.bin").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
  // Closing flushes the buffered bytes, so the loader finds the complete file.
  std::fclose(f);
  bus_load_bios(path.c_str());
  const bios_backend_info& i = bios_backend_current_info;
  // Builds the reply for a given sum of the current ROM. The image_wordsum field is the sum from
  // load time and is the same in both replies, while loaded_wordsum and match follow the
  // arguments.
  const auto row = [&](int id, u32 loaded, int match) {
    return fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
               "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
               "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
               "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n\n",
               id, i.name, i.sha256, static_cast<u32>(i.fingerprint), i.image_size, i.native != 0 ? 1 : 0,
               i.kernel_start, i.kernel_end, i.kernel_rom_offset, i.shell_entry, i.deliver_event_return, sum, loaded,
               match);
  };
  // The name is printed with %s by row, so it must not be null.
  ASSERT_NE(i.name, nullptr);
  expect_rows({{"{\"cmd\":\"bios_info\",\"id\":160}", row(160, sum, 1)}});
  // One ROM byte changed after the load: the low byte of the word at 0x100.
  bus_bios_rom[0x100] ^= 0x01;
  // Offset 0x100 is the lowest byte of its word, so the sum moves by the change of the byte alone.
  // The byte is 0x37 and becomes 0x36, which makes the sum smaller by 1.
  const u32 changed = sum - image[0x100] + static_cast<u32>(image[0x100] ^ 0x01);
  expect_rows({{"{\"cmd\":\"bios_info\",\"id\":161}", row(161, changed, 0)}});
}

TEST_F(dbg_cmd_core, dirty_ram_statistics_of_the_run) {
  // The program's entries into the slow path, counted here.
  int in_range = 0;
  // Counts the table entries by the same rule the command has to apply for lo 80010000 and hi
  // 80020000: used slots whose physical pc lies from 0x10000 up to but not including 0x20000.
  for (u32 i = 0; i < DISPATCH_ENTRY_STATS; ++i) {
    const dispatch_entry_stat& e = dispatch_entry_stats[i];
    const u32 p = e.pc & 0x1FFFFFFFu;
    if (e.pc != 0 && e.entries != 0 && p >= 0x10000u && p < 0x20000u) ++in_range;
  }
  ASSERT_GT(in_range, 0);
  // The start of the reply, with the counters as they stand now. The request must follow without
  // any guest code running in between.
  const std::string head = fmt(
      "{\"id\":151,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
      "\"native_handoffs\":0,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,"
      "\"per_pc_emitted\":0,\"dirty_bitmap_words\":[",
      static_cast<unsigned long long>(exec_slow_dispatch_count), static_cast<unsigned long long>(exec_dispatch_count),
      static_cast<unsigned long long>(dispatch_slow_refusal.count),
      static_cast<unsigned long long>(dispatch_guard_yields), bus_dirty_page_first_word(), in_range, in_range);
  // Skipping 100000 entries passes over all the matches, so they are counted as matching and as
  // skipped, and none is printed.
  const std::string none =
      dbg_exec_line("{\"cmd\":\"dirty_ram_stats\",\"id\":151,\"lo\":\"80010000\",\"hi\":\"80020000\",\"skip\":100000}");
  EXPECT_EQ(none.rfind(head, 0), 0u) << none;
  EXPECT_NE(none.find(fmt("\"dirty_bitmap_words\":[\"0x%08X\",", bus_dirty_page_word(0))), std::string::npos);
  EXPECT_EQ(none.substr(none.size() - 4), "]}\n\n");
  // Without a skip the same matches are all printed, which ties the emitted count to the host's
  // own count.
  const std::string all =
      dbg_exec_line("{\"cmd\":\"dirty_ram_stats\",\"id\":152,\"lo\":\"80010000\",\"hi\":\"80020000\"}");
  EXPECT_NE(all.find(fmt("\"per_pc_matching\":%d,\"per_pc_skipped\":0,\"per_pc_emitted\":%d,", in_range, in_range)),
            std::string::npos)
      << all;
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"dirty_ram_unsupported\",\"id\":153}").rfind(
                fmt("{\"id\":153,\"ok\":true,\"aborts\":%llu,", static_cast<unsigned long long>(dispatch_slow_refusal.count)),
                0),
            0u);
}

TEST_F(dbg_cmd_core, last_dirty_block_in_a_reply_and_a_file) {
  // The leaf is dispatched last so that the one record kept is known to be its own.
  dispatch_leaf(1);
  // A reference to the live global record, so no guest code may run until the expected texts below
  // have been built from it.
  const dirty_block_record& r = interp_block_last;
  ASSERT_GT(interp_block_count, 0u);
  EXPECT_EQ(r.target, leaf);
  // The reply puts sp before t0 to t2. The file further down puts it after them, so the two
  // expected texts cannot be shared.
  const std::string entry = fmt(
      "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
      "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":77}",
      static_cast<unsigned long long>(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.sp, r.t0, r.t1, r.t2);
  const std::string head = fmt("{\"id\":161,\"ok\":true,\"total\":%llu,\"available\":1,",
                               static_cast<unsigned long long>(interp_block_count));
  // A lower bound of leaf + 4 excludes the record, whose target is the leaf itself. The entries
  // are then empty, although total and available still report that a record exists.
  expect_rows({
      {"{\"cmd\":\"dirty_block_log\",\"id\":161}",
       head + "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"entries\":[" + entry + "],\"emitted\":1}\n\n"},
      // "count" is accepted and ignored: the one record is all there is.
      {"{\"cmd\":\"dirty_block_log\",\"id\":161,\"count\":0}",
       head + "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"entries\":[" + entry + "],\"emitted\":1}\n\n"},
      {fmt("{\"cmd\":\"dirty_block_log\",\"id\":161,\"target_lo\":\"0x%08X\"}", leaf + 4),
       head + fmt("\"target_lo\":\"0x%08X\",\"target_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n\n", leaf + 4)},
      // Without the server's output folder nothing is written.
      {"{\"cmd\":\"dirty_block_dump_file\",\"id\":162}", "{\"id\":162,\"ok\":false,\"error\":\"open failed\"}\n\n"},
  });
  tw_test::scratch_dir dir("dbg_dirty_file");
  std::string error;
  // The output folder is a subfolder of the scratch directory, so a "../b.json" that was wrongly
  // accepted would still land inside the scratch directory.
  ASSERT_TRUE(dbg_output_folder_open((dir.path() / "out").string(), &error)) << error;
  // The folder "logs" does not exist beforehand and has to be made for the file. A path that
  // climbs out of the output folder is refused.
  expect_rows({
      {"{\"cmd\":\"dirty_block_dump_file\",\"id\":163,\"path\":\"logs/b.json\"}",
       "{\"id\":163,\"ok\":true,\"file\":\"logs/b.json\",\"entries\":1}\n\n"},
      {"{\"cmd\":\"dirty_block_dump_file\",\"id\":164,\"path\":\"../b.json\"}",
       "{\"id\":164,\"ok\":false,\"error\":\"open failed\"}\n\n"},
  });
  std::ifstream in(dir.path() / "out" / "logs" / "b.json");
  std::stringstream body;
  body << in.rdbuf();
  EXPECT_EQ(body.str(),
            fmt("[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":"
                "\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"frame\":77}]\n",
                static_cast<unsigned long long>(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2, r.sp));
  // No partly written file may be left beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "logs" / "b.json.part"));
  dbg_output_folder_close();
}

TEST_F(dbg_cmd_core, last_transfer_and_instruction_in_replies_and_a_file) {
  // Clears what the program's run in SetUp left behind, so that both logs start out empty.
  guest_watch_test_reset();
  expect_rows({
      {"{\"cmd\":\"dirty_flow_log\",\"id\":180}",
       "{\"id\":180,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\","
       "\"entries\":[],\"emitted\":0}\n\n"},
      {"{\"cmd\":\"dirty_insn_log\",\"id\":181}",
       "{\"id\":181,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\","
       "\"changed_only\":0,\"entries\":[],\"emitted\":0}\n\n"},
  });
  // Kept only while asked for (the server asks when it starts).
  dispatch_leaf(1);
  EXPECT_EQ(interp_insn_count, 0u);
  // Switched on for a single dispatch and off straight after, so the last records are those of
  // this leaf call and nothing later replaces them.
  interp_last_records_on = 1;
  dispatch_leaf(1);
  interp_last_records_on = 0;
  ASSERT_GT(interp_insn_count, 0u);
  ASSERT_GT(interp_flow_count, 0u);
  // The leaf ends with its return: jr ra to 0.
  u32 jr = leaf;
  while (guest_peek_ram32(jr & 0x1FFFFFu) != 0x03E00008u) jr += 4;
  // The last instruction interpreted is the return itself, encoded as 0x03E00008. With ra at 0,
  // both its target and the next pc are 0.
  const dirty_insn_record& i = interp_insn_last;
  EXPECT_EQ(i.pc, jr);
  EXPECT_EQ(i.insn, 0x03E00008u);
  EXPECT_EQ(i.next_pc, 0u);
  EXPECT_EQ(i.target, 0u);
  EXPECT_EQ(i.transferred, 1u);
  EXPECT_EQ(i.v0, 1u);  // 0 * 3 + 1
  EXPECT_EQ(i.frame, 77u);
  const dirty_flow_record& f = interp_flow_last;
  EXPECT_EQ(f.pc, jr);
  EXPECT_EQ(f.target, 0u);
  // The fields that the reply and the file have in common, in the same order. Records are numbered
  // from 0, so the last one carries the count minus 1.
  const std::string common =
      fmt("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x03E00008\",\"next_pc\":\"0x00000000\",\"target\":\"0x00000000\","
          "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x00000000\",\"v0\":\"0x00000001\","
          "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
          "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
          static_cast<unsigned long long>(interp_insn_count - 1), jr, i.before_s0, i.after_s0, i.sp, i.v1, i.a0, i.a1,
          i.a2, i.a3, i.t0, i.t1, i.t2);
  // The reply adds these fields to the common ones. The file leaves out everything from "at" to
  // "task_submode" and goes straight on to "frame".
  const std::string insn_entry = common + fmt(",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":"
                                              "\"0x%08X\",\"task_ptr\":\"0x00000000\",\"task_mode\":\"0x00000000\","
                                              "\"task_submode\":\"0x00000000\",\"frame\":77,\"transferred\":1}",
                                              i.at, i.k0, i.k1, i.current_tcb);
  const std::string insn_head = fmt("{\"id\":182,\"ok\":true,\"total\":%llu,\"available\":1,",
                                    static_cast<unsigned long long>(interp_insn_count));
  const std::string flow_head = fmt("{\"id\":183,\"ok\":true,\"total\":%llu,\"available\":1,",
                                    static_cast<unsigned long long>(interp_flow_count));
  const std::string flow_entry =
      fmt("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x00000000\",\"ra\":\"0x00000000\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":77}",
          static_cast<unsigned long long>(interp_flow_count - 1), jr, f.a0, f.a1, f.a2, f.a3, f.sp);
  // This equality is the precondition for the changed_only row, which expects the record to be
  // filtered out.
  EXPECT_EQ(i.before_s0, i.after_s0);
  // The upper bound is exclusive: with pc_hi equal to the address of the jr the record is left
  // out. For the flow log a target_lo of 1 is enough to exclude the return to 0. A count of 0 or 5
  // makes no difference to the single record.
  expect_rows({
      {"{\"cmd\":\"dirty_insn_log\",\"id\":182,\"count\":5}",
       insn_head + "\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"changed_only\":0,\"entries\":[" + insn_entry +
           "],\"emitted\":1}\n\n"},
      // The return left s0 as it was.
      {"{\"cmd\":\"dirty_insn_log\",\"id\":182,\"changed_only\":1}",
       insn_head + "\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0xFFFFFFFF\",\"changed_only\":1,\"entries\":[],\"emitted\":0}\n\n"},
      {fmt("{\"cmd\":\"dirty_insn_log\",\"id\":182,\"pc_hi\":\"%X\"}", jr),
       insn_head + fmt("\"pc_lo\":\"0x00000000\",\"pc_hi\":\"0x%08X\",\"changed_only\":0,\"entries\":[],\"emitted\":0}\n\n",
                       jr)},
      {"{\"cmd\":\"dirty_flow_log\",\"id\":183}",
       flow_head + "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"entries\":[" + flow_entry +
           "],\"emitted\":1}\n\n"},
      {"{\"cmd\":\"dirty_flow_log\",\"id\":183,\"count\":0}",
       flow_head + "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"entries\":[" + flow_entry +
           "],\"emitted\":1}\n\n"},
      {"{\"cmd\":\"dirty_flow_log\",\"id\":183,\"target_lo\":1}",
       flow_head + "\"target_lo\":\"0x00000001\",\"target_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n\n"},
      // Without the server's output folder nothing is written.
      {"{\"cmd\":\"dirty_insn_dump_file\",\"id\":184}", "{\"id\":184,\"ok\":false,\"error\":\"open failed\"}\n\n"},
  });
  tw_test::scratch_dir dir("dbg_insn_file");
  std::string error;
  ASSERT_TRUE(dbg_output_folder_open((dir.path() / "out").string(), &error)) << error;
  // Without a path the file gets its default name inside the output folder. An absolute path is
  // refused.
  expect_rows({
      {"{\"cmd\":\"dirty_insn_dump_file\",\"id\":185}",
       "{\"id\":185,\"ok\":true,\"file\":\"dirty_insn_log.json\",\"entries\":1}\n\n"},
      {"{\"cmd\":\"dirty_insn_dump_file\",\"id\":186,\"path\":\"/tmp/x.json\"}",
       "{\"id\":186,\"ok\":false,\"error\":\"open failed\"}\n\n"},
  });
  std::ifstream in(dir.path() / "out" / "dirty_insn_log.json");
  std::stringstream body;
  body << in.rdbuf();
  // The file holds a bare array with one entry, without the reply's id, totals and filters.
  EXPECT_EQ(body.str(), "[" + common + ",\"frame\":77,\"transferred\":1}]\n");
  dbg_output_folder_close();
}

TEST_F(dbg_cmd_core, shortcut_switches_change_only_what_is_asked) {
  // Both switches start on, so that switching off the horizon alone shows up as a difference
  // between the two fields.
  vsync_hle_set_enabled(1);
  vsync_hle_set_horizon(1);
  char stats[512];
  const std::string only_horizon = dbg_exec_line("{\"cmd\":\"vsync_query_hle\",\"id\":171,\"horizon\":0}");
  // The statistics are read after the request, so they already contain the new setting that the
  // reply must show.
  vsync_hle_stats_json(stats, sizeof stats);
  EXPECT_EQ(only_horizon, std::string("{\"id\":171,\"ok\":true,") + stats + "}\n");
  EXPECT_NE(only_horizon.find("\"enabled\":1,\"horizon_enabled\":0,"), std::string::npos) << only_horizon;
  // 2 and -1 change nothing.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"vsync_query_hle\",\"id\":172,\"enable\":2,\"horizon\":-1}"),
            std::string("{\"id\":172,\"ok\":true,") + stats + "}\n");
  // Puts the switches back, as they are global and would carry over into other tests.
  vsync_hle_test_reset();
  // The quoted "0" counts as a number and disarms the route. The stats buffer is used again here,
  // which is possible because the comparisons with its old content are done.
  const std::string warm = dbg_exec_line("{\"cmd\":\"warm_cd_route\",\"id\":173,\"enable\":\"0\"}");
  cdrom_warm_routes_json(stats, sizeof stats);
  EXPECT_EQ(warm, std::string("{\"id\":173,\"ok\":true,") + stats + "}\n\n");
  EXPECT_NE(warm.find("\"armed\":0,\"active\":0,"), std::string::npos) << warm;
  bus_kernel_bless_stats_record k{};
  bus_kernel_bless_stats(&k);
  // The reply uses other names than the record: entries is function_count, clean is blessed,
  // mismatch is failed, verifies is checks and invalidations is unbless_events.
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"kernel_bless\",\"id\":174}"),
            fmt("{\"id\":174,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}\n",
                static_cast<unsigned long long>(k.function_count), static_cast<unsigned long long>(k.blessed),
                static_cast<unsigned long long>(k.failed), static_cast<unsigned long long>(k.hits),
                static_cast<unsigned long long>(k.checks), static_cast<unsigned long long>(k.unbless_events),
                static_cast<unsigned long long>(k.patch_range_count),
                static_cast<unsigned long long>(k.patch_ranges_skipped)));
}

}  // namespace

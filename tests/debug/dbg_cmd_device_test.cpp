// The debug commands of the devices, as request line -> exact reply
// through dbg_exec_line, against the console of a guest program
// (guest/programs/debug_devices.c) run in the interpreter: it polls a pad
// through the serial port, sets a root counter and masks every interrupt.
// Expected replies are built here from the devices' state as the host
// sees it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/psx_exe.h"
#include "core/bus_io.h"
#include "debug/dbg_commands.h"
#include "core/bus.h"
#include "devices/dma.h"
#include "devices/dma_diag.h"
#include "devices/dma_walker.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "diag/capture.h"
#include "tests/core/bios_fixture.h"
#include "tests/debug/dbg_test_support.h"
#include "tests/state/state_console.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace dbg_test;

// One trace record in the reply's record format.
std::string record_text(const sio_trace_record& r) {
  // Replies are compared as whole strings, so the key order and widths here are part of the
  // expectation: bytes print as two hex digits, ctrl as four, func and sr as eight, and the flags
  // as plain decimals. The text ends without a newline; records() adds it.
  return fmt(
      "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
      "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
      "\"slot0\":%d,\"slot1\":%d}",
      r.seq, r.tx, r.rx, r.mc_pre, r.mc_post, r.dev_pre, r.dev_post, r.ctrl, r.func, r.abort, r.irq_cd, r.in_exc,
      r.ctr, r.sr, r.slot0, r.slot1);
}

// Each test starts on a console that has already run the guest program, so a test body only reads
// the state left behind or changes it further. The tests share no state through the fixture,
// because SetUp resets the console and runs the guest again for each one.
class dbg_cmd_device : public ::testing::Test {
 protected:
  // The guest's CPU registers. The debug commands get a pointer to this member, not a copy, so the
  // pointer has to be withdrawn in TearDown, before the fixture object is destroyed.
  cpu_state ctx{};

  // The resets come before the guest runs. Placed after it, they would wipe the byte trace and
  // other device state that the tests read. A failed ASSERT here is fatal, so the test body is
  // skipped instead of checking replies against a console whose guest did not run.
  void SetUp() override {
    guest_fixture_reset(&ctx);
    state_console_setup();
    interp_test_reset();
    dispatch_slow_test_reset();
    sched_test_reset();
    sio_diag_test_reset();
    bios_dispatch_set_table(k_no_rows, 0);
    ASSERT_EQ(bios_backend_select(&k_empty_backend), 1);
    dbg_set_cpu_context(&ctx);
    std::string error;
    ASSERT_TRUE(run(error)) << error;
  }
  // Runs after a failed assertion too, so a test that has already passed nullptr itself gets here
  // as well; setting it twice does no harm.
  void TearDown() override { dbg_set_cpu_context(nullptr); }

  // Returns false when the guest program could not be run, with the reason in error, which SetUp
  // prints with its assertion. The directory is a compile-time constant of the build.
  bool run(std::string& error) {
    return run_guest_program(&ctx, std::string(TW_GUEST_PROGRAM_DIR) + "/run_debug_devices.exe", error);
  }
  // The records of sequences lo..hi that the ring still holds, joined as a
  // piece-by-piece reply joins them.
  static std::string records(u32 lo, u32 hi, int* emitted) {
    // total is the number of exchanges ever recorded, not the number still held, so it bounds the
    // sequence numbers below. A window may therefore ask for more than exists: hi = 21 with total
    // = 20 stops after 19.
    u32 total = 0;
    const sio_trace_record* ring = sio_trace_ring(nullptr, &total);
    std::string s;
    *emitted = 0;
    for (u32 q = lo; ring != nullptr && q <= hi && q < total; ++q) {
      // A slot is shared by all sequences with the same remainder, so it may already hold a newer
      // record. Only a slot whose own seq matches still has the one asked for; others are skipped
      // and not counted.
      if (ring[q % SIO_TRACE_ENTRIES].seq != q) continue;
      // The separator goes before every record but the first, and each record brings its own
      // newline. Two records thus join as "A\n,\nB\n", with the comma at the start of its own
      // line.
      if (*emitted != 0) s += ",\n";
      s += record_text(ring[q % SIO_TRACE_ENTRIES]) + "\n";
      ++*emitted;
    }
    return s;
  }
};

// Checks the premise of the other tests from both sides: the guest's results in its RAM mailbox
// and the host's trace must agree on 20 bytes. With 4 polls that makes 5 bytes per poll. If this
// test fails, the literal 20 in the serial port tests no longer holds either.
TEST_F(dbg_cmd_device, guest_polled_the_pad) {
  EXPECT_EQ(guest_peek_ram32(kMailbox), 1u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 4), 20u);  // every byte answered
  EXPECT_EQ(guest_peek_ram32(kMailbox + 8), 4u);   // the digital pad's id each poll
  u32 total = 0;
  ASSERT_NE(sio_trace_ring(nullptr, &total), nullptr);
  EXPECT_EQ(total, 20u);
}

TEST_F(dbg_cmd_device, interrupt_and_counter_snapshots) {
  // The guest left every interrupt masked. The expected replies below rely on this, as they spell
  // i_mask and pending as literal zeros whatever irq_status holds.
  EXPECT_EQ(irq_mask, 0u);
  // Register 12 of coprocessor 0 is the status register. Both values are copied now because the
  // end of the test overwrites irq_status and unregisters the CPU.
  const u32 stat = irq_status, sr = ctx.cop0[12];
  u16 counter[3], target[3];
  u32 mode[3], line[3], frac[3];
  timers_state_get(counter, mode, target, line, frac);
  // The target the guest wrote to counter 1, which proves that the snapshot shows the guest's
  // setting and not just reset values.
  EXPECT_EQ(target[1], 1234u);
  std::string timers = fmt("{\"id\":3,\"ok\":true,\"timers\":[");
  // One object per root counter in channel order, with a comma before all but the first. The
  // values come from the snapshot above, so nothing may advance the counters between it and the
  // command.
  for (int c = 0; c < 3; ++c)
    timers += fmt("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                  c == 0 ? "" : ",", c, counter[c], mode[c], target[c], static_cast<int>(line[c]), frac[c]);
  timers += "]}\n";
  // The status bits are cut out of the same sr that is printed in full: bit 0 is IEc, bit 10 is
  // IM2 and bit 22 is BEV. For example 0x00400401 would print 1, 1 and 1. In the second reply each
  // of the four sources shows 4294967295, which is 0xFFFFFFFF, the largest u32, while the combined
  // figure is taken from the scheduler.
  expect_rows({
      {"{\"cmd\":\"irq_state\",\"id\":1}",
       fmt("{\"id\":1,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x00000000\",\"pending\":\"0x00000000\","
           "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}\n",
           stat, sr, static_cast<int>(sr & 1), static_cast<int>((sr >> 10) & 1), static_cast<int>((sr >> 22) & 1),
           dma_dpcr_read(), dma_dicr_read())},
      {"{\"cmd\":\"cycles_to_next_event\",\"id\":2}",
       fmt("{\"id\":2,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x00000000\",\"cycles_to_next_event\":%u,"
           "\"timers\":4294967295,\"cdrom\":4294967295,\"dma\":4294967295,\"sio\":4294967295}\n",
           stat, sched_cycles_to_next_event())},
      {"{\"cmd\":\"timers_state\",\"id\":3}", timers.substr(0, timers.size() - 1) + "\n"},
  });
  // Without a registered CPU the status register and its bits read 0.
  dbg_set_cpu_context(nullptr);
  // Pending is the status ANDed with the mask. Status 0x5 has bits 0 and 2 set and the mask 0x4
  // lets only bit 2 through, so the reply must show 0x4. Different values for all three catch a
  // reply that merely repeats one of them.
  irq_status = 0x5u;
  irq_mask = 0x4u;
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"irq_state\",\"id\":4}"),
            fmt("{\"id\":4,\"ok\":true,\"i_stat\":\"0x00000005\",\"i_mask\":\"0x00000004\",\"pending\":\"0x00000004\","
                "\"cop0_sr\":\"0x00000000\",\"IEc\":0,\"IM2\":0,\"BEV\":0,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}\n",
                dma_dpcr_read(), dma_dicr_read()));
}

// Covers the two ways to read the byte trace, by newest count and by a window around a sequence,
// and then the pc and control register traces, which this guest run leaves empty.
TEST_F(dbg_cmd_device, sio_byte_trace) {
  int n = 0;
  // Sequences start at 0, so the 20 exchanges are 0 to 19. The count is asserted first, since an
  // expectation built from too few records could match an equally short reply.
  const std::string all = records(0, 19, &n);
  ASSERT_EQ(n, 20);
  const std::string last3 = records(17, 19, &n);
  // The window around sequence 5 when the request names no bounds: 8 before and 16 after. 5 - 8
  // falls below zero and is cut to 0, and 5 + 16 = 21 lies past the last record, so all 20 records
  // come back.
  const std::string around5 = records(0, 21, &n);
  ASSERT_EQ(n, 20);
  int n2 = 0;
  // The same default window around 40 runs from 32 to 56, wholly past the end of the trace. The
  // text is empty and the reply is still ok, with "emitted" 0.
  const std::string tail = records(40 - 8, 40 + 16, &n2);
  // In the row with seq 30 and before 12 the window opens at 18, and as the trace ends at 19 two
  // records are left, whatever the negative "after" does. A negative seq is answered like an
  // absent one. The blank line after the trace replies is part of the exact match, while the error
  // replies end in a single newline.
  expect_rows({
      {"{\"cmd\":\"sio_trace\",\"id\":1}", "{\"id\":1,\"ok\":true,\"total\":20,\"count\":20,\"entries\":[\n" + all +
                                               "]}\n\n"},
      {"{\"cmd\":\"sio_trace\",\"id\":2,\"count\":3}",
       "{\"id\":2,\"ok\":true,\"total\":20,\"count\":3,\"entries\":[\n" + last3 + "]}\n\n"},
      {"{\"cmd\":\"sio_trace_window\",\"id\":3,\"seq\":5}",
       "{\"id\":3,\"ok\":true,\"total\":20,\"oldest\":0,\"seq\":5,\"entries\":[\n" + around5 +
           "],\"emitted\":20}\n\n"},
      {"{\"cmd\":\"sio_trace_window\",\"id\":4,\"seq\":30,\"before\":12,\"after\":-3}",
       "{\"id\":4,\"ok\":true,\"total\":20,\"oldest\":0,\"seq\":30,\"entries\":[\n" + records(18, 19, &n) +
           "],\"emitted\":2}\n\n"},
      {"{\"cmd\":\"sio_trace_window\",\"id\":5,\"seq\":40}",
       "{\"id\":5,\"ok\":true,\"total\":20,\"oldest\":0,\"seq\":40,\"entries\":[\n" + tail + "],\"emitted\":0}\n\n"},
      {"{\"cmd\":\"sio_trace_window\",\"id\":6}", "{\"id\":6,\"ok\":false,\"error\":\"missing seq\"}\n"},
      {"{\"cmd\":\"sio_trace_window\",\"id\":7,\"seq\":-2}", "{\"id\":7,\"ok\":false,\"error\":\"missing seq\"}\n"},
      {"{\"cmd\":\"sio_pc_trace\",\"id\":8,\"count\":4,\"addr_lo\":\"80010000\"}",
       "{\"id\":8,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      {"{\"cmd\":\"sio_pc_window\",\"id\":9}", "{\"id\":9,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
      // Only "byte_seq" is used.
      {"{\"cmd\":\"sio_pc_window\",\"id\":10,\"byte_seq\":3,\"before\":2,\"after\":2,\"addr_lo\":\"80010000\"}",
       "{\"id\":10,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":3,\"entries\":[\n],\"emitted\":0}\n\n"},
      {"{\"cmd\":\"sio_pc_window\",\"id\":10,\"byte_seq\":3}",
       "{\"id\":10,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":3,\"entries\":[\n],\"emitted\":0}\n\n"},
      {"{\"cmd\":\"sio_ctrl_reg_trace\",\"id\":11,\"count\":9}",
       "{\"id\":11,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
      {"{\"cmd\":\"sio_ctrl_reg_window\",\"id\":12}", "{\"id\":12,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
      {"{\"cmd\":\"sio_ctrl_reg_window\",\"id\":13,\"byte_seq\":0}",
       "{\"id\":13,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":0,\"entries\":[\n],\"emitted\":0}\n\n"},
      {"{\"cmd\":\"sio_ctrl_reg_clear\",\"id\":14}", "{\"id\":14,\"ok\":true}\n"},
  });
  // Before any exchange the trace is empty.
  sio_reset();
  sio_diag_test_reset();
  // With no records the list still has its newline after the opening bracket, so the empty form is
  // "[\n]" and not "[]".
  expect_rows({
      {"{\"cmd\":\"sio_trace\",\"id\":15}", "{\"id\":15,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n"},
  });
}

TEST_F(dbg_cmd_device, spu_and_audio) {
  // Room for 16 events although three are expected: a surplus event would then show up in the size
  // check instead of being cut off by the buffer. The vector is shrunk to the number actually
  // copied.
  std::vector<spu_event> ev(16);
  ev.resize(spu_events_copy(ev.data(), 16));
  ASSERT_EQ(ev.size(), 3u);  // the three key-ons
  std::string events;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    const spu_event& e = ev[i];
    // The expected text below prints KEYON as a literal, so the kind of each event is verified
    // here first.
    EXPECT_STREQ(spu_event_kind_name(e.kind), "KEYON");
    events += fmt("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"KEYON\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                  "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                  i == 0 ? "" : ",", static_cast<unsigned long long>(e.seq), e.frame, e.voice, e.pitch, e.addr,
                  e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
  }
  // The events are ordered oldest first, and the guest keyed its voices on in ascending order, so
  // event i belongs to voice i.
  EXPECT_EQ(ev[0].voice, 0);
  EXPECT_EQ(ev[2].voice, 2);
  EXPECT_EQ(ev[1].pitch, 0x1000u);
  EXPECT_EQ(ev[1].addr, 0x1000u);
  // The last 8 bytes of sound RAM, written here so that they are known.
  const u8 tail[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // Sound RAM is 512 KiB, or 0x80000 bytes, so 0x7FFF8 is 8 bytes before its end. In decimal that
  // is 524280, the address in the spu_ram request below.
  std::memcpy(spu_ram_base() + 0x7FFF8u, tail, 8);
  spu_voice_report v1{};
  spu_voice_snapshot(1, &v1);
  // The report keeps the start address in units of 8 bytes, as the hardware register does: 0x200 *
  // 8 = 0x1000. The spu_voices reply prints byte addresses, hence the same factor on v1.repeat
  // further down.
  EXPECT_EQ(v1.start * 8u, 0x1000u);
  // Taken before the rows below run, so that the event reset among them cannot influence this
  // reply. It is checked after them.
  const std::string voices = dbg_exec_line("{\"cmd\":\"spu_voices\",\"id\":5}");
  // The order matters at the end: spu_events_reset empties the log, so the requests that expect
  // three events come before it. For count 1 the newest event is cut out at the last ",{", which
  // works because an event holds no nested object. A read of 100 bytes at 524280 is cut to the 8
  // that remain, and one that starts past the end is still ok, with length 0 and the address
  // echoed unchanged.
  expect_rows({
      {"{\"cmd\":\"spu_events\",\"id\":1,\"count\":10}",
       fmt("{\"id\":1,\"ok\":true,\"total\":3,\"count\":3,\"events\":[%s]}\n", events.c_str())},
      {"{\"cmd\":\"spu_events\",\"id\":2,\"count\":1}",
       fmt("{\"id\":2,\"ok\":true,\"total\":3,\"count\":1,\"events\":[%s]}\n",
           events.substr(events.rfind(",{") + 1).c_str())},
      {"{\"cmd\":\"spu_ram\",\"id\":3,\"addr\":524280,\"len\":100}",
       "{\"id\":3,\"ok\":true,\"addr\":\"0x7FFF8\",\"len\":8,\"hex\":\"0123456789ABCDEF\"}\n"},
      {"{\"cmd\":\"spu_ram\",\"id\":4,\"addr\":524290}", "{\"id\":4,\"ok\":true,\"addr\":\"0x80002\",\"len\":0,\"hex\":\"\"}\n"},
      {"{\"cmd\":\"audio_wav\",\"id\":6,\"tap\":1}", "{\"id\":6,\"ok\":false,\"err\":\"missing path\"}\n"},
      {"{\"cmd\":\"audio_wav\",\"id\":7,\"path\":\"/nonexistent/x.wav\",\"start\":\"0x10\"}",
       "{\"id\":7,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n"},
      // The capture of this build always fails, whatever "start" and "count" ask.
      {"{\"cmd\":\"audio_wav\",\"id\":7,\"path\":\"x.wav\",\"tap\":2,\"start\":4,\"count\":8}",
       "{\"id\":7,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n"},
      {"{\"cmd\":\"spu_events_reset\",\"id\":8}", "{\"id\":8,\"ok\":true}\n\n"},
      {"{\"cmd\":\"spu_events\",\"id\":9}", "{\"id\":9,\"ok\":true,\"total\":0,\"count\":0,\"events\":[]}\n"},
  });
  // Voice 1 as the guest set it: start and loop as byte addresses.
  EXPECT_NE(voices.find(fmt("{\"v\":1,\"active\":%d,\"vol_l\":\"0x3FFF\",\"vol_r\":\"0x3FFF\",\"pitch\":\"0x1000\","
                            "\"start\":\"0x01000\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x80FF\",\"adsr_hi\":\"0x1FC0\",",
                            v1.active, v1.repeat * 8u)),
            std::string::npos)
      << voices;
  // rfind with position 0 can only match at the very start, so comparing it with 0 is a "starts
  // with" test. It is used throughout for replies whose remaining fields are not spelled out.
  EXPECT_EQ(voices.rfind("{\"id\":5,\"ok\":true,\"ctrl\":\"0xC000\",", 0), 0u) << voices;
}

// Compares long replies by pieces. The expected numbers come from the same report functions a
// caller in the host would use, and a few values known from the guest are pinned as literals.
TEST_F(dbg_cmd_device, spu_status_and_audio_stats_from_their_reports) {
  spu_status_report s{};
  spu_regs_report r{};
  spu_status_fill(&s);
  spu_regs_snapshot(&r);
  // These two hold the literals of the reply below to the guest's run: the control value it wrote
  // and its three key-ons.
  EXPECT_EQ(s.ctrl, 0xC000u);
  EXPECT_EQ(s.key_on_count, 3u);
  const std::string status = dbg_exec_line("{\"cmd\":\"spu_status\",\"id\":1}");
  // The mask is limited to 24 bits, one for each SPU voice, which fills exactly the six hex digits
  // of the format.
  EXPECT_EQ(status.rfind(fmt("{\"id\":1,\"ok\":true,\"ctrl\":\"0xC000\",\"active_mask\":\"0x%06X\",\"main_l\":%d,"
                             "\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":3,",
                             s.active_mask & 0xFFFFFFu, s.main_l, s.main_r, s.cd_l, s.cd_r),
                         0),
            0u)
      << status;
  // These fields sit in the middle of the reply, so they are searched for anywhere in it, but as
  // one run of text, which still fixes their order.
  EXPECT_NE(status.find(fmt("\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
                            "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\"",
                            r.pmon, r.non, r.eon, r.endx, r.irq_flag, r.irq_addr)),
            std::string::npos)
      << status;
  audio_stats a{};
  audio_stats_snapshot(&a);
  const std::string stats = dbg_exec_line("{\"cmd\":\"audio_stats\",\"id\":2}");
  // Index 0 of every array in the report is the tap named spu_out. The text goes on to the name of
  // the second tap, which pins the order of the taps without checking the second one's numbers.
  EXPECT_EQ(stats.rfind(fmt("{\"id\":2,\"ok\":true,\"taps\":[{\"name\":\"spu_out\",\"frames\":%llu,\"nonzero\":%llu,"
                            "\"audible\":%llu,\"peak\":%d,\"rate\":%u},{\"name\":\"cd_in\",",
                            static_cast<unsigned long long>(a.frames[0]), static_cast<unsigned long long>(a.nonzero[0]),
                            static_cast<unsigned long long>(a.audible[0]), a.peak[0], audio_tap_rate(0)),
                        0),
            0u)
      << stats;
  EXPECT_NE(stats.find("\"out\":{\"active\":0,\"mode\":\"bridge-pull\","), std::string::npos) << stats;
  // The closing braces and the newline belong to the pattern, so this also checks that the output
  // ring is the last item of the reply.
  EXPECT_NE(stats.find(fmt("\"spu_out\":{\"queued\":%u,\"drops\":%llu}}\n", spu_out_ring_count(),
                           static_cast<unsigned long long>(spu_out_drops_get()))),
            std::string::npos)
      << stats;
  // Only the total is compared; the text stops right after the "count" key, so the number of
  // events returned is left open.
  const std::string aev = dbg_exec_line("{\"cmd\":\"audio_events\",\"id\":3,\"count\":2}");
  EXPECT_EQ(aev.rfind(fmt("{\"id\":3,\"ok\":true,\"total\":%llu,\"count\":", static_cast<unsigned long long>(audio_events_total())), 0), 0u) << aev;
}

// Checks the card commands on one loaded and one disabled slot, with a known image in the first.
// The two serial port statistics at the end of the table must be all zero, as nothing in this
// setup feeds them.
TEST_F(dbg_cmd_device, memory_card_state) {
  tw_test::scratch_dir dir("dbg_card");
  ASSERT_FALSE(dir.path().empty());
  // Card 1 in a folder whose name holds a double quote; card 2 disabled.
  const std::filesystem::path folder = dir.path() / "a\"b";
  // The folder has to exist before card_init is given a card path inside it.
  std::filesystem::create_directories(folder);
  // Kept in a named string because the config stores only the pointer from c_str(); a temporary
  // would be gone before card_init reads it.
  const std::string card1 = (folder / "card1.mcd").string();
  const card_config config = {card1.c_str(), 1, nullptr, 0};
  card_init(dir.path().c_str(), &config);
  ASSERT_TRUE(card_loaded(0));
  ASSERT_FALSE(card_loaded(1));
  // The full size of a memory card, 128 KiB. card_image_replace receives no length, so the buffer
  // has to be this large.
  std::vector<u8> image(131072);
  // Neighbouring bytes differ by 7 modulo 256, so a dump that is off by a few bytes cannot match.
  // At offset 131000 the value is 917003, whose low byte is 0x0B, so the first dump starts with
  // 0b, then 12.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7u + 3u);
  image[0] = 'M';
  image[1] = 'C';
  ASSERT_EQ(card_image_replace(0, image.data()), 0);
  // Lower-case digits, as card_buffer_dump prints them; the magic_hex fields of mc_status use
  // upper case. It reads the image by reference, so it must be called after the pattern and the
  // magic are in place.
  auto hex = [&](std::size_t from, std::size_t n) {
    std::string h;
    for (std::size_t i = 0; i < n; ++i) h += fmt("%02x", image[from + i]);
    return h;
  };
  // The path as it must appear inside a JSON string: the quote in the folder name gets a backslash
  // in front. Without the escape the reply's string would end in the middle of the path.
  std::string escaped;
  for (char c : card1) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  u32 dirty = 0;
  // Read after the image was replaced and taken from the card, not assumed. Fields the caller does
  // not want are passed as null.
  card_status_get(0, nullptr, nullptr, nullptr, &dirty);
  u8 empty_magic[2];
  // The two magic bytes of the empty slot are whatever the card code reports. The expected reply
  // prints each as itself if it lies in 0x20 to 0x7E and as '?' otherwise, and gives both again in
  // hex.
  card_status_get(1, nullptr, empty_magic, nullptr, nullptr);
  // The first rows walk the edges of the 131072 byte image. From 131000 only 72 bytes remain, so a
  // length of 500 is cut to 72. Offset 131072 passes the range check but has nothing to read,
  // which is a read failure, and 131073 is refused as a bad offset. Defaults are slot 0, offset 0
  // and length 256, and a length of 0 is an error rather than an empty dump.
  expect_rows({
      {"{\"cmd\":\"card_buffer_dump\",\"id\":1,\"offset\":131000,\"len\":500}",
       "{\"id\":1,\"ok\":true,\"slot\":0,\"offset\":131000,\"len\":72,\"hex\":\"" + hex(131000, 72) + "\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":2}",
       "{\"id\":2,\"ok\":true,\"slot\":0,\"offset\":0,\"len\":256,\"hex\":\"" + hex(0, 256) + "\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":3,\"offset\":131072}",
       "{\"id\":3,\"ok\":false,\"error\":\"slot empty or read failed\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":4,\"offset\":131073}", "{\"id\":4,\"ok\":false,\"error\":\"bad offset\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":5,\"offset\":-1}", "{\"id\":5,\"ok\":false,\"error\":\"bad offset\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":6,\"slot\":-1}", "{\"id\":6,\"ok\":false,\"error\":\"bad slot\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":7,\"slot\":2}", "{\"id\":7,\"ok\":false,\"error\":\"bad slot\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":8,\"len\":0}", "{\"id\":8,\"ok\":false,\"error\":\"bad len\"}\n"},
      {"{\"cmd\":\"card_buffer_dump\",\"id\":9,\"slot\":1}",
       "{\"id\":9,\"ok\":false,\"error\":\"slot empty or read failed\"}\n"},
      {"{\"cmd\":\"mc_status\",\"id\":10}",
       fmt("{\"id\":10,\"ok\":true,\"slot0\":{\"present\":true,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"MC\","
           "\"magic_hex\":\"4D43\"},\"slot1\":{\"present\":false,\"dirty\":false,\"path\":\"\",\"magic\":\"%c%c\","
           "\"magic_hex\":\"%02X%02X\"}}\n",
           dirty ? "true" : "false", escaped.c_str(), empty_magic[0] >= 0x20 && empty_magic[0] <= 0x7E ? empty_magic[0] : '?',
           empty_magic[1] >= 0x20 && empty_magic[1] <= 0x7E ? empty_magic[1] : '?', empty_magic[0],
           empty_magic[1])},
      {"{\"cmd\":\"chain_trace\",\"id\":11,\"count\":5}",
       "{\"id\":11,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
      {"{\"cmd\":\"sio_burst_stats\",\"id\":12}",
       "{\"id\":12,\"ok\":true,\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,\"break_mode_clear\":0,"
       "\"break_capped\":0,\"fires_in_burst\":0,\"last_iters\":0,\"last_break_reason\":\"n/a\"}\n\n"},
  });
}

TEST_F(dbg_cmd_device, serial_port_registers_audit_and_pacing) {
  // A reference to the live counters, so the expected reply shows their values at the moment it is
  // formatted.
  const sio_counters& c = sio_count;
  EXPECT_EQ(c.tx_writes, 20u);
  sio_audit_record a[3] = {};
  sio_arm_audit_snapshot(a);
  std::string audit = fmt("{\"id\":2,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{\n",
                          sio_countdown_after_last_card());
  // The position in this list is the index into the audit records, so the order card, pad, none
  // must follow the order in which the snapshot fills them.
  static const char* const names[3] = {"card", "pad", "none"};
  // Each device ends with its own newline and the separator is ",\n", the same layout as the
  // entries of the byte trace.
  for (int d = 0; d < 3; ++d)
    audit += fmt("%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                 "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}\n",
                 d == 0 ? "" : ",\n", names[d], a[d].tx_total, a[d].armed, a[d].no_ack, a[d].no_ackirqen,
                 a[d].ctrl_last, a[d].stat_pre_last, a[d].stat_post_last);
  audit += "}}\n\n";
  // A flat array of 16 values, used below by index. The format takes 2 to 6, 8 to 10 and 12 to 14;
  // the bus owner and the two cross-device counts are literals in the text, so adding or removing
  // a conversion shifts every argument after it.
  u64 v[16];
  sio_pace_state_snapshot(v);
  // The idle port after the polls: control 0, no bus owner and exactly the guest's 20 writes.
  // Everything that depends on the run's timing is read from the port and the snapshot instead.
  expect_rows({
      {"{\"cmd\":\"sio_state\",\"id\":1}",
       fmt("{\"id\":1,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x0000\",\"sio_rx\":\"0x%02X\","
           "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,"
           "\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,"
           "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":20,\"tx_gated\":%d,"
           "\"last_ctrl_on_tx\":\"0x%04X\"}\n",
           sio_port.stat, sio_port.rx_byte, pad_buttons_slot0_get(), static_cast<int>(c.mc_probes),
           static_cast<int>(c.mc_acks), static_cast<int>(c.mc_cmds), static_cast<int>(c.mc_reads),
           static_cast<int>(c.mc_read_done), c.mc_last_caller, static_cast<int>(c.mc_aborts),
           static_cast<int>(c.mc_abort_state), c.mc_abort_ctrl, static_cast<int>(c.mc_max_state),
           static_cast<int>(c.tx_gated), c.last_ctrl_on_tx)},
      {"{\"cmd\":\"sio_arm_audit\",\"id\":2}", audit},
      {"{\"cmd\":\"pace_state\",\"id\":3}",
       fmt("{\"id\":3,\"ok\":true,\"sio_model\":\"cycle_paced\",\"sio_quantum_cycles\":64,\"timing_active\":%d,"
           "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,"
           "\"ack_remaining\":%llu,\"bus_owner\":\"none\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,"
           "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":0,\"tx_buffer_promoted\":%llu,"
           "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
           "\"cross_device_pad_during_card\":0}\n\n",
           static_cast<int>(sio_port.timing_active), static_cast<unsigned long long>(v[2]),
           static_cast<unsigned long long>(v[3]), static_cast<unsigned long long>(v[4]),
           static_cast<unsigned long long>(v[5]), static_cast<unsigned long long>(v[6]),
           static_cast<unsigned long long>(v[8]), static_cast<unsigned long long>(v[9]),
           static_cast<unsigned long long>(v[10]), static_cast<unsigned long long>(v[12]),
           static_cast<unsigned long long>(v[13]), static_cast<unsigned long long>(v[14]))},
  });
}

// The part of a dma_state reply from "gpu_ot_cancels".
std::string cancels_of(const std::string& reply) {
  // An absent key gives an empty string, so the caller's comparison fails with the reply in its
  // message; substr with npos would throw instead.
  const std::size_t at = reply.find("\"gpu_ot_cancels\":");
  return at == std::string::npos ? std::string() : reply.substr(at);
}

TEST_F(dbg_cmd_device, dma_registers_cancels_and_rings) {
  // Clears what the guest run left in the walker's statistics, which is why the gpu_ot part of the
  // first expected reply can be all literal zeros.
  dma_walker_stats_reset();
  dma_state_report r{};
  dma_state_fill(&r);
  std::string head = fmt("{\"id\":1,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", r.dpcr, r.dicr);
  // Seven DMA channels in order. Their registers are printed from the report, as the guest run
  // decides what they hold.
  for (int c = 0; c < 7; ++c)
    head += fmt("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                "\"remaining_words\":%u,\"cycles_accum\":%u}",
                c == 0 ? "" : ",", c, r.ch[c].madr, r.ch[c].bcr, r.ch[c].chcr, r.ch[c].active, r.ch[c].remaining_words,
                r.ch[c].cycles_accum);
  head += "],\"gpu_ot\":{\"starts\":0,\"starts_dropped\":0,\"completes\":0,\"cancels\":0,\"nodes_last\":0,"
          "\"nodes_max\":0,\"words_last\":0,\"words_max\":0,\"cycles_last\":0,\"cycles_max\":0,\"active\":0},"
          "\"gpu_ot_chcr\":{\"reads_total\":0,\"reads_in_walk\":0,\"cancel_ring_count\":0,"
          "\"initiator_pc\":\"0x00000000\"},\"gpu_ot_cancels\":[]}\n";
  EXPECT_EQ(dbg_exec_line("{\"cmd\":\"dma_state\",\"id\":1}"), head);
  // Eleven cancels, each from its own store pc: the last eight remain.
  for (u32 k = 0; k < 11; ++k) {
    // The store's pc is what the walker records as the origin of a cancel, so a different value
    // for each k makes every entry recognisable. The ring keeps eight: of k = 0 to 10 the first
    // three are overwritten, leaving 0x80010003 to 0x8001000A.
    exec_store_pc = 0x80010000u + k;
    dma_gpu_walk_cancel();
  }
  const std::string after = dbg_exec_line("{\"cmd\":\"dma_state\",\"id\":2}");
  std::string pcs;
  // Collects the pcs in reply order. The marker {"pc":" is 7 characters long and the value after
  // it is always 10, "0x" and eight digits. The search resumes one character on, so each entry is
  // found once.
  for (std::size_t at = after.find("{\"pc\":\""); at != std::string::npos; at = after.find("{\"pc\":\"", at + 1))
    pcs += after.substr(at + 7, 10) + " ";
  EXPECT_EQ(pcs, "0x80010003 0x80010004 0x80010005 0x80010006 0x80010007 0x80010008 0x80010009 0x8001000A ");
  // The counts go on past the ring's capacity: both this one and cancel_ring_count say 11 while
  // eight entries are listed.
  EXPECT_NE(after.find("\"cancels\":11,"), std::string::npos) << after;
  EXPECT_NE(after.find("\"cancel_ring_count\":11,"), std::string::npos) << after;
  EXPECT_EQ(cancels_of(after).rfind("\"gpu_ot_cancels\":[{\"pc\":\"0x80010003\",\"chcr\":\"0x", 0), 0u) << after;

  // CD-ROM transfers as channel 3 records them: six of 3 + k words.
  dma_cdrom_history_clear();
  // Transfer t moves 3 + t words to 0x100000 + t * 0x100, so each has its own length and address.
  // A record is opened, fed word by word and then closed with its completion flag and end address,
  // in that order.
  for (u32 t = 0; t < 6; ++t) {
    dma_cdrom_history_open(0x100000u + t * 0x100u, 3 + t);
    // The value names its transfer and position: word 2 of transfer 1 is 0xA0000012. The longest
    // transfer has 8 words, fewer than the step of 16, so no two words are equal.
    for (u32 w = 0; w < 3 + t; ++w) dma_cdrom_history_word(0xA0000000u + t * 16u + w);
    dma_cdrom_history_close(1, 0x100000u + t * 0x100u + (3 + t) * 4);
  }
  const dma_cdrom_record* ring = nullptr;
  ASSERT_EQ(dma_cdrom_history_ring(&ring), 6u);
  // Reduces a reply to its sequence numbers, each followed by a space. The 7 skipped characters
  // are the marker itself, and the number runs up to the next comma.
  auto seqs = [](const std::string& reply) {
    std::string out;
    for (std::size_t at = reply.find("{\"seq\":"); at != std::string::npos; at = reply.find("{\"seq\":", at + 1))
      out += reply.substr(at + 7, reply.find(',', at) - at - 7) + " ";
    return out;
  };
  const std::string oldest4 = dbg_exec_line("{\"cmd\":\"dma_cdrom_history\",\"id\":3,\"count\":4}");
  // Without "newest" the count starts from the oldest record. With it the last ones are chosen,
  // but they are still listed in ascending order, and a count above the six held returns them all.
  EXPECT_EQ(seqs(oldest4), "0 1 2 3 ");
  EXPECT_EQ(seqs(dbg_exec_line("{\"cmd\":\"dma_cdrom_history\",\"id\":4,\"count\":4,\"newest\":1}")), "2 3 4 5 ");
  EXPECT_EQ(seqs(dbg_exec_line("{\"cmd\":\"dma_cdrom_history\",\"id\":5,\"count\":9,\"newest\":1}")),
            "0 1 2 3 4 5 ");
  // Transfer 1 whole: its words as held, first and last.
  const dma_cdrom_record& t1 = ring[1];
  std::string words;
  // All four words of transfer 1, 0xA0000010 to 0xA0000013, fit into the reply's list of first
  // words.
  for (u32 w = 0; w < 4; ++w) words += fmt("%s\"0x%08X\"", w == 0 ? "" : ",", 0xA0000010u + w);
  const std::string one = dbg_exec_line("{\"cmd\":\"dma_cdrom_history\",\"id\":6,\"count\":1,\"newest\":0}");
  // The expected text borrows everything from "frame_end" on from the reply itself, so this
  // compares the opening up to frame_start. The fields after that are checked on transfer 1 below.
  EXPECT_EQ(one, fmt("{\"id\":6,\"ok\":true,\"total\":6,\"oldest\":0,\"entries\":[{\"seq\":0,\"frame_start\":%u,",
                     ring[0].frame_start) +
                     one.substr(one.find("\"frame_end\"")))
      << one;
  const std::string second = dbg_exec_line("{\"cmd\":\"dma_cdrom_history\",\"id\":7,\"count\":2}");
  // The addresses follow from t = 1: the start is 0x100000 + 0x100, and 4 words of 4 bytes end it
  // at 0x100110.
  EXPECT_NE(second.find(fmt("{\"seq\":1,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x00100100\","
                            "\"final_addr\":\"0x00100110\",\"requested_words\":4,\"moved_words\":%u,",
                            t1.frame_start, t1.frame_end, t1.moved_words)),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("\"completed\":1,\"first_words\":[" + words + "],\"last_words\":["), std::string::npos)
      << second;
  // The pattern is 15 characters long, newline included, so this anchors it to the end of the
  // reply.
  EXPECT_EQ(second.substr(second.size() - 15), "],\"emitted\":2}\n");

  // The trace ring: its last records in a window, then cleared.
  const dma_trace_record* tr = nullptr;
  // The guest run decides how many records there are, so the total is read before the command and
  // the expected count below is the smaller of it and 3.
  const u64 total = dma_trace_ring(&tr);
  const std::string trace = dbg_exec_line("{\"cmd\":\"dma_trace_dump\",\"id\":8,\"count\":3}");
  EXPECT_EQ(trace.rfind(fmt("{\"id\":8,\"ok\":true,\"total\":%llu,\"oldest\":0,\"entries\":[",
                            static_cast<unsigned long long>(total)),
                        0),
            0u)
      << trace;
  const u64 shown = total < 3 ? total : 3;
  EXPECT_NE(trace.find(fmt("],\"emitted\":%llu}\n", static_cast<unsigned long long>(shown))), std::string::npos)
      << trace;
  // Clearing also takes the total back to 0, not just the entries.
  expect_rows({
      {"{\"cmd\":\"dma_trace_clear\",\"id\":9}", "{\"id\":9,\"ok\":true}\n"},
      {"{\"cmd\":\"dma_trace_dump\",\"id\":10}", "{\"id\":10,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n"},
  });
}

}  // namespace

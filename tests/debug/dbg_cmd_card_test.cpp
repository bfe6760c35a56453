// The debug commands of the memory cards and the SIO interrupt path, as
// request line -> exact reply through dbg_exec_line, against the console of
// a guest program (guest/programs/debug_card.c) run in the interpreter: it
// reads a sector of the card in slot 1, keeps selecting the empty slot 2
// 300 times, lays out an event-block table and switches I_MASK bit 7.
// Expected replies are built here from the devices' records as the host
// sees them; a reply appended piece by piece has one line per piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/psx_exe.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "debug/dbg_commands.h"
#include "debug/dbg_device_handlers.h"
#include "devices/sio.h"
#include "diag/capture.h"
#include "diag/card_trace.h"
#include "diag/recorders.h"
#include "state/pst_format.h"
#include "tests/core/bios_fixture.h"
#include "tests/debug/dbg_test_support.h"
#include "tests/state/state_console.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace dbg_test;

// Frame 5 of the card: its number and a ramp.
std::vector<u8> frame5() {
  std::vector<u8> f(128);
  // The sum is cut to a byte: i = 69 gives 0xFF and i = 70 wraps to 0x02. Neighbouring bytes
  // differ by 3, so data shifted by one place would show.
  for (u32 i = 0; i < 128; ++i) f[i] = static_cast<u8>(0x30 + 3 * i);
  return f;
}

// A piece-by-piece reply: each piece its own line.
std::string lines(const std::vector<std::string>& pieces) {
  // The newline is added even to a piece that ends in one, so a last piece with its own newline
  // gives an empty line at the end, as in the literal replies that end in two newlines.
  std::string s;
  for (const std::string& p : pieces) s += p + "\n";
  return s;
}

// Appends the pieces of one transaction in the order the command sends them: the header up to the
// tx list, the bytes and commas, then the rx list. The commas between transactions are left to the
// caller, which knows what it has already emitted.
void txn_pieces(std::vector<std::string>* out, const card_txn_record& t, bool live) {
  out->push_back(fmt("{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                     "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                     "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
                     t.txn_seq, t.slot, t.cmd, t.sector, t.bytes, t.acks, t.start_byte_seq, t.end_byte_seq,
                     t.start_func, t.end_func, card_txn_end_name(t.end_reason), t.terminal_state,
                     live ? "true" : "false"));
  // t.bytes goes on counting past the stored bytes, so it is cut to 256 before it limits the index
  // into tx and rx.
  const u32 n = t.bytes < 256 ? t.bytes : 256;
  for (int side = 0; side < 2; ++side) {
    const u8* bytes = side == 0 ? t.tx : t.rx;
    for (u32 i = 0; i < n; ++i) {
      if (i != 0) out->push_back(",");
      out->push_back(fmt("\"0x%02X\"", bytes[i]));
    }
    // The text that closes tx also opens rx, so one piece joins the two lists; the second pass
    // closes the record.
    out->push_back(side == 0 ? "],\"rx\":[" : "]}");
  }
}

std::string irq_text(const sio_irq_record& r) {
  return fmt("{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,\"active_device\":%u,"
             "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\","
             "\"i_stat_after\":\"0x%08X\"}",
             r.seq, r.src == 1 ? "card" : r.src == 2 ? "pad" : "unknown", r.slot, r.delay, r.byte_seq, r.mc_state,
             r.active_device, r.ctrl, r.func, r.counter_7514, r.i_stat_before, r.i_stat_after);
}

// Runs the guest program once before each test, so the tests compare replies with the rings and
// memory it left. The expected texts read the same records; fixed facts of the program, such as
// 140 bytes or sector 5, are asserted apart from that, since otherwise an empty ring could agree
// with an empty reply.
class dbg_cmd_card : public ::testing::Test {
 protected:
  cpu_state ctx{};
  tw_test::scratch_dir scratch{"dbg_cmd_card"};

  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    guest_fixture_reset(&ctx);
    state_console_setup();
    interp_test_reset();
    dispatch_slow_test_reset();
    sched_test_reset();
    sio_diag_test_reset();
    card_read_summary_clear();
    card_data_writes_clear();
    bios_dispatch_set_table(k_no_rows, 0);
    ASSERT_EQ(bios_backend_select(&k_empty_backend), 1);
    // The config holds only a pointer to the path, so the string needs a name that lives until
    // card_init() has run; a temporary would already be gone.
    const std::string card1 = (scratch.path() / "card1.mcd").string();
    const card_config config = {card1.c_str(), 1, nullptr, 0};
    card_init(scratch.path().c_str(), &config);
    ASSERT_EQ(card_loaded(0), 1u);
    ASSERT_EQ(card_loaded(1), 0u);
    // Written before the run, because the guest reads this frame. Slots count from 0 here: 0 is
    // the guest's slot 1, and 1 its empty slot 2.
    ASSERT_EQ(card_write_frame(0, 5, frame5().data()), 0);
    dbg_set_cpu_context(&ctx);
    std::string error;
    ASSERT_TRUE(run(error)) << error;
  }
  // ctx and the scratch directory are members of the fixture and are destroyed after this, so the
  // debug commands must give up the context, and the cards their directory, first.
  void TearDown() override {
    dbg_set_cpu_context(nullptr);
    card_init(nullptr, nullptr);
  }

  bool run(std::string& error) {
    return run_guest_program(&ctx, std::string(TW_GUEST_PROGRAM_DIR) + "/run_debug_card.exe", error);
  }
};

TEST_F(dbg_cmd_card, guest_read_the_card) {
  EXPECT_EQ(guest_peek_ram32(kMailbox + 4), 140u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 8), 0x47u);  // 'G': the read ended well
  EXPECT_EQ(guest_peek_ram32(kMailbox + 12), frame5()[0]);
}

TEST_F(dbg_cmd_card, transactions) {
  u32 head = 0, closed = 0;
  bool open = false;
  const card_txn_record* ring = sio_card_txn_ring(&head, &open, &closed);
  const card_txn_record* live = sio_card_txn_current();
  ASSERT_NE(ring, nullptr);
  ASSERT_TRUE(open);
  ASSERT_NE(live, nullptr);
  ASSERT_GE(closed, 1u);
  const card_txn_record& read = ring[(head - 1) % SIO_TXN_ENTRIES];
  EXPECT_EQ(read.bytes, 140u);
  EXPECT_EQ(read.cmd, 0x52);
  EXPECT_EQ(read.sector, 5u);
  EXPECT_STREQ(card_txn_end_name(read.end_reason), "success");
  // The refused selects of slot 2: 300 bytes, of which 256 are kept.
  EXPECT_EQ(live->bytes, 300u);
  EXPECT_EQ(live->slot, 1u);

  // Builds the expected card_txn_dump reply. The "count" field is the number of closed records
  // looked at, before the slot filter and without the open one; "emitted" counts what passed the
  // filter, the open one included.
  const auto dump = [&](int id, int count, int slot) {
    const u32 n = closed < static_cast<u32>(count) ? closed : static_cast<u32>(count);
    std::vector<std::string> p{fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":true,\"slot_filter\":%d,"
                                   "\"count\":%u,\"entries\":[",
                                   id, closed, slot, n)};
    int emitted = 0;
    const auto one = [&](const card_txn_record& t, bool is_live) {
      if (slot >= 0 && t.slot != static_cast<u32>(slot)) return;
      if (emitted++ != 0) p.push_back(",");
      txn_pieces(&p, t, is_live);
    };
    // head is where the next record goes, so the last n run from head - n to head - 1, oldest
    // first; the modulo brings the unsigned difference back into the ring. The open transaction
    // follows as the newest.
    for (u32 k = 0; k < n; ++k) one(ring[(head - n + k) % SIO_TXN_ENTRIES], false);
    one(*live, true);
    p.push_back(fmt("],\"emitted\":%d}\n", emitted));
    return lines(p);
  };
  const std::string all = dbg_exec_line("{\"cmd\":\"card_txn_dump\",\"id\":1}");
  EXPECT_EQ(all, dump(1, 16, -1));
  // 256 of the 300 sent bytes of the open transaction are shown.
  const std::size_t at = all.find("\"bytes\":300,");
  ASSERT_NE(at, std::string::npos);
  const std::string tail = all.substr(at);
  const std::size_t rx = tail.find("\"rx\":[");
  // 256 bytes and the 255 commas between them make 511 lines. The newline of the header that opens
  // tx is counted too, hence the - 1; the piece that opens rx ends its line only after the point
  // where the count stops.
  EXPECT_EQ(std::count(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(rx), '\n') - 1, 2 * 256 - 1);
  // A count of 0 is raised to 1. Slot filter 0 hides the open transaction, which belongs to slot
  // 1, though the reply still says "open":true.
  expect_rows({
      {"{\"cmd\":\"card_txn_dump\",\"id\":2,\"count\":4,\"slot\":1}", dump(2, 4, 1)},
      {"{\"cmd\":\"card_txn_dump\",\"id\":3,\"count\":0,\"slot\":0}", dump(3, 1, 0)},
  });

  // With no transaction at all.
  sio_diag_test_reset();
  expect_rows({{"{\"cmd\":\"card_txn_dump\",\"id\":4}",
                lines({"{\"id\":4,\"ok\":true,\"total_closed\":0,\"open\":false,\"slot_filter\":-1,\"count\":0,"
                       "\"entries\":[",
                       "],\"emitted\":0}\n"})}});
}

TEST_F(dbg_cmd_card, read_summary_data_writes_and_byte_trace) {
  const card_read_summary_entry* table = nullptr;
  ASSERT_EQ(card_read_summary_view(&table), 1u);
  const card_read_summary_entry& e = table[0];
  EXPECT_EQ(e.cmd, 0x52);
  EXPECT_EQ(e.sector, 5u);
  std::string peek;
  // data_peek is the first 16 bytes as hex without separators, starting 303336. It is built from
  // the written frame and not from the record, so it checks the data itself.
  for (int b = 0; b < 16; ++b) peek += fmt("%02X", frame5()[b]);
  const std::string summary =
      fmt("{\"id\":1,\"ok\":true,\"count\":1,\"cap\":32,\"entries\":[{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,"
          "\"cmd\":\"0x52\",\"sector\":5,\"checksum\":\"0x%02X\",\"data_idx\":%u,\"current_func\":\"0x%08X\","
          "\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"%s\"}]}\n",
          static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cyc), e.slot, e.checksum,
          e.data_idx, e.current_func, e.last_store_pc, e.dest_ram, peek.c_str());

  const card_data_write_entry* ring = nullptr;
  u64 writes = 0;
  u32 head = 0;
  const u32 avail = card_data_writes_view(&ring, &writes, &head);
  ASSERT_GE(avail, 1u);
  // Unlike the transaction dump this reply is one string with one newline at its end, so it does
  // not go through lines(). It gives the last n writes, oldest first, with n cut to what the ring
  // holds.
  const auto data_writes = [&](int id, u32 count) {
    const u32 n = count < avail ? count : avail;
    std::string s = fmt("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
                        static_cast<unsigned long long>(writes), avail, n);
    for (u32 k = 0; k < n; ++k) {
      const card_data_write_entry& w = ring[(head - n + k) % 4096];
      s += fmt("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
               "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
               k == 0 ? "" : ",", static_cast<unsigned long long>(w.seq), static_cast<unsigned long long>(w.cyc),
               w.addr, w.value, w.width, w.mc_state, w.mc_idx, w.slot, w.store_pc, w.func);
    }
    return s + "]}\n";
  };
  // The order matters: the resets of ids 6 and 8 empty what the earlier requests show, and ids 7
  // and 9 check that. The expected texts are all built before the first request runs, so
  // data_writes() still reads a filled ring. A count of -5 is raised to 1 and 99999 is lowered to
  // 65536.
  expect_rows({
      {"{\"cmd\":\"card_read_summary\",\"id\":1}", summary},
      {"{\"cmd\":\"card_data_writes\",\"id\":2}", data_writes(2, 256)},
      {"{\"cmd\":\"card_data_writes\",\"id\":3,\"count\":-5}", data_writes(3, 1)},
      {"{\"cmd\":\"card_trace_dump\",\"id\":4}",
       "{\"id\":4,\"ok\":true,\"total\":0,\"count\":200,\"filtered\":0,\"entries\":[]}\n\n"},
      {"{\"cmd\":\"card_trace_dump\",\"id\":5,\"count\":99999,\"addr_hi\":\"8010\"}",
       "{\"id\":5,\"ok\":true,\"total\":0,\"count\":65536,\"filtered\":1,\"entries\":[]}\n\n"},
      {"{\"cmd\":\"card_read_summary_reset\",\"id\":6}", "{\"id\":6,\"ok\":true}\n\n"},
      {"{\"cmd\":\"card_read_summary\",\"id\":7}", "{\"id\":7,\"ok\":true,\"count\":0,\"cap\":32,\"entries\":[]}\n"},
      {"{\"cmd\":\"card_data_writes_reset\",\"id\":8}", "{\"id\":8,\"ok\":true}\n\n"},
      {"{\"cmd\":\"card_data_writes\",\"id\":9}",
       "{\"id\":9,\"ok\":true,\"total_seq\":0,\"avail\":0,\"count\":0,\"entries\":[]}\n"},
  });
  // The card read summary keeps the first 32 reads.
  for (int r = 0; r < 40; ++r) card_read_summary_push(0, 0x52, static_cast<u16>(r), 0, 128, frame5().data());
  const std::string full = dbg_exec_line("{\"cmd\":\"card_read_summary\",\"id\":10}");
  // The table was emptied by id 6, so the 40 pushes alone fill it: sectors 0 to 31 are kept and 32
  // to 39 are dropped, not written over the oldest.
  EXPECT_EQ(full.rfind("{\"id\":10,\"ok\":true,\"count\":32,\"cap\":32,\"entries\":[", 0), 0u);
  EXPECT_NE(full.find("\"sector\":31,"), std::string::npos);
  EXPECT_EQ(full.find("\"sector\":32,"), std::string::npos);
}

TEST_F(dbg_cmd_card, sio_interrupts) {
  u32 head = 0, total = 0;
  const sio_irq_record* ring = sio_irq_ring(&head, &total);
  ASSERT_NE(ring, nullptr);
  ASSERT_GE(total, 20u);
  const auto dump = [&](int id, u32 count, int src) {
    const u32 n = total < count ? total : count;
    std::vector<std::string> p{
        fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[", id, total, n, src)};
    int emitted = 0;
    for (u32 k = 0; k < n; ++k) {
      const sio_irq_record& r = ring[(head - n + k) % SIO_IRQ_ENTRIES];
      if (src >= 0 && r.src != src) continue;
      if (emitted++ != 0) p.push_back(",");
      p.push_back(irq_text(r));
    }
    p.push_back(fmt("],\"emitted\":%d}\n", emitted));
    return lines(p);
  };
  // Builds the expected sio_irq_window reply: the records whose byte_seq lies in lo..hi, both ends
  // included. It walks the ring from index 0 and gives total as "available", which holds as long
  // as the program raised no more interrupts than the ring has entries.
  const auto window = [&](int id, i64 lo, i64 hi, int byte_seq) {
    std::vector<std::string> p{fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,"
                                   "\"src_filter\":-1,\"entries\":[",
                                   id, total, total, byte_seq)};
    int emitted = 0;
    for (u32 k = 0; k < total; ++k) {
      if (ring[k].byte_seq < lo || ring[k].byte_seq > hi) continue;
      if (emitted++ != 0) p.push_back(",");
      p.push_back(irq_text(ring[k]));
    }
    p.push_back(fmt("],\"emitted\":%d}\n", emitted));
    return lines(p);
  };
  EXPECT_EQ(ring[0].src, 1u);  // the card's bytes raised them
  // Without "before" and "after", byte_seq 3 covers 0 to 19: the window reaches 16 further and its
  // lower end stops at 0. With before 2 and after -1 around 40 it is 38 to 40, a negative "after"
  // counting as 0. A negative byte_seq is answered like an absent one.
  expect_rows({
      {"{\"cmd\":\"sio_irq_dump\",\"id\":1}", dump(1, 64, -1)},
      {"{\"cmd\":\"sio_irq_dump\",\"id\":2,\"count\":5,\"src\":2}", dump(2, 5, 2)},
      {"{\"cmd\":\"sio_irq_dump\",\"id\":3,\"count\":9999999,\"src\":1}", dump(3, SIO_IRQ_ENTRIES, 1)},
      {"{\"cmd\":\"sio_irq_window\",\"id\":4,\"byte_seq\":3}", window(4, 0, 19, 3)},
      {"{\"cmd\":\"sio_irq_window\",\"id\":5,\"byte_seq\":40,\"before\":2,\"after\":-1}", window(5, 38, 40, 40)},
      {"{\"cmd\":\"sio_irq_window\",\"id\":6}", "{\"id\":6,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
      {"{\"cmd\":\"sio_irq_window\",\"id\":7,\"byte_seq\":-2}", "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
  });
  // Makes sure a record really exists at the upper end 19, without which the row for id 4 would
  // not tell an inclusive end from an exclusive one.
  EXPECT_NE(dbg_exec_line("{\"cmd\":\"sio_irq_window\",\"id\":8,\"byte_seq\":3}").find("\"byte_seq\":19,"),
            std::string::npos);
}

TEST_F(dbg_cmd_card, event_blocks) {
  // size is the table size in bytes, read from guest address 0x124, and shown the number of blocks
  // expected in the list. A block has 28 bytes: 280 gives 10, 40 x 28 is held at 32, 40 gives 1
  // and 27 gives none.
  const auto snapshot = [&](int id, u32 shown, u32 size) {
    std::vector<std::string> p{
        fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id),
        fmt("{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,\"tag\":\"entry\","
            "\"evcb_base\":\"0x80100000\",\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":77,\"flag_755A\":\"0x0000005A\","
            "\"flag_75C0\":\"0x0000C0C0\",\"frame\":%u,\"entries\":[",
            size, size / 28 < 32 ? size / 28 : 32, ctx.gpr[4], ctx.gpr[5], ctx.gpr[2],
            static_cast<u32>(host_frame_count))};
    for (u32 i = 0; i < shown; ++i) {
      if (i != 0) p.push_back(",");
      u32 w[5];
      // Of the seven words in a block the first five are shown; they are read back from guest RAM
      // at 0x100000, the physical address of the table at 0x80100000.
      for (u32 k = 0; k < 5; ++k) w[k] = guest_peek_ram32(0x100000u + 28 * i + 4 * k);
      p.push_back(fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                      "\"fhandler\":\"0x%08X\"}",
                      i, w[0], w[1], w[2], w[3], w[4]));
    }
    p.push_back("]}");
    p.push_back("}\n");
    return lines(p);
  };
  EXPECT_EQ(guest_peek_ram32(0x100000u + 28 * 9 + 16), 0xF0000904u);
  expect_rows({{"{\"cmd\":\"evcb_snapshot\",\"id\":1}", snapshot(1, 10, 280)}});
  guest_poke32(0x124, 40 * 28);
  expect_rows({{"{\"cmd\":\"evcb_snapshot\",\"id\":2}", snapshot(2, 32, 40 * 28)}});
  guest_poke32(0x124, 40);
  expect_rows({{"{\"cmd\":\"evcb_snapshot\",\"id\":3}", snapshot(3, 1, 40)}});
  guest_poke32(0x124, 27);
  expect_rows({{"{\"cmd\":\"evcb_snapshot\",\"id\":4}", snapshot(4, 0, 27)}});
  dbg_set_cpu_context(nullptr);
  expect_rows({{"{\"cmd\":\"evcb_snapshot\",\"id\":5}", "{\"id\":5,\"ok\":false,\"error\":\"no cpu ptr\"}\n"}});

  expect_rows({{"{\"cmd\":\"evcb_walk_stats\",\"id\":6}",
                "{\"id\":6,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n\n"}});
  dbg_evcb_ring_allocate();
  expect_rows({{"{\"cmd\":\"evcb_walk_dump\",\"id\":7,\"count\":5}",
                "{\"id\":7,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[]}"
                "\n\n"}});
}

TEST_F(dbg_cmd_card, imask_writes_and_card_handoff) {
  u32 head = 0, total = 0;
  const imask_trace_entry* ring = imask_trace_ring(&head, &total);
  ASSERT_NE(ring, nullptr);
  ASSERT_GE(total, 3u);
  // n is the window before only_clears is applied and is what "count" reports, so the list may be
  // shorter. The caller passes an n already within total, because head - n would otherwise reach
  // unwritten entries.
  const auto trace = [&](int id, u32 n, bool only_clears) {
    std::vector<std::string> p{fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%u,"
                                   "\"count\":%u,\"entries\":[",
                                   id, imask_trace_sio_enable_count(), imask_trace_sio_disable_count(), total, n)};
    bool first = true;
    for (u32 k = 0; k < n; ++k) {
      const imask_trace_entry& e = ring[(head - n + k) % IMASK_TRACE_ENTRIES];
      if (only_clears && e.sio_off == 0) continue;
      if (!first) p.push_back(",");
      first = false;
      p.push_back(fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,"
                      "\"b7c\":%d,\"exc\":%d}",
                      e.old_mask, e.new_mask, e.dispatch_key, e.store_pc, e.width, e.sio_on, e.sio_off,
                      e.in_exception));
    }
    p.push_back("]}\n");
    return lines(p);
  };
  // The program's last I_MASK write stores 0, and the write before that is the one clearing bit 7.
  // With one set and one clear counted, the only_b7c requests have exactly one entry to find.
  const imask_trace_entry& last = ring[(head - 1) % IMASK_TRACE_ENTRIES];
  EXPECT_EQ(last.new_mask, 0u);
  EXPECT_EQ(ring[(head - 2) % IMASK_TRACE_ENTRIES].sio_off, 1u);
  EXPECT_EQ(imask_trace_sio_enable_count(), 1u);
  EXPECT_EQ(imask_trace_sio_disable_count(), 1u);
  const u32 all = total < 64 ? total : 64;
  expect_rows({
      {"{\"cmd\":\"imask_trace\",\"id\":1}", trace(1, all, false)},
      {"{\"cmd\":\"imask_trace\",\"id\":2,\"count\":0}", trace(2, 1, false)},
      {"{\"cmd\":\"imask_trace\",\"id\":3,\"count\":3,\"only_b7c\":1}", trace(3, 3, true)},
  });
  const std::string clears = dbg_exec_line("{\"cmd\":\"imask_trace\",\"id\":4,\"only_b7c\":1}");
  EXPECT_NE(clears.find("\"b7c\":1"), std::string::npos);
  EXPECT_EQ(clears.find("\"b7c\":0"), std::string::npos);

  u32 hhead = 0, htotal = 0;
  const card_handoff_record* handoff = sio_card_handoff_ring(&hhead, &htotal);
  // Here a count of 0 stays 0 and gives an empty list, whereas card_txn_dump and imask_trace raise
  // it to 1. n is a signed 64-bit value, so the int count and the unsigned total compare without a
  // change of sign.
  const auto handoffs = [&](int id, int count) {
    i64 n = count;
    if (htotal < n) n = htotal;
    if (n > 256) n = 256;
    if (n < 1 || handoff == nullptr) n = 0;
    std::vector<std::string> p{fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%u,\"count\":%d,\"entries\":[", id,
                                   sio_card_handoff_armed(), htotal, static_cast<int>(n))};
    static const char* const kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (u32 k = 0; k < static_cast<u32>(n); ++k) {
      const card_handoff_record& e = handoff[(hhead - static_cast<u32>(n) + k) % 256];
      if (k != 0) p.push_back(",");
      p.push_back(fmt("{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                      "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                      e.kind <= 5 ? kinds[e.kind] : "?", e.byte, e.imask, e.pc, e.func, e.ctrl, e.stat, e.card_state,
                      static_cast<unsigned long long>(e.cyc)));
    }
    p.push_back("]}\n");
    return lines(p);
  };
  expect_rows({
      {"{\"cmd\":\"card_handoff\",\"id\":5}", handoffs(5, 64)},
      {"{\"cmd\":\"card_handoff\",\"id\":6,\"count\":1000}", handoffs(6, 1000)},
      {"{\"cmd\":\"card_handoff\",\"id\":7,\"count\":0}", handoffs(7, 0)},
  });
  EXPECT_NE(handoffs(7, 0).find("\"count\":0,\"entries\":[\n]}"), std::string::npos);

  // An empty I_MASK trace: no entries at all.
  bus_io_reset();
  // Even though a count of 0 is raised to 1, it is then cut to the total, which the reset has made
  // 0.
  expect_rows({{"{\"cmd\":\"imask_trace\",\"id\":8,\"count\":0}",
                lines({"{\"id\":8,\"ok\":true,\"bit7_sets\":0,\"bit7_clears\":0,\"total\":0,\"count\":0,\"entries\":[",
                       "]}\n"})}});
}

TEST_F(dbg_cmd_card, the_card_commands_change_no_device) {
  // Everything a saved state holds is the same after every card, SIO
  // interrupt, event-block and hand-off command ran (the resets empty only
  // diagnostic rings, which no state holds).
  const auto save = [&] {
    // pst_save_blob() allocates the blob and the caller frees it, so the bytes are copied into a
    // vector first; vectors also compare by length and content.
    u8* blob = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(pst_save_blob(&ctx, 0x5EC70016u, 0x80010000u, &blob, &length), 1);
    std::vector<u8> out(blob, blob + length);
    std::free(blob);
    return out;
  };
  const std::vector<u8> before = save();
  // The answers must be ok, because a refused command would leave the state unchanged without
  // having been tested.
  for (const char* line :
       {"{\"cmd\":\"card_txn_dump\",\"id\":1}", "{\"cmd\":\"card_trace_dump\",\"id\":2}",
        "{\"cmd\":\"card_read_summary\",\"id\":3}", "{\"cmd\":\"card_read_summary_reset\",\"id\":4}",
        "{\"cmd\":\"card_data_writes\",\"id\":5}", "{\"cmd\":\"card_data_writes_reset\",\"id\":6}",
        "{\"cmd\":\"sio_irq_dump\",\"id\":7}", "{\"cmd\":\"sio_irq_window\",\"id\":8,\"byte_seq\":3}",
        "{\"cmd\":\"evcb_snapshot\",\"id\":9}", "{\"cmd\":\"evcb_walk_stats\",\"id\":10}",
        "{\"cmd\":\"imask_trace\",\"id\":11}", "{\"cmd\":\"card_handoff\",\"id\":12}"})
    EXPECT_NE(dbg_exec_line(line).find("\"ok\":true"), std::string::npos) << line;
  EXPECT_EQ(save(), before);
  // The guest still reads the card as before.
  std::string error;
  ASSERT_TRUE(run(error)) << error;
  EXPECT_EQ(guest_peek_ram32(kMailbox + 4), 140u);
  EXPECT_EQ(guest_peek_ram32(kMailbox + 12), frame5()[0]);
}

}  // namespace

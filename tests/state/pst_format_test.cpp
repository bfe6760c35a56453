// The save-state container: header, section order, compression, round
// trips, blob growth, and the refusals that leave the console untouched.
#include <zlib.h>

#include <string>

#include <filesystem>
#include <fstream>

#include "core/bus_io.h"
#include "core/fn_entry_hook.h"
#include "core/turbo.h"
#include "diag/vram_mirror.h"
#include "gpu/vram_dirty.h"
#include "devices/irq.h"
#include "tests/state/state_fixture.h"
#include "tests/support/scratch_dir.h"

using namespace state_test;

namespace {

class pst_format : public state_fixture {};

TEST_F(pst_format, header_and_sections_in_the_written_order) {
  const std::vector<u8> c = save();
  ASSERT_GE(c.size(), PST_HEADER_SIZE);
  EXPECT_EQ(c[0], 0x42);
  EXPECT_EQ(c[1], 0x58);
  EXPECT_EQ(c[2], 0x53);
  EXPECT_EQ(c[3], 0x50);
  EXPECT_EQ(le32(&c[4]), 9u);
  EXPECT_EQ(le32(&c[8]), BIOS);
  EXPECT_EQ(le32(&c[12]), ENTRY);
  EXPECT_EQ(le32(&c[16]), 0x0BEA7895u);
  EXPECT_EQ(le32(&c[20]), 0x2001Eu);
  EXPECT_EQ(le32(&c[24]), 18u);
  EXPECT_EQ(le32(&c[28]), 19u);  // speed factor 1, empty arenas: 18 + section 20
  EXPECT_EQ(le32(&c[32]), 0xA4579985u);
  const std::vector<u32> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20};
  std::vector<u32> got;
  for (const section_view& s : sections(c)) got.push_back(s.id);
  EXPECT_EQ(got, want);
}

TEST_F(pst_format, payloads_of_256_bytes_and_more_are_compressed) {
  const std::vector<u8> c = save();
  for (const section_view& s : sections(c)) {
    if (s.flags == 0) {
      EXPECT_LT(s.length, 256u) << "section " << s.id;
      continue;
    }
    ASSERT_EQ(s.flags, 1u) << s.id;
    const u32 raw = le32(&c[s.offset]);
    EXPECT_GE(raw, 256u) << s.id;
    std::vector<u8> out(raw);
    uLongf n = raw;
    ASSERT_EQ(uncompress(out.data(), &n, &c[s.offset + 4], static_cast<uLong>(s.length - 4)), Z_OK);
    EXPECT_EQ(n, raw);
    if (s.id == PST_RAM) {
      EXPECT_EQ(std::memcmp(out.data(), bus_ram_base(), raw), 0);
    }
    if (s.id == PST_VRAM) {
      EXPECT_EQ(std::memcmp(out.data(), gpu_vram.px, raw), 0);
    }
    if (s.id == PST_SPU_RAM) {
      EXPECT_EQ(std::memcmp(out.data(), spu_ram_base(), raw), 0);
    }
  }
  // The raw blob stores every payload as is.
  for (const section_view& s : sections(save_raw())) EXPECT_EQ(s.flags, 0u) << s.id;
}

TEST_F(pst_format, section_1_holds_lzcr_recomputed_from_lzcs) {
  const std::vector<u8> c = save_raw();
  const section_view s = sections(c)[0];
  ASSERT_EQ(s.id, 1u);
  ASSERT_EQ(s.length, 524u);
  EXPECT_EQ(le32(&c[s.offset + 268 + 31 * 4]), 8u);  // 0x00F00000: eight leading zeros
  struct row {
    u32 lzcs, lzcr;
  };
  for (const row& r : {row{0, 32}, row{0xFFFFFFFFu, 32}, row{1, 31}, row{0x80000000u, 1},
                       row{0xFFFF0000u, 16}, row{0x7FFFFFFFu, 1}})
    EXPECT_EQ(pst_lzcr_of(r.lzcs), r.lzcr) << std::hex << r.lzcs;
}

TEST_F(pst_format, a_round_trip_is_byte_equal) {
  const std::vector<u8> first = save_raw();
  const std::vector<u8> packed = save();
  // Change the console, then load the state back.
  bus_ram_base()[100] ^= 0xFF;
  gpu_vram.px[3][4] ^= 0x1234;
  spu_ram_base()[5] ^= 0x55;
  cpu.gpr[4] = 0xBADu;
  irq_mask = 0x7;
  ASSERT_EQ(load(packed), 1);
  EXPECT_EQ(save_raw(), first);
  EXPECT_EQ(save(), packed);
}

TEST_F(pst_format, blob_growth) {
  pst_writer w;
  std::vector<u8> payload(100, 1);
  ASSERT_EQ(pst_append_section(&w, 30, 0, payload.data(), payload.size()), 1);
  EXPECT_EQ(w.capacity, 0x40000u);  // an empty blob first takes 256 KiB
  EXPECT_EQ(w.size, 116u);
  std::free(w.buffer);
  pst_writer big;
  big.raw = 1;
  big.capacity = PST_ROLLBACK_CAPACITY;
  big.buffer = static_cast<u8*>(std::malloc(big.capacity));
  std::vector<u8> chunk(9u << 20, 2);
  ASSERT_EQ(pst_write_section(&big, PST_RAM, chunk.data(), chunk.size()), 1);
  EXPECT_EQ(big.capacity, 12u << 20);
  ASSERT_EQ(pst_write_section(&big, PST_VRAM, chunk.data(), 4u << 20), 1);
  EXPECT_EQ(big.capacity, 24u << 20);  // 12 MiB passed: doubled once
  EXPECT_EQ(pst_write_section(&big, PST_VRAM, nullptr, 4), 0);
  std::free(big.buffer);
}

// Reasons of the header check, in the order they are found.
TEST_F(pst_format, header_reasons) {
  std::vector<u8> c = save_raw();
  char why[256];
  EXPECT_EQ(pst_check_header(c.data(), c.size(), BIOS, ENTRY, why, sizeof why), 1);
  EXPECT_STREQ(why, "");
  EXPECT_EQ(pst_check_header(c.data(), 35, BIOS, ENTRY, why, sizeof why), 0);
  EXPECT_STREQ(why, "missing_or_truncated");
  EXPECT_EQ(pst_check_header(c.data(), 0x4000001, BIOS, ENTRY, why, sizeof why), 0);
  EXPECT_STREQ(why, "too_large");

  auto bad = c;
  set32(&bad[0], 0x11111111u);
  EXPECT_EQ(pst_check_header(bad.data(), bad.size(), BIOS + 1, ENTRY, why, sizeof why), 0);
  EXPECT_STREQ(why, "magic=11111111(want 50535842),bios=1234ABCD(want 1234ABCE)");
  set32(&bad[32], 0x99u);
  EXPECT_EQ(pst_check_header(bad.data(), bad.size(), BIOS + 1, ENTRY, why, sizeof why), 0);
  EXPECT_STREQ(why, "magic=11111111(want 50535842),enhancement_memory_layout_or_execution_profile");

  // A state of an 8 MiB run in this 2 MiB run: that reason alone.
  auto big = c;
  set32(&big[32], 0xA4579985u ^ 0x384D4252u);
  set32(&big[4], 3);
  EXPECT_EQ(pst_check_header(big.data(), big.size(), BIOS + 1, ENTRY, why, sizeof why), 0);
  EXPECT_STREQ(why, "main_ram=8MiB(want 2MiB)");

  auto rest = c;
  set32(&rest[4], 10);
  set32(&rest[12], 5);
  set32(&rest[16], 6);
  set32(&rest[20], 7);
  set32(&rest[24], 8);
  EXPECT_EQ(pst_check_header(rest.data(), rest.size(), BIOS, ENTRY, why, sizeof why), 0);
  EXPECT_STREQ(why,
               "version=10(want 7..9),entry=00000005(want 80010000),codegen_hash=00000006(want "
               "0BEA7895),abi_tag=7(want 131102),codegen_ver=8(want 18)");
  // A short buffer keeps what fits and drops the rest.
  char tiny[12];
  EXPECT_EQ(pst_check_header(rest.data(), rest.size(), BIOS, ENTRY, tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "version=10(");
  EXPECT_EQ(pst_check_header(rest.data(), rest.size(), BIOS, ENTRY, nullptr, 0), 0);
}

// Every refused container leaves the console as it was: nothing applied.
TEST_F(pst_format, refused_containers_touch_nothing) {
  const std::vector<u8> c = save_raw();
  const std::vector<section_view> all = sections(c);
  auto without = [&](u32 id) {
    std::vector<section_view> keep;
    for (const section_view& s : all)
      if (s.id != id) keep.push_back(s);
    return rebuild(c, keep, static_cast<u32>(keep.size()));
  };
  auto with_extra = [&](const section_view& extra) {
    std::vector<section_view> keep = all;
    keep.push_back(extra);
    return rebuild(c, keep, static_cast<u32>(keep.size()));
  };
  auto find = [&](u32 id) {
    for (const section_view& s : all)
      if (s.id == id) return s;
    return section_view{};
  };
  struct row {
    const char* what;
    std::vector<u8> bytes;
  };
  std::vector<row> rows;
  rows.push_back({"short", std::vector<u8>(c.begin(), c.begin() + 30)});
  {
    auto b = c;
    set32(&b[PST_HEADER_SIZE + 8], 0x100000u);  // section 1 runs past the end
    rows.push_back({"overrun", std::vector<u8>(b.begin(), b.begin() + 2000)});
  }
  {
    // Section 3 compressed, with a raw length above what the stream holds.
    std::vector<u8> pad(1024, 9);
    uLongf n = compressBound(1024);
    std::vector<u8> z(n + 4);
    compress2(z.data() + 4, &n, pad.data(), 1024, 1);
    set32(z.data(), 1025);
    z.resize(n + 4);
    std::vector<u8> b(c.begin(), c.begin() + PST_HEADER_SIZE);
    for (const section_view& s : all) {
      if (s.id == PST_SCRATCHPAD) {
        u8 h[16] = {};
        set32(h, 3);
        set32(h + 4, 1);
        set32(h + 8, static_cast<u32>(z.size()));
        b.insert(b.end(), h, h + 16);
        b.insert(b.end(), z.begin(), z.end());
      } else {
        b.insert(b.end(), c.begin() + static_cast<long>(s.offset) - 16,
                 c.begin() + static_cast<long>(s.offset + s.length));
      }
    }
    rows.push_back({"short inflate", b});
  }
  rows.push_back({"second section 18", with_extra(find(PST_FLAGS))});
  rows.push_back({"v9 without 18", without(PST_FLAGS)});
  rows.push_back({"second section 7", with_extra(find(PST_GPU))});
  rows.push_back({"second section 2", with_extra(find(PST_RAM))});
  rows.push_back({"without 11", without(PST_CDROM)});
  {
    auto b = c;
    const section_view s = find(PST_CD_AUDIO);
    set32(&b[s.offset], 5);  // five frames claimed, none stored
    rows.push_back({"section 21 count and length disagree", b});
  }
  {
    auto b = c;
    const section_view s = find(PST_CPU_TIMING);
    b[s.offset + 41] = 33;  // absorb index past the 33 counters
    rows.push_back({"timing register index 33", b});
  }
  {
    auto b = c;
    const section_view s = find(PST_IRQ);
    set32(&b[s.offset], 0x800);  // a twelfth interrupt line
    rows.push_back({"I_STAT bit 11", b});
  }
  {
    auto b = c;
    set32(&b[PST_HEADER_SIZE + 4], 2);
    rows.push_back({"flags 2", b});
  }
  {
    auto b = c;
    const section_view s = find(PST_CLOCK);
    set32(&b[s.offset], 0);
    set32(&b[s.offset + 4], 0x40000000u);  // 2^62 cycles
    rows.push_back({"clock at 2^62", b});
  }
  {
    auto b = c;
    const section_view s = find(PST_MDEC);
    b[s.offset + 60 + 2] = 4;  // an output depth of three bits
    rows.push_back({"mdec output depth 4", b});
  }
  {
    auto b = c;
    const section_view s = find(PST_SIO);
    b[s.offset + 10] = 0x7E;  // a pad type no port can hold
    rows.push_back({"sio pad type", b});
  }

  {
    // The clock applied after the sound chip's section: the chip would find
    // the clock moved past its time origin.
    std::vector<section_view> keep;
    for (const section_view& s : all)
      if (s.id != PST_CLOCK) {
        keep.push_back(s);
        if (s.id == PST_SPU) keep.push_back(find(PST_CLOCK));
      }
    rows.push_back({"clock after the SPU", rebuild(c, keep, static_cast<u32>(keep.size()))});
  }
  {
    // A device section first of all, the clock in its place.
    std::vector<section_view> keep = {find(PST_GPU)};
    for (const section_view& s : all)
      if (s.id != PST_GPU) keep.push_back(s);
    rows.push_back({"GPU before the CPU", rebuild(c, keep, static_cast<u32>(keep.size()))});
  }

  bus_ram_base()[64] = 0x5A;
  gpu_vram.px[1][1] = 0x7777;
  cpu.gpr[9] = 0x9999u;
  const std::vector<u8> before = save_raw();
  for (const row& r : rows) {
    EXPECT_EQ(load(r.bytes), 0) << r.what;
    EXPECT_EQ(pst_last_load_applied(), 0u) << r.what;
    EXPECT_EQ(save_raw(), before) << r.what;
  }
}

// A refused file says which check failed: the section, its offset and what
// was expected, on one line. The check without a load (a menu asks it of
// each slot) refuses every one of them with the same reason, those of the
// contents (a damaged compressed stream, a payload its device refuses)
// included.
TEST_F(pst_format, refusals_name_the_check_that_failed) {
  const std::vector<u8> packed = save();
  const std::vector<u8> c = save_raw();
  const std::vector<section_view> all = sections(c);
  auto find_in = [](const std::vector<u8>& from, u32 id) {
    for (const section_view& s : sections(from))
      if (s.id == id) return s;
    return section_view{};
  };
  auto at = [](const section_view& s) { return std::to_string(s.offset - 16); };
  struct row {
    std::string what;
    std::vector<u8> bytes;
    std::string reason;
  };
  std::vector<row> rows;
  {
    // A file cut to 70,000 bytes inside its compressed RAM section.
    const section_view ram = find_in(packed, PST_RAM);
    ASSERT_EQ(ram.flags, 1u);
    ASSERT_LT(ram.offset, 70000u);
    ASSERT_GT(ram.offset + ram.length, 70000u);
    rows.push_back({"cut", std::vector<u8>(packed.begin(), packed.begin() + 70000),
                    "section 2 (ram) at offset " + at(ram) + ": " + std::to_string(ram.length) +
                        " bytes stored, " + std::to_string(70000 - ram.offset) + " left in the file"});
  }
  {
    // Cut just inside a section header.
    const section_view vram = find_in(packed, PST_VRAM);
    const u64 cut = vram.offset - 10;
    u32 index = 0;
    for (const section_view& s : sections(packed)) {
      ++index;
      if (s.id == PST_VRAM) break;
    }
    rows.push_back({"cut in a header", std::vector<u8>(packed.begin(), packed.begin() + static_cast<long>(cut)),
                    "section " + std::to_string(index) + " of " + std::to_string(le32(&packed[28])) +
                        ": its header at offset " + at(vram) + " is cut off (the file ends at " +
                        std::to_string(cut) + ")"});
  }
  {
    // Flipped bytes inside the compressed VRAM stream.
    auto b = packed;
    const section_view vram = find_in(packed, PST_VRAM);
    for (u64 i = 0; i < 8; ++i) b[vram.offset + vram.length / 2 + i] ^= 0xA5;
    rows.push_back({"flipped bytes", b,
                    "section 8 (vram) at offset " + at(vram) +
                        ": compressed data is damaged (it does not inflate to the 1048576 bytes it declares)"});
  }
  {
    // The scratchpad stored with 1,000 bytes instead of 1,024.
    std::vector<u8> b(c.begin(), c.begin() + PST_HEADER_SIZE);
    std::string where;
    for (const section_view& s : all) {
      if (s.id == PST_SCRATCHPAD) {
        where = std::to_string(b.size());
        u8 h[16] = {};
        set32(h, PST_SCRATCHPAD);
        set32(h + 8, 1000);
        b.insert(b.end(), h, h + 16);
        b.insert(b.end(), c.begin() + static_cast<long>(s.offset), c.begin() + static_cast<long>(s.offset) + 1000);
      } else {
        b.insert(b.end(), c.begin() + static_cast<long>(s.offset) - 16,
                 c.begin() + static_cast<long>(s.offset + s.length));
      }
    }
    rows.push_back({"wrong section size", b,
                    "section 3 (scratchpad) at offset " + where + " holds 1000 bytes (want 1024)"});
  }
  {
    std::vector<section_view> keep;
    for (const section_view& s : all)
      if (s.id != PST_VRAM) keep.push_back(s);
    rows.push_back({"missing section", rebuild(c, keep, static_cast<u32>(keep.size())),
                    "section 8 (vram) is missing"});
  }
  {
    auto b = c;
    set32(&b[PST_HEADER_SIZE + 4], 2);
    rows.push_back({"flags 2", b, "section 1 (cpu) at offset 36: flags 2 (want 0 or 1)"});
  }
  {
    auto b = c;
    set32(&b[28], 0);
    rows.push_back({"no sections", b, "section count 0 (want 1..256)"});
  }
  {
    std::vector<section_view> keep = all;
    keep.push_back(find_in(c, PST_GPU));
    u64 second = PST_HEADER_SIZE;
    for (const section_view& s : all) second += 16 + s.length;
    rows.push_back({"second gpu section", rebuild(c, keep, static_cast<u32>(keep.size())),
                    "section 7 (gpu) at offset " + std::to_string(second) + " appears a second time"});
  }
  {
    auto b = c;
    const section_view irq = find_in(c, PST_IRQ);
    set32(&b[irq.offset], 0x800);
    rows.push_back({"a twelfth interrupt line", b,
                    "section 4 (irq) at offset " + at(irq) + ": its 12 bytes fail the irq check"});
  }

  tw_test::scratch_dir dir("pst_reasons");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string file = (dir.path() / "slot.pst").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state(file.c_str(), BIOS, ENTRY, &cpu), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "boot_state: reject — " + r.reason + "\n");
    char why[256];
    EXPECT_EQ(pst_check_file(file.c_str(), BIOS, ENTRY, why, sizeof why), 0);
    EXPECT_EQ(std::string(why), r.reason);
  }
  // A whole file passes both.
  const std::string good = (dir.path() / "good.pst").string();
  ASSERT_EQ(pst_save_file(&cpu, BIOS, ENTRY, good.c_str()), 1);
  char why[256];
  EXPECT_EQ(pst_check_file(good.c_str(), BIOS, ENTRY, why, sizeof why), 1) << why;
  EXPECT_EQ(pst_check_file((dir.path() / "none.pst").c_str(), BIOS, ENTRY, why, sizeof why), 0);
  EXPECT_EQ(std::string(why), "missing");
}

// A device that refuses its section after the walk accepted it: the
// sections applied before it are undone, the console is as it was.
TEST_F(pst_format, a_refusal_during_the_apply_puts_the_console_back) {
  const std::vector<u8> other = save();
  bus_ram_base()[64] ^= 0x5A;
  gpu_vram.px[1][1] ^= 0x7777;
  spu_ram_base()[9] ^= 0x99;
  cpu.gpr[9] = 0x9999u;
  irq_mask = 0x15;
  const std::vector<u8> before = save_raw();
  for (u32 at : {1u, 5u, 9u, 19u}) {
    pst_fail_apply_at = at;
    EXPECT_EQ(load(other), 0) << at;
    EXPECT_EQ(pst_last_load_applied(), at - 1) << at;
    EXPECT_EQ(save_raw(), before) << at;
    EXPECT_EQ(cpu.gpr[9], 0x9999u) << at;
  }
  EXPECT_EQ(load(other), 1);
  EXPECT_NE(save_raw(), before);
}

// The fractions of the prescaled root counters: each limit loads, one past
// it does not. A counter on the system clock (its clock-source bit clear)
// holds no fraction at all.
TEST_F(pst_format, root_counter_fractions_stay_below_their_prescalers) {
  u8 t[48] = {};
  struct row {
    u32 offset, value;
    u32 mode;  // the counter's mode word (at offset 6 + 4 * counter)
    int ok;
  };
  for (const row& r : {row{36, 4, 0x100, 1}, row{36, 5, 0x100, 0}, row{40, 0xFFFF, 0x100, 1},
                       row{40, 0x10000, 0x100, 0}, row{44, 7, 0x200, 1}, row{44, 8, 0x200, 0},
                       row{36, 3355443200u, 0x100, 0}, row{36, 1, 0, 0}, row{40, 1, 0x58, 0},
                       row{40, 0xFFFF, 0x58, 0}, row{44, 1, 0x100, 0}, row{44, 0, 0x58, 1}}) {
    std::memset(t, 0, sizeof t);
    set32(t + r.offset, r.value);
    set32(t + 6 + (r.offset - 36), r.mode);
    EXPECT_EQ(pst_section_acceptable(PST_TIMERS, t, 48), r.ok) << r.offset << " " << r.value << " " << r.mode;
  }
  EXPECT_EQ(pst_section_acceptable(PST_TIMERS, t, 47), 0);
}

TEST_F(pst_format, the_clock_limit) {
  const std::vector<u8> c = save_raw();
  for (const section_view& s : sections(c)) {
    if (s.id != PST_CLOCK) continue;
    u8 at[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};  // 2^62 - 1
    EXPECT_EQ(pst_section_acceptable(PST_CLOCK, at, 8), 1);
    at[0] = 0, at[1] = 0, at[2] = 0, at[3] = 0, at[4] = 0, at[5] = 0, at[6] = 0, at[7] = 0x40;
    EXPECT_EQ(pst_section_acceptable(PST_CLOCK, at, 8), 0);
  }
}

TEST_F(pst_format, optional_and_older_forms_load) {
  const std::vector<u8> c = save_raw();
  const std::vector<section_view> all = sections(c);
  std::vector<section_view> keep;
  for (const section_view& s : all)
    if (s.id != PST_FLAGS && s.id != PST_CPU_TIMING) keep.push_back(s);
  std::vector<u8> v8 = rebuild(c, keep, static_cast<u32>(keep.size()));
  set32(&v8[4], 8);
  EXPECT_EQ(load(v8), 1) << "v8 without 18 and 20";

  // An unknown id is skipped; an 8-byte section 4 sets the accumulator to 0.
  std::vector<u8> odd(c.begin(), c.begin() + PST_HEADER_SIZE);
  u32 count = 0;
  for (const section_view& s : all) {
    if (s.id == PST_IRQ) {
      u8 h[16 + 8] = {};
      set32(h, 4);
      set32(h + 8, 8);
      set32(h + 16, 0x1);
      set32(h + 20, 0x5);
      odd.insert(odd.end(), h, h + sizeof h);
    } else {
      odd.insert(odd.end(), c.begin() + static_cast<long>(s.offset) - 16,
                 c.begin() + static_cast<long>(s.offset + s.length));
    }
    ++count;
  }
  u8 unknown[16 + 4] = {30, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  odd.insert(odd.end(), unknown, unknown + sizeof unknown);
  set32(&odd[28], count + 1);
  vblank_accum_set(1234);
  ASSERT_EQ(load(odd), 1);
  EXPECT_EQ(vblank_accum_get(), 0u);
  EXPECT_EQ(irq_status, 1u);
  EXPECT_EQ(irq_mask, 5u);
  // Bytes after the last counted section are ignored.
  auto tail = c;
  tail.insert(tail.end(), 100, 0xEE);
  EXPECT_EQ(load(tail), 1);
}

// A compressed section of `raw` zero bytes under `id`.
static std::vector<u8> zero_section(u32 id, u32 raw) {
  const std::vector<u8> zeros(raw, 0);
  uLongf n = compressBound(raw);
  std::vector<u8> out(16 + 4 + n);
  compress2(out.data() + 20, &n, zeros.data(), raw, 9);
  out.resize(20 + n);
  set32(out.data(), id);
  set32(out.data() + 4, 1);
  set32(out.data() + 8, static_cast<u32>(n + 4));
  set32(out.data() + 16, raw);
  return out;
}

// The container with extra sections inserted after its first one.
static std::vector<u8> with_inserted(const std::vector<u8>& c, const std::vector<std::vector<u8>>& extra) {
  const std::vector<section_view> all = sections(c);
  std::vector<u8> out(c.begin(), c.begin() + static_cast<long>(all[0].offset + all[0].length));
  for (const std::vector<u8>& e : extra) out.insert(out.end(), e.begin(), e.end());
  out.insert(out.end(), c.begin() + static_cast<long>(all[0].offset + all[0].length), c.end());
  set32(&out[28], le32(&c[28]) + static_cast<u32>(extra.size()));
  return out;
}

// Sections of ids this reader does not know are stepped over as stored:
// never inflated, so neither their size nor a broken stream matters.
TEST_F(pst_format, unknown_sections_are_skipped_without_inflating) {
  const std::vector<u8> c = save_raw();
  std::vector<std::vector<u8>> extra;
  for (u32 id : {22u, 30u, 255u, 0xFFFFFFFFu}) extra.push_back(zero_section(id, 0x4000000u));
  std::vector<u8> broken = zero_section(40, 4096);
  broken[24] ^= 0xFF;  // the stream no longer inflates
  extra.push_back(broken);
  const std::vector<u8> odd = with_inserted(c, extra);
  const std::vector<u8> before = save_raw();
  ASSERT_EQ(load(odd), 1);
  EXPECT_EQ(save_raw(), before);
}

// What the sections may inflate to in all is bounded: a section claiming
// 64 MiB is refused with a line before any of it is inflated, as is a file
// whose sections together claim more than the largest state holds.
TEST_F(pst_format, inflating_past_the_bound_is_refused_with_a_line) {
  const std::vector<u8> c = save_raw();
  const std::vector<section_view> all = sections(c);
  struct row {
    const char* what;
    std::vector<u8> bytes;
  };
  std::vector<row> rows;
  {
    // Section 3 (the scratchpad) claiming 64 MiB in place of its 1 KiB.
    std::vector<u8> b(c.begin(), c.begin() + PST_HEADER_SIZE);
    for (const section_view& s : all) {
      if (s.id == PST_SCRATCHPAD) {
        const std::vector<u8> z = zero_section(PST_SCRATCHPAD, 0x4000000u);
        b.insert(b.end(), z.begin(), z.end());
      } else {
        b.insert(b.end(), c.begin() + static_cast<long>(s.offset) - 16,
                 c.begin() + static_cast<long>(s.offset + s.length));
      }
    }
    rows.push_back({"one section of 64 MiB", b});
  }
  {
    // Known sections each under the bound, together past it: RAM (2 MiB)
    // and sound RAM stored, then 32 MiB of a GPU section.
    std::vector<u8> b(c.begin(), c.begin() + PST_HEADER_SIZE);
    for (const section_view& s : all) {
      if (s.id == PST_GPU) {
        const std::vector<u8> z = zero_section(PST_GPU, static_cast<u32>(PST_MAX_INFLATED));
        const std::vector<u8> v = zero_section(PST_VRAM, 0x100000u);
        b.insert(b.end(), v.begin(), v.end());
        b.insert(b.end(), z.begin(), z.end());
      } else if (s.id != PST_VRAM) {
        b.insert(b.end(), c.begin() + static_cast<long>(s.offset) - 16,
                 c.begin() + static_cast<long>(s.offset + s.length));
      }
    }
    rows.push_back({"sections together past the bound", b});
  }
  const std::vector<u8> before = save_raw();
  for (const row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(r.bytes), 0) << r.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject — sections inflate to more than 32 MiB"), std::string::npos)
        << r.what << ": " << err;
    EXPECT_EQ(save_raw(), before) << r.what;
  }
}

TEST_F(pst_format, file_save_replaces_the_old_state_whole) {
  char path[] = "/tmp/tw_pst_fileXXXXXX";
  ASSERT_NE(mkdtemp(path), nullptr);
  const std::string file = std::string(path) + "/s.pst";
  ASSERT_EQ(pst_save_file(&cpu, BIOS, ENTRY, file.c_str()), 1);
  cpu.gpr[3] = 0x3333u;
  ASSERT_EQ(pst_save_file(&cpu, BIOS, ENTRY, file.c_str()), 1);
  cpu.gpr[3] = 0;
  ASSERT_EQ(boot_state(file.c_str(), BIOS, ENTRY, &cpu), 1);
  EXPECT_EQ(cpu.gpr[3], 0x3333u);
  // A folder that does not exist: the save fails and leaves nothing.
  EXPECT_EQ(pst_save_file(&cpu, BIOS, ENTRY, (std::string(path) + "/no/s.pst").c_str()), 0);
  EXPECT_EQ(boot_state((std::string(path) + "/none.pst").c_str(), BIOS, ENTRY, &cpu), 0);
  std::filesystem::remove_all(path);
}

TEST_F(pst_format, a_speed_factor_adds_section_19_last) {
  turbo_set_factor(2);
  const std::vector<u8> c = save();
  turbo_reset();
  EXPECT_EQ(le32(&c[28]), 20u);
  const std::vector<section_view> s = sections(c);
  ASSERT_EQ(s.size(), 20u);
  EXPECT_EQ(s[18].id, 20u);
  EXPECT_EQ(s[19].id, 19u);
  EXPECT_EQ(s[19].length, 12u);
  EXPECT_EQ(load(c), 1);
}

// Under dirty-line tracking a raw write refreshes the VRAM mirror from the
// lines written since the last one; other writes read the whole VRAM.
TEST_F(pst_format, the_vram_mirror_copies_dirty_lines_only) {
  vram_dirty_enable(1);
  std::vector<u8> c = save_raw();
  EXPECT_EQ(pst_vram_mirror_state.valid, 1);
  EXPECT_EQ(pst_vram_mirror_state.incremental, 0);
  gpu_vram.px[5][7] = 0x4321;
  vram_dirty_mark_line(5);
  gpu_vram.px[9][7] = 0x1111;  // written without its line marked: not copied
  c = save_raw();
  EXPECT_EQ(pst_vram_mirror_state.incremental, 1);
  EXPECT_EQ(pst_vram_mirror_state.dirty_lines, 1u);
  section_view v{};
  for (const section_view& s : sections(c))
    if (s.id == PST_VRAM) v = s;
  ASSERT_EQ(v.length, 0x100000u);
  auto pixel = [&](u32 x, u32 y) {
    return static_cast<u16>(c[v.offset + 2 * (y * 1024 + x)] | (c[v.offset + 2 * (y * 1024 + x) + 1] << 8));
  };
  EXPECT_EQ(pixel(7, 5), 0x4321);
  EXPECT_NE(pixel(7, 9), 0x1111);
  EXPECT_EQ(vram_dirty_count(), 0u);
  // A compressed write reads the whole VRAM.
  save();
  EXPECT_EQ(pst_vram_mirror_state.dirty_lines, 512u);
  EXPECT_EQ(pst_vram_mirror_state.incremental, 0);
  vram_dirty_enable(0);
}

// Diagnostics read the mirror's statistics through their port, and their
// reset makes the next raw write copy the whole VRAM again.
TEST_F(pst_format, diagnostics_read_and_reset_the_vram_mirror) {
  diag_set_vram_mirror_port(pst_vram_mirror_port());
  vram_dirty_enable(1);
  (void)save_raw();
  gpu_vram.px[3][2] = 0x1234;
  vram_dirty_mark_line(3);
  gpu_vram.px[4][2] = 0x2222;
  vram_dirty_mark_line(4);
  gpu_vram.px[11][7] = static_cast<u16>(pst_vram_mirror_state.pixels[11 * 1024 + 7] ^ 0x5555);
  const u16 unmarked = gpu_vram.px[11][7];  // not marked: an incremental refresh misses it
  (void)save_raw();
  EXPECT_EQ(vram_mirror_dirty_rows(), 2u);
  EXPECT_EQ(vram_mirror_incremental(), 1);
  EXPECT_NE(pst_vram_mirror_state.pixels[11 * 1024 + 7], unmarked);
  vram_mirror_invalidate();
  EXPECT_EQ(pst_vram_mirror_state.valid, 0);
  EXPECT_EQ(vram_mirror_dirty_rows(), 512u);
  EXPECT_EQ(vram_mirror_incremental(), 0);
  (void)save_raw();
  EXPECT_EQ(vram_mirror_incremental(), 0) << "an invalid mirror is copied whole";
  EXPECT_EQ(pst_vram_mirror_state.valid, 1);
  EXPECT_EQ(pst_vram_mirror_state.pixels[11 * 1024 + 7], unmarked);
  vram_dirty_enable(0);
  diag_set_vram_mirror_port(nullptr);
}

}  // namespace

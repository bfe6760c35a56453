// Translated code beside the interpreter, both on the real runtime.
//
// The instruction table (insn_rows.h) runs through the translated snippet
// with the BIOS rules, with the game rules and through the interpreter on
// the same words (the snippet image placed in the BIOS ROM, where it is
// linked); every executor a row names must give its expected values. The
// timing sequences (snippets/timing.S) run translated and interpreted from
// the same start state, as uncached ROM code and as cached RAM code, with
// the instruction cache off and on: the guest clock and every field of the
// load-delay and read-absorb model must agree after each prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bios_fixture.h"
#include "core/dispatch_slow.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/load_timing.h"
#include "insn_bios.h"
#include "insn_game.h"
#include "insn_rows.h"
#include "timing_ram.h"
#include "timing_rom.h"

namespace {

constexpr u32 ROM_BASE = 0xBFC00000u;
constexpr u32 RAM_BASE = 0x80010000u;
constexpr u32 TIMING_FUNCTIONS = 39;

std::vector<u8> read_file(const std::string& path) {
  std::vector<u8> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  u8 buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

u32 image_word(const std::vector<u8>& img, u32 k) {
  u32 w = 0;
  if (4 * k + 4 <= img.size()) std::memcpy(&w, img.data() + 4 * k, 4);
  return w;
}

const aot_unit_function* find_fn(const aot_unit_function* fns, u32 count, u32 entry) {
  for (u32 i = 0; i < count; ++i)
    if (fns[i].entry == entry) return &fns[i];
  return nullptr;
}

// Interprets from entry, one interp_run step at a time as the slow path
// does, until the pc leaves [lo, hi) or reaches the boot exception vector
// (0xBFC00180 lies inside the ROM snippets); false on a refusal or a runaway.
bool interpret(cpu_state* c, u32 entry, u32 lo, u32 hi) {
  u32 pc = entry;
  for (u32 n = 0; n < 1000; ++n) {
    interp_refusal.flag = 0;
    u32 next = 0;
    const int r = interp_run(c, pc, interp_read_code_word(pc), &next);
    if (interp_refusal.flag) return false;
    pc = r != 0 ? c->pc : next;
    if (pc < lo || pc >= hi || pc == 0xBFC00180u) {
      c->pc = pc;
      return true;
    }
  }
  return false;
}

// Every module back to its start state; the image in ROM (and at RAM_BASE
// when given); the instruction cache off or on with every tag invalid.
void guest_reset(cpu_state* c, const std::vector<u8>& rom, const std::vector<u8>* ram, int icache) {
  guest_fixture_reset(c);
  interp_test_reset();
  dispatch_slow_test_reset();
  std::memcpy(bus_bios_rom, rom.data(), rom.size());
  if (ram) std::memcpy(bus_ram + (RAM_BASE & 0x1FFFFFu), ram->data(), ram->size());
  icache_reset();
  icache_active = icache;
  exec_nesting_depth = 0;
  c->pc = 0;
}

// ---- the instruction table ----

struct InsnExec : ::testing::Test {
  cpu_state cpu{};
  std::vector<u8> img = read_file(TW_SNIPPET_DIR "/insn.bin");
  u32 entry(insn_fn k) const { return image_word(img, k); }
  u32 end() const { return ROM_BASE + static_cast<u32>(img.size()); }
  void prepare(const insn_row* row) {
    guest_reset(&cpu, img, nullptr, 1);
    cpu.gpr[31] = INSN_RA;
    if (!row) return;
    for (const reg_value& v : row->in) *insn_reg_ref(&cpu, v.reg) = v.value;
    for (const mem_value& m : row->mem_in) guest_poke32(m.address, m.value);
  }
  // Runs one executor (X_BIOS, X_GAME or X_INTERP) on snippet k.
  bool run(u32 executor, insn_fn k) {
    if (executor == X_INTERP) return interpret(&cpu, entry(k), ROM_BASE, end());
    const aot_unit_function* f =
        executor == X_BIOS ? find_fn(insn_bios_functions, insn_bios_function_count, entry(k))
                           : find_fn(insn_game_functions, insn_game_function_count, entry(k));
    if (!f) return false;
    f->fn(&cpu);
    return true;
  }
};

TEST_F(InsnExec, EveryRowGivesTheExpectedValueOnEachOfItsExecutors) {
  ASSERT_GT(img.size(), 96u);
  const struct {
    u32 bit;
    const char* name;
  } columns[] = {{X_BIOS, "translated bios"}, {X_GAME, "translated game"}, {X_INTERP, "interpreted"}};
  u32 interpreted_rows = 0;
  for (const auto& col : columns) {
    for (const insn_row& row : insn_rows()) {
      // Fatal reports end the process on the real runtime; the recording
      // runtime's table checks those rows.
      if ((row.executors & col.bit) == 0 || (row.fatal && col.bit == X_BIOS)) continue;
      SCOPED_TRACE(std::string(col.name) + " " + row.name);
      prepare(&row);
      ASSERT_TRUE(run(col.bit, row.fn));
      EXPECT_EQ(cpu.pc, row.fn == I_RESERVED || row.enters_vector ? 0xBFC00180u : INSN_RA);
      for (const reg_value& v : row.out) EXPECT_EQ(*insn_reg_ref(&cpu, v.reg), v.value) << "reg " << v.reg;
      for (const mem_value& m : row.mem_out) EXPECT_EQ(guest_peek_ram32(m.address), m.value) << "mem " << m.address;
      EXPECT_EQ(cpu.gpr[0], 0u);
      EXPECT_EQ(exec_nesting_depth, 0);
      EXPECT_EQ(clock_pending_cycles, 0u);
      if (col.bit == X_INTERP) ++interpreted_rows;
    }
  }
  EXPECT_GE(interpreted_rows, 35u);
}

// The functions the COP0 rows run hold the words cop0_none_words() lists,
// so that each row's name and expectation belong to its word; and a word
// that is coprocessor unusable takes the exception at itself (EPC, BD clear)
// on every executor.
TEST_F(InsnExec, Cop0NoOperationRowsRunTheirWordsAndTheExceptionIsAtTheWord) {
  const std::vector<u32>& words = cop0_none_words();
  for (size_t k = 0; k < words.size(); ++k) {
    const insn_fn fn = static_cast<insn_fn>(I_COP0_NONE_FIRST + k);
    ASSERT_EQ(image_word(img, (entry(fn) - ROM_BASE) / 4), words[k]) << "function " << fn;
    for (u32 executor : {X_BIOS, X_GAME, X_INTERP}) {
      SCOPED_TRACE(testing::Message() << std::hex << words[k] << " executor " << executor);
      prepare(nullptr);
      cpu.cop0[12] = 0x00400002u;  // BEV, user mode, CU0 clear
      ASSERT_TRUE(run(executor, fn));
      EXPECT_EQ(cpu.pc, 0xBFC00180u);
      EXPECT_EQ(cpu.cop0[14], entry(fn));
      EXPECT_EQ(cpu.cop0[13] & 0x8000007Cu, 11u << 2);
    }
  }
}

// The interpreter's own rules where they differ from BIOS and game code:
// misaligned word and halfword accesses enter the address-error exception
// (translated BIOS code reports them as fatal, game code does not test).
TEST_F(InsnExec, InterpreterMisalignedAccessEntersTheAddressErrorVector) {
  const struct {
    insn_fn fn;
    u32 sr;
    u32 code;
  } cases[] = {{I_LW, 0, 4}, {I_SH, 0, 5}, {I_LW, 0x00400000u, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fn == I_LW ? "lw" : "sh");
    prepare(nullptr);
    cpu.gpr[4] = 0x80000000u + INSN_M + 1;
    cpu.gpr[2] = 42;
    cpu.gpr[5] = 0xBEEF;
    cpu.cop0[12] = c.sr;
    ASSERT_TRUE(interpret(&cpu, entry(c.fn), ROM_BASE, end()));
    EXPECT_EQ(cpu.pc, (c.sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u);
    EXPECT_EQ(cpu.cop0[14], entry(c.fn));
    EXPECT_EQ(cpu.cop0[8], 0x80000000u + INSN_M + 1);
    EXPECT_EQ((cpu.cop0[13] >> 2) & 31u, c.code);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(guest_peek_ram32(INSN_M), 0u);
  }
}

// The interpreter refuses a reserved word (it leaves the decision to its
// caller); translated code enters the exception vector at 0xBFC00180 with
// BEV set (table row reserved_word_bev).
TEST_F(InsnExec, InterpreterRefusesAReservedWord) {
  prepare(nullptr);
  cpu.cop0[12] = 0x00400000u;
  EXPECT_FALSE(interpret(&cpu, entry(I_RESERVED), ROM_BASE, end()));
  EXPECT_EQ(interp_refusal.pc, entry(I_RESERVED));
  EXPECT_EQ(interp_refusal.word, 0xFC000000u);
  EXPECT_STREQ(interp_refusal.message, "primary opcode");
  EXPECT_EQ(cpu.cop0[14], 0u);
}

// MFC0 right after a load into the same register at a ROM pc: translated
// code has the COP0 value in the register at once; the interpreter's
// load-delay slot (ROM and low-RAM code) writes the loaded word when the
// slot ends, after the MFC0. Both leave the same timing state: the load's
// budget in absorb[8], then a pending load with no budget.
TEST_F(InsnExec, Mfc0AfterALoadTimingAgreesAndTheDelaySlotDecidesTheValue) {
  const insn_row* row = nullptr;
  for (const insn_row& r : insn_rows())
    if (std::string(r.name) == "mfc0_after_load") row = &r;
  ASSERT_NE(row, nullptr);
  prepare(row);
  ASSERT_TRUE(run(X_BIOS, I_MFC0));
  const cpu_state translated = cpu;
  const u64 translated_cycles = clock_now();
  prepare(row);
  ASSERT_TRUE(run(X_INTERP, I_MFC0));
  EXPECT_EQ(clock_now(), translated_cycles);
  EXPECT_EQ(std::memcmp(cpu.absorb, translated.absorb, sizeof cpu.absorb), 0);
  EXPECT_EQ(cpu.absorb_which, translated.absorb_which);
  EXPECT_EQ(cpu.ld_which, translated.ld_which);
  EXPECT_EQ(translated.gpr[8], 0x1234u);
  EXPECT_EQ(cpu.gpr[8], 0x5555u);
}

// ---- the timing sequences ----

// What the comparison looks at after a run.
struct timing_state {
  u64 cycles;        // clock_now()
  u8 absorb[33];     // the model's counters
  u8 absorb_which;
  u8 read_fudge;
  u8 ld_which;
  u32 ld_absorb;
  u32 gpr[32];
  u32 pc;
};

timing_state capture(const cpu_state& c) {
  timing_state t{};
  t.cycles = clock_now();
  std::memcpy(t.absorb, c.absorb, sizeof t.absorb);
  t.absorb_which = c.absorb_which;
  t.read_fudge = c.read_fudge;
  t.ld_which = c.ld_which;
  t.ld_absorb = c.ld_absorb;
  std::memcpy(t.gpr, c.gpr, sizeof t.gpr);
  t.pc = c.pc;
  return t;
}

struct TimingExec : ::testing::Test {
  cpu_state cpu{};
  std::vector<u8> rom_img = read_file(TW_SNIPPET_DIR "/timing_rom.bin");
  std::vector<u8> ram_img = read_file(TW_SNIPPET_DIR "/timing_ram.bin");

  // The start state of every run: data in RAM, a scratchpad and an I/O
  // address, a divisor.
  void prepare(int icache) {
    guest_reset(&cpu, rom_img, &ram_img, icache);
    cpu.gpr[31] = INSN_RA;
    cpu.gpr[2] = 0x80100040u;
    cpu.gpr[3] = 0x80100000u;
    cpu.gpr[4] = 0x80100100u;
    cpu.gpr[5] = 7;
    cpu.gpr[6] = 3;
    cpu.gpr[11] = 0x1F800000u;
    cpu.gpr[13] = 0x1F801074u;
    guest_poke32(0x100000u, 0x12345678u);
    guest_poke32(0x100004u, 0x9ABCDEF0u);
    guest_poke32(0x100008u, 0x00000040u);
    guest_poke32(0x100104u, 0x80100080u);
  }
  // Runs function k of the image at base translated (true) or interpreted.
  timing_state run(bool ram, u32 k, int icache, bool translated) {
    prepare(icache);
    const std::vector<u8>& img = ram ? ram_img : rom_img;
    const u32 base = ram ? RAM_BASE : ROM_BASE;
    const u32 entry = image_word(img, k);
    if (translated) {
      const aot_unit_function* f =
          ram ? find_fn(timing_ram_functions, timing_ram_function_count, entry)
              : find_fn(timing_rom_functions, timing_rom_function_count, entry);
      EXPECT_NE(f, nullptr) << std::hex << entry;
      if (f) f->fn(&cpu);
    } else {
      EXPECT_TRUE(interpret(&cpu, entry, base, base + static_cast<u32>(img.size())));
    }
    return capture(cpu);
  }
};

TEST_F(TimingExec, TranslatedAndInterpretedAgreeCycleForCycle) {
  ASSERT_EQ(rom_img.size(), ram_img.size());
  ASSERT_GT(rom_img.size(), 4u * TIMING_FUNCTIONS);
  for (bool ram : {false, true}) {
    for (int icache : {0, 1}) {
      for (u32 k = 0; k < TIMING_FUNCTIONS; ++k) {
        SCOPED_TRACE(std::string(ram ? "cached RAM" : "ROM") + (icache ? ", icache on" : ", icache off") +
                     ", function " + std::to_string(k));
        const timing_state t = run(ram, k, icache, true);
        const timing_state i = run(ram, k, icache, false);
        EXPECT_EQ(t.cycles, i.cycles);
        for (u32 r = 0; r < 33; ++r) EXPECT_EQ(t.absorb[r], i.absorb[r]) << "absorb[" << r << "]";
        EXPECT_EQ(t.absorb_which, i.absorb_which);
        EXPECT_EQ(t.read_fudge, i.read_fudge);
        EXPECT_EQ(t.ld_which, i.ld_which);
        EXPECT_EQ(t.ld_absorb, i.ld_absorb);
        EXPECT_EQ(t.pc, INSN_RA);
        EXPECT_EQ(i.pc, INSN_RA);
        // In RAM there is no load-delay slot: the values agree too. (At ROM
        // pcs the interpreter's delay slot lets a following instruction see
        // the old value, which changes registers but not timing.)
        if (ram) {
          for (u32 r = 0; r < 32; ++r) EXPECT_EQ(t.gpr[r], i.gpr[r]) << "r" << r;
        }
      }
    }
  }
}

// The model's figures for the first sequence (icache off, so only the
// instructions' own cycles count): a word load from RAM with nothing pending
// costs its step's cycle and 7; the next instruction pays its own cycle and
// commits the budget of 5 into absorb[2]; later instructions that do not
// name r2 are absorbed. Each function ends with jr ra and a nop.
TEST_F(TimingExec, FirstSequenceFiguresOnBothExecutors) {
  const struct {
    u32 k;
    u64 cycles;
    u8 absorb2;
  } rows[] = {{0, 9, 4}, {1, 9, 3}, {2, 9, 2}};
  for (bool translated : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(translated ? "translated" : "interpreted") + " a" + std::to_string(r.k + 1));
      const timing_state s = run(true, r.k, 0, translated);
      EXPECT_EQ(s.cycles, r.cycles);
      EXPECT_EQ(s.absorb[2], r.absorb2);
      EXPECT_EQ(s.absorb_which, 2u);
      EXPECT_EQ(s.read_fudge, CPU_NO_REG);
      EXPECT_EQ(s.ld_which, CPU_NO_REG);
    }
  }
}

}  // namespace

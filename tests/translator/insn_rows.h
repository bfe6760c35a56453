// The instruction table shared by the translator's instruction tests: the
// functions of snippets/insn.S (their order is the snippet's function table)
// and the rows that run them. Each row names the executors that must give
// its expected values: translated code with the BIOS rules, translated code
// with the game rules, and the interpreter. Where the executors' rules
// differ (overflow and alignment in BIOS code, the interpreter's address
// error and load-delay slot) the row lists only the executors it holds for
// and the tests check the other behaviour separately.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/types.h"

enum insn_fn : u32 { I_DIV, I_DIVU, I_MULT, I_MULTU, I_SLTIU, I_SLLV, I_LWL, I_LWR,
               I_SWL, I_SWR, I_ADDI26, I_ADD, I_LW, I_SH, I_RFE, I_MFC0,
               I_MTC2, I_SWC2, I_RESERVED, I_BREAK, I_SYSCALL, I_SB, I_JRK0,
               I_RESV_SLOT, I_SWC0, I_LWC0, I_MTC0, I_COP1, I_COP3, I_LWC1,
               I_LWC3, I_SWC1, I_SWC3,
               // The coprocessor-0 words that name no operation, one function
               // each, in the order of cop0_none_words().
               I_COP0_NONE_FIRST };

struct reg_value {
  u32 reg;    // general register; 100 + n = cop0[n]; 200 + n = gte_data[n]; 300 = hi; 301 = lo
  u32 value;
};
struct mem_value {
  u32 address;  // guest RAM address
  u32 value;
};

// Executors a row holds for (bits).
enum : u32 {
  X_BIOS = 1,    // translated, BIOS rules
  X_GAME = 2,    // translated, game rules
  X_INTERP = 4,  // the interpreter
  X_TRANSLATED = X_BIOS | X_GAME,
  X_ALL = X_BIOS | X_GAME | X_INTERP,
};

struct insn_row {
  const char* name;
  insn_fn fn;
  u32 executors;      // X_* bits
  bool fatal;         // with the BIOS rules the row ends in a fatal report
  std::vector<reg_value> in;
  std::vector<mem_value> mem_in;
  std::vector<reg_value> out;
  std::vector<mem_value> mem_out;
  bool enters_vector = false;  // ends at the exception vector 0xBFC00180 (SR.BEV)
};

constexpr u32 INSN_RA = 0x80001000u;  // return address the snippets jump to
constexpr u32 INSN_M = 0x100;         // the RAM word the memory rows use

// The coprocessor-0 words that name no operation, in the order of the
// snippet's functions from I_COP0_NONE_FIRST: rs 1, 3, 5, 7 and 9 to 15
// (rt 2, rd 12: SR), the CO forms rs 16 to 31 with functions 0 (the
// console's own test word is rs 31, function 0), the TLB operations 1, 2,
// 6 and 8, and 0x3F; rs 31 with RFE's function; rs 16 with fields set.
inline const std::vector<u32>& cop0_none_words() {
  static const std::vector<u32> words = [] {
    std::vector<u32> w;
    for (u32 rs : {1u, 3u, 5u, 7u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) w.push_back(0x40000000u | rs << 21 | 2u << 16 | 12u << 11);
    for (u32 rs = 16; rs < 32; ++rs)
      for (u32 funct : {0x00u, 0x01u, 0x02u, 0x06u, 0x08u, 0x3Fu}) w.push_back(0x40000000u | rs << 21 | funct);
    w.push_back(0x43E00010u);
    w.push_back(0x42026001u);
    return w;
  }();
  return words;
}

// Three rows for each of those words: nothing happens with CU0 set in user
// mode and with CU0 clear in kernel mode (r2, SR and Cause keep their
// values, the function returns); in user mode with CU0 clear the word is
// coprocessor unusable (code 11, coprocessor 0).
inline void add_cop0_none_rows(std::vector<insn_row>& rows) {
  constexpr u32 BEV = 0x00400000u, CU0 = 0x10000000u, KUC = 0x2u;
  static std::deque<std::string> names;
  const std::vector<u32>& words = cop0_none_words();
  for (size_t k = 0; k < words.size(); ++k) {
    const insn_fn fn = static_cast<insn_fn>(I_COP0_NONE_FIRST + k);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", words[k]);
    const std::string base = std::string("cop0_none_") + hex;
    names.push_back(base + "_user_cu0_set");
    rows.push_back({names.back().c_str(), fn, X_ALL, false, {{2, 42}, {112, BEV | CU0 | KUC}}, {},
                    {{2, 42}, {112, BEV | CU0 | KUC}, {113, 0}}, {}});
    names.push_back(base + "_kernel_cu0_clear");
    rows.push_back({names.back().c_str(), fn, X_ALL, false, {{2, 42}, {112, BEV}}, {},
                    {{2, 42}, {112, BEV}, {113, 0}}, {}});
    names.push_back(base + "_user_cu0_clear");
    rows.push_back({names.back().c_str(), fn, X_ALL, false, {{2, 42}, {112, BEV | KUC}}, {},
                    {{2, 42}, {112, BEV | KUC << 2}, {113, 11u << 2}}, {}, true});
  }
}

inline const std::vector<insn_row>& insn_rows() {
  constexpr u32 M = INSN_M;
  constexpr u32 BEV = 0x00400000u;  // SR: exceptions enter 0xBFC00180
  constexpr u32 CU0 = 0x10000000u;  // SR: coprocessor 0 usable
  constexpr auto CU = [](u32 n) { return 0x10000000u << n; };
  // Cause after a coprocessor-unusable exception of coprocessor n.
  constexpr auto CPU_CAUSE = [](u32 n) { return n << 28 | 11u << 2; };
  static const std::vector<insn_row> r = {
      {"div_min_by_minus_one", I_DIV, X_ALL, false, {{4, 0x80000000u}, {5, 0xFFFFFFFFu}}, {}, {{2, 0x80000000u}, {3, 0}}, {}},
      {"div_negative_by_zero", I_DIV, X_ALL, false, {{4, static_cast<u32>(-7)}, {5, 0}}, {}, {{2, 1}, {3, static_cast<u32>(-7)}}, {}},
      {"div_positive_by_zero", I_DIV, X_ALL, false, {{4, 7}, {5, 0}}, {}, {{2, 0xFFFFFFFFu}, {3, 7}}, {}},
      {"div_truncates", I_DIV, X_ALL, false, {{4, static_cast<u32>(-7)}, {5, 2}}, {}, {{2, static_cast<u32>(-3)}, {3, static_cast<u32>(-1)}}, {}},
      {"divu_by_zero", I_DIVU, X_ALL, false, {{4, 7}, {5, 0}}, {}, {{2, 0xFFFFFFFFu}, {3, 7}}, {}},
      {"mult_minus_one_squared", I_MULT, X_ALL, false, {{4, 0xFFFFFFFFu}, {5, 0xFFFFFFFFu}}, {}, {{2, 1}, {3, 0}}, {}},
      {"multu_max_squared", I_MULTU, X_ALL, false, {{4, 0xFFFFFFFFu}, {5, 0xFFFFFFFFu}}, {}, {{2, 1}, {3, 0xFFFFFFFEu}}, {}},
      {"sltiu_minus_one_small", I_SLTIU, X_ALL, false, {{4, 5}}, {}, {{2, 1}}, {}},
      {"sltiu_minus_one_max", I_SLTIU, X_ALL, false, {{4, 0xFFFFFFFFu}}, {}, {{2, 0}}, {}},
      {"sllv_by_33", I_SLLV, X_ALL, false, {{4, 1}, {5, 33}}, {}, {{2, 2}}, {}},
      {"lwl_0", I_LWL, X_ALL, false, {{4, M + 0}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0x11BBCCDDu}}, {}},
      {"lwl_1", I_LWL, X_ALL, false, {{4, M + 1}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0x2211CCDDu}}, {}},
      {"lwl_2", I_LWL, X_ALL, false, {{4, M + 2}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0x332211DDu}}, {}},
      {"lwl_3_whole", I_LWL, X_ALL, false, {{4, M + 3}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0x44332211u}}, {}},
      {"lwr_0_whole", I_LWR, X_ALL, false, {{4, M + 0}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0x44332211u}}, {}},
      {"lwr_1", I_LWR, X_ALL, false, {{4, M + 1}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0xAA443322u}}, {}},
      {"lwr_2", I_LWR, X_ALL, false, {{4, M + 2}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0xAABB4433u}}, {}},
      {"lwr_3", I_LWR, X_ALL, false, {{4, M + 3}, {2, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {{2, 0xAABBCC44u}}, {}},
      {"swl_0_one_byte", I_SWL, X_ALL, false, {{4, M + 0}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0x443322AAu}}},
      {"swl_1", I_SWL, X_ALL, false, {{4, M + 1}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0x4433AABBu}}},
      {"swl_2", I_SWL, X_ALL, false, {{4, M + 2}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0x44AABBCCu}}},
      {"swl_3", I_SWL, X_ALL, false, {{4, M + 3}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0xAABBCCDDu}}},
      {"swr_0", I_SWR, X_ALL, false, {{4, M + 0}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0xAABBCCDDu}}},
      {"swr_1", I_SWR, X_ALL, false, {{4, M + 1}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0xBBCCDD11u}}},
      {"swr_2", I_SWR, X_ALL, false, {{4, M + 2}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0xCCDD2211u}}},
      {"swr_3_one_byte", I_SWR, X_ALL, false, {{4, M + 3}, {5, 0xAABBCCDDu}}, {{M, 0x44332211u}}, {}, {{M, 0xDD332211u}}},
      // Overflow: fatal in BIOS code only; game code and the interpreter wrap.
      {"addi_overflow_bios_keeps_dest", I_ADDI26, X_BIOS, true, {{26, 0x7FFFFFF8u}}, {}, {{26, 0x7FFFFFF8u}}, {}},
      {"addi_below_limit", I_ADDI26, X_ALL, false, {{26, 0x7FFFFFF7u}}, {}, {{26, 0x7FFFFFFFu}}, {}},
      {"addi_wraps_game", I_ADDI26, X_GAME | X_INTERP, false, {{26, 0x7FFFFFF8u}}, {}, {{26, 0x80000000u}}, {}},
      {"add_overflow_bios", I_ADD, X_BIOS, true, {{4, 0x80000000u}, {5, 0xFFFFFFFFu}, {2, 42}}, {}, {{2, 42}}, {}},
      {"add_wraps_game", I_ADD, X_GAME | X_INTERP, false, {{4, 0x80000000u}, {5, 0xFFFFFFFFu}}, {}, {{2, 0x7FFFFFFFu}}, {}},
      // Alignment: fatal in BIOS code, unchecked in game code; the
      // interpreter's address error is checked on its own.
      {"lw_misaligned_bios_no_load", I_LW, X_BIOS, true, {{4, M + 1}, {2, 42}}, {{M, 0x11111111u}}, {{2, 42}}, {}},
      {"lw_misaligned_game_loads", I_LW, X_GAME, false, {{4, M + 1}, {2, 42}}, {{M, 0x44332211u}, {M + 4, 0x88776655u}}, {{2, 0x55443322u}}, {}},
      {"lw_aligned", I_LW, X_ALL, false, {{4, M + 4}, {2, 42}}, {{M + 4, 0x88776655u}}, {{2, 0x88776655u}}, {}},
      {"sh_misaligned_bios_no_store", I_SH, X_BIOS, true, {{4, M + 1}, {5, 0xFFFF}}, {}, {}, {{M, 0}}},
      {"sh_misaligned_game_stores", I_SH, X_GAME, false, {{4, M + 1}, {5, 0xBEEF}}, {}, {}, {{M, 0x00BEEF00u}}},
      {"sh_aligned", I_SH, X_ALL, false, {{4, M + 2}, {5, 0x1234BEEFu}}, {}, {}, {{M, 0xBEEF0000u}}},
      {"rfe_all_pairs", I_RFE, X_ALL, false, {{112, 0x3C}}, {}, {{112, 0x3F}}, {}},
      {"rfe_previous_pair", I_RFE, X_ALL, false, {{112, 0x04}}, {}, {{112, 0x01}}, {}},
      {"rfe_keeps_the_oldest_pair", I_RFE, X_ALL, false, {{112, 0x00400030u}}, {}, {{112, 0x0040003Cu}}, {}},
      // MFC0 right after a load into the same register: translated code
      // writes the COP0 value at once (the interpreter's load-delay slot at a
      // ROM pc lets the load land afterwards; checked on its own).
      {"mfc0_after_load", I_MFC0, X_TRANSLATED, false, {{4, M}, {112, 0x1234}}, {{M, 0x5555}}, {{8, 0x1234}}, {}},
      {"mtc2_direct_and_through", I_MTC2, X_ALL, false, {{4, 0x11}, {5, 0x22}}, {}, {{200, 0x11}, {201, 0x22}}, {}},
      {"swc2_stores_the_register", I_SWC2, X_ALL, false, {{4, M}, {214, 0x00050006u}}, {{M, 0xFFFFFFFFu}}, {}, {{M, 0x00050006u}}},
      // Coprocessor-0 loads and stores (SR's CU0 set) move a word between
      // memory and the register named by rt; a load into Cause changes only
      // its bits 8-9.
      {"swc0_stores_the_register", I_SWC0, X_ALL, false, {{4, M}, {114, 0x80012340u}, {112, CU0}}, {{M, 0xFFFFFFFFu}}, {}, {{M, 0x80012340u}}},
      {"lwc0_loads_the_registers", I_LWC0, X_ALL, false, {{4, M}, {113, 0x0000000Cu}, {112, CU0}}, {{M, 0x80045670u}, {M + 4, 0xFFFFFFFFu}},
       {{114, 0x80045670u}, {113, 0x0000030Cu}}, {}},
      // With the coprocessor's CU bit clear, its loads and stores, and every
      // instruction of the absent coprocessors 1 and 3, are coprocessor
      // unusable: code 11 with the coprocessor in Cause bits 28-29, nothing
      // loaded or stored. With the bit set, coprocessors 1 and 3 do nothing.
      {"swc0_cu0_clear", I_SWC0, X_ALL, false, {{4, M}, {114, 0x80012340u}, {112, BEV}}, {{M, 0xFFFFFFFFu}}, {{113, CPU_CAUSE(0)}}, {{M, 0xFFFFFFFFu}}, true},
      {"lwc0_cu0_clear", I_LWC0, X_ALL, false, {{4, M}, {112, BEV}}, {{M, 0x80045670u}, {M + 4, 0xFFFFFFFFu}}, {{113, CPU_CAUSE(0)}}, {}, true},
      {"cop1_cu1_clear", I_COP1, X_ALL, false, {{2, 42}, {112, BEV}}, {}, {{113, CPU_CAUSE(1)}, {2, 42}}, {}, true},
      {"cop1_cu1_set", I_COP1, X_ALL, false, {{2, 42}, {112, BEV | CU(1)}}, {}, {{113, 0}, {2, 42}}, {}},
      {"cop3_cu3_clear", I_COP3, X_ALL, false, {{2, 42}, {112, BEV}}, {}, {{113, CPU_CAUSE(3)}, {2, 42}}, {}, true},
      {"cop3_cu3_set", I_COP3, X_ALL, false, {{2, 42}, {112, BEV | CU(3)}}, {}, {{113, 0}, {2, 42}}, {}},
      {"lwc1_cu1_clear", I_LWC1, X_ALL, false, {{4, M}, {2, 42}, {112, BEV}}, {{M, 5}}, {{113, CPU_CAUSE(1)}, {2, 42}}, {}, true},
      {"lwc1_cu1_set", I_LWC1, X_ALL, false, {{4, M}, {2, 42}, {112, BEV | CU(1)}}, {{M, 5}}, {{113, 0}, {2, 42}}, {}},
      {"lwc3_cu3_clear", I_LWC3, X_ALL, false, {{4, M}, {2, 42}, {112, BEV}}, {{M, 5}}, {{113, CPU_CAUSE(3)}, {2, 42}}, {}, true},
      {"lwc3_cu3_set", I_LWC3, X_ALL, false, {{4, M}, {2, 42}, {112, BEV | CU(3)}}, {{M, 5}}, {{113, 0}, {2, 42}}, {}},
      {"swc1_cu1_clear", I_SWC1, X_ALL, false, {{4, M}, {5, 9}, {112, BEV}}, {{M, 5}}, {{113, CPU_CAUSE(1)}}, {{M, 5}}, true},
      {"swc1_cu1_set", I_SWC1, X_ALL, false, {{4, M}, {5, 9}, {112, BEV | CU(1)}}, {{M, 5}}, {{113, 0}}, {{M, 5}}},
      {"swc3_cu3_clear", I_SWC3, X_ALL, false, {{4, M}, {5, 9}, {112, BEV}}, {{M, 5}}, {{113, CPU_CAUSE(3)}}, {{M, 5}}, true},
      {"swc3_cu3_set", I_SWC3, X_ALL, false, {{4, M}, {5, 9}, {112, BEV | CU(3)}}, {{M, 5}}, {{113, 0}}, {{M, 5}}},
      // MTC0 into Cause changes only its software-interrupt bits 8-9 (the
      // exception code, branch-delay and pending bits stay); other
      // registers take the whole word.
      {"mtc0_cause_takes_only_the_software_bits", I_MTC0, X_ALL, false,
       {{4, 0xFFFFFCFFu}, {5, 0x80012340u}, {113, 0x8000040Cu}}, {}, {{113, 0x8000040Cu}, {114, 0x80012340u}}, {}},
      {"mtc0_cause_sets_and_clears_the_software_bits", I_MTC0, X_ALL, false,
       {{4, 0x00000100u}, {5, 0}, {113, 0x0000022Cu}}, {}, {{113, 0x0000012Cu}, {114, 0}}, {}},
      // A reserved word enters the exception vector in translated code (the
      // interpreter refuses it; checked on its own).
      {"reserved_word_bev", I_RESERVED, X_TRANSLATED, false, {{112, 0x00400000u}}, {}, {{112, 0x00400000u}, {113, 0x28}}, {}},
  };
  static const std::vector<insn_row> all = [] {
    std::vector<insn_row> rows = r;
    add_cop0_none_rows(rows);
    return rows;
  }();
  return all;
}

inline u32* insn_reg_ref(cpu_state* c, u32 r) {
  if (r < 32) return &c->gpr[r];
  if (r >= 100 && r < 132) return &c->cop0[r - 100];
  if (r >= 200 && r < 232) return &c->gte_data[r - 200];
  return r == 300 ? &c->hi : &c->lo;
}

// GTE register file: the transfer rules, the stored form, and the framing of
// one command (unpack, run, pack, latency).
#include <cstdio>

#include "core/aot_abi.h"
#include "core/cpu_state.h"
#include "core/stall_timing.h"
#include "diag/diag.h"
#include "geometry/geometry_services.h"
#include "geometry/gte.h"
#include "geometry/widescreen_services.h"

// Keeps the GTE registers as raw 32-bit words in cpu_state and moves values between that form and
// the typed working set that commands run on. Reads normalise the value they return and leave the
// context alone; writes sync the whole file first, then store a normalised word and update its
// mirrors (SXYP, IRGB, ORGB, LZCR). A command goes through gte_execute, which picks register
// groups at compile time, and run_framed, which unpacks, runs, reports to the precision code and
// packs. The packed words must already be in stored form, since no sync follows a command.
gte_projection_hook_fn gte_projection_hook = nullptr;

// Drops the upper half before extending, so stray high bits in a raw word do not matter:
// 0x12348000 becomes 0xFFFF8000.
static inline u32 sext16(u32 v) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(v))); }
static inline u32 lo16(i32 v) { return static_cast<u32>(v) & 0xFFFFu; }
// Both halves are masked first; without that a negative low half would smear ones over the high
// half. pair(-1, 2) gives 0x0002FFFF.
static inline u32 pair(i16 lo, i16 hi) { return lo16(lo) | lo16(hi) << 16; }
// The shift binds tighter than the &, so this tests bit reg of the mask. reg must be below 32,
// which callers ensure by a range check or loop bound.
static inline bool is_ctrl16(u32 reg) { return (GTE_CTRL_16BIT_MASK >> reg & 1u) != 0; }

// Scales an IR value to a 5-bit colour field with clamping: negative gives 0, 300 gives 300 >> 7 =
// 2, and 4096 gives 32, cut to 31 so it cannot spill into the next field.
static inline u32 irgb_field(i32 ir) {
  if (ir <= 0) return 0;
  const i32 f = ir >> 7;
  return f >= 31 ? 31u : static_cast<u32>(f);
}

u32 gte_pack_irgb(i32 ir1, i32 ir2, i32 ir3) {
  return irgb_field(ir1) | irgb_field(ir2) << 5 | irgb_field(ir3) << 10;
}

// Counts the leading bits equal to the sign bit. Negative values are inverted first, so 0xFFFF0000
// becomes 0x0000FFFF and gives 16. Both 0 and 0xFFFFFFFF reach x == 0, which needs its own answer
// because __builtin_clz is undefined for 0.
u32 gte_leading_count(u32 value) {
  const u32 x = (value & 0x80000000u) ? ~value : value;
  return x == 0 ? 32u : static_cast<u32>(__builtin_clz(x));
}

// Expects IR1-IR3 already sign-extended: it reads them as full i32, so a raw 0x0000FFFF would
// count as 65535 and give 31 instead of 0.
static inline void refresh_irgb(u32* d) {
  const u32 c = gte_pack_irgb(static_cast<i32>(d[GTE_IR1]), static_cast<i32>(d[GTE_IR2]),
                              static_cast<i32>(d[GTE_IR3]));
  d[GTE_IRGB] = c;
  d[GTE_ORGB] = c;
}

// Brings every narrow or mirrored register to its stored form. Running it twice changes nothing
// more, so callers may use it freely.
void gte_sync_registers(cpu_state* ctx) {
  u32* d = ctx->gte_data;
  u32* c = ctx->gte_ctrl;
  d[GTE_OTZ] &= 0xFFFFu;
  for (u32 r = GTE_SZ0; r <= GTE_SZ3; ++r) d[r] &= 0xFFFFu;
  d[GTE_VZ0] = sext16(d[GTE_VZ0]);
  d[GTE_VZ1] = sext16(d[GTE_VZ1]);
  d[GTE_VZ2] = sext16(d[GTE_VZ2]);
  // Must come before refresh_irgb below, which relies on the sign of these words.
  for (u32 r = GTE_IR0; r <= GTE_IR3; ++r) d[r] = sext16(d[r]);
  d[GTE_SXYP] = d[GTE_SXY2];
  refresh_irgb(d);
  d[GTE_LZCR] = gte_leading_count(d[GTE_LZCS]);
  for (u32 r = 0; r < 32; ++r)
    if (is_ctrl16(r)) c[r] = sext16(c[r]);
}

// Normalises on the way out instead of trusting the stored word, and derives the mirrors from
// their sources. Only the low byte of reg counts: 0x105 reads register 5, while 0x25 is out of
// range and gives 0.
u32 gte_read_data(cpu_state* ctx, u32 reg) {
  reg &= 0xFFu;
  if (reg >= 32) return 0;
  const u32* d = ctx->gte_data;
  switch (reg) {
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3:
      return sext16(d[reg]);
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
      return d[reg] & 0xFFFFu;
    case GTE_SXYP:
      return d[GTE_SXY2];
    case GTE_IRGB: case GTE_ORGB:
      return gte_pack_irgb(static_cast<i16>(d[GTE_IR1]), static_cast<i16>(d[GTE_IR2]),
                           static_cast<i16>(d[GTE_IR3]));
    case GTE_LZCR:
      return gte_leading_count(d[GTE_LZCS]);
    default:
      return d[reg];
  }
}

static inline void note_sxy(u32 reg, u32 value) {
  if (pgxp_overlay_suspended == 0) pgxp_gte_data_write(reg, value);
}

void gte_write_data(cpu_state* ctx, u32 reg, u32 value) {
  reg &= 0xFFu;
  if (reg >= 32) return;
  // Syncing first matters for IR writes: refreshing IRGB after a change to IR1 also reads IR2 and
  // IR3, which must be sign-extended by then.
  gte_sync_registers(ctx);
  u32* d = ctx->gte_data;
  switch (reg) {
    // IR0 has no part in the packed colour, so unlike IR1-IR3 it needs no refresh.
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: case GTE_IR0:
      d[reg] = sext16(value);
      break;
    case GTE_IR1: case GTE_IR2: case GTE_IR3:
      d[reg] = sext16(value);
      refresh_irgb(d);
      break;
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
      d[reg] = value & 0xFFFFu;
      break;
    case GTE_SXY0: case GTE_SXY1:
      d[reg] = value;
      note_sxy(reg, value);
      break;
    case GTE_SXY2:
      d[GTE_SXY2] = value;
      d[GTE_SXYP] = value;
      note_sxy(reg, value);
      break;
    case GTE_SXYP:
      // Writing SXYP pushes onto the screen-coordinate FIFO. The moves run from the oldest entry
      // on; in the opposite order the new value would overwrite entries before they were passed
      // down.
      d[GTE_SXY0] = d[GTE_SXY1];
      d[GTE_SXY1] = d[GTE_SXY2];
      d[GTE_SXY2] = value;
      d[GTE_SXYP] = value;
      note_sxy(reg, value);
      break;
    case GTE_IRGB:
      // Spreads three 5-bit fields to bits 7-11 of IR1-IR3. For 0x7C21 the results are 0x080,
      // 0x080 and 0xF80. Packing these gives the same 15 bits back, so the mirrors can be set
      // straight from value.
      d[GTE_IR1] = (value & 0x1Fu) << 7;
      d[GTE_IR2] = (value << 2) & 0xF80u;
      d[GTE_IR3] = (value >> 3) & 0xF80u;
      d[GTE_IRGB] = value & 0x7FFFu;
      d[GTE_ORGB] = value & 0x7FFFu;
      break;
    // The written value is ignored: ORGB only mirrors the IR registers. LZCR below is likewise
    // recomputed from its source.
    case GTE_ORGB:
      refresh_irgb(d);
      break;
    case GTE_LZCS:
      d[GTE_LZCS] = value;
      d[GTE_LZCR] = gte_leading_count(value);
      break;
    case GTE_LZCR:
      d[GTE_LZCR] = gte_leading_count(d[GTE_LZCS]);
      break;
    default:
      d[reg] = value;
      break;
  }
}

u32 gte_read_control(cpu_state* ctx, u32 reg) {
  reg &= 0xFFu;
  if (reg >= 32) return 0;
  return is_ctrl16(reg) ? sext16(ctx->gte_ctrl[reg]) : ctx->gte_ctrl[reg];
}

void gte_write_control(cpu_state* ctx, u32 reg, u32 value) {
  reg &= 0xFFu;
  if (reg >= 32) return;
  gte_sync_registers(ctx);
  u32* c = ctx->gte_ctrl;
  if (is_ctrl16(reg))
    c[reg] = sext16(value);
  else if (reg == GTE_FLAG)
    c[reg] = (value & GTE_FLAG_WRITABLE) | ((value & GTE_FLAG_ERROR_MASK) ? GTE_FLAG_ERROR : 0u);
  else
    c[reg] = value;
}

// A loaded state may hold words in any form, so they are normalised first. The precision and
// correction data describe values from before the load and are dropped.
void gte_after_state_load(cpu_state* ctx) {
  gte_sync_registers(ctx);
  pgxp_invalidate_all();
  geom_correction_invalidate();
}

// Only stores of SXY0-SXYP are captured, with the address they go to; other registers carry no
// screen position.
void gte_swc2_hook(u32 address, u32 reg) {
  reg &= 0xFFu;
  if (reg >= GTE_SXY0 && reg <= GTE_SXYP && pgxp_overlay_suspended == 0)
    pgxp_capture_sxy_store(address, reg);
}

// ---- unpack and pack ----

static inline void unpack_matrix(const u32* c, i16* m) {
#pragma GCC unroll 4
  // Nine elements sit in five words, two per word with the lower index in the low half; the ninth
  // is alone in the last word. A word of 0x0002FFFF gives -1, then 2.
  for (int k = 0; k < 4; ++k) {
    m[2 * k] = static_cast<i16>(c[k]);
    m[2 * k + 1] = static_cast<i16>(c[k] >> 16);
  }
  m[8] = static_cast<i16>(c[4]);
}

static inline void pack_matrix(u32* c, const i16* m) {
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) c[k] = pair(m[2 * k], m[2 * k + 1]);
  c[4] = sext16(static_cast<u16>(m[8]));
}

// Register groups of the working set. A command unpacks only the groups it
// reads or writes and packs back only those it writes; the others keep
// their stored form untouched, which is what packing them would give. No
// command touches RES1, LZCS or LZCR, nor the working set's copies of them.
enum : u32 {
  G_V = 1u << 0,      // V0-V2
  G_RGBC = 1u << 1,   // RGBC
  G_OTZ = 1u << 2,    // OTZ
  G_IR = 1u << 3,     // IR0-IR3 (IRGB/ORGB on pack)
  G_SXY = 1u << 4,    // SXY0-SXYP
  G_SZ = 1u << 5,     // SZ0-SZ3
  G_RGB = 1u << 6,    // RGB0-RGB2
  G_MAC = 1u << 7,    // MAC0-MAC3
  G_RT = 1u << 8,     // rotation
  G_TR = 1u << 9,     // translation
  G_LLM = 1u << 10,   // light matrix
  G_BK = 1u << 11,    // background colour
  G_LCM = 1u << 12,   // light colour matrix
  G_FC = 1u << 13,    // far colour
  G_PROJ = 1u << 14,  // OFX, OFY, H, DQA, DQB
  G_ZSF = 1u << 15,   // ZSF3, ZSF4
};

// The groups of each kind of command: unpacked (read or written), packed.
constexpr u32 kColourW = G_MAC | G_IR | G_RGB;
constexpr u32 kLit = G_V | G_LLM | G_LCM | G_BK | G_RGBC | G_IR;
constexpr u32 kRtpW = G_SXY | G_SZ | G_IR | G_MAC;
// A Used set must contain its written set: pack stores whole groups, so a group that was never
// unpacked would overwrite registers with whatever the working set held.
constexpr u32 kRtpUsed = kRtpW | G_V | G_RT | G_TR | G_PROJ;
constexpr u32 kCueUsed = kColourW | G_RGBC | G_FC;
// MVMVA selects its matrix, vector and translation through fields of the command word, so all the
// candidates have to be unpacked.
constexpr u32 kMvmvaUsed = G_V | G_IR | G_MAC | G_RGBC | G_RT | G_TR | G_LLM | G_BK | G_LCM | G_FC;
constexpr u32 kLitCueUsed = kColourW | kLit | G_FC;
constexpr u32 kLitUsed = kColourW | kLit;
constexpr u32 kAvszUsed = G_SZ | G_ZSF | G_MAC | G_OTZ;

// The group mask is a template argument, so the copies for groups not in g are left out at compile
// time rather than tested per command.
template <u32 g>
static inline void unpack(const cpu_state* ctx, gte_working_set* ws) {
  const u32* d = ctx->gte_data;
  const u32* c = ctx->gte_ctrl;
  if constexpr ((g & G_V) != 0)
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) {
      ws->v[i][0] = static_cast<i16>(d[2 * i]);
      ws->v[i][1] = static_cast<i16>(d[2 * i] >> 16);
      ws->v[i][2] = static_cast<i16>(d[2 * i + 1]);
    }
  if constexpr ((g & G_SXY) != 0)
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      // Index 3 is SXYP, read from its own word rather than from SXY2, so the stored mirror has to
      // be right beforehand.
      const u32 w = d[GTE_SXY0 + i];
      ws->sxy[i][0] = static_cast<i16>(w);
      ws->sxy[i][1] = static_cast<i16>(w >> 16);
    }
  if constexpr ((g & G_SZ) != 0)
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) ws->sz[i] = static_cast<u16>(d[GTE_SZ0 + i]);
  if constexpr ((g & G_RGBC) != 0)
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) ws->rgbc[i] = static_cast<u8>(d[GTE_RGBC] >> (8 * i));
  if constexpr ((g & G_RGB) != 0)
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) ws->rgb[i] = d[GTE_RGB0 + i];
  if constexpr ((g & G_RT) != 0) unpack_matrix(c + GTE_R11R12, ws->rt);
  if constexpr ((g & G_LLM) != 0) unpack_matrix(c + GTE_L11L12, ws->llm);
  if constexpr ((g & G_LCM) != 0) unpack_matrix(c + GTE_LR1LR2, ws->lcm);
#pragma GCC unroll 4
  for (int i = 0; i < 3; ++i) {
    if constexpr ((g & G_TR) != 0) ws->tr[i] = static_cast<i32>(c[GTE_TRX + i]);
    if constexpr ((g & G_BK) != 0) ws->bk[i] = static_cast<i32>(c[GTE_RBK + i]);
    if constexpr ((g & G_FC) != 0) ws->fc[i] = static_cast<i32>(c[GTE_RFC + i]);
  }
  if constexpr ((g & G_PROJ) != 0) {
    ws->ofx = static_cast<i32>(c[GTE_OFX]);
    ws->ofy = static_cast<i32>(c[GTE_OFY]);
    // H is unsigned here, unlike DQA beside it: a stored 0xFFFF8000 is unpacked as 32768.
    ws->h = static_cast<u16>(c[GTE_H]);
    ws->dqa = static_cast<i16>(c[GTE_DQA]);
    ws->dqb = static_cast<i32>(c[GTE_DQB]);
  }
  if constexpr ((g & G_ZSF) != 0) {
    ws->zsf3 = static_cast<i16>(c[GTE_ZSF3]);
    ws->zsf4 = static_cast<i16>(c[GTE_ZSF4]);
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    if constexpr ((g & G_IR) != 0) ws->ir[i] = static_cast<i16>(d[GTE_IR0 + i]);
    if constexpr ((g & G_MAC) != 0) ws->mac[i] = static_cast<i32>(d[GTE_MAC0 + i]);
  }
  if constexpr ((g & G_OTZ) != 0) ws->otz = static_cast<u16>(d[GTE_OTZ]);
  ws->flag = c[GTE_FLAG] & GTE_FLAG_WRITABLE;
}

template <u32 g>
static inline void pack(cpu_state* ctx, const gte_working_set* ws) {
  u32* d = ctx->gte_data;
  u32* c = ctx->gte_ctrl;
  if constexpr ((g & G_V) != 0)
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) {
      d[2 * i] = pair(ws->v[i][0], ws->v[i][1]);
      d[2 * i + 1] = sext16(static_cast<u16>(ws->v[i][2]));
    }
  if constexpr ((g & G_RGBC) != 0)
    d[GTE_RGBC] = static_cast<u32>(ws->rgbc[0]) | static_cast<u32>(ws->rgbc[1]) << 8 |
                  static_cast<u32>(ws->rgbc[2]) << 16 | static_cast<u32>(ws->rgbc[3]) << 24;
  if constexpr ((g & G_OTZ) != 0) d[GTE_OTZ] = ws->otz;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    if constexpr ((g & G_IR) != 0) d[GTE_IR0 + i] = sext16(static_cast<u16>(ws->ir[i]));
    if constexpr ((g & G_SXY) != 0) d[GTE_SXY0 + i] = pair(ws->sxy[i][0], ws->sxy[i][1]);
    if constexpr ((g & G_SZ) != 0) d[GTE_SZ0 + i] = ws->sz[i];
    if constexpr ((g & G_MAC) != 0) d[GTE_MAC0 + i] = static_cast<u32>(ws->mac[i]);
  }
  if constexpr ((g & G_RGB) != 0)
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) d[GTE_RGB0 + i] = ws->rgb[i];
  if constexpr ((g & G_IR) != 0) {
    // IR1-IR3 may have changed, so both colour mirrors are rebuilt with them, keeping the rule
    // that gte_sync_registers sets.
    const u32 irgb = gte_pack_irgb(ws->ir[1], ws->ir[2], ws->ir[3]);
    d[GTE_IRGB] = irgb;
    d[GTE_ORGB] = irgb;
  }
  if constexpr ((g & G_RT) != 0) pack_matrix(c + GTE_R11R12, ws->rt);
  if constexpr ((g & G_LLM) != 0) pack_matrix(c + GTE_L11L12, ws->llm);
  if constexpr ((g & G_LCM) != 0) pack_matrix(c + GTE_LR1LR2, ws->lcm);
#pragma GCC unroll 4
  for (int i = 0; i < 3; ++i) {
    if constexpr ((g & G_TR) != 0) c[GTE_TRX + i] = static_cast<u32>(ws->tr[i]);
    if constexpr ((g & G_BK) != 0) c[GTE_RBK + i] = static_cast<u32>(ws->bk[i]);
    if constexpr ((g & G_FC) != 0) c[GTE_RFC + i] = static_cast<u32>(ws->fc[i]);
  }
  if constexpr ((g & G_PROJ) != 0) {
    c[GTE_OFX] = static_cast<u32>(ws->ofx);
    c[GTE_OFY] = static_cast<u32>(ws->ofy);
    c[GTE_H] = sext16(ws->h);
    c[GTE_DQA] = sext16(static_cast<u16>(ws->dqa));
    c[GTE_DQB] = static_cast<u32>(ws->dqb);
  }
  if constexpr ((g & G_ZSF) != 0) {
    c[GTE_ZSF3] = sext16(static_cast<u16>(ws->zsf3));
    c[GTE_ZSF4] = sext16(static_cast<u16>(ws->zsf4));
  }
  // FLAG is stored whatever groups are chosen, and exactly as the working set holds it; no summary
  // bit is added at this point.
  c[GTE_FLAG] = ws->flag;
}

// ---- one command ----

int gte_command_known(u32 word) {
  // Bit n set: command number n exists.
  constexpr u64 known = 1ull << 0x01 | 1ull << 0x06 | 1ull << 0x0C | 1ull << 0x10 |
                        1ull << 0x11 | 1ull << 0x12 | 1ull << 0x13 | 1ull << 0x14 |
                        1ull << 0x16 | 1ull << 0x1B | 1ull << 0x1C | 1ull << 0x1E |
                        1ull << 0x20 | 1ull << 0x28 | 1ull << 0x29 | 1ull << 0x2A |
                        1ull << 0x2D | 1ull << 0x2E | 1ull << 0x30 | 1ull << 0x3D |
                        1ull << 0x3E | 1ull << 0x3F;
  // Keep the bit set in step with the cases of gte_execute: a number present in only one of them
  // would be called known yet halt the run, or run though called unknown.
  return (known >> gte_cmd_number(word) & 1u) != 0 ? 1 : 0;
}

// An unknown command number is guest-reachable (a stray COP2 word): the run
// ends, but with its reason recorded rather than silently.
[[noreturn]] static void unknown_command(const cpu_state* ctx, u32 word) {
  // Static, so the text outlives this frame once its pointer has been passed to fatal_halt.
  static char reason[80];
  std::snprintf(reason, sizeof reason, "GTE unknown command 0x%02X at pc 0x%08X",
                gte_cmd_number(word), ctx->pc);
  fatal_halt(reason);
}

// One command between unpacking the groups it uses and packing back those
// it writes.
template <u32 used, u32 written>
static void run_framed(cpu_state* ctx, u32 word, u32 number) {
  gte_working_set ws;
  unpack<used>(ctx, &ws);
  const bool rtp = number == GTE_CMD_RTPS || number == GTE_CMD_RTPT;
  // The count is the number of vertices projected: one for RTPS, three for RTPT.
  if (rtp && pgxp_overlay_suspended == 0) ws_note_rtp_activity(number == GTE_CMD_RTPS ? 1 : 3);
  gte_run_command(&ws, word);
  pgxp_gte_command_begin(number);
  if (rtp && pgxp_overlay_suspended == 0 && geom_projection_capture_on()) {
    // The key is the guest's return address without its top three bits, so one caller reached
    // through 0x80012340 or 0xA0012340 gives the same key, 0x00012340.
    const u32 key = ctx->gpr[31] & 0x1FFFFFFFu;
    if (number == GTE_CMD_RTPT) {
      for (int i = 0; i < 3; ++i) gte_capture_projection(&ws, pair(ws.sxy[i][0], ws.sxy[i][1]), key, i);
    } else {
      // RTPS pushes its single result, which ends up in the newest FIFO entry, SXY2; RTPT fills
      // all three entries, hence the loop above.
      gte_capture_projection(&ws, pair(ws.sxy[2][0], ws.sxy[2][1]), key, 0);
    }
  }
  pack<written>(ctx, &ws);
}

// timed does not affect the command itself; it is only handed on to the projection hook.
void gte_execute(cpu_state* ctx, u32 word, int timed) {
  const u32 number = gte_cmd_number(word);
  switch (number) {
    case GTE_CMD_RTPS: case GTE_CMD_RTPT: {
      if (gte_projection_hook == nullptr) {
        run_framed<kRtpUsed, kRtpW>(ctx, word, number);
        return;
      }
      u32 saved[8];
      // Control registers 0-7 hold the rotation and translation. They are saved before the hook,
      // which may change them for this one projection, and put back afterwards if it returns
      // nonzero. A change the hook makes to any other register stays.
      for (int i = 0; i < 8; ++i) saved[i] = ctx->gte_ctrl[i];
      const int restore = gte_projection_hook(ctx, word, timed);
      run_framed<kRtpUsed, kRtpW>(ctx, word, number);
      if (restore != 0)
        for (int i = 0; i < 8; ++i) ctx->gte_ctrl[i] = saved[i];
      return;
    }
    case GTE_CMD_NCLIP: return run_framed<G_SXY | G_MAC, G_MAC>(ctx, word, number);
    // OP takes the diagonal of the rotation matrix as its second vector, which is why G_RT is
    // unpacked.
    case GTE_CMD_OP: return run_framed<G_IR | G_RT | G_MAC, G_MAC | G_IR>(ctx, word, number);
    case GTE_CMD_DPCS: case GTE_CMD_DPCT: case GTE_CMD_INTPL: case GTE_CMD_DCPL:
    case GTE_CMD_GPF: case GTE_CMD_GPL:
      return run_framed<kCueUsed, kColourW>(ctx, word, number);
    case GTE_CMD_MVMVA: return run_framed<kMvmvaUsed, G_MAC | G_IR>(ctx, word, number);
    case GTE_CMD_NCDS: case GTE_CMD_NCDT: case GTE_CMD_CDP:
      return run_framed<kLitCueUsed, kColourW>(ctx, word, number);
    case GTE_CMD_NCCS: case GTE_CMD_NCCT: case GTE_CMD_CC: case GTE_CMD_NCS: case GTE_CMD_NCT:
      return run_framed<kLitUsed, kColourW>(ctx, word, number);
    case GTE_CMD_SQR: return run_framed<G_IR | G_MAC, G_IR | G_MAC>(ctx, word, number);
    case GTE_CMD_AVSZ3: case GTE_CMD_AVSZ4:
      return run_framed<kAvszUsed, G_MAC | G_OTZ>(ctx, word, number);
    default:
      unknown_command(ctx, word);
  }
}

// The results are in the registers as soon as gte_execute returns; the latency affects only the
// timing, begun afterwards and returned to the caller.
u64 gte_command(cpu_state* ctx, u32 word) {
  gte_execute(ctx, word, 1);
  return cpu_gte_wait_begin(ctx, cpu_gte_command_latency(word));
}

void gte_command_interp(cpu_state* ctx, u32 word) { gte_execute(ctx, word, 0); }

// GTE register file: the transfer rules, the stored form, and the framing of
// one command (dispatch, the render passes' hook, capture, latency).
#include <cstdio>

#include "core/aot_abi.h"
#include "core/cpu_state.h"
#include "core/stall_timing.h"
#include "diag/diag.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"
#include "gte/gte.h"
#include "gte/gte_upper.h"
#include "gte/gte_words.h"

// Keeps the 64 GTE registers in one stored form and runs single commands on them. Writes first
// bring the whole file into that form and then set one register with its side effects; reads
// derive mirrored and narrow registers afresh, so they do not depend on an earlier sync. The
// command entries share execute, which sends RTPS and RTPT through run_rtp, wrapped by the
// projection hook when one is set, and other known commands to gte_run_command. While tracking is
// live, pgxp_gte_command_begin is called after the command has run.
gte_projection_hook_fn gte_projection_hook = nullptr;

using gte_words::sext16;
static inline bool is_ctrl16(u32 reg) { return (GTE_CTRL_16BIT_MASK >> reg & 1u) != 0; }

u32 gte_pack_irgb(i32 ir1, i32 ir2, i32 ir3) { return gte_words::pack_irgb(ir1, ir2, ir3); }

// Counts the leading bits equal to the sign bit: 0xFFFF0000 is complemented to 0x0000FFFF and
// gives 16. Both 0 and 0xFFFFFFFF give 32, tested apart because __builtin_clz is undefined for 0.
u32 gte_leading_count(u32 value) {
  const u32 x = (value & 0x80000000u) ? ~value : value;
  return x == 0 ? 32u : static_cast<u32>(__builtin_clz(x));
}

static inline void refresh_irgb(u32* d) {
  const u32 c = gte_pack_irgb(static_cast<i32>(d[GTE_IR1]), static_cast<i32>(d[GTE_IR2]),
                              static_cast<i32>(d[GTE_IR3]));
  d[GTE_IRGB] = c;
  d[GTE_ORGB] = c;
}

void gte_sync_registers(cpu_state* ctx) {
  u32* d = ctx->gte_data;
  u32* c = ctx->gte_ctrl;
  d[GTE_OTZ] &= 0xFFFFu;
  for (u32 r = GTE_SZ0; r <= GTE_SZ3; ++r) d[r] &= 0xFFFFu;
  d[GTE_VZ0] = sext16(d[GTE_VZ0]);
  d[GTE_VZ1] = sext16(d[GTE_VZ1]);
  d[GTE_VZ2] = sext16(d[GTE_VZ2]);
  for (u32 r = GTE_IR0; r <= GTE_IR3; ++r) d[r] = sext16(d[r]);
  d[GTE_SXYP] = d[GTE_SXY2];
  // Needs the IRs already sign-extended, since it packs them as full 32-bit values.
  refresh_irgb(d);
  d[GTE_LZCR] = gte_leading_count(d[GTE_LZCS]);
  for (u32 r = 0; r < 32; ++r)
    if (is_ctrl16(r)) c[r] = sext16(c[r]);
}

u32 gte_read_data(cpu_state* ctx, u32 reg) {
  reg &= 0xFFu;
  // Only the low byte selects, so 0x105 reads register 5 while 0x20 to 0xFF read as 0.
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
  gte_sync_registers(ctx);
  u32* d = ctx->gte_data;
  switch (reg) {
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
    // Writing SXYP pushes the FIFO. Moving the oldest entry first keeps each word from being
    // overwritten before it is copied. note_sxy gets the SXYP number, which sets a push apart from
    // a plain SXY2 write.
    case GTE_SXYP:
      d[GTE_SXY0] = d[GTE_SXY1];
      d[GTE_SXY1] = d[GTE_SXY2];
      d[GTE_SXY2] = value;
      d[GTE_SXYP] = value;
      note_sxy(reg, value);
      break;
    case GTE_IRGB:
      // Each 5-bit colour becomes an IR value times 128: 0x0421 holds 1 in all three fields and
      // sets IR1, IR2 and IR3 to 0x80.
      d[GTE_IR1] = (value & 0x1Fu) << 7;
      d[GTE_IR2] = (value << 2) & 0xF80u;
      d[GTE_IR3] = (value >> 3) & 0xF80u;
      d[GTE_IRGB] = value & 0x7FFFu;
      d[GTE_ORGB] = value & 0x7FFFu;
      break;
    case GTE_ORGB:
      // The written value is dropped; the register is rebuilt from the IRs.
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
  // For FLAG, GTE_FLAG_ERROR is set whenever the value carries a bit of the error mask, so the
  // summary follows the bits it sums up.
  if (is_ctrl16(reg))
    c[reg] = sext16(value);
  else if (reg == GTE_FLAG)
    c[reg] = (value & GTE_FLAG_WRITABLE) | ((value & GTE_FLAG_ERROR_MASK) ? GTE_FLAG_ERROR : 0u);
  else
    c[reg] = value;
}

void gte_after_state_load(cpu_state* ctx) {
  gte_sync_registers(ctx);
  geom_invalidate_all();
}

// Relies on SXY0, SXY1, SXY2 and SXYP having consecutive numbers; stores of other registers are
// ignored.
void gte_swc2_hook(u32 address, u32 reg) {
  reg &= 0xFFu;
  if (reg >= GTE_SXY0 && reg <= GTE_SXYP && pgxp_overlay_suspended == 0)
    pgxp_capture_sxy_store(address, reg);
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
  return (known >> gte_cmd_number(word) & 1u) != 0 ? 1 : 0;
}

// An unknown command number is guest-reachable (a stray COP2 word): the run
// ends, but with its reason recorded rather than silently.
[[noreturn]] static void unknown_command(const cpu_state* ctx, u32 word) {
  static char reason[80];
  std::snprintf(reason, sizeof reason, "GTE unknown command 0x%02X at pc 0x%08X",
                gte_cmd_number(word), ctx->pc);
  fatal_halt(reason);
}

// RTPS or RTPT with the activity note before and the projection capture
// after it.
static inline void run_rtp(cpu_state* ctx, u32 word, u32 number) {
  if (pgxp_overlay_suspended == 0) gte_upper_calls.ws_note_rtp_activity(number == GTE_CMD_RTPS ? 1 : 3);
  gte_rtp_command(ctx, word);
  if (pgxp_tracking_live != 0) pgxp_gte_command_begin(number);
  if (pgxp_overlay_suspended == 0 && geom_projection_capture_on()) {
    // Register 31 holds the MIPS return address. Dropping the top three bits gives cached and
    // uncached mirrors one key: 0x80012340 and 0xA0012340 both become 0x00012340.
    const u32 key = ctx->gpr[31] & 0x1FFFFFFFu;
    if (number == GTE_CMD_RTPT) {
      for (int i = 0; i < 3; ++i) gte_capture_projection(ctx, ctx->gte_data[GTE_SXY0 + i], key, i);
    } else {
      gte_capture_projection(ctx, ctx->gte_data[GTE_SXY2], key, 0);
    }
  }
}

// RTPS or RTPT around the projection hook.
__attribute__((noinline)) static void run_rtp_hooked(cpu_state* ctx, u32 word, u32 number, int timed) {
  // The first eight control registers are the rotation matrix and the translation. They are copied
  // before the hook, since it may change them, and put back after the command if it returns
  // nonzero; this function restores nothing else.
  u32 saved[8];
  for (int i = 0; i < 8; ++i) saved[i] = ctx->gte_ctrl[i];
  const int restore = gte_projection_hook(ctx, word, timed);
  run_rtp(ctx, word, number);
  if (restore != 0)
    for (int i = 0; i < 8; ++i) ctx->gte_ctrl[i] = saved[i];
}

// One command; the timed and untimed entries inline it.
static inline __attribute__((always_inline)) void execute(cpu_state* ctx, u32 word, int timed) {
  const u32 number = gte_cmd_number(word);
  if (number == GTE_CMD_RTPS || number == GTE_CMD_RTPT) {
    if (gte_projection_hook == nullptr) run_rtp(ctx, word, number);
    else run_rtp_hooked(ctx, word, number, timed);
    return;
  }
  // Must precede gte_run_command: unknown_command does not return, so a stray word never reaches
  // the dispatch.
  if (gte_command_known(word) == 0) unknown_command(ctx, word);
  gte_run_command(ctx, word);
  if (pgxp_tracking_live != 0) pgxp_gte_command_begin(number);
}

// Here timed only reaches the projection hook; no latency wait is begun, even for 1.
void gte_execute(cpu_state* ctx, u32 word, int timed) { execute(ctx, word, timed); }

u64 gte_command(cpu_state* ctx, u32 word) {
  execute(ctx, word, 1);
  // The wait is begun after the command has run, with the latency looked up for this word.
  return cpu_gte_wait_begin(ctx, cpu_gte_command_latency(word));
}

void gte_command_interp(cpu_state* ctx, u32 word) { execute(ctx, word, 0); }

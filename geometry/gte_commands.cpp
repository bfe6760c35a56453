// The GTE command set on a working set: the matrix, light, colour and
// depth-cue stages with their 44-bit accumulator checks and saturations,
// including the hardware's irregular cases (MVMVA's far-colour translation
// and third matrix, the first depth-cue step ignoring lm).
#include "geometry/geometry_services.h"
#include "geometry/gte.h"
#include "geometry/gte_arith.h"
#include "geometry/widescreen_services.h"

namespace {

using namespace gte_arith;

// MAC and IR of row 1..3 from an unchecked result: MAC = low 32 bits.
inline void set_mac_ir(gte_working_set* ws, u32& f, int row, i64 value, bool lm) {
  // IR is saturated from the truncated MAC, not from the 64-bit value: 0x80000000 becomes a
  // negative MAC, so IR clamps to -0x8000, or to 0 with lm.
  ws->mac[row] = static_cast<i32>(value);
  ws->ir[row] = sat_ir(f, row, ws->mac[row], lm);
}

// The matrix stages' last step: final 44-bit check, shift, MAC and IR.
inline void mac_flags(gte_working_set* ws, u32& f, int row, i64 sum, u32 shift, bool lm) {
  // The overflow check sees the sum before the shift, and the shift works on the value already
  // wrapped to 44 bits.
  set_mac_ir(ws, f, row, check44(f, row, sum) >> shift, lm);
}

// Turns a MAC into a colour byte, raising the given FLAG bit when it clamps: 0x1200 >> 4 is 288,
// which becomes 255, and a negative MAC becomes 0.
inline u8 colour_channel(gte_working_set* ws, u32& f, i32 mac, int bit) {
  const i32 c = mac >> 4;
  if (c < 0) {
    f |= 1u << bit;
    return 0;
  }
  if (c > 255) {
    f |= 1u << bit;
    return 255;
  }
  return static_cast<u8>(c);
}

// RGB0 <- RGB1 <- RGB2 <- MAC1-3 / 16 with the CODE byte of RGBC.
void push_colour(gte_working_set* ws, u32& f) {
  const u32 r = colour_channel(ws, f, ws->mac[1], 21);
  const u32 g = colour_channel(ws, f, ws->mac[2], 20);
  const u32 b = colour_channel(ws, f, ws->mac[3], 19);
  // The oldest entry is dropped, and the copies must run in this order or RGB2 would overwrite
  // RGB1 before it moved down.
  ws->rgb[0] = ws->rgb[1];
  ws->rgb[1] = ws->rgb[2];
  ws->rgb[2] = r | g << 8 | b << 16 | static_cast<u32>(ws->rgbc[3]) << 24;
}

// MAC/IR = M * V (+ T * 0x1000 when t is given), checking after each term.
void matrix_times(gte_working_set* ws, u32& f, const i16* m, const i32* vec, const i32* t, u32 shift,
                  bool lm) {
#pragma GCC unroll 4
  for (int row = 1; row <= 3; ++row) {
    const i16* mr = m + 3 * (row - 1);
    i64 sum = t ? static_cast<i64>(t[row - 1]) * 0x1000 : 0;
    // The wrapped partial sum is carried into the next term, so a flag can be raised midway even
    // if the full sum would fit. The third term is checked in mac_flags.
    sum = check44(f, row, sum + static_cast<i64>(mr[0]) * vec[0]);
    sum = check44(f, row, sum + static_cast<i64>(mr[1]) * vec[1]);
    mac_flags(ws, f, row, sum + static_cast<i64>(mr[2]) * vec[2], shift, lm);
  }
}

void light_stage(gte_working_set* ws, u32& f, int vertex, u32 shift, bool lm) {
  const i16* v = ws->v[vertex];
#pragma GCC unroll 4
  for (int row = 1; row <= 3; ++row) {
    const i16* l = ws->llm + 3 * (row - 1);
    // One check is enough here: three products of 16-bit values stay near 2^32, far inside 44
    // bits.
    const i64 sum = static_cast<i64>(l[0]) * v[0] + static_cast<i64>(l[1]) * v[1] +
                    static_cast<i64>(l[2]) * v[2];
    mac_flags(ws, f, row, sum, shift, lm);
  }
}

void colour_matrix_stage(gte_working_set* ws, u32& f, u32 shift, bool lm) {
  // IR is copied first because matrix_times overwrites IR1-IR3 row by row while it still reads the
  // vector.
  const i32 vec[3] = {ws->ir[1], ws->ir[2], ws->ir[3]};
  matrix_times(ws, f, ws->lcm, vec, ws->bk, shift, lm);
}

// (colour byte * IRi) << 4 for the three channels.
void colour_times_ir(const gte_working_set* ws, i64 in[3]) {
#pragma GCC unroll 4
  for (int i = 0; i < 3; ++i) in[i] = (static_cast<i64>(ws->rgbc[i]) * ws->ir[i + 1]) << 4;
}

// Expects the light colour in IR1-IR3 and reads it before the rows replace it. With shift 12, byte
// 0x80 and IR 0x1000 give MAC 0x800, which push_colour divides by 16 back to 0x80.
void colour_multiply_push(gte_working_set* ws, u32& f, u32 shift, bool lm) {
  i64 in[3];
  colour_times_ir(ws, in);
#pragma GCC unroll 4
  for (int row = 1; row <= 3; ++row) set_mac_ir(ws, f, row, in[row - 1] >> shift, lm);
  push_colour(ws, f);
}

// Interpolation of in towards the far colour by IR0, then the push.
void depth_cue_push(gte_working_set* ws, u32& f, const i64 in[3], u32 shift, bool lm) {
#pragma GCC unroll 4
  for (int row = 1; row <= 3; ++row) {
    // With shift 12, colour 0x80 gives in = 0x800000; far colour 0xFF0 makes the distance 0x7F0.
    // IR0 = 0x800 then yields MAC 0xBF8 and byte 0xBF, halfway to 0xFF.
    const i64 d = check44(f, row, static_cast<i64>(ws->fc[row - 1]) * 0x1000 - in[row - 1]) >> shift;
    // lm is passed as false so that a far colour darker than the input keeps its negative
    // distance.
    ws->ir[row] = sat_ir(f, row, d, false);
  }
#pragma GCC unroll 4
  for (int row = 1; row <= 3; ++row) {
    // This sum is wrapped to 44 bits without raising an overflow flag, unlike the distance above.
    const i64 m = sext44(in[row - 1] + static_cast<i64>(ws->ir[row]) * ws->ir[0]) >> shift;
    set_mac_ir(ws, f, row, m, lm);
  }
  push_colour(ws, f);
}

// The stages hand over through IR1-IR3: the light stage leaves the intensities there, and the
// colour matrix turns them into the colour that is pushed.
void nc_vertex(gte_working_set* ws, u32& f, int vertex, u32 shift, bool lm) {
  light_stage(ws, f, vertex, shift, lm);
  colour_matrix_stage(ws, f, shift, lm);
  push_colour(ws, f);
}

void ncc_vertex(gte_working_set* ws, u32& f, int vertex, u32 shift, bool lm) {
  light_stage(ws, f, vertex, shift, lm);
  colour_matrix_stage(ws, f, shift, lm);
  colour_multiply_push(ws, f, shift, lm);
}

void ncd_vertex(gte_working_set* ws, u32& f, int vertex, u32 shift, bool lm) {
  light_stage(ws, f, vertex, shift, lm);
  colour_matrix_stage(ws, f, shift, lm);
  i64 in[3];
  // The products must be taken now, because depth_cue_push reuses IR1-IR3 for the distances.
  colour_times_ir(ws, in);
  depth_cue_push(ws, f, in, shift, lm);
}

// MAC0 and its two bits from a 64-bit product.
void set_mac0(gte_working_set* ws, u32& f, i64 p) {
  if (p > 0x7FFFFFFFll) f |= 1u << 16;
  else if (p < -0x80000000ll) f |= 1u << 15;
  ws->mac[0] = static_cast<i32>(p);
}

// OTZ comes from the full 64-bit product, not the wrapped MAC0. A scale of 1365 (about 4096 / 3)
// and a sum of 3000 give 4095000 >> 12 = 999.
void average_z(gte_working_set* ws, u32& f, i16 scale, u32 sum) {
  const i64 p = static_cast<i64>(scale) * sum;
  set_mac0(ws, f, p);
  const i64 z = p >> 12;
  if (z < 0) {
    ws->otz = 0;
    f |= 1u << 18;
  } else if (z > 0xFFFF) {
    ws->otz = 0xFFFF;
    f |= 1u << 18;
  } else {
    ws->otz = static_cast<u16>(z);
  }
}

void nclip(gte_working_set* ws, u32& f) {
  const i64 x0 = ws->sxy[0][0], y0 = ws->sxy[0][1];
  const i64 x1 = ws->sxy[1][0], y1 = ws->sxy[1][1];
  const i64 x2 = ws->sxy[2][0], y2 = ws->sxy[2][1];
  // Twice the signed area of the triangle, so its sign tells the winding: (0,0), (10,0), (0,10)
  // gives 100, and swapping two vertices gives -100.
  set_mac0(ws, f, x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1));
}

void mvmva(gte_working_set* ws, u32& f, u32 word, u32 shift, bool lm) {
  const u32 mx = gte_cmd_mvmva_matrix(word);
  const u32 vx = gte_cmd_mvmva_vector(word);
  const u32 tx = gte_cmd_mvmva_translation(word);
  i16 irregular[9];
  const i16* m;
  if (mx == 0) {
    m = ws->rt;
  } else if (mx == 1) {
    m = ws->llm;
  } else if (mx == 2) {
    m = ws->lcm;
  } else {
    // Selector 3 names no real matrix; the rows are built from the red byte times 16, IR0 and two
    // rotation elements, the latter repeated across rows 2 and 3.
    const i16 r = static_cast<i16>(ws->rgbc[0] << 4);
    const i16 r13 = ws->rt[2], r22 = ws->rt[4];
    const i16 rows[9] = {static_cast<i16>(-r), r, ws->ir[0], r13, r13, r13, r22, r22, r22};
    for (int i = 0; i < 9; ++i) irregular[i] = rows[i];
    m = irregular;
  }
  i32 vec[3];
  if (vx == 3) {
#pragma GCC unroll 4
    // Copied, since the rows below overwrite IR1-IR3 while the vector is still needed.
    for (int i = 0; i < 3; ++i) vec[i] = ws->ir[i + 1];
  } else {
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) vec[i] = ws->v[vx][i];
  }
  // Selector 3 means no translation. It points at zeros rather than null because the precision
  // report below reads t.
  static const i32 zero[3] = {0, 0, 0};
  const i32* t = tx == 0 ? ws->tr : tx == 1 ? ws->bk : tx == 2 ? ws->fc : zero;
  if (tx != 2) {
    matrix_times(ws, f, m, vec, t, shift, lm);
  } else {
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) {
      const i16* mr = m + 3 * (row - 1);
      // The far-colour column only raises flags; the result drops it.
      const i64 first = check44(f, row, static_cast<i64>(t[row - 1]) * 0x1000 +
                                             static_cast<i64>(mr[0]) * vec[0]) >> shift;
      // The dropped column's range test ignores lm, so a negative value down to -0x8000 raises
      // nothing here even when lm is set.
      if (first < -0x8000 || first > 0x7FFF) f |= 1u << (25 - row);
      const i64 rest = static_cast<i64>(mr[1]) * vec[1] + static_cast<i64>(mr[2]) * vec[2];
      set_mac_ir(ws, f, row, sext44(rest) >> shift, lm);
    }
  }
  if (pgxp_tracking_live != 0 && pgxp_overlay_suspended == 0) {
    pgxp_mvmva_report r{};
    r.matrix = mx;
    r.vector = vx;
    r.translation = tx;
    r.shift = shift;
    for (int i = 0; i < 9; ++i) r.m[i] = m[i];
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) {
      r.v[i] = vec[i];
      r.t[i] = static_cast<i64>(t[i]) * 0x1000;
      r.mac[i] = ws->mac[i + 1];
      r.ir[i] = ws->ir[i + 1];
    }
    // The summary error bit is not in this flag yet; gte_run_command adds it after the command.
    r.flag = f;
    pgxp_mvmva(&r);
  }
}

}  // namespace

// Lets code outside this file use the last matrix step. Bits are added to the existing FLAG, and
// neither clearing it nor setting the summary bit happens here.
void gte_set_mac_flags(gte_working_set* ws, int row, i64 sum, u32 shift, bool lm) {
  u32 f = ws->flag;
  mac_flags(ws, f, row, sum, shift, lm);
  ws->flag = f;
}

void gte_run_command(gte_working_set* ws, u32 word) {
  const u32 shift = gte_cmd_shift(word);
  const bool lm = gte_cmd_lm(word);
  // FLAG is gathered in a local: the stages' stores cannot then hold it up.
  u32 f = 0;
  i64 in[3];
  switch (gte_cmd_number(word)) {
    case GTE_CMD_RTPS:
      // The projection routines work on ws->flag itself, so it is cleared first and copied to f
      // afterwards; otherwise the store at the end would wipe their bits.
      ws->flag = 0;
      gte_rtp(ws, 0, true, word);
      f = ws->flag;
      break;
    case GTE_CMD_RTPT:
      ws->flag = 0;
      gte_rtpt(ws, word);
      f = ws->flag;
      break;
    case GTE_CMD_NCLIP:
      nclip(ws, f);
      break;
    case GTE_CMD_OP: {
      // Copied because row 1 replaces IR1 before rows 2 and 3 use it. The result is the cross
      // product of the rotation matrix's diagonal with IR.
      const i64 i1 = ws->ir[1], i2 = ws->ir[2], i3 = ws->ir[3];
      const i64 d1 = ws->rt[0], d2 = ws->rt[4], d3 = ws->rt[8];
      set_mac_ir(ws, f, 1, (i3 * d2 - i2 * d3) >> shift, lm);
      set_mac_ir(ws, f, 2, (i1 * d3 - i3 * d1) >> shift, lm);
      set_mac_ir(ws, f, 3, (i2 * d1 - i1 * d2) >> shift, lm);
      break;
    }
    case GTE_CMD_DPCS:
#pragma GCC unroll 4
      for (int i = 0; i < 3; ++i) in[i] = static_cast<i64>(ws->rgbc[i]) << 16;
      depth_cue_push(ws, f, in, shift, lm);
      break;
    case GTE_CMD_DPCT:
      for (int pass = 0; pass < 3; ++pass) {
#pragma GCC unroll 4
        // RGB0 is read on each pass because the push moves the queue down, so three passes replace
        // the three queued colours in order.
        for (int i = 0; i < 3; ++i) in[i] = static_cast<i64>(ws->rgb[0] >> (8 * i) & 0xFFu) << 16;
        depth_cue_push(ws, f, in, shift, lm);
      }
      break;
    case GTE_CMD_INTPL:
#pragma GCC unroll 4
      for (int i = 0; i < 3; ++i) in[i] = static_cast<i64>(ws->ir[i + 1]) << 12;
      depth_cue_push(ws, f, in, shift, lm);
      break;
    case GTE_CMD_DCPL:
      colour_times_ir(ws, in);
      depth_cue_push(ws, f, in, shift, lm);
      break;
    case GTE_CMD_MVMVA:
      mvmva(ws, f, word, shift, lm);
      break;
    case GTE_CMD_NCDS:
      ncd_vertex(ws, f, 0, shift, lm);
      break;
    case GTE_CMD_NCDT:
      // f gathers the flags of the three vertices, and the three pushes leave vertex 0 in RGB0 and
      // vertex 2 in RGB2.
      for (int v = 0; v < 3; ++v) ncd_vertex(ws, f, v, shift, lm);
      break;
    case GTE_CMD_CDP:
      // There is no light stage here: IR1-IR3 must already hold the light intensities.
      colour_matrix_stage(ws, f, shift, lm);
      colour_times_ir(ws, in);
      depth_cue_push(ws, f, in, shift, lm);
      break;
    case GTE_CMD_NCCS:
      ncc_vertex(ws, f, 0, shift, lm);
      break;
    case GTE_CMD_NCCT:
      for (int v = 0; v < 3; ++v) ncc_vertex(ws, f, v, shift, lm);
      break;
    case GTE_CMD_CC:
      colour_matrix_stage(ws, f, shift, lm);
      colour_multiply_push(ws, f, shift, lm);
      break;
    case GTE_CMD_NCS:
      nc_vertex(ws, f, 0, shift, lm);
      break;
    case GTE_CMD_NCT:
      for (int v = 0; v < 3; ++v) nc_vertex(ws, f, v, shift, lm);
      break;
    case GTE_CMD_SQR:
#pragma GCC unroll 4
      for (int row = 1; row <= 3; ++row) {
        const i64 ir = ws->ir[row];
        set_mac_ir(ws, f, row, (ir * ir) >> shift, lm);
      }
      break;
    case GTE_CMD_AVSZ3:
      // The three-point average leaves out SZ0, the oldest depth in the queue.
      average_z(ws, f, ws->zsf3, static_cast<u32>(ws->sz[1]) + ws->sz[2] + ws->sz[3]);
      break;
    case GTE_CMD_AVSZ4:
      average_z(ws, f, ws->zsf4, static_cast<u32>(ws->sz[0]) + ws->sz[1] + ws->sz[2] + ws->sz[3]);
      break;
    case GTE_CMD_GPF:
#pragma GCC unroll 4
      for (int row = 1; row <= 3; ++row)
        set_mac_ir(ws, f, row, (static_cast<i64>(ws->ir[row]) * ws->ir[0]) >> shift, lm);
      push_colour(ws, f);
      break;
    case GTE_CMD_GPL:
#pragma GCC unroll 4
      for (int row = 1; row <= 3; ++row) {
        // Undoes the shift so the old MAC and the new product add at the same scale; with shift
        // 12, MAC 0x100 counts as 0x100000. The multiplication also handles a negative MAC.
        const i64 base = static_cast<i64>(ws->mac[row]) * (i64{1} << shift);
        set_mac_ir(ws, f, row, (base + static_cast<i64>(ws->ir[row]) * ws->ir[0]) >> shift, lm);
      }
      push_colour(ws, f);
      break;
    default:
      break;  // gte_execute refuses unknown numbers first
  }
  // The summary bit depends on the bits gathered by the whole command, so it is set last.
  if (f & GTE_FLAG_ERROR_MASK) f |= GTE_FLAG_ERROR;
  ws->flag = f;
}

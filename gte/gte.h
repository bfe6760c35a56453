// The geometry coprocessor (COP2, the GTE).
//
// The 64 GTE registers live in cpu_state (gte_data, gte_ctrl), always in
// their stored form: narrow registers hold their value already sign- or
// zero-extended, SXYP mirrors SXY2, IRGB/ORGB hold the packing of IR1-IR3,
// LZCR the leading-bit count of LZCS, FLAG only bits 12-31 with its summary.
// The transfers keep that form; gte_sync_registers restores it after a
// write made around them (a state load, a test).
//
// A command reads the fields it needs straight from those words into
// locals and stores what it writes once at its end (gte_words.h); a timed
// command (gte_command) then waits for the previous one and sets
// gte_ready_cycle from its latency (core/stall_timing).
//
// Command word (the COP2 instruction's low 25 bits):
//   bits 0-5   command number          bit 10   lm: IR saturates at 0
//   bits 13-14 MVMVA translation       bit 19   sf: products >> 12
//   bits 15-16 MVMVA vector            bits 17-18 MVMVA matrix
//
// Main thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

// ---- registers ----

// Data register numbers.
enum gte_data_reg : u32 {
  GTE_VXY0 = 0, GTE_VZ0 = 1, GTE_VXY1 = 2, GTE_VZ1 = 3, GTE_VXY2 = 4, GTE_VZ2 = 5,
  GTE_RGBC = 6, GTE_OTZ = 7, GTE_IR0 = 8, GTE_IR1 = 9, GTE_IR2 = 10, GTE_IR3 = 11,
  GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14, GTE_SXYP = 15,
  GTE_SZ0 = 16, GTE_SZ1 = 17, GTE_SZ2 = 18, GTE_SZ3 = 19,
  GTE_RGB0 = 20, GTE_RGB1 = 21, GTE_RGB2 = 22, GTE_RES1 = 23,
  GTE_MAC0 = 24, GTE_MAC1 = 25, GTE_MAC2 = 26, GTE_MAC3 = 27,
  GTE_IRGB = 28, GTE_ORGB = 29, GTE_LZCS = 30, GTE_LZCR = 31,
};

// Control register numbers.
enum gte_ctrl_reg : u32 {
  GTE_R11R12 = 0, GTE_R13R21 = 1, GTE_R22R23 = 2, GTE_R31R32 = 3, GTE_R33 = 4,
  GTE_TRX = 5, GTE_TRY = 6, GTE_TRZ = 7,
  GTE_L11L12 = 8, GTE_L13L21 = 9, GTE_L22L23 = 10, GTE_L31L32 = 11, GTE_L33 = 12,
  GTE_RBK = 13, GTE_GBK = 14, GTE_BBK = 15,
  GTE_LR1LR2 = 16, GTE_LR3LG1 = 17, GTE_LG2LG3 = 18, GTE_LB1LB2 = 19, GTE_LB3 = 20,
  GTE_RFC = 21, GTE_GFC = 22, GTE_BFC = 23,
  GTE_OFX = 24, GTE_OFY = 25, GTE_H = 26, GTE_DQA = 27, GTE_DQB = 28,
  GTE_ZSF3 = 29, GTE_ZSF4 = 30, GTE_FLAG = 31,
};

// The control registers stored sign-extended from 16 bits (R33, L33, LB3,
// H, DQA, ZSF3, ZSF4), as a mask over the register number.
constexpr u32 GTE_CTRL_16BIT_MASK = 0x6C101010u;
// FLAG bits that a write or a command keeps, and those that make bit 31.
constexpr u32 GTE_FLAG_WRITABLE = 0x7FFFF000u;
constexpr u32 GTE_FLAG_ERROR_MASK = 0x7F87E000u;
constexpr u32 GTE_FLAG_ERROR = 0x80000000u;

// Command word fields.
constexpr u32 gte_cmd_number(u32 word) { return word & 0x3Fu; }
constexpr u32 gte_cmd_shift(u32 word) { return (word >> 19 & 1u) ? 12u : 0u; }
constexpr bool gte_cmd_lm(u32 word) { return (word >> 10 & 1u) != 0; }
constexpr u32 gte_cmd_mvmva_translation(u32 word) { return word >> 13 & 3u; }
constexpr u32 gte_cmd_mvmva_vector(u32 word) { return word >> 15 & 3u; }
constexpr u32 gte_cmd_mvmva_matrix(u32 word) { return word >> 17 & 3u; }

// Command numbers.
enum gte_command_number : u32 {
  GTE_CMD_RTPS = 0x01, GTE_CMD_NCLIP = 0x06, GTE_CMD_OP = 0x0C, GTE_CMD_DPCS = 0x10,
  GTE_CMD_INTPL = 0x11, GTE_CMD_MVMVA = 0x12, GTE_CMD_NCDS = 0x13, GTE_CMD_CDP = 0x14,
  GTE_CMD_NCDT = 0x16, GTE_CMD_NCCS = 0x1B, GTE_CMD_CC = 0x1C, GTE_CMD_NCS = 0x1E,
  GTE_CMD_NCT = 0x20, GTE_CMD_SQR = 0x28, GTE_CMD_DCPL = 0x29, GTE_CMD_DPCT = 0x2A,
  GTE_CMD_AVSZ3 = 0x2D, GTE_CMD_AVSZ4 = 0x2E, GTE_CMD_RTPT = 0x30, GTE_CMD_GPF = 0x3D,
  GTE_CMD_GPL = 0x3E, GTE_CMD_NCCT = 0x3F,
};

// The 5:5:5 packing of IR1-IR3 that IRGB and ORGB read.
u32 gte_pack_irgb(i32 ir1, i32 ir2, i32 ir3);
// Leading bits of value equal to its sign bit; 32 for 0 and -1.
u32 gte_leading_count(u32 value);

// ---- transfers (MFC2, CFC2, MTC2, CTC2, LWC2, SWC2) ----
// Only the low 8 bits of reg count; 32 and above read 0, writes are ignored.
u32 gte_read_data(cpu_state* ctx, u32 reg);
u32 gte_read_control(cpu_state* ctx, u32 reg);
void gte_write_data(cpu_state* ctx, u32 reg, u32 value);
void gte_write_control(cpu_state* ctx, u32 reg, u32 value);
// Restores the stored form of every register.
void gte_sync_registers(cpu_state* ctx);
// After a save state was loaded: normalises the registers and drops every
// precision shadow and the geometry-correction table.
void gte_after_state_load(cpu_state* ctx);
// Called after every SWC2: hands the shadow of SXY0-SXYP to the stored word.
void gte_swc2_hook(u32 address, u32 reg);

// ---- commands ----
// A timed command (translated code, overlay libraries): runs it, then waits
// for the previous command and sets gte_ready_cycle; returns it.
u64 gte_command(cpu_state* ctx, u32 word);
// The same command without timing.
void gte_command_interp(cpu_state* ctx, u32 word);
// One command; an unknown command number ends the run through fatal_halt.
void gte_execute(cpu_state* ctx, u32 word, int timed);
// 1 when the number (low 6 bits of the word) names a command.
int gte_command_known(u32 word);
// The command bodies other than RTPS and RTPT, on the registers of ctx; the
// word gives sf, lm and MVMVA's selectors. FLAG starts from 0 and gets its
// summary bit at the end.
void gte_run_command(cpu_state* ctx, u32 word);

// Rewrites control registers 0-7 before an RTPS or RTPT (render passes);
// a non-zero result puts the saved registers back after the command.
using gte_projection_hook_fn = int (*)(cpu_state* ctx, u32 word, int timed);
extern gte_projection_hook_fn gte_projection_hook;

// ---- perspective transform ----
// RTPS or RTPT on the registers of ctx: each vertex through the rotation,
// the divide, the X ratio and the offsets onto the SXY and SZ FIFOs; the
// last vertex also sets MAC0 and IR0 from the depth cue.
void gte_rtp_command(cpu_state* ctx, u32 word);
// The reciprocal seeds of the divide (257 entries).
const u8* gte_unr_table();
// The divide's quotient of H' by SZ3; 0x1FFFF with FLAG bit 17 when
// H' >= 2 * SZ3.
u32 gte_divide(u32 h, u32 sz3, u32* flag);
// H scaled by the field-of-view ratio (at least 1, at most 0xFFFF).
u32 gte_fov_h(u32 h);

// A ratio num:den; 1:1 is off.
struct gte_ratio {
  i32 num;
  i32 den;
};
// Squash of X for a display aspect num:den: 4*den : 3*num reduced; 1:1 for
// any argument <= 0.
void gte_set_squash_aspect(i32 aspect_num, i32 aspect_den);
gte_ratio gte_squash_ratio();
// Field-of-view ratio applied to H (stored as given; 1:1 for <= 0).
void gte_set_fov_ratio(i32 num, i32 den);
gte_ratio gte_fov_ratio();
// Far-object ratio: 3*num : 4*den when wider than 4:3, else 1:1.
void geom_set_dome(int on, i32 num, i32 den);
gte_ratio geom_dome_ratio();
void geom_set_far_threshold(i32 threshold);
i32 geom_far_threshold();
// Minimum SZ3 (0 when nothing was tested), maximum, tested, far; resets.
void geom_far_threshold_stats(u32* min_sz3, u32* max_sz3, u32* tested, u32* far_count);
// Call sites (masked with 0x1FFFFFFF) that take the dome decision; count is
// clamped to 0..32.
void geom_set_dome_functions(const u32* list, i32 count);
// The probe of far vertices by return address (48 entries).
void geom_set_dome_probe(int on, i32 threshold);
i32 geom_dome_probe_results(u32* addresses, u32* counts, u32* maxima, i32 capacity);
// Ratios, thresholds, lists, probe and view state back to their start.
void gte_rtp_test_reset();

// The view transform and projection override of render passes.
struct geom_view_state {
  i32 enable;          // view rotation requested
  i32 m[9];            // 3x3 rotation, 4.12, row-major
  i32 tx, ty, tz;      // translation
  i32 proj_override;   // projection override on
  i32 href;            // reference H of the override (u16 range)
  i32 x_scale, y_scale;
  i32 x_offset, y_offset;
};
static_assert(sizeof(geom_view_state) == 19 * 4);
struct geom_view_key {
  i32 tx, ty, tz;
};
void geom_save_view_state(geom_view_state* out);
void geom_restore_view_state(const geom_view_state* in);
void geom_save_view_key(geom_view_key* out);
void geom_restore_view_key(const geom_view_key* in);

// ---- projection capture ----
// One captured vertex (28 bytes).
struct geom_projection_record {
  u32 sequence;   // 0 = none
  u32 hash;       // FNV-1a of key and vertex
  u32 key;        // guest return address
  i32 view_x, view_y, view_z;
  u32 h;          // H after the field-of-view ratio
};
static_assert(sizeof(geom_projection_record) == 28);
constexpr u32 GEOM_CAPTURE_RING = 131072u;
constexpr u32 GEOM_CAPTURE_SIDE = 2048u;
// Allocates (on) or frees (off) the ring and the 48 MiB screen index; false
// when the allocation failed (capture stays off).
bool geom_projection_capture_enable(int on);
bool geom_projection_capture_on();
// Keeps the projection capture on exactly while `on`; false when it is
// wanted but could not be switched on (not tried again until it is off).
bool geom_projection_capture_follow(int on);
// The projection records behind a triangle's three screen words as the GPU
// received them: identities, view-space x, y, z and H per vertex (zeros for
// a vertex without one; of two candidates the one transformed by the same
// code as another vertex of the triangle). 0 when no vertex has a record.
int geom_triangle_provenance(const u32 words[3], u32 ids[3], i32 pos[9], i32 h[3]);
// Records vertex 0..2 of ctx (after its RTPS/RTPT) that landed at sxy (X
// low 16, Y high).
void gte_capture_projection(const cpu_state* ctx, u32 sxy, u32 key, int vertex);
// The records captured at sxy within the last 4 frames: 0, 1 or 2.
int geom_lookup_projected_vertex(u32 sxy, geom_projection_record out[2]);

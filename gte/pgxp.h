// Precision tracking (PGXP): sub-pixel shadows of guest words.
//
// The GTE rounds every projected vertex to a whole pixel; the game then
// moves those words through registers and memory before the GPU draws them.
// Beside every RAM and scratchpad word, every general register, HI, LO and
// every GTE register, a pgxp_value keeps the precise value of each 16-bit
// half and a depth, so that a renderer can draw with the precise positions.
// The CPU hooks (pgxp_on_*, declared in core/aot_abi.h and called by the
// interpreter and by translated code after each instruction) make the
// shadows follow the data; the GTE side creates precise values and the GPU
// asks for them per vertex.
//
// A shadow describes one 32-bit guest value: it is usable only while its
// generation equals pgxp_generation and its value equals the value really
// held. Bumping the generation invalidates every shadow at once. Precision
// data never changes a guest-visible result.
//
// The memory table (0x440000 entries, 153 MB of address space) and the store
// ring are allocated on the first pgxp_set_tracking(1), as anonymous
// zero-filled pages: a run with precision off costs nothing, a run with it
// on costs only the pages of the words that were shadowed.
#pragma once

#include "core/geometry_gates.h"  // pgxp_tracking_live
#include "core/types.h"

struct cpu_state;

// ---- the shadow records ----

// Flags of a pgxp_value.
enum : u16 {
  PGXP_X_VALID = 0x01,   // X describes the low half
  PGXP_Y_VALID = 0x02,   // Y describes the high half
  PGXP_Z_VALID = 0x04,   // z is the vertex's depth
  PGXP_PERSP = 0x08,     // the perspective record is present
  PGXP_X_FRAC = 0x10,    // X has a fraction (may lie up to one pixel off)
  PGXP_Y_FRAC = 0x20,    // Y has a fraction
};

// The precise shadow of one 32-bit guest value.
struct pgxp_value {
  i32 x;            // precise low half, 16.16 (screen X of a packed XY word)
  i32 y;            // precise high half, 16.16 (screen Y)
  i16 z;            // depth (SZ of the vertex)
  u16 flags;        // PGXP_* flags
  u32 value;        // the guest word this shadow describes
  u32 generation;   // pgxp_generation when written
  float persp[4];   // X*W, Y*W, W, H/2 of the projected vertex (PGXP_PERSP)
};
static_assert(sizeof(pgxp_value) == 36);

// The double-precision value of a whole register in CPU mode.
struct pgxp_float_value {
  double value;     // the precise value
  u32 guest;        // the guest value it describes
  u32 generation;   // pgxp_generation when written (0: invalid)
};
static_assert(sizeof(pgxp_float_value) == 16);

// Sizes of the tables.
enum : u32 {
  PGXP_MEM_ENTRIES = 0x440000,     // RAM (0..0xFFFFFF) and 0x1F000000..0x1F0FFFFF
  PGXP_SCRATCH_ENTRIES = 256,      // 0x1F800000..0x1F8003FF
  PGXP_GPR_SHADOWS = 34,           // r0-r31, HI (32), LO (33)
  PGXP_HI = 32,
  PGXP_LO = 33,
  PGXP_STORE_RING = 262144,
  PGXP_TRI_RING = 65536,
  PGXP_MISS_RING = 8192,
};

// The register tables (read by tests and diagnostics; written by the hooks).
struct pgxp_register_tables {
  pgxp_value gpr[PGXP_GPR_SHADOWS];
  pgxp_value data[32];              // GTE data registers (SXY0-SXYP are 12-15)
  pgxp_value ctrl[32];              // GTE control registers
  pgxp_float_value fgpr[PGXP_GPR_SHADOWS];
  pgxp_float_value fdata[32];
  pgxp_float_value fctrl[32];
};
extern pgxp_register_tables pgxp_regs;

// The global generation (starts at 1).
extern u32 pgxp_generation;
// pgxp_tracking_live (core/geometry_gates.h) is nonzero while tracking is
// active (enabled and not suspended): the hooks and the GTE side run only
// then. The interpreter and translated code test it before calling a hook.
// Nonzero while a native overlay library runs with tracking suspended.
extern i32 pgxp_overlay_suspended;

// The five CPU hooks in table order, for native overlay libraries (their
// host-API table carries its address); translated code calls them directly.
struct pgxp_hooks {
  void (*on_load)(cpu_state* ctx, u32 word, u32 address, u32 value);
  void (*on_store)(cpu_state* ctx, u32 word, u32 address, u32 value);
  void (*on_alu)(cpu_state* ctx, u32 word, u32 result, u32 a, u32 b);
  void (*on_muldiv)(cpu_state* ctx, u32 word, u32 hi, u32 lo, u32 a, u32 b);
  void (*on_cop2_transfer)(cpu_state* ctx, u32 word, u32 value, u32 address);
};
extern const pgxp_hooks pgxp_hook_table;

// ---- options ----
// Tracking on or off: allocates the store ring and the memory table on
// first use (a failed table allocation leaves tracking off); bumps the
// generation when the enabled state changes or the table was just made
// (deferred while suspended). Returns the new active state.
int pgxp_set_tracking(int on);
int pgxp_tracking_enabled();
int pgxp_active();
void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode_enabled();
// Bumps the generation when the setting changes.
void pgxp_set_perspective_texturing(int on);
int pgxp_perspective_texturing_on();
// A negative tolerance disables the tolerance test.
void pgxp_set_tolerance(float pixels);
float pgxp_tolerance();
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback_on();
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection_on();
void pgxp_set_culling(int on);
int pgxp_culling_on();
// The precision request of a mod package (CPU mode and culling count only
// with enable); taken and cleared by pgxp_configure.
void pgxp_set_mod_request(int enable, int cpu_mode, int culling);
void pgxp_clear_mod_request();

// ---- invalidation and suspension ----
// Bumps the generation (pending while suspended). When the increment wraps
// to 0, every table is cleared, the generation restarts at 1 and an open
// render-pass undo log is marked unusable.
void pgxp_invalidate_all();
void pgxp_suspend();
// Depth -1 (nothing at depth 0); at depth 0 a pending invalidation runs.
void pgxp_resume();
int pgxp_suspend_depth();
// Gives the word's shadow generation 0 while active (raw bus writes, DMA).
void pgxp_invalidate_word(u32 address);

// ---- memory shadows ----
// The shadow entry of an address or null, logged for render-pass undo when a
// pass is open. Null while the memory table does not exist.
pgxp_value* pgxp_shadow_at(u32 address);
// Index of the address in the undo bitmap (memory entries, then scratchpad);
// -1 when the address has no shadow.
i32 pgxp_shadow_index(u32 address);

// ---- the store ring ----
struct pgxp_store_record {
  u64 sequence;
  u32 context_a, context_b;  // context words; nothing registers a context, so 0
  u32 address;
  u32 value;                 // the value stored
  u8 kind;                   // opcode: 41 SH, 43 whole-word stores, 58 SWC2
  u8 reg;                    // source register
  u8 reg_current;            // its shadow was current
  u8 pad;
  u16 reg_flags;
  u16 mem_flags;             // flags of the resulting memory shadow
  i32 x, y;                  // X and Y of the resulting memory shadow
};
static_assert(sizeof(pgxp_store_record) == 40);
// The ring and its capacity (0 when never allocated); returns the count.
u64 pgxp_store_ring_view(const pgxp_store_record** ring, u32* capacity);

// ---- the GTE side ----
// RTPS/RTPT pushed a vertex: X, Y in 16.16, its depth and the SXY word.
void pgxp_push_sxy(i32 x, i32 y, u32 sz3, u32 sxy);
// The perspective-texturing record of the SXY2 just pushed.
void pgxp_perspective_record(float xw, float yw, float w, float half_h);
// gte_write_data wrote SXY0-SXYP (12-15) or another register.
void pgxp_gte_data_write(u32 reg, u32 value);
// After each command: the doubles the command replaced are invalidated.
void pgxp_gte_command_begin(u32 number);
// What MVMVA hands the precision layer.
struct pgxp_mvmva_report {
  u32 matrix, vector, translation;  // the selectors
  u32 shift;                        // 0 or 12
  i32 m[9];                         // the matrix elements
  i32 v[3];                         // the vector
  i64 t[3];                         // the translation times 0x1000
  i32 mac[3];                       // MAC1-MAC3
  i32 ir[3];                        // IR1-IR3
  u32 flag;                         // FLAG
};
void pgxp_mvmva(const pgxp_mvmva_report* report);
// After SWC2 of SXY0-SXYP: the register's shadow goes to the stored word.
void pgxp_capture_sxy_store(u32 address, u32 reg);

// ---- the GPU's vertex lookups ----
enum { PGXP_NATIVE = 0, PGXP_FALLBACK = 1, PGXP_PRECISE = 2 };
// The precise position of a drawn vertex: address of its word (0xFFFFFFFF
// when unknown), the packed word and the GPU's integer X and Y. Returns the
// result kind; X and Y in 16.16 and the depth (X << 16, Y << 16 when native).
int pgxp_gpu_vertex_precise(u32 address, u32 word, i32 gx, i32 gy, i32* x, i32* y, i16* z);
// The same without counting (probes).
int pgxp_gpu_vertex_probe(u32 address, u32 word, i32 gx, i32 gy, i32* x, i32* y, i16* z);
// The perspective record of the word's shadow: 1 when present and current.
int pgxp_gpu_vertex_lookup(u32 address, u32 word, float out[4]);
// 1 with X, Y (16.16) and a nonzero depth when the word's shadow is current,
// belongs to the word and has both halves; 0 while nested suspension is on.
int geom_lookup_precise_vertex(u32 address, u32 word, i32* x, i32* y, u16* z);
void pgxp_triangle_quality(int precise_vertices);
// Appends an 80-byte record (the GPU's layout) to the triangle ring: its
// first 8 bytes become the write index, byte 17 the render-pass flag.
void pgxp_tri_ring_push(const void* record);
u64 pgxp_tri_ring_view(const u8** ring, u32* capacity);

struct pgxp_miss_record {
  u64 sequence;
  u32 address;
  u32 asked;        // the value the GPU asked for
  u32 shadow;       // the value in the shadow
  u8 flags;
  u8 generation_matched;
  u8 reason;        // 1 no current shadow, 2 value mismatch, 3 partial, 4 no depth
  u8 pad;
};
static_assert(sizeof(pgxp_miss_record) == 24);
u64 pgxp_miss_ring_view(const pgxp_miss_record** ring, u32* capacity);

// The counter block, in the order of pgxp_counter_names.
enum pgxp_counter {
  PGXP_C_LOOKUPS, PGXP_C_DATAFLOW_HIT, PGXP_C_FALLBACK_HIT, PGXP_C_NATIVE, PGXP_C_VALUE_MISMATCH,
  PGXP_C_TRUNC_REJECT, PGXP_C_TOLERANCE_REJECT, PGXP_C_DEPTH_ONLY, PGXP_C_W_VALID, PGXP_C_PRODUCED,
  PGXP_C_SWC2_STORES, PGXP_C_PPP_PRODUCED, PGXP_C_PPP_WINDOW_FALLBACK, PGXP_C_TRI_PRECISE,
  PGXP_C_TRI_MIXED, PGXP_C_TRI_NATIVE, PGXP_C_RECT_BYPASS, PGXP_C_RECT_PARTIAL, PGXP_C_NCLIP_PRECISE,
  PGXP_C_NCLIP_DISAGREE, PGXP_C_NCLIP_CORRECTED, PGXP_C_WORD_LOOKUPS, PGXP_C_WORD_HIT,
  PGXP_C_WORD_UNTRACKED, PGXP_C_WORD_MISMATCH, PGXP_C_WORD_PARTIAL, PGXP_C_WORD_NO_Z,
  PGXP_COUNTER_COUNT
};
static_assert(PGXP_COUNTER_COUNT == 27);
extern u64 pgxp_counters[PGXP_COUNTER_COUNT];
extern const char* const pgxp_counter_names[PGXP_COUNTER_COUNT];
// Copies the block (nothing for a null destination).
void geom_correction_counters_copy(u64 out[PGXP_COUNTER_COUNT]);

// space 0 memory (address), 1 GPR 0..33, 2 GTE data 0..31: 1 when it has a
// shadow, with whether it is current and its contents.
int pgxp_shadow_inspect(int space, u32 index, int* current, u32* value, u16* flags, i32* x, i32* y,
                        i16* z);

// SXY shadow i (0..3) of the FIFO: 1 with X and Y when current, both halves
// valid and (for the comparing form) its value equal to sxy.
int pgxp_sxy_precise(int i, i32* x, i32* y);
int pgxp_sxy_precise_for(int i, u32 sxy, i32* x, i32* y);
// The coordinate check of a precise X or Y against its integer coordinate c,
// for half 0 (X) or 1 (Y) of the word w with the shadow's flags: 0 passes,
// 1 integer mismatch, 2 tolerance failure.
int pgxp_coordinate_check(i32 precise, i32 c, u32 w, int half, u16 flags);

// Native-overlay suspension: enter returns 0 when already suspended.
int pgxp_enter_native_overlay();
void pgxp_leave_native_overlay();

// ---- start-up ----
struct pgxp_config_input {
  int geometry_correction;
  int perspective_texturing;
  int pgxp_cpu_mode;
  float pgxp_tolerance;
  int pgxp_tolerance_given;
  int pgxp_position_fallback;
  int pgxp_position_fallback_given;
  int pgxp_preserve_projection;
  int pgxp_mod_only;
  int netplay;
};
struct pgxp_config_decisions {
  int geometry_correction, perspective_texturing, cpu_mode, culling;
};
// The inputs as the start-up summary shows them.
struct pgxp_config_report {
  int geometry_correction, perspective_texturing, pgxp_cpu_mode;  // settings, 0/1
  int env_geometry, env_perspective, env_cpu_mode, env_culling;   // -1 unset, 0, 1
  int mod_enable, mod_cpu_mode, mod_culling;
  int mod_only, netplay;
};
// Decides and sets every precision option (environment switches
// PSX_GEOMETRY_CORRECTION, PSX_PERSPECTIVE_TEXTURING, PSX_PGXP_CPU_MODE,
// PSX_PGXP_CULLING over the mod request over the settings).
void pgxp_configure(const pgxp_config_input* in, pgxp_config_decisions* out,
                    pgxp_config_report* report);

// The console reset's part: the shadow tables cleared (they stay
// allocated), the generation 1, the counters 0; the options stay.
void pgxp_reset();

// ---- tests ----
// Every option, table and counter back to the start (the tables stay
// allocated but cleared); the generation to 1.
void pgxp_test_reset();
// Sets the generation directly (to test the wrap-around).
void pgxp_test_set_generation(u32 generation);

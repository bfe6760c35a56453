// Render passes: re-run a guest render routine (an in-between frame at a
// phase of the frame interval, one eye of a stereo pair, or a local view) on
// top of the console's current state, let it draw into one VRAM rectangle,
// then keep or drop the picture. A pass checks arguments and availability,
// opens the rectangle, has the sandbox (gl/render_pass_sandbox_port.h,
// filled by state/sandbox.h) checkpoint the console, run the routine under a
// guest-cycle watchdog and put everything back, counts every refusal and
// fault, optionally checks the restore by hashing, and turns passes off for
// the session after eight faults. The renderer's half (opening the
// rectangle, VRAM backups, keeping the picture) is reached through
// render_pass_renderer_ops. Emulation thread only.
#pragma once

#include "core/render_pass_port.h"
#include "core/types.h"
#include "present/render_pass_bus.h"
#include "present/stereo_view.h"

struct cpu_state;

// ---- kinds, requests, status ----
enum render_pass_kind : i32 {
  RENDER_PASS_PLAIN = -1,       // an in-between frame at the request's phase
  RENDER_PASS_LOCAL_VIEW = -2,  // a view kept in the scaled image on success
  // 0 and 1: the eye of a stereo pair
};
// Status types of render_pass_status.
enum render_pass_status_type : i32 {
  RENDER_PASS_TYPE_PLAIN = 0,
  RENDER_PASS_TYPE_EYE = 1,
  RENDER_PASS_TYPE_LOCAL_VIEW = 2,
};
// render_pass_status_code (0 = available).
enum render_pass_status_code : i32 {
  RENDER_PASS_AVAILABLE = 0,
  RENDER_PASS_CANNOT_RUN = 1,     // renderer cannot run passes
  RENDER_PASS_REFUSED = 2,        // renderer refuses them
  RENDER_PASS_DISABLED = 3,       // disabled for the session after faults
  RENDER_PASS_BLOCKED = 4,        // the session state blocks them
  RENDER_PASS_FAST_FORWARD = 5,   // fast-forward is active
  RENDER_PASS_NOT_READY = 6,      // busy or not ready yet
};

struct render_pass_request {
  u32 size;    // caller's record size, at least 16
  u32 phase;   // 16.16 fraction (plain: 1..65535; eye, local view: 0)
  u16 x, y;    // VRAM rectangle, 1x pixels
  u16 width, height;
};
// Draws; nonzero on success. Runs guest code through ctx.
using render_pass_routine = int (*)(cpu_state* ctx, void* user, u32 phase);
// Draws one eye (0 left, 1 right); nonzero on success.
using render_pass_eye_routine = int (*)(cpu_state* ctx, void* user, u32 eye);

// ---- the renderer's half ----
// What the renderer reports about an open attempt.
struct render_pass_begin_diag {
  const char* reason;   // refusal reason, null when it opened
  const char* object;   // the object being created when an error occurred
  i32 status;           // availability status
  // The renderer's state at the attempt.
  i32 active;           // a pass was already open
  i32 open_gen;         // the pass captures a generation frame
  i32 generation;       // the generation slot picked (-1 none)
  i32 valid, promoted;  // that slot holds a frame; it is being presented
  i32 hr_scale, out_scale;  // internal scale; scale of the shown picture
  i32 source_path;      // the present path last taken
  i32 wide;             // native-wide presentation in use
  i32 requested_w, requested_h;  // the size the capture must have
  i32 capture_w, capture_h;      // the size of this capture
  i32 gen_x, gen_y, gen_w, gen_h;  // the slot's capture rectangle
  u32 fbo_status;
  u32 gl_error_before, gl_error_after;
};
struct render_pass_renderer_ops {
  int (*unavailable)(i32 type);  // render_pass_status_code of the renderer, by type
  // Opens the rectangle; 1 opened. capture and frames apply to plain passes.
  int (*begin)(i32 kind, i32 x, i32 y, i32 w, i32 h, int capture, u32 frames, int reuse);
  // Closes: plain passes keep the picture at phase when keep; eyes keep the
  // eye image; local views commit when keep. The close's answer.
  int (*end)(i32 kind, u32 phase, int keep);
  u32 (*leaks)();                   // refused outside writes so far
  int (*verify_vram)();             // VRAM verify result of the last close
  void (*begin_diag)(render_pass_begin_diag* out);
  void (*note_cost)(u64 ticks);     // a plain pass took this long
  void (*service_presents)();       // presents due in-between frames
  // Plans passes; the phases written, candidates into *candidates.
  u32 (*plan)(u32 frames, u32 lead, u32* phases, u32 capacity, u32* candidates);
  int (*set_flip_shown)(int flag);
  int (*stereo_set_presentation)(u32 mode);
  void (*stereo_stage_reset)();
  void (*stereo_reset)();
  int (*stereo_publish)(u64 pair, u64 clock, const u64 keys[2], const u32 flags[2]);
  int (*pass_open)();  // a pass of any type is open
  // 1 with the published pair's number and guest clock when one is available.
  int (*published_pair)(u64* number, u64* clock);
};
// Installs the renderer half (the OpenGL renderer's by default; null: none,
// every pass refused as cannot run).
void render_pass_renderer_set(const render_pass_renderer_ops* ops);
const render_pass_renderer_ops* render_pass_renderer();

// ---- statistics ----
struct render_pass_failure {
  const char* reason;   // "arguments", "status", the renderer's, "checkpoint_*", "device_read"
  u64 pass;             // pass sequence number
  u64 plan;             // plan sequence number
  u64 clock;            // guest clock at the attempt
  i32 status;
  u32 phase;
  u32 request_size;
  u16 x, y, width, height;
  render_pass_begin_diag begin;
};
struct render_pass_stats {
  u64 plans, planned_passes;
  u64 candidate_phases;
  u64 plans_without_pass;
  u64 attempts;
  u64 argument_refusals;
  u64 status_refusals;
  u64 open_refusals;
  u64 checkpoint_failures;
  render_pass_failure last_failure;
  u64 succeeded;
  u64 local_views_committed;
  u64 local_view_requests;
  u64 rollbacks;
  u64 routine_failures;
  u64 watchdog_faults;
  u64 vram_leaks;
  u64 device_read_faults;
  u32 refused_address, refused_width;
  u64 faults_with_skipped_exits;
  char last_fault_report[192];
  u64 verify_checks;
  u64 verify_mismatches;
  u64 spans_run, spans_failed;
  u64 discarded;          // passes that ran but whose picture was not kept, without a fault
  u64 nesting_repairs;    // host call nesting put back after a pass escaped its routine
  u64 refused_writes[6];  // by device class (filled in the copy)
  // The renderer's in-between frames (filled in the copy): generation slots
  // promoted to presentation and the presents made from them.
  u64 promotions, pass_presents;
  double last_ms, smoothed_ms, checkpoint_ms, routine_ms, close_ms, restore_ms;
  u64 last_routine_cycles;
  u32 disabled;
  u32 watchdog_fired;
};
struct stereo_pair_stats {
  u64 attempts, published, refusals, failures, budget_skips;
  u64 last_published, last_published_clock;
  u64 eye_clock[2];
  u64 eye_hash[2];
  u64 eye_key[2];
  u32 eye_flags[2];
  double last_ms, smoothed_ms;
  i32 current_eye;  // -1 none
  const char* reason;
  u64 failed_pair;
  u64 failed_last_published;
  i32 failed_eye;
  const char* failed_reason;
};

// ---- small utilities of the pass machinery ----
// 32-bit FNV-1a (basis 0x811C9DC5, prime 16777619) over the 12
// little-endian bytes of three words.
u32 fnv1a32_words3(u32 a, u32 b, u32 c);
// A table of count spans: two arrays of count x 64 bytes and one of
// count x 8 bytes, all zeroed; null (nothing kept) when any allocation fails.
struct span_table {
  u32 count;
  u8* first;   // count x 64 bytes
  u8* second;  // count x 64 bytes
  u8* third;   // count x 8 bytes
};
span_table* span_table_new(u32 count);
void span_table_free(span_table* t);

// ---- passes ----
int render_pass_run(cpu_state* ctx, const render_pass_request* req, render_pass_routine routine, void* user,
                    i32 kind);
int render_pass_run_phase(cpu_state* ctx, const render_pass_request* req, render_pass_routine routine, void* user);
int render_pass_run_local_view(cpu_state* ctx, const render_pass_request* req, render_pass_routine routine,
                               void* user);
// The request's phase field is the frame allowance (1..8).
int render_pass_run_stereo_pair(cpu_state* ctx, const render_pass_request* req, render_pass_eye_routine eye,
                                void* user);
u32 render_pass_plan(u32 frames, u32 lead, u32* phases, u32 capacity);

i32 render_pass_status(i32 type);
i32 render_pass_available();
i32 stereo_pass_available();
i32 render_pass_available_netplay();

// ---- in-pass services (0 unless the sandbox clock runs) ----
int render_pass_view_state_set(const render_pass_view_state* v);
int render_pass_view_key_set(u32 key_low, u32 key_high, u32 flags);
int render_pass_run_guest_span(cpu_state* ctx, u32 start, u32 end);

// ---- settings and copies ----
int render_pass_dual_override_set(int on);
int render_pass_dual_override();
int render_pass_flip_shown_set(u32 flag);
int render_pass_stereo_presentation_set(u32 mode);
void render_pass_stats_copy(render_pass_stats* out);
void stereo_pair_stats_copy(stereo_pair_stats* out);
u8 render_pass_in_progress();
// Start-up reset (and the tests' fresh session): clears statistics, flags
// and the disabled state.
void render_pass_reset();
// PSX_RENDER_PASS_WATCHDOG in 1000..7999999 (logged once), else 8000000.
u64 render_pass_watchdog_cycles();
// PSX_RENDER_PASS_VERIFY (on unless empty or starting with "0"), read once.
int render_pass_verify_enabled();
// Forgets the cached switches (tests).
void render_pass_switches_reset();
// The sandbox refused a device register read (a fault of the running pass,
// if any): counts it, keeps the address and logs the first four with the
// pass's context.
void render_pass_note_refused_read(u32 address, u32 width);
// 64-bit FNV-1a fold of a block: whole little-endian 8-byte words, then the
// remaining bytes.
u64 render_pass_fold(u64 h, const void* data, size_t size);

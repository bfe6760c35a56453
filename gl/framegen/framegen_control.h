// Frame generation's control ("Smooth motion"): the switches for the
// feature and its method, the state the main thread and the render thread
// share (rates, the dynamic-resolution hold, counters, the timing record
// read under a sequence lock), the per-triangle provenance record sent
// through the render ring, the render-thread records of pacing and the
// last solve, the statistics the render thread keeps, and their JSON.
// The generation cycle itself runs on the render thread.
#pragma once

#include <atomic>

#include "core/types.h"
#include "present/framegen_pacing.h"
#include "present/framegen_solver.h"

// Cumulative real-frame cost, written by the render thread at each frame
// mark; the dynamic-resolution cost controller reads a copy.
struct render_cost_counters {
  u64 frames;          // frames measured
  u64 max_ns;          // sum of max(CPU, GPU) nanoseconds
  u64 cpu_ns;          // render-thread busy time
  u64 gpu_ns;
  u64 gpu_frames;      // frames with a GPU timing
  u64 discarded;       // windows discarded (context borrowed, too many queries)
};

// Generation time samples: odd sequence while the render thread writes.
struct framegen_timing {
  std::atomic<u32> sequence;
  std::atomic<u64> samples;
  std::atomic<u64> total_ns;
};

struct framegen_state {
  std::atomic<i32> cost_wanted;          // measure real-frame cost with generation off
  render_cost_counters cost;
  std::atomic<i32> enabled;              // switched on
  std::atomic<i32> forced;               // PSX_FRAME_GEN_FORCE began with "1"
  std::atomic<i32> reproject;            // method is "reprojection"
  std::atomic<double> refresh_hz;        // display refresh; 0 unknown
  std::atomic<double> gen_estimate_s;    // published generation cost estimate
  std::atomic<double> swap_s;            // cost of one buffer swap
  std::atomic<const char*> hold_reason;  // last hold request
  std::atomic<u64> hold_until_ns;        // no planning before this
  std::atomic<u64> generated;            // generated images presented
  std::atomic<u64> real;                 // held real images presented by a flush
  framegen_timing timing;
  // The render thread's display-frame handling owns these two.
  std::atomic<double> vblank_hz;         // guest VBlank rate; 59.94 unknown
  std::atomic<i32> flip_vblanks;         // VBlanks per guest frame, 1..4
  std::atomic<i32> late;                 // the main thread's cadence ran late
};
extern framegen_state framegen;

// The payload of render-ring kind 38: one triangle's provenance.
constexpr i32 FRAMEGEN_RECORD_KIND = 38;
struct framegen_capture_record {
  u32 id[3];           // source identity per vertex (0 none)
  i32 screen[6];       // x0, y0, x1, y1, x2, y2 as the GPU received them
  i32 view[9];         // view-space x, y, z of vertex 0, 1, 2 (GTE units)
  i32 h[3];            // projection distance per vertex
};
static_assert(sizeof(framegen_capture_record) == 84);

// What the render thread keeps about generation beyond the last solve:
// every field is written by the render thread and read by the statistics.
struct framegen_stats_record {
  framegen_solve_result solve;           // the last solve
  std::atomic<u64> flips, dups, flushed, not_planned, rejected;
  std::atomic<u64> ignored_late, ignored_bp, reprojected, reproject_fallback;
  std::atomic<u64> end_ahead, end_bp, end_phase;
  std::atomic<u64> np[4];                // back-off open, behind, held, no room
  std::atomic<i32> last_n, slots;
  std::atomic<u32> src_triangles, trips_late, trips_backed_up, trips_behind, rp_zn;
  std::atomic<double> real_cpu_s, real_gpu_s;  // real-frame estimates
  std::atomic<double> gen_cpu_ms, gen_gpu_ms, match_ms;
  std::atomic<double> rp_ms[2];          // the two reprojection pass timings
  std::atomic<const char*> last_hold;    // hold reason picked up
  std::atomic<const char*> noplan_why;   // last slot-pair refusal ("" none)
};
extern framegen_stats_record framegen_stats;

// Switches generation on or off (main thread); reads PSX_FRAME_GEN_FORCE
// again and restarts the capture; off releases the generation targets.
void frame_generation(int on);
// 1 selects "reprojection", any other value "redraw"; a change restarts
// the capture (and releases the reprojection targets when leaving it).
void frame_generation_method(int method);
void framegen_release_reprojection_targets();
int framegen_enabled();
int framegen_method_is_reprojection();
// Captures restarted by the two switches (a count the tests read).
u64 framegen_capture_restarts();

// Exchanges cost_wanted with (on != 0); returns the previous value.
int gl_note_threaded_mode(int on);
// Copies the real-frame cost counters; out may be null.
void framegen_stats_snapshot(render_cost_counters* out);

// Fills the kind-38 record of one triangle.
void framegen_capture_record_fill(framegen_capture_record* r, const u32 ids[3], const i32 positions[9],
                                  const i32 h[3], const i32 xs[3], const i32 ys[3]);
// Sends it through the ring while generation is on and the caller queues.
void framegen_capture_primitive(const u32 ids[3], const i32 positions[9], const i32 h[3], const i32 xs[3],
                                const i32 ys[3]);
// 1 when a captured triangle at (xs, ys) belongs to record r: every one of
// the six coordinates within 1.5 pixels.
int framegen_record_links(const framegen_capture_record* r, const float xs[3], const float ys[3]);
// Copies r's identities, view-space positions and H into p.
void framegen_primitive_take_provenance(framegen_primitive* p, const framegen_capture_record* r);

// Stores the refresh rate, and the guest VBlank rate when above 1.
void framegen_set_timing(double refresh_hz, double vblank_hz);
// Holds planning after a dynamic-resolution step: kind 1 "dynres over
// budget" (ignored under reprojection), other "dynres stepped down";
// seconds <= 0 holds 0.1 s, reprojection at most 0.05 s. Never shortens.
void framegen_hold_after_dynres(int kind, double seconds);
// generated and real images presented; either pointer may be null.
void framegen_counters_get(u64* generated, u64* real);
// Render thread: adds one generation time sample under the sequence lock.
void framegen_timing_add(u64 ns);
// Reads a consistent (samples, total) pair; returns total_ns.
u64 framegen_timing_read(u64* generated, u64* samples, u64* total_ns);
// Main thread, end of each host frame: the cadence check that raises late.
void framegen_end_of_frame(double now);

// The share of a guest frame left for the real frame while generating.
double framegen_render_budget();
// The same from its inputs (interval in seconds).
double framegen_render_budget_of(double interval, double refresh_hz, double gen_estimate_s, double swap_s);

// The render thread's pacing records: the back-off (re-initialised for a
// changed method), the cost estimator and the ceiling (both set up on
// first use and never reset).
framegen_backoff* framegen_render_backoff();
framegen_cost_estimator* framegen_render_estimator();
framegen_ceiling* framegen_render_ceiling();
// Render thread: trips the back-off at `now` (seconds) and counts the trip
// by its reason ("guest late" or any other); returns the refusal length.
double framegen_trip(double now, const char* reason);
// Render thread: one generated image took cpu_s and gpu_s (gpu_s <= 0
// none): the larger feeds the cost estimator against budget, the estimate
// is published, the timing record grows and the last values are kept.
void framegen_take_cost_sample(double cpu_s, double gpu_s, double budget);
// Render thread: makes r the last solve the statistics show (each field
// stored as an atomic value, so a reader never sees a torn word).
void framegen_publish_solve(const framegen_solve_result* r);
// Records a slot-pair refusal text (at most 95 characters kept).
void framegen_set_noplan_why(const char* text);

// The statistics object's body (no braces); the snprintf result.
int framegen_stats_json(char* buf, int size);
// The reply of the debug command "frame_gen" with request id `id`.
int framegen_debug_reply(int id, char* out, int size);

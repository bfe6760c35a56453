/*
 * Runs ring records by unpacking each one and passing it to the direct renderer, to a service in
 * gl_exec_svc or to the display path. Around this it times the span from the first record to the
 * frame mark, with GPU timer results collected some frames later. While frame generation is on,
 * selected records are also copied into a capture list per displayed buffer before they run;
 * display_frame closes that list, then starts a plan, presents or drops the frame. Nearly all
 * state is file-wide and unlocked, so it relies on one thread running the records; the counters
 * meant for other readers are atomic.
 */
#include "gl/thread/gl_ring_executor.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/thread/gl_frame_perf.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/framegen/gl_framegen_deadline.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_front.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/surfaces/gl_targets.h"
#include "gpu/renderer.h"
#include "present/framegen_capture.h"
#include "gl/framegen/framegen_control.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_gl_services.h"
#include "gl/present/present_overlays.h"
#include "platform/env_switches.h"

// Holds the class of the record being run, unpacked from its argument, and the last present state,
// which stays until the next GL_REC_PRESENT_STATE.
gl_exec_prim_state gl_exec_prim = {0, 0, 0, -1, -1, -1};
// Calls made from here test their slot for null first, so a service may be left out.
gl_exec_services gl_exec_svc = {framegen_enabled, gl_unpack_display_frame_record,
                                gl_exec_projected_oversize, nullptr, nullptr, nullptr, nullptr};
fg_planner gl_exec_planner;
gl_exec_scale_switch gl_exec_switch;
gl_exec_capture gl_exec_captures[4];

namespace {

// Up to 8 frames may wait for GPU results, each with up to 4 queries, because every pause splits a
// frame's timing into a further segment.
constexpr int k_timer_slots = 8;
constexpr int k_segments = 4;

enum timer_switch : i32 { TIMER_UNDECIDED = 0, TIMER_OFF = 1, TIMER_ON = 2 };

// The slots form a queue: opened and collected only move forward, a slot is the count modulo 8,
// and their difference is the number of frames still waiting for results. The *_at_start fields
// hold running totals from which close_frame takes differences.
struct frame_timing {
  u8 open, disturbed, resume_pending, gpu_timed;
  u64 pause_start, excluded, start, idle_at_start, swap_at_start, swap_at_pause, shots_at_start, shots_at_pause;
  i32 timer;
  u32 queries[k_timer_slots][k_segments];
  i32 segments[k_timer_slots];
  u64 slot_cpu[k_timer_slots];
  u8 slot_untimed[k_timer_slots];  // a present shot ran in the frame: its GPU time is not the frame's
  // What the frame drew, for the performance aggregates: counts at its
  // start, and per timed slot the sample waiting for its GPU time.
  u64 prims_at_start, batches_at_start;
  double flush_ms_at_start;
  perf_frame_sample slot_sample[k_timer_slots];
  i32 slot;           // slot of the open frame
  u32 opened, collected;
};

// The frame cost counters are frame generation's (framegen.cost, which the
// render-cost controller reads); the executor keeps only their averages.
struct cost_averages {
  std::atomic<double> cpu_avg_s, gpu_avg_s;
};

frame_timing s_t;
cost_averages s_cost;
render_cost_counters& s_counts = framegen.cost;
std::atomic<u64> s_presents_stale{0}, s_presents_queued{0}, s_contexts{0};
u8 s_dropped = 0;  // the previous display frame was dropped
// The capture list being written, and the planner buffer it belongs to, -1 while no drawing has
// been routed to one.
i32 s_capture_slot = 0, s_capture_buffer = -1;
// Pending sub-pixel positions (kind 5) and capture context (kind 38).
u8 s_subpixel_pending = 0, s_context_pending = 0;
i32 s_subpixel[6];
u8 s_context[GL_REC_CAPTURE_CONTEXT_BYTES];

u64 now() { return gl_exec_svc.now_ns != nullptr ? gl_exec_svc.now_ns() : host_now_ns(); }
u64 swap_wait() { return gl_exec_svc.swap_wait_ns != nullptr ? gl_exec_svc.swap_wait_ns() : 0; }

const renderer_backend_ops& direct() { return *gl_direct_ops(); }

template <typename P>
const P& rec(const u8* payload) {
  // Reads the payload in place, so the length must have been checked against k_min_payload and the
  // reference must not outlive the record.
  return *reinterpret_cast<const P*>(payload);
}

void average(std::atomic<double>& avg, double sample) {
  const double old = avg.load(std::memory_order_relaxed);
  // The first sample is taken whole, later ones weigh a tenth: an average of 10 ms and a sample of
  // 20 ms give 11 ms. Load and store are separate steps, which is enough for a single writer.
  avg.store(old <= 0 ? sample : 0.1 * sample + 0.9 * old, std::memory_order_relaxed);
}

// The counters are plain u64 fields of a shared struct, hence the atomic builtins in place of
// std::atomic.
void count(u64& c, u64 v) { __atomic_fetch_add(&c, v, __ATOMIC_RELAXED); }
u64 read(const u64& c) { return __atomic_load_n(&c, __ATOMIC_RELAXED); }

// ---- frame timing ----

bool timer_entry_points() {
  return glGenQueries != nullptr && glBeginQuery != nullptr && glEndQuery != nullptr &&
         glGetQueryObjectui64v != nullptr;
}

void open_frame() {
  frame_timing& t = s_t;
  if (t.timer == TIMER_UNDECIDED) {
    const char* v = env_switch_value("PSX_DYNRES_GPU_TIMER");
    // Decided once, at the first frame opened; a value starting with 0 turns the timer off, while
    // an unset one leaves it on. gl_exec_reset makes the choice open again.
    t.timer = timer_entry_points() && !(v != nullptr && v[0] == '0') ? TIMER_ON : TIMER_OFF;
    if (t.timer == TIMER_ON) glGenQueries(k_timer_slots * k_segments, &t.queries[0][0]);
  }
  t.open = 1;
  t.disturbed = 0;
  t.resume_pending = 0;
  t.excluded = 0;
  t.start = now();
  t.idle_at_start = render_thread_idle_ns();
  t.swap_at_start = swap_wait();
  t.shots_at_start = present_shots_busy_ns();
  t.prims_at_start = gl_perf_prims.prims;
  t.batches_at_start = gl_batch_flushes();
  t.flush_ms_at_start = gl_textured_flush_ms;
  // With all 8 slots waiting, the frame is timed by CPU alone rather than overwrite a pending
  // query. For example, 11 opened and 4 collected uses slot 3, while 12 and 4 goes without GPU
  // timing.
  t.gpu_timed = t.timer == TIMER_ON && t.opened - t.collected < k_timer_slots;
  if (t.gpu_timed) {
    t.slot = static_cast<i32>(t.opened % k_timer_slots);
    t.segments[t.slot] = 1;
    glBeginQuery(GL_TIME_ELAPSED, t.queries[t.slot][0]);
  }
}

void collect_timers() {
  frame_timing& t = s_t;
  // Works from the oldest frame and stops at the first one not ready, so it does not block on the
  // GPU.
  while (t.collected < t.opened) {
    const u32 slot = t.collected % k_timer_slots;
    if (t.slot_untimed[slot]) {
      t.collected += 1;  // counted by its CPU time when it closed
      continue;
    }
    GLint available = 0;
    // Only the last segment is asked, as the frame's earlier queries ended before it.
    glGetQueryObjectiv(t.queries[slot][t.segments[slot] - 1], GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == 0) break;
    u64 gpu = 0;
    for (i32 k = 0; k < t.segments[slot]; ++k) {
      GLuint64 r = 0;
      glGetQueryObjectui64v(t.queries[slot][k], GL_QUERY_RESULT, &r);
      gpu += r;
    }
    const u64 cpu = t.slot_cpu[slot];
    // close_frame filled in the rest of the sample; only the GPU time and the total were missing.
    perf_frame_sample& sample = t.slot_sample[slot];
    sample.scene_gpu_ms = gpu / 1e6;
    sample.total_ms = (cpu > gpu ? cpu : gpu) / 1e6;
    perf_frame_record(sample);
    // CPU and GPU work overlap, so a frame costs the longer of the two: 6 ms of CPU and 9 ms of
    // GPU count as 9 ms.
    count(s_counts.max_ns, cpu > gpu ? cpu : gpu);
    count(s_counts.cpu_ns, cpu);
    count(s_counts.gpu_ns, gpu);
    count(s_counts.gpu_frames, 1);
    count(s_counts.frames, 1);
    average(s_cost.cpu_avg_s, cpu / 1e9);
    average(s_cost.gpu_avg_s, gpu / 1e9);
    t.collected += 1;
  }
}

void close_frame() {
  frame_timing& t = s_t;
  // A frame that ends while paused is resumed first, which excludes the paused time and leaves a
  // query active for the glEndQuery below.
  gl_exec_frame_resume();
  t.open = 0;
  if (t.disturbed) {
    if (t.gpu_timed) glEndQuery(GL_TIME_ELAPSED);
    if (t.gpu_timed) t.opened += 1;
    // This empties the whole queue of slots, including earlier frames whose results had not
    // arrived.
    t.collected = t.opened;  // their results are dropped
    count(s_counts.discarded, 1);
      return;
  }
  const u64 elapsed = now() - t.start;
  const u64 idle = render_thread_idle_ns() - t.idle_at_start;
  const u64 swap = swap_wait() - t.swap_at_start;
  // Present shots read the shown image back and write files: their time is
  // the shots' and, as the read-back lies inside the timer query, the frame
  // counts by its CPU time alone.
  const u64 shots = present_shots_busy_ns() - t.shots_at_start;
  const u64 excluded = idle + swap + shots + t.excluded;
  // 16 ms elapsed with 5 ms idle and 3 ms of swap leave 8 ms. The parts are measured separately
  // and could add up to more than the whole, hence the floor of 0.
  const u64 cpu = elapsed > excluded ? elapsed - excluded : 0;
  if (t.gpu_timed) {
    glEndQuery(GL_TIME_ELAPSED);
    t.slot_cpu[t.slot] = cpu;
    t.slot_untimed[t.slot] = shots != 0 ? 1 : 0;
    perf_frame_sample& sample = t.slot_sample[t.slot];
    sample = perf_frame_sample{};
    sample.present_wall_ms = swap / 1e6;
    sample.prims = static_cast<double>(gl_perf_prims.prims - t.prims_at_start);
    sample.batches = static_cast<double>(gl_batch_flushes() - t.batches_at_start);
    sample.cpu_flush_ms = gl_textured_flush_ms - t.flush_ms_at_start;
    for (const gl_wide_target& w : gl_wide.targets) sample.wide_sets += w.used ? 1.0 : 0.0;
    sample.wide = gl_wide_width_in_use() > 0 ? 1 : 0;
    t.opened += 1;
  }
  // Frames without a usable GPU time are counted here and the others in collect_timers, which
  // skips untimed slots, so no frame is counted twice.
  if (!t.gpu_timed || shots != 0) {
    count(s_counts.max_ns, cpu);
    count(s_counts.cpu_ns, cpu);
    count(s_counts.frames, 1);
    average(s_cost.cpu_avg_s, cpu / 1e9);
  }
  if (t.timer == TIMER_ON) collect_timers();
}

// ---- capture ----

bool grow(void** p, u64* capacity, u64 need, u64 first, u64 unit) {
  // Capacity counts elements of `unit` bytes and doubles from `first`: a capacity of 1048576 and a
  // need of 3000000 give 4194304.
  if (need <= *capacity) return true;
  u64 c = *capacity == 0 ? first : *capacity;
  while (c < need) c *= 2;
  void* n = std::realloc(*p, c * unit);
  // realloc leaves the old block alone when it fails, so the pointer and capacity remain usable.
  if (n == nullptr) return false;
  *p = n;
  *capacity = c;
  return true;
}

// Empties the list but keeps its memory for the next capture.
void capture_start(gl_exec_capture& c) {
  c.used = 0;
  c.count = 0;
  c.prim_count = 0;
  s_subpixel_pending = s_context_pending = 0;
  // Saved with the list because the records that set this state came earlier and are not in it.
  gl_draw_state_save(&c.start);
  static u64 serials = 0;
  // Numbers start at 1 and run on across gl_exec_reset, so no two captures share one.
  c.serial = ++serials;
  gl_capture_slot& slot = gl_capture.slots[gl_capture.current];
  slot.draw_state = {gl_rs.draw_area_left, gl_rs.draw_area_top, gl_rs.draw_area_right,
                     gl_rs.draw_area_bottom, gl_rs.semi_transparent, gl_rs.semi_mode,
                     gl_rs.set_mask_bit, gl_rs.check_mask_bit};
}

// The point a record draws at, for routing it to a displayed buffer.
bool capture_point(i32 kind, const u8* payload, i32* px, i32* py) {
  if (kind == GL_REC_FILL) {
    *px = rec<gl_rec_fill>(payload).x;
    *py = rec<gl_rec_fill>(payload).y;
    return true;
  }
  // Primitives are routed by the corner of the draw area, not by their vertices, which may lie
  // outside the buffer.
  if ((kind >= GL_REC_FLAT_TRIANGLE && kind <= GL_REC_SHADED_LINE) || kind == GL_REC_PROJECTED_OVERSIZE) {
    *px = gl_rs.draw_area_left;
    *py = gl_rs.draw_area_top;
    return true;
  }
  // Records without a position, such as state changes, do not switch the list and go into the
  // current one.
  return false;
}

void route(i32 kind, const u8* payload) {
  i32 px = 0, py = 0;
  if (!capture_point(kind, payload, &px, &py)) return;
  const fg_planner& p = gl_exec_planner;
  for (i32 l = 0; l < p.buffer_count; ++l) {
    const fg_rect& b = p.buffers[l];
    // Right and bottom edges are exclusive: a buffer at x 0 with width 320 takes 0 to 319.
    if (px < b.x || px >= b.x + b.w || py < b.y || py >= b.y + b.h) continue;
    if (l != s_capture_buffer) {
      if (s_capture_buffer != -1) {
        // Drawing moved to another displayed buffer: the list drawn so far
        // is complete, and the new buffer's capture starts in the next slot.
        gl_framegen_capture_list_at(p.buffers[s_capture_buffer].x, p.buffers[s_capture_buffer].y,
                                    p.buffers[s_capture_buffer].w, p.buffers[s_capture_buffer].h);
        gl_framegen_note_closed_slot(gl_capture.previous);
        s_capture_slot = gl_capture.current;
      }
      // State records captured since the last display frame are discarded here, but they have
      // already been dispatched when the state is saved.
      capture_start(gl_exec_captures[s_capture_slot]);
      s_capture_buffer = l;
    }
    return;
  }
}

u32 hash_words(std::initializer_list<u32> words, u32 h = FRAMEGEN_FNV_BASIS) {
  return framegen_hash_words(h, words.begin(), static_cast<i32>(words.size()));
}

double dbl(const u8* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

// Builds the entry of one captured triangle: a hash of its appearance, three positions, the
// pending context when it matches, and the draw area. Positions stay out of the hash, so a
// triangle that moves keeps it.
void add_primitive(gl_exec_capture& c, i32 kind, const u8* payload) {
  gl_exec_primitive e{};
  // capture() has already stored the record, so its index is the count minus one.
  e.entry = static_cast<i32>(c.count) - 1;
  i32 ix[3] = {0, 0, 0}, iy[3] = {0, 0, 0};
  double fx[3], fy[3];
  bool have_float = false;
  switch (kind) {
    case GL_REC_FLAT_TRIANGLE: {
      const auto& r = rec<gl_rec_flat_triangle>(payload);
      // Each kind adds a constant of its own, so that equal words of different kinds do not hash
      // alike.
      e.texture_hash = hash_words({9u, r.colour});
      ix[0] = r.x0, iy[0] = r.y0, ix[1] = r.x1, iy[1] = r.y1, ix[2] = r.x2, iy[2] = r.y2;
      break;
    }
    case GL_REC_SHADED_TRIANGLE: {
      const auto& r = rec<gl_rec_shaded_triangle>(payload);
      // Vertex colours are left out, so all shaded triangles share one hash.
      e.texture_hash = hash_words({10u});
      for (int k = 0; k < 3; ++k) ix[k] = r.v[k].x, iy[k] = r.v[k].y;
      break;
    }
    case GL_REC_TEXTURED_TRIANGLE: {
      const auto& r = rec<gl_rec_textured_triangle>(payload);
      // Packs a texture coordinate pair into one word: u 3 and v 2 give 0x00020003.
      const auto uv = [&](int k) { return static_cast<u32>(r.v[k].u) | static_cast<u32>(r.v[k].v) << 16; };
      e.texture_hash = hash_words({uv(0), uv(1), uv(2), 11u, r.clut_x, r.clut_y, r.texpage});
      for (int k = 0; k < 3; ++k) ix[k] = r.v[k].x, iy[k] = r.v[k].y;
      break;
    }
    case GL_REC_TEXTURED_SHADED_TRIANGLE: {
      const auto& r = rec<gl_rec_textured_shaded_triangle>(payload);
      const auto uv = [&](int k) { return static_cast<u32>(r.v[k].u) | static_cast<u32>(r.v[k].v) << 16; };
      e.texture_hash = hash_words(
          {uv(0), uv(1), uv(2), 12u, r.clut_x, r.clut_y, r.texpage, static_cast<u32>(r.raw)});
      for (int k = 0; k < 3; ++k) ix[k] = r.v[k].x, iy[k] = r.v[k].y;
      break;
    }
    default: {  // kind 28: three 64-byte vertex records of doubles
      u32 w[8];
      for (int k = 0; k < 3; ++k) {
        const u8* v = payload + 64 * k;
        // Texture coordinates are hashed in sixteenths, so 10.5 becomes 168 and differences below
        // a sixteenth often vanish.
        const u32 u = static_cast<u32>(static_cast<i32>(std::floor(16.0 * dbl(v + 24))));
        const u32 vv = static_cast<u32>(static_cast<i32>(std::floor(16.0 * dbl(v + 32))));
        w[k] = u | vv << 16;
        fx[k] = dbl(v);
        fy[k] = dbl(v + 8);
      }
      w[3] = 28;
      std::memcpy(&w[4], payload + 192, 16);
      e.texture_hash = framegen_hash_words(FRAMEGEN_FNV_BASIS, w, 8);
      have_float = true;
      break;
    }
  }
  for (int k = 0; k < 3; ++k) {
    // Sub-pixel positions win over the record's own doubles, and those over integers. They are
    // 16.16 fixed point, so 98304 is 1.5.
    if (s_subpixel_pending) {
      e.x[k] = static_cast<float>(s_subpixel[2 * k] / 65536.0);
      e.y[k] = static_cast<float>(s_subpixel[2 * k + 1] / 65536.0);
    } else if (have_float) {
      e.x[k] = static_cast<float>(fx[k]);
      e.y[k] = static_cast<float>(fy[k]);
    } else {
      e.x[k] = static_cast<float>(ix[k]);
      e.y[k] = static_cast<float>(iy[k]);
    }
  }
  // The context carries the three corners it was made for, from byte 12, and is attached only if
  // each lies within 1.5 pixels of this triangle in x and y. A corner at 100 matches 101 but not
  // 102; without a match the context fields stay zero.
  if (s_context_pending) {
    i32 cp[6];
    std::memcpy(cp, s_context + 12, sizeof cp);
    bool near = true;
    for (int k = 0; k < 3 && near; ++k)
      near = std::fabs(e.x[k] - cp[2 * k]) <= 1.5f && std::fabs(e.y[k] - cp[2 * k + 1]) <= 1.5f;
    if (near) {
      std::memcpy(e.context_head, s_context, 8);
      std::memcpy(&e.context_word, s_context + 8, 4);
      i32 v[12];
      std::memcpy(v, s_context + 36, sizeof v);
      for (int k = 0; k < 12; ++k) e.context_values[k] = static_cast<float>(v[k]);
    }
  }
  e.area_left = gl_rs.draw_area_left, e.area_top = gl_rs.draw_area_top;
  e.area_right = gl_rs.draw_area_right, e.area_bottom = gl_rs.draw_area_bottom;
  u64 cap = c.prim_capacity;
  // If memory runs out, only this entry is missing; the record itself stays in the list.
  if (grow(reinterpret_cast<void**>(&c.prims), &cap, c.prim_count + 1ull, 4096, sizeof e)) {
    c.prim_capacity = static_cast<u32>(cap);
    c.prims[c.prim_count++] = e;
  }
}

void capture(i32 kind, i32 arg, const u8* payload, u32 length) {
  // Routing comes first because it may switch lists, and this record belongs in the new one.
  route(kind, payload);
  gl_exec_capture& c = gl_exec_captures[s_capture_slot];
  // Payloads are rounded up to 4 bytes so that the next entry head stays aligned: 22 bytes take
  // 24.
  const u64 entry = sizeof(gl_exec_capture_entry) + ((length + 3ull) & ~3ull);
  u64 off_cap = c.offset_capacity;
  // When either block cannot grow, the record is left out of the list; the caller still dispatches
  // it.
  if (!grow(reinterpret_cast<void**>(&c.bytes), &c.capacity, c.used + entry, 1048576, 1) ||
      !grow(reinterpret_cast<void**>(&c.offsets), &off_cap, c.count + 1ull, 8192, sizeof(u32)))
    return;
  c.offset_capacity = static_cast<u32>(off_cap);
  const gl_exec_capture_entry head{static_cast<u16>(kind), static_cast<u16>(arg), length};
  std::memcpy(c.bytes + c.used, &head, sizeof head);
  std::memcpy(c.bytes + c.used + sizeof head, payload, length);
  c.offsets[c.count++] = static_cast<u32>(c.used);
  c.used += entry;
  // Remembered for the next captured triangle, which uses the positions up; a record with enable 0
  // withdraws them.
  if (kind == GL_REC_VERTEX_SUBPIXEL) {
    const auto& r = rec<gl_rec_subpixel>(payload);
    s_subpixel_pending = r.enable != 0;
    if (s_subpixel_pending) {
      const i32 v[6] = {r.x0, r.y0, r.x1, r.y1, r.x2, r.y2};
      std::memcpy(s_subpixel, v, sizeof v);
    }
  }
  if ((kind >= GL_REC_FLAT_TRIANGLE && kind <= GL_REC_TEXTURED_SHADED_TRIANGLE) ||
      kind == GL_REC_PROJECTED_OVERSIZE) {
    add_primitive(c, kind, payload);
    s_subpixel_pending = s_context_pending = 0;
  }
}

// ---- display frames ----

// Ends a pending plan (its unshown frames counted as flushed) and presents
// the image it holds; a held image without a plan is presented as well.
void end_plan_now() {
  fg_planner& p = gl_exec_planner;
  if (p.plan_pending) {
    // A plan counts once as flushed, however many of its frames were left.
    if (p.next <= p.planned) p.flushed += 1;
    p.plan_pending = 0;
  }
  if (gl_capture.hold.pending || gl_capture.hold.held) gl_flush_pending_present();
}

void display_frame(i32 kind, const u8* payload, u32 length) {
  // What the render thread stamps from here on belongs to the host frame
  // the record was queued in (its argument words 6 and 7).
  if (length >= GL_DISPLAY_FRAME_HEADER && render_thread_is_current() != 0) {
    u32 frame[2];
    // The arguments start at word 11, so their words 6 and 7 are words 17 and 18 here, low half
    // first.
    std::memcpy(frame, payload + 17 * 4, sizeof frame);
    present_note_record_frame(static_cast<u64>(frame[0]) | static_cast<u64>(frame[1]) << 32);
  }
  // Two in flight means three frame ends not yet consumed, for example 10 produced and 7 consumed.
  // A frame that follows a dropped one is never stale, so at least every second frame gets past
  // this rule.
  const bool stale = !s_dropped && render_ring_frames_in_flight() >= 2;
  // Frame generation switched off during a plan: its held real frame is
  // shown before this one.
  if (!gl_exec_framegen_on()) end_plan_now();
  if (gl_exec_framegen_on() && length >= GL_DISPLAY_FRAME_HEADER) {
    u32 args[8];
    std::memcpy(args, payload + 11 * 4, sizeof args);
    const fg_rect r = fg_display_rect(kind, args, gl_wide_width_in_use(), gl_wide_margin_in_use());
    fg_planner& p = gl_exec_planner;
    // After a context release, older captures must not be paired with new frames; the slot now
    // being filled is kept.
    if (fg_take_history_reset(&p))
      for (int i = 0; i < 4; ++i)
        if (i != gl_capture.current) gl_capture.slots[i].valid = 0;
    fg_note_buffer(&p, r);
    const fg_flip_result f = fg_detect_flip(&p, r);
    if (f.kind == FG_SAME_SKIPPED) return;
    if (f.flush_pending) gl_flush_pending_present();
    // Only a list drawn for the buffer now shown ends here; one for another buffer goes on
    // collecting. It has to be closed before the plan below looks for captured frames.
    if (s_capture_buffer >= 0 && p.buffers[s_capture_buffer].x == r.x &&
        p.buffers[s_capture_buffer].y == r.y) {
      gl_framegen_capture_list_at(r.x, r.y, r.w, r.h);
      gl_framegen_note_closed_slot(gl_capture.previous);
      s_capture_slot = gl_capture.current;
      s_capture_buffer = -1;
    }
    // A flip between two matching captured frames may start a plan, which
    // presents the real frame itself; otherwise the stale rule decides.
    if (f.kind == FG_FLIP &&
        gl_framegen_plan_display_frame(kind, payload, length, stale, gl_exec_svc.present_display_frame)) {
      s_dropped = 0;
      return;
    }
    p.last_n = 0;
  }
  // Checked after the capture work, so that a dropped frame still closes its list.
  if (stale) {
    s_presents_stale.fetch_add(1, std::memory_order_relaxed);
    s_dropped = 1;
    return;
  }
  s_dropped = 0;
  if (gl_exec_svc.present_display_frame != nullptr)
    gl_exec_svc.present_display_frame(kind, payload, length);
}

// The payload each kind carries at least; a shorter record is not run.
constexpr u32 k_min_payload[GL_REC_KIND_COUNT] = {
    0,   8,  8,  4,  16, 28, 16, 20, 24, 28,  // 0-9
    36,  60, 76, 20, 36, 44, 20, 24, 12, 16,  // 10-19
    16,  8,  8,  16, 4,  4,  16, 20, GL_REC_PROJECTED_OVERSIZE_BYTES, 4,  // 20-29
    4,   GL_DISPLAY_FRAME_HEADER, GL_DISPLAY_FRAME_HEADER, 12, 24, 0, 24, 4,
    GL_REC_CAPTURE_CONTEXT_BYTES, 16,  // 30-39
    28,  4,                                     // 40-41
};

void dispatch(i32 kind, const u8* p, u32 length) {
  // This check lets every case below read its fixed fields in place without testing the length
  // again.
  if (kind <= 0 || kind >= GL_REC_KIND_COUNT || length < k_min_payload[kind]) return;
  const renderer_backend_ops& d = direct();
  switch (kind) {
    case GL_REC_BLEND_MODE: d.set_blend_mode(rec<gl_rec_blend>(p).semi, rec<gl_rec_blend>(p).mode); break;
    case GL_REC_MASK_BITS: d.set_mask_bits(rec<gl_rec_mask>(p).set, rec<gl_rec_mask>(p).check); break;
    case GL_REC_TEXTURE_WINDOW: d.set_texture_window(rec<gl_rec_texture_window>(p).raw); break;
    case GL_REC_TEXTURE_MODULATION: {
      const auto& r = rec<gl_rec_modulation>(p);
      d.set_texture_modulation(r.r, r.g, r.b, r.raw);
      break;
    }
    case GL_REC_VERTEX_SUBPIXEL: {
      const auto& r = rec<gl_rec_subpixel>(p);
      // An optional operation: the renderer may leave it null, as with W, depth and dither below.
      if (d.set_vertex_subpixel) d.set_vertex_subpixel(r.enable, r.x0, r.y0, r.x1, r.y1, r.x2, r.y2);
      break;
    }
    case GL_REC_VERTEX_W: {
      const auto& r = rec<gl_rec_vertex_w>(p);
      if (d.set_vertex_w) d.set_vertex_w(r.enable, r.w0, r.w1, r.w2);
      break;
    }
    case GL_REC_FILL: {
      const auto& r = rec<gl_rec_fill>(p);
      d.fill(r.x, r.y, r.w, r.h, static_cast<u16>(r.colour));
      break;
    }
    case GL_REC_COPY: {
      const auto& r = rec<gl_rec_copy>(p);
      d.copy(r.sx, r.sy, r.dx, r.dy, r.w, r.h);
      break;
    }
    case GL_REC_FLAT_TRIANGLE: {
      const auto& r = rec<gl_rec_flat_triangle>(p);
      d.draw_flat_triangle(r.x0, r.y0, r.x1, r.y1, r.x2, r.y2, static_cast<u16>(r.colour));
      break;
    }
    case GL_REC_SHADED_TRIANGLE: {
      const auto& r = rec<gl_rec_shaded_triangle>(p);
      d.draw_shaded_triangle(r.v[0].x, r.v[0].y, static_cast<u16>(r.v[0].colour), r.v[1].x, r.v[1].y,
                             static_cast<u16>(r.v[1].colour), r.v[2].x, r.v[2].y,
                             static_cast<u16>(r.v[2].colour));
      break;
    }
    case GL_REC_TEXTURED_TRIANGLE: {
      const auto& r = rec<gl_rec_textured_triangle>(p);
      d.draw_textured_triangle(r.v[0].x, r.v[0].y, r.v[0].u, r.v[0].v, r.v[1].x, r.v[1].y, r.v[1].u,
                               r.v[1].v, r.v[2].x, r.v[2].y, r.v[2].u, r.v[2].v,
                               static_cast<u16>(r.clut_x), static_cast<u16>(r.clut_y),
                               static_cast<u16>(r.texpage));
      break;
    }
    case GL_REC_TEXTURED_SHADED_TRIANGLE: {
      const auto& r = rec<gl_rec_textured_shaded_triangle>(p);
      d.draw_textured_shaded_triangle(r.v[0].x, r.v[0].y, r.v[0].u, r.v[0].v, r.v[0].colour, r.v[1].x,
                                      r.v[1].y, r.v[1].u, r.v[1].v, r.v[1].colour, r.v[2].x, r.v[2].y,
                                      r.v[2].u, r.v[2].v, r.v[2].colour, static_cast<u16>(r.clut_x),
                                      static_cast<u16>(r.clut_y), static_cast<u16>(r.texpage), r.raw);
      break;
    }
    case GL_REC_FLAT_RECT: {
      const auto& r = rec<gl_rec_flat_rect>(p);
      d.draw_flat_rect(r.x, r.y, r.w, r.h, static_cast<u16>(r.colour));
      break;
    }
    case GL_REC_TEXTURED_RECT: {
      const auto& r = rec<gl_rec_textured_rect>(p);
      d.draw_textured_rect(r.x, r.y, r.w, r.h, r.u, r.v, static_cast<u16>(r.clut_x),
                           static_cast<u16>(r.clut_y), static_cast<u16>(r.texpage));
      break;
    }
    case GL_REC_TEXTURED_RECT_SCALED: {
      const auto& r = rec<gl_rec_textured_rect_scaled>(p);
      d.draw_textured_rect_scaled(r.x, r.y, r.w, r.h, r.u0, r.v0, r.u1, r.v1,
                                  static_cast<u16>(r.clut_x), static_cast<u16>(r.clut_y),
                                  static_cast<u16>(r.texpage));
      break;
    }
    case GL_REC_FLAT_LINE: {
      const auto& r = rec<gl_rec_flat_line>(p);
      d.draw_flat_line(r.x0, r.y0, r.x1, r.y1, static_cast<u16>(r.colour));
      break;
    }
    case GL_REC_SHADED_LINE: {
      const auto& r = rec<gl_rec_shaded_line>(p);
      d.draw_shaded_line(r.x0, r.y0, static_cast<u32>(r.c0), r.x1, r.y1, static_cast<u32>(r.c1));
      break;
    }
    case GL_REC_POKE: d.poke(rec<gl_rec_poke>(p).x, rec<gl_rec_poke>(p).y, static_cast<u16>(rec<gl_rec_poke>(p).value)); break;
    case GL_REC_UPLOAD: {
      const auto& r = rec<gl_rec_upload_head>(p);
      // A zero or negative side gives no pixels, and the 64-bit product cannot overflow. An upload
      // of 1024 by 512 needs 1048576 bytes after the head.
      const u64 n = r.w > 0 && r.h > 0 ? static_cast<u64>(r.w) * static_cast<u64>(r.h) : 0;
      if (sizeof r + 2 * n > length) break;  // a record shorter than its pixels
      // The pixels are read straight from the record, whose bytes the ring reuses only after
      // execution returns.
      d.upload(r.x, r.y, r.w, r.h, reinterpret_cast<const u16*>(p + sizeof r));
      break;
    }
    case GL_REC_DRAW_AREA: {
      const auto& r = rec<gl_rec_draw_area>(p);
      d.set_draw_area(r.left, r.top, r.right, r.bottom);
      break;
    }
    case GL_REC_DRAW_OFFSET: d.set_draw_offset(rec<gl_rec_draw_offset>(p).x, rec<gl_rec_draw_offset>(p).y); break;
    case GL_REC_NATIVE_WIDE: d.set_native_wide(rec<gl_rec_native_wide>(p).width, rec<gl_rec_native_wide>(p).margin); break;
    case GL_REC_WIDE_RECT: {
      const auto& r = rec<gl_rec_wide_rect>(p);
      d.set_wide_rect(r.on, r.shift, r.left, r.right);
      break;
    }
    case GL_REC_DISPLAY_ORIGIN: d.note_display_origin(static_cast<i32>(rec<gl_rec_word>(p).value)); break;
    case GL_REC_END_WIDE_FRAME: d.end_wide_frame(); break;
    case GL_REC_WIDE_FILL: {
      const auto& r = rec<gl_rec_wide_fill>(p);
      d.wide_fill(r.origin, r.y, r.h, static_cast<u16>(r.colour));
      break;
    }
    case GL_REC_WIDE_FILL_FLAGS: {
      const auto& r = rec<gl_rec_wide_fill_flags>(p);
      d.wide_fill_flags(r.origin, r.y, r.h, static_cast<u16>(r.colour), r.flags);
      break;
    }
    case GL_REC_PROJECTED_OVERSIZE: {
      if (length < GL_REC_PROJECTED_OVERSIZE_BYTES || gl_exec_svc.projected_oversize == nullptr) break;
      u8 description[192];
      // The first 192 bytes are the three 64-byte vertex records that add_primitive also reads;
      // six words follow them.
      std::memcpy(description, p, sizeof description);
      u32 w[6];
      std::memcpy(w, p + 192, sizeof w);
      gl_exec_svc.projected_oversize(description, static_cast<u16>(w[0]), static_cast<u16>(w[1]),
                                     static_cast<u16>(w[2]), static_cast<i32>(w[3]),
                                     static_cast<i32>(w[4]), static_cast<i32>(w[5]));
      break;
    }
    case GL_REC_WIDE_TRIANGLE_RECOVERY: gl_note_wide_triangle_recovery(static_cast<i32>(rec<gl_rec_word>(p).value)); break;
    case GL_REC_GUEST_FRAME_FLIP: note_guest_frame_flip(static_cast<i32>(rec<gl_rec_word>(p).value)); break;
    case GL_REC_DISPLAY_FRAME_OVERSIZE:
    case GL_REC_DISPLAY_FRAME_WIDE: display_frame(kind, p, length); break;
    case GL_REC_PRESENT_STATE: {
      const auto& r = rec<gl_rec_present_state>(p);
      gl_exec_prim.flat_backdrop = static_cast<i32>(r.flat_backdrop);
      gl_exec_prim.viewport_width = r.viewport_width;
      gl_exec_prim.wide_active = static_cast<i32>(r.wide_active);
      break;
    }
    case GL_REC_FBO_PEEK: {
      const auto& r = rec<gl_rec_fbo_peek>(p);
      // The destination is an address carried as an integer, so its memory must stay valid until
      // this record has been executed.
      if (gl_exec_svc.fbo_peek != nullptr)
        gl_exec_svc.fbo_peek(r.x, r.y, r.w, r.h, reinterpret_cast<void*>(r.destination));
      break;
    }
    case GL_REC_SCALE_REQUEST: {
      const auto& r = rec<gl_rec_scale_request>(p);
      // The request is put where code run by the switch can read it; in_progress is set only for
      // the duration of that call.
      gl_exec_switch = {1, r.x, r.y, r.w, r.h, r.disabled != 0 ? 1 : 0};
      if (gl_exec_svc.dynres_switch_scale != nullptr) gl_exec_svc.dynres_switch_scale(r.scale);
      gl_exec_switch.in_progress = 0;
      break;
    }
    case GL_REC_VERTEX_DEPTH: {
      const auto& r = rec<gl_rec_vertex_depth>(p);
      if (d.set_vertex_depth) d.set_vertex_depth(r.enable, r.d0, r.d1, r.d2);
      break;
    }
    case GL_REC_VRAM_CHANGE: {
      const auto& r = rec<gl_rec_vram_change>(p);
      gl_notify_vram_change(static_cast<i32>(r.type), r.x, r.y, r.w, r.h, r.sx, r.sy);
      break;
    }
    case GL_REC_DITHER: if (d.set_dither) d.set_dither(rec<gl_rec_word>(p).value != 0 ? 1 : 0); break;
    default: break;  // 35 and unknown kinds: nothing
  }
}

}  // namespace

void render_thread_execute(u64, const render_ring_record* header, const u8* payload) {
  const i32 kind = header->kind, arg = header->arg;
  gl_exec_prim.widescreen = gl_rec_class_widescreen(arg);
  gl_exec_prim.sprite_tag = gl_rec_class_sprite_tag(arg);
  gl_exec_prim.hud = gl_rec_class_hud(arg);
  // A mark ends the timed frame and is not dispatched. The next frame opens with its own first
  // record, so the gap between them is not measured.
  if (kind == GL_REC_FRAME_MARK) {
    if (s_t.open) close_frame();
    return;
  }
  if (!s_t.open && (gl_exec_threaded_noted() || gl_exec_framegen_on())) open_frame();
  // The length is tested here as well, because capture reads the payload before dispatch makes its
  // own check.
  if (gl_exec_framegen_on() && kind > 0 && kind < GL_REC_KIND_COUNT &&
      header->payload_length >= k_min_payload[kind]) {
    // The set has one bit per kind, and the range test above keeps the shift valid.
    if ((GL_REC_CAPTURE_SET >> kind) & 1) capture(kind, arg, payload, header->payload_length);
    if (kind == GL_REC_CAPTURE_CONTEXT && header->payload_length >= GL_REC_CAPTURE_CONTEXT_BYTES) {
      std::memcpy(s_context, payload, GL_REC_CAPTURE_CONTEXT_BYTES);
      // Stays pending until a captured triangle takes it or a new capture starts.
      s_context_pending = 1;
      const u64 n = s_contexts.fetch_add(1, std::memory_order_relaxed) + 1;
      framegen_stats.src_triangles.store(static_cast<u32>(n), std::memory_order_relaxed);
    }
  }
  // Runs after the capture, so a list that begins with this record has saved the state from before
  // it.
  dispatch(kind, payload, header->payload_length);
  gl_exec_prim.widescreen = 0;
}

// cost_ns is the sum of the larger of CPU and GPU time per frame, so it can exceed both cpu_ns and
// gpu_ns.
void render_cost_snapshot(render_cost_figures* out) {
  out->frames = read(s_counts.frames);
  out->cost_ns = read(s_counts.max_ns);
  out->cpu_ns = read(s_counts.cpu_ns);
  out->gpu_ns = read(s_counts.gpu_ns);
  out->gpu_frames = read(s_counts.gpu_frames);
  out->disturbed = read(s_counts.discarded);
  out->cpu_avg_s = s_cost.cpu_avg_s.load(std::memory_order_relaxed);
  out->gpu_avg_s = s_cost.gpu_avg_s.load(std::memory_order_relaxed);
}

void gl_exec_reset() {
  // Queries belong to the context and are deleted only while there is one. Clearing s_t then makes
  // the timer undecided, so the next open frame creates new ones.
  if (s_t.timer == TIMER_ON && glDeleteQueries != nullptr && gl_rs.context != nullptr)
    glDeleteQueries(k_timer_slots * k_segments, &s_t.queries[0][0]);
  s_t = frame_timing{};
  for (u64* c : {&s_counts.frames, &s_counts.max_ns, &s_counts.cpu_ns, &s_counts.gpu_ns, &s_counts.gpu_frames,
                 &s_counts.discarded})
    __atomic_store_n(c, 0, __ATOMIC_RELAXED);
  s_cost.cpu_avg_s = 0;
  s_cost.gpu_avg_s = 0;
  s_presents_stale = 0;
  s_presents_queued = 0;
  s_contexts = 0;
  framegen_stats.src_triangles.store(0, std::memory_order_relaxed);
  s_dropped = 0;
  s_capture_slot = gl_capture.current;
  s_capture_buffer = -1;
  s_subpixel_pending = s_context_pending = 0;
  // Only the counts are cleared; the allocated blocks stay for reuse.
  for (gl_exec_capture& c : gl_exec_captures) c.used = c.count = c.prim_count = 0;
  fg_planner_init(&gl_exec_planner);
  gl_exec_prim = {0, 0, 0, -1, -1, -1};
}

// The host frame callback notes the threaded mode through frame generation's
// control (gl_note_threaded_mode); the executor only reads it.
int gl_exec_threaded_noted() { return framegen.cost_wanted.load(std::memory_order_relaxed) != 0 ? 1 : 0; }
int gl_exec_framegen_on() {
  // A missing service counts as off.
  return gl_exec_svc.framegen_enabled != nullptr && gl_exec_svc.framegen_enabled() != 0 ? 1 : 0;
}

// Takes the work up to gl_exec_frame_resume out of the open frame. Ending the query also lets that
// work time itself, as OpenGL allows one active GL_TIME_ELAPSED query at a time. Pauses do not
// nest: a second one does nothing, and the first resume ends them all.
void gl_exec_frame_pause() {
  frame_timing& t = s_t;
  if (!t.open || t.resume_pending) return;
  if (t.gpu_timed) glEndQuery(GL_TIME_ELAPSED);
  t.pause_start = now();
  t.swap_at_pause = swap_wait();
  t.shots_at_pause = present_shots_busy_ns();
  t.resume_pending = 1;
}

void gl_exec_frame_resume() {
  frame_timing& t = s_t;
  if (!t.resume_pending) return;
  t.resume_pending = 0;
  t.excluded += now() - t.pause_start;
  // Swaps made while paused are not the frame's: leave them out of its growth.
  t.swap_at_start += swap_wait() - t.swap_at_pause;
  // Paused time is already in excluded, so shots taken during it would otherwise be subtracted
  // twice.
  t.shots_at_start += present_shots_busy_ns() - t.shots_at_pause;
  if (!t.gpu_timed) return;
  i32& n = t.segments[t.slot];
  // Four queries cover three pauses. A fourth reuses the last query and loses its earlier result,
  // so the frame is marked to be discarded; a query is still begun to match the later glEndQuery.
  if (n == k_segments) {
    t.disturbed = 1;
    glBeginQuery(GL_TIME_ELAPSED, t.queries[t.slot][k_segments - 1]);
  } else {
    glBeginQuery(GL_TIME_ELAPSED, t.queries[t.slot][n++]);
  }
}

void gl_exec_context_released() {
  // The GPU timing of this frame no longer covers one uninterrupted run, so close_frame discards
  // it; a frame timed by CPU alone is kept.
  if (s_t.open && s_t.gpu_timed) s_t.disturbed = 1;
  // The front will draw with the context (or the thread stops): a plan
  // ends and its held image is shown now, also when frame generation was
  // switched off meanwhile.
  end_plan_now();
  // Makes the next display frame invalidate the captures from before the release.
  if (gl_exec_framegen_on()) gl_exec_planner.history_reset = 1;
}

u64 gl_exec_presents_stale() { return s_presents_stale.load(std::memory_order_relaxed); }
u64 gl_exec_presents_queued() { return s_presents_queued.load(std::memory_order_relaxed); }
void gl_exec_note_present_queued() { s_presents_queued.fetch_add(1, std::memory_order_relaxed); }
// Plain variables, unlike the counters above, so the value is steady only for a caller on the
// thread that runs the records.
i32 gl_exec_capture_slot() { return s_capture_slot; }
i32 gl_exec_capture_buffer() { return s_capture_buffer; }

/*
 * Measures the running emulator and reports on it: periodic text lines, a window-title readout, a
 * ring of stack depths and a ring of nested timing scopes. frame_telemetry_step runs the three
 * periodic reports in turn; each looks up its environment switch once and takes a baseline on its
 * first active call, so that most printed figures are differences between two readings of running
 * totals. frame_perf_stamp and perf_diag_add feed those totals and have to run before the step
 * that reports them. The report state is plain globals without a lock, while each timing ring has
 * its own mutex and the nesting of scopes is tracked per thread.
 */
#include "frontend/frame_telemetry.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/irq_state.h"
#include "devices/spu.h"
#include "diag/recorders.h"
#include "frontend/audio_output.h"
#include "frontend/frame_body.h"
#include "frontend/frame_state.h"
#include "state/ui_services.h"
#include "frontend/telemetry_sources.h"
#include "frontend/window_cadence.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "state/state_services.h"
#include "gl/present/present_gl.h"
#include "platform/env_switches.h"

stack_sample stack_ring[STACK_RING_SIZE];
u32 stack_ring_count = 0;
stack_sample stack_now{};
u32 stack_max_kb = 0;

// ---- switches ----

i32 frame_report_period_parse(const char* value) {
  // Unset, empty, non-numeric and values below 1 all give 0, which turns the report off. Text
  // after the number is ignored, so "500ms" gives 500.
  if (value == nullptr || value[0] == '\0') return 0;
  const long n = std::strtol(value, nullptr, 10);
  if (n < 1) return 0;
  return n > 0x7FFFFFFFL ? 0x7FFFFFFF : static_cast<i32>(n);
}

// Only the first character decides: "0" and "01" are off, while any other text, even "no", is on.
bool telemetry_switch_on(const char* value) { return value != nullptr && value[0] != '\0' && value[0] != '0'; }

// A decimal number with nothing after it.
static bool parse_decimal(const char* text, const char* end_at, u64* out) {
  // An empty range fails here, which is what rejects "5:" and ":5" as a benchmark window.
  if (text == end_at) return false;
  u64 n = 0;
  for (const char* p = text; p != end_at; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Tested before the multiplication, so that n * 10 + 9 cannot wrap. The six largest 64-bit
    // values are refused along with those that would overflow.
    if (n > (~0ull - 9) / 10) return false;
    n = n * 10 + static_cast<u64>(*p - '0');
  }
  *out = n;
  return true;
}

// Out-of-range numbers are pulled to 250..600000 rather than refused: "100" gives 250. On failure
// *out_ms keeps its value, so the caller's default stays in force.
bool perf_diag_interval_parse(const char* value, u32* out_ms) {
  if (value == nullptr) return false;
  u64 n = 0;
  if (!parse_decimal(value, value + std::strlen(value), &n)) return false;
  *out_ms = static_cast<u32>(std::clamp<u64>(n, 250, 600000));
  return true;
}

// Takes "start:end", such as "100:400". The outputs are written only on success, and since start
// is at least 1 and end is larger, a valid end is never 0, the value diag_state uses for no
// window.
bool bench_window_parse(const char* value, u64* start, u64* end) {
  if (value == nullptr) return false;
  const char* colon = std::strchr(value, ':');
  if (colon == nullptr) return false;
  u64 a = 0, b = 0;
  if (!parse_decimal(value, colon, &a) || !parse_decimal(colon + 1, colon + 1 + std::strlen(colon + 1), &b))
    return false;
  if (a < 1 || b <= a) return false;
  *start = a;
  *end = b;
  return true;
}

// ---- clock and streams ----

namespace {
// The host counter already counts nanoseconds, so its frequency is the fixed 10^9 below; the two
// have to agree.
u64 host_counter() { return plat_monotonic_ns(); }
u64 host_frequency() { return 1000000000ull; }
const telemetry_clock k_host_clock = {host_counter, host_frequency, host_ticks_ms};
const telemetry_clock* g_clock = &k_host_clock;
std::FILE* g_out = nullptr;
std::FILE* g_err = nullptr;
std::FILE* out() { return g_out != nullptr ? g_out : stdout; }
std::FILE* err() { return g_err != nullptr ? g_err : stderr; }

// The counters the cadence and benchmark lines report as differences.
struct counter_snapshot {
  u64 counter = 0;
  u64 host_frames = 0;
  u64 spu_events = 0;
  u64 underruns = 0, overflows = 0;
  // A copy of g_diag.totals: perf_diagnostics fills index 0 and perf_diag_add the other three.
  u64 totals[4] = {};  // guest work, pacer, autocapture, provider poll
  telemetry_sources src{};
};

// The frame report's baseline. The last_ fields hold the readings at the previous line, while
// start_ticks stays at the first active call and serves the elapsed time and the average.
struct report_state {
  bool read = false;
  i32 period_ms = 0;
  bool started = false;
  u64 start_ticks = 0, last_ticks = 0;
  u64 last_frames = 0;
  u64 last_counter = 0;
  u64 last_pacer_ns = 0;
  u64 last_render_wait_ns = 0, last_render_busy_ns = 0;
  u64 last_gen = 0, last_real = 0;
};

struct diag_state {
  bool read = false;
  bool enabled = false;
  // Starts at 1 so that ticks_ms can divide by it even before perf_diag_read has stored the real
  // frequency.
  u64 frequency = 1;
  u32 interval_ms = PERF_DIAG_DEFAULT_MS;
  u64 bench_start = 0, bench_end = 0;  // 0: no window
  bool bench_taken = false, bench_done = false;
  u64 totals[4] = {};
  // Counter value at the last frame_perf_stamp; 0 means no stamp is pending.
  u64 guest_stamp = 0;
  bool cadence_started = false;
  // cadence moves forward with each cadence line, while bench keeps the reading from the start of
  // the window.
  counter_snapshot cadence, bench;
};

struct fps_state {
  bool read = false;
  bool enabled = false;
  bool started = false;
  u64 last_counter = 0;
  u64 last_frame = 0;
  // The title without the readout. New text is appended to this, not to the title already carrying
  // the last readout, and switching off restores it.
  std::string base_title;
  // Netplay timing.
  double guest_ms = 0, admit_ms = 0;
  // Milliseconds between presents since the last printed line. Once all 128 places are used,
  // further gaps are dropped until a line empties the list.
  u32 gaps[128] = {};
  u32 gap_count = 0;
  u64 last_present_ticks = 0;
  bool netplay_timing = false, netplay_timing_read = false;
};

report_state g_report;
diag_state g_diag;
fps_state g_fps;
// Per thread, because each thread has its own stack bounds.
thread_local uintptr_t g_stack_base = 0;  // 0: not found yet; 1: unknown
thread_local uintptr_t g_stack_low = 0;  // the lowest address of the thread's stack
}  // namespace

// The diagnostics keep the frequency they read at first use, so after a change to a clock with
// another frequency frame_telemetry_reset is needed for their times to come out right.
void frame_telemetry_set_clock(const telemetry_clock* clock) { g_clock = clock != nullptr ? clock : &k_host_clock; }
void frame_telemetry_set_streams(std::FILE* o, std::FILE* e) {
  g_out = o;
  g_err = e;
}
u64 telemetry_counter_now() { return g_clock->counter(); }
// At least 1, so that callers can divide by it.
u64 telemetry_counter_frequency() { return std::max<u64>(1, g_clock->frequency()); }

// Clearing the read flags makes each switch be looked up again at its next use. The clock, the
// streams and the timing rings are left as they are; old stack samples stay in memory but a count
// of 0 hides them.
void frame_telemetry_reset() {
  g_report = report_state{};
  g_diag = diag_state{};
  g_fps = fps_state{};
  stack_ring_count = 0;
  stack_now = {};
  stack_max_kb = 0;
}

// Reads all the running totals at one point so that two snapshots can be subtracted. The audio
// call returns more than is kept: only the underrun and overflow counts go into the snapshot.
static counter_snapshot take_snapshot() {
  counter_snapshot c;
  c.counter = g_clock->counter();
  c.host_frames = host_frame_count;
  audio_stats a{};
  audio_stats_snapshot(&a);
  c.spu_events = a.frames[0];
  double fill = 0, target = 0, corr = 0;
  bool legacy = false;
  i32 rate = 0;
  audio_out_stats_get(&fill, &target, &c.underruns, &c.overflows, &corr, &legacy, &rate);
  std::memcpy(c.totals, g_diag.totals, sizeof c.totals);
  telemetry_sources_read(&c.src);
  return c;
}

// ---- frame report ----

static void frame_report() {
  report_state& r = g_report;
  if (!r.read) {
    r.read = true;
    r.period_ms = frame_report_period_parse(env_switch_value("PSX_FRAME_REPORT_MS"));
  }
  if (r.period_ms <= 0) return;
  telemetry_sources src{};
  const u64 ticks = g_clock->ticks_ms();
  // The first active call prints the notice and stores the baseline; with nothing to compare
  // against, figures follow one period later.
  if (!r.started) {
    r.started = true;
    std::fprintf(out(), "tarnwick: frame report every %d ms\n", r.period_ms);
    std::fflush(out());
    telemetry_sources_read(&src);
    r.start_ticks = r.last_ticks = ticks;
    r.last_frames = host_frame_count;
    r.last_counter = g_clock->counter();
    r.last_pacer_ns = frame_pace_wait_ns;
    r.last_render_wait_ns = src.render_wait_ns;
    r.last_render_busy_ns = src.render_busy_ns;
    r.last_gen = src.gen_frames;
    r.last_real = src.real_frames;
    return;
  }
  // The millisecond clock decides when a line is due, while the finer counter below supplies the
  // interval for the percentages.
  if (ticks - r.last_ticks < static_cast<u64>(r.period_ms)) return;
  telemetry_sources_read(&src);
  const u64 counter = g_clock->counter();
  const double interval = static_cast<double>(counter - r.last_counter) / static_cast<double>(g_clock->frequency());
  const u64 frames = host_frame_count;
  const u64 elapsed_ms = ticks - r.start_ticks;
  // At least period_ms, hence at least 1, once the test above has passed, so the division for fps
  // is never by zero.
  const double since_ms = static_cast<double>(ticks - r.last_ticks);
  const double fps = static_cast<double>(frames - r.last_frames) / (since_ms / 1000.0);
  const double avg = elapsed_ms > 0 ? static_cast<double>(frames) / (static_cast<double>(elapsed_ms) / 1000.0) : 0.0;
  double emu_busy = 0, render_busy = 0, gen = 0, real = 0;
  if (interval > 0) {
    const double waits = static_cast<double>(frame_pace_wait_ns - r.last_pacer_ns) * 1e-9 +
                         static_cast<double>(src.render_wait_ns - r.last_render_wait_ns) * 1e-9;
    // Busy is whatever was not spent waiting in the pacer or for the renderer. Over 1000 ms with
    // 300 ms of pacing and 200 ms of render wait this gives 50%.
    emu_busy = 100.0 * (1.0 - waits / interval);
    if (src.render_active)
      render_busy = 100.0 * static_cast<double>(src.render_busy_ns - r.last_render_busy_ns) * 1e-9 / interval;
    gen = static_cast<double>(src.gen_frames - r.last_gen) / interval;
    real = static_cast<double>(src.real_frames - r.last_real) / interval;
  }
  std::fprintf(out(),
               "tarnwick: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
               "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
               static_cast<unsigned long long>(frames), static_cast<unsigned long long>(elapsed_ms), fps, avg,
               emu_busy, render_busy, src.dynres_level, src.dynres_load, gen, real);
  std::fflush(out());
  // All baselines move together to the values just printed. The next period counts from this line,
  // so a late line delays the following one instead of causing a burst.
  r.last_ticks = ticks;
  r.last_frames = frames;
  r.last_counter = counter;
  r.last_pacer_ns = frame_pace_wait_ns;
  r.last_render_wait_ns = src.render_wait_ns;
  r.last_render_busy_ns = src.render_busy_ns;
  r.last_gen = src.gen_frames;
  r.last_real = src.real_frames;
}

// ---- runtime performance diagnostics ----

static void perf_diag_read() {
  // The read flag is set first and the switches are not looked up again until a reset. The
  // interval and window are parsed only when the main switch is on.
  diag_state& d = g_diag;
  d.read = true;
  d.enabled = telemetry_switch_on(env_switch_value("PSX_RUNTIME_PERF_DIAG"));
  d.frequency = std::max<u64>(1, g_clock->frequency());
  if (!d.enabled) return;
  // A refused value is reported, and interval_ms stays at PERF_DIAG_DEFAULT_MS.
  if (const char* v = env_switch_value("PSX_RUNTIME_PERF_DIAG_MS"); v != nullptr && !perf_diag_interval_parse(v, &d.interval_ms))
    std::fprintf(err(), "tarnwick: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
  if (const char* v = env_switch_value("PSX_BENCH_WINDOW"); v != nullptr && !bench_window_parse(v, &d.bench_start, &d.bench_end)) {
    std::fprintf(err(), "tarnwick: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n", v);
    d.bench_start = d.bench_end = 0;
  }
  std::fflush(err());
  // Left without a newline so that the benchmark window, if there is one, lands on the same line.
  std::fprintf(out(), "tarnwick: runtime perf diagnostics enabled: interval=%u ms", d.interval_ms);
  if (d.bench_end != 0)
    std::fprintf(out(), ", bench=%llu:%llu", static_cast<unsigned long long>(d.bench_start),
                 static_cast<unsigned long long>(d.bench_end));
  std::fprintf(out(), "\n");
  std::fflush(out());
}

bool perf_diag_on() {
  if (!g_diag.read) perf_diag_read();
  return g_diag.enabled;
}

// The enum is shifted by one because slot 0 holds guest work. The amount has to be in ticks of
// telemetry_counter_now, since ticks_ms converts it with that counter's frequency.
void perf_diag_add(perf_diag_total which, u64 ticks) { g_diag.totals[1 + static_cast<int>(which)] += ticks; }

void frame_perf_stamp() {
  // Tests the stored flag without looking up the switch, so stamps begin only after perf_diag_on
  // or the first step has read it.
  if (g_diag.enabled) g_diag.guest_stamp = g_clock->counter();
}

// Counter ticks to milliseconds: 3,000,000 ticks at 10^9 per second give 3.0.
static double ticks_ms(u64 ticks) { return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_diag.frequency); }

// Prints b minus a for the counters, with a taken at the window's start and b at its end.
// capture_last_dispatch_delta is already a difference and is printed as it stands in b.
static void bench_line(const counter_snapshot& a, const counter_snapshot& b) {
  const telemetry_sources& s = b.src;
  const telemetry_sources& p = a.src;
  std::fprintf(out(),
               "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
               "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
               "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
               "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
               "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
               static_cast<unsigned long long>(g_diag.bench_start), static_cast<unsigned long long>(g_diag.bench_end),
               static_cast<unsigned long long>(b.host_frames - a.host_frames), ticks_ms(b.counter - a.counter),
               ticks_ms(b.totals[0] - a.totals[0]), ticks_ms(b.totals[1] - a.totals[1]),
               ticks_ms(b.totals[2] - a.totals[2]), ticks_ms(b.totals[3] - a.totals[3]),
               static_cast<unsigned long long>(s.dirty_insns - p.dirty_insns),
               static_cast<unsigned long long>(s.dirty_dispatches - p.dirty_dispatches),
               static_cast<unsigned long long>(s.overlay_native - p.overlay_native),
               static_cast<unsigned long long>(s.overlay_interp - p.overlay_interp), s.overlay_loads - p.overlay_loads,
               s.overlay_invalidations - p.overlay_invalidations, s.overlay_unregistered - p.overlay_unregistered,
               static_cast<unsigned long long>(s.overlay_stale - p.overlay_stale),
               s.overlay_revalidations - p.overlay_revalidations, s.capture_triggers - p.capture_triggers,
               s.capture_overlays - p.capture_overlays, static_cast<unsigned long long>(s.capture_last_dispatch_delta));
  std::fflush(out());
}

static void cadence_line(const counter_snapshot& a, const counter_snapshot& b) {
  const double secs = static_cast<double>(b.counter - a.counter) / static_cast<double>(g_diag.frequency);
  // Turns a difference into a rate, so lines with different intervals can be compared: 120 frames
  // over 2 s print as 60.00 Hz. An empty interval gives 0.
  const auto per_s = [secs](double v) { return secs > 0 ? v / secs : 0.0; };
  double fill = 0, target = 0, corr = 0;
  u64 under = 0, over = 0;
  bool legacy = false;
  i32 rate = 0;
  // The fill level and correction are momentary values that the snapshots do not hold, so they are
  // read here. The underrun and overflow counts returned with them are ignored in favour of the
  // snapshots' differences.
  audio_out_stats_get(&fill, &target, &under, &over, &corr, &legacy, &rate);
  const telemetry_sources& s = b.src;
  const telemetry_sources& p = a.src;
  std::fprintf(
      out(),
      "tarnwick: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
      "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work "
      "guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay "
      "native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu first_div=0x%08X "
      "loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
      "last_dispatch_delta=%llu\n",
      per_s(static_cast<double>(b.host_frames - a.host_frames)), per_s(static_cast<double>(b.spu_events - a.spu_events)),
      fill, static_cast<unsigned long long>(b.underruns - a.underruns),
      static_cast<unsigned long long>(b.overflows - a.overflows), corr,
      per_s(static_cast<double>(s.gl_upload_calls - p.gl_upload_calls)),
      per_s(static_cast<double>(s.gl_upload_rects - p.gl_upload_rects)),
      per_s(static_cast<double>(s.gl_upload_pixels - p.gl_upload_pixels)) / 1e6, per_s(s.gl_cpu_ms - p.gl_cpu_ms),
      per_s(s.gl_tex_ms - p.gl_tex_ms), per_s(s.gl_draw_ms - p.gl_draw_ms), per_s(ticks_ms(b.totals[0] - a.totals[0])),
      per_s(ticks_ms(b.totals[1] - a.totals[1])), per_s(ticks_ms(b.totals[2] - a.totals[2])),
      per_s(ticks_ms(b.totals[3] - a.totals[3])), per_s(static_cast<double>(s.dirty_insns - p.dirty_insns)),
      per_s(static_cast<double>(s.dirty_dispatches - p.dirty_dispatches)),
      static_cast<unsigned long long>(s.overlay_native - p.overlay_native),
      static_cast<unsigned long long>(s.overlay_interp - p.overlay_interp), s.hot_native_owner,
      static_cast<unsigned long long>(s.hot_native_activations - p.hot_native_activations),
      static_cast<unsigned long long>(s.shadow_checks - p.shadow_checks),
      static_cast<unsigned long long>(s.shadow_divergences - p.shadow_divergences), s.first_divergence,
      s.overlay_loads - p.overlay_loads, s.overlay_revalidations - p.overlay_revalidations, s.load_total_ms,
      s.load_max_ms, s.load_last_ms, s.capture_triggers - p.capture_triggers, s.capture_overlays - p.capture_overlays,
      static_cast<unsigned long long>(s.capture_last_dispatch_delta));
  std::fflush(out());
}

static void perf_diagnostics() {
  if (!perf_diag_on()) return;
  diag_state& d = g_diag;
  const u64 now = g_clock->counter();
  // Closes the span opened by frame_perf_stamp. This comes before any snapshot so that the
  // snapshot includes the current frame's work, and clearing the stamp keeps a span from being
  // added twice.
  if (d.guest_stamp != 0) d.totals[0] += now - d.guest_stamp;
  d.guest_stamp = 0;
  if (d.bench_end != 0) {
    // Both ends are matched by equality, so the step has to run at exactly those frame counts. A
    // window of 100:400 covers 300 frames and prints one line.
    if (!d.bench_taken && host_frame_count == d.bench_start) {
      d.bench = take_snapshot();
      d.bench_taken = true;
    } else if (d.bench_taken && !d.bench_done && host_frame_count == d.bench_end) {
      d.bench_done = true;
      bench_line(d.bench, take_snapshot());
    }
  }
  if (!d.cadence_started) {
    d.cadence_started = true;
    d.cadence = take_snapshot();
    return;
  }
  // Compares elapsed time with the interval in whole numbers, without a division. At 10^9 ticks
  // per second and an interval of 1000 ms, both sides meet at 10^12, one second.
  if ((now - d.cadence.counter) * 1000 < static_cast<u64>(d.interval_ms) * d.frequency) return;
  const counter_snapshot c = take_snapshot();
  cadence_line(d.cadence, c);
  // The snapshot that ends this line also starts the next, so no count is lost between them.
  d.cadence = c;
}

// ---- FPS readout ----

static bool fps_read() {
  // Looked up once, because fps_readout_toggle changes enabled later and another lookup would undo
  // the player's choice.
  if (!g_fps.read) {
    g_fps.read = true;
    g_fps.enabled = telemetry_switch_on(env_switch_value("PSX_FPS_TELEMETRY"));
  }
  return g_fps.enabled;
}
bool fps_readout_enabled() { return fps_read(); }

static bool netplay_timing_on() {
  if (!g_fps.netplay_timing_read) {
    g_fps.netplay_timing_read = true;
    g_fps.netplay_timing = telemetry_switch_on(env_switch_value("PSX_NETPLAY_TIMING"));
  }
  return g_fps.netplay_timing;
}

// Sorts a copy, leaving the caller's list in order. With 20 gaps the index is 19 * 95 / 100 = 18,
// the second largest; with one gap it is 0.
u32 present_gap_p95(const u32* gaps, u32 n) {
  if (n == 0) return 0;
  u32 sorted[128];
  // Keeps the copy within the local array; gaps past the first 128 are not considered.
  n = std::min<u32>(n, 128);
  std::copy(gaps, gaps + n, sorted);
  std::sort(sorted, sorted + n);
  return sorted[(static_cast<u64>(n) - 1) * 95 / 100];
}

void netplay_present_gap_note() {
  if (!net_session_active() || !netplay_timing_on()) return;
  const u64 t = g_clock->ticks_ms();
  // The first present has no predecessor, so it only stores its time. The gap is capped before it
  // is narrowed to 32 bits.
  if (g_fps.last_present_ticks != 0 && g_fps.gap_count < 128)
    g_fps.gaps[g_fps.gap_count++] = static_cast<u32>(std::min<u64>(t - g_fps.last_present_ticks, 0xFFFFFFFFu));
  g_fps.last_present_ticks = t;
}

static const char* window_title_now() {
  host_window* w = window_current();
  return w != nullptr ? host_window_title(w) : "";
}

static void fps_readout() {
  if (!fps_read()) return;
  fps_state& f = g_fps;
  const u64 now = g_clock->counter();
  if (!f.started) {
    f.started = true;
    f.last_counter = now;
    f.last_frame = host_frame_count;
    // Taken only while empty, which holds at the first start and after a toggle, when the window
    // no longer shows readout text.
    if (f.base_title.empty() && !frame_settings.headless) f.base_title = window_title_now();
    return;
  }
  const u64 freq = std::max<u64>(1, g_clock->frequency());
  // At most one update per second of counter time; the real elapsed time is used below, so a late
  // update still gives a correct rate.
  if (now - f.last_counter < freq) return;
  const double secs = static_cast<double>(now - f.last_counter) / static_cast<double>(freq);
  const u64 frames = host_frame_count - f.last_frame;
  const double game = static_cast<double>(frames) / secs;
  // 1.00x is the console's own rate: 30 frames per second on a PAL machine give 0.60x.
  const double speed = game / (cpu_is_pal() != 0 ? 50.0 : 59.94);
  double display = 0;
  // display stays 0 without blending or a GL renderer, and the Display part is then left out. A
  // configured rate of 0 stands for the host's refresh rate.
  if (frame_blend.mode != 0 && gl_renderer_created)
    display = frame_blend.rate > 0 ? static_cast<double>(frame_blend.rate) : frame_blend.host_refresh_hz;
  // A headless run skips the title and overlay text but still prints the line on stderr.
  if (!frame_settings.headless) {
    char title[512], perf[96];
    if (display > 0) {
      std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", f.base_title.c_str(), game,
                    speed, display);
      std::snprintf(perf, sizeof perf, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
    } else {
      std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", f.base_title.c_str(), game, speed);
      std::snprintf(perf, sizeof perf, "Game %.0f FPS  %.2fx", game, speed);
    }
    if (host_window* w = window_current(); w != nullptr) host_window_set_title(w, title);
    ui_set_perf_text(perf);
  }
  const unsigned long long total = host_frame_count;
  if (netplay_timing_on() && f.gap_count > 0) {
    const double per = frames > 0 ? 1.0 / static_cast<double>(frames) : 0.0;
    u32 max_gap = 0;
    for (u32 i = 0; i < f.gap_count; ++i) max_gap = std::max(max_gap, f.gaps[i]);
    std::fprintf(err(),
                 "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
                 "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
                 game, speed, total, f.guest_ms * per, f.admit_ms * per, 0.0, present_gap_p95(f.gaps, f.gap_count),
                 max_gap, static_cast<unsigned long long>(f.gap_count));
    f.guest_ms = f.admit_ms = 0;
    // Starts a new list, so the percentile and maximum describe only the time between two lines.
    f.gap_count = 0;
  } else {
    std::fprintf(err(), "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed, total);
  }
  std::fflush(err());
  f.last_counter = now;
  f.last_frame = host_frame_count;
}

void fps_readout_toggle() {
  // Goes through fps_read so that the first toggle inverts the environment's setting rather than
  // the default.
  const bool was_on = fps_read();
  g_fps.enabled = !was_on;
  // Makes the next readout take a fresh baseline; otherwise its average would include the time it
  // was off.
  g_fps.started = false;
  g_fps.last_counter = 0;
  g_fps.last_frame = 0;
  // The plain title has to be put back before base_title is cleared below.
  if (was_on && !g_fps.base_title.empty()) {
    if (host_window* w = window_current(); w != nullptr) host_window_set_title(w, g_fps.base_title.c_str());
  }
  ui_set_perf_text(nullptr);
  g_fps.base_title.clear();
}

void frame_telemetry_step() {
  frame_report();
  perf_diagnostics();
  fps_readout();
}

// ---- stack depth ----

// The top of the emulation thread's stack (stacks grow down here).
static uintptr_t stack_base() {
  if (g_stack_base == 0) {
    // Set before the query, so a failure is remembered and not retried. As no real address lies
    // below 1, the depth then reads 0.
    g_stack_base = 1;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        // The call returns the lowest address, so the top where the stack begins is that plus the
        // size.
        g_stack_low = reinterpret_cast<uintptr_t>(addr);
        g_stack_base = g_stack_low + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return g_stack_base;
}

void stack_depth_sample() {
  // The address of a local stands for the current stack position; volatile keeps the variable from
  // being optimised away.
  volatile char here = 0;
  const uintptr_t pos = reinterpret_cast<uintptr_t>(&here);
  const uintptr_t base = stack_base();
  // A frame run on another stack than the thread's own (a guest thread's
  // fiber) reads 0 rather than the distance between two stacks.
  const u32 kb = pos < base && pos >= g_stack_low ? static_cast<u32>((base - pos) / 1024) : 0;
  const u32 frame = static_cast<u32>(host_frame_count);
  stack_now = {frame, kb};
  stack_max_kb = std::max(stack_max_kb, kb);
  // The count runs on past the ring's size and the remainder picks the slot, so the oldest sample
  // is overwritten.
  if (frame % STACK_SAMPLE_STRIDE == 0) stack_ring[stack_ring_count++ % STACK_RING_SIZE] = stack_now;
}

int stack_history_json(char* buffer, size_t size) {
  const u32 n = std::min(stack_ring_count, STACK_RING_SIZE);
  // With a null buffer the size is 0 and snprintf only measures the head.
  int len = std::snprintf(buffer, buffer != nullptr ? size : 0, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                          stack_now.frame, stack_now.kb, stack_max_kb, STACK_SAMPLE_STRIDE, n);
  if (buffer == nullptr || size == 0) return len + 2;  // nothing written: the head and "]}"
  const auto written = [&]() { return static_cast<size_t>(std::max(len, 0)); };
  // 48 bytes are kept in reserve: the longest sample takes 33 characters, and the closing "]}" and
  // the terminator need 3 more. The size test also keeps size - 48 from wrapping below zero.
  if (stack_ring_count > 0 && size > 48) {
    // The oldest sample still held: 3 when the ring has taken three more than it can hold. Writing
    // goes from oldest to newest, so a short buffer loses the newest.
    const u32 first = stack_ring_count - n;
    for (u32 k = 0; k < n && written() < size - 48; ++k) {
      const stack_sample& e = stack_ring[(first + k) % STACK_RING_SIZE];
      len += std::snprintf(buffer + written(), size - written(), "%s{\"f\":%u,\"kb\":%u}", k == 0 ? "" : ",", e.frame,
                           e.kb);
    }
  }
  // snprintf returns the full length even when it cuts the text, so the position is held inside
  // the buffer. A result of size or more tells the caller that the JSON was cut.
  const size_t at = std::min(written(), size - 1);
  len += std::snprintf(buffer + at, size - at, "]}");
  return len;
}

// ---- timing scopes ----

struct timing_ring {
  // Guards everything below, as scopes on several threads may share a ring.
  std::mutex lock;
  u64 next_id = 0;
  // Scopes ended so far, not capped at the ring's size.
  u64 count = 0;
  u64 sequence[TIMING_RING_SIZE] = {};
  timing_record records[TIMING_RING_SIZE] = {};
};

timing_ring* launch_timing_ring() {
  // Built on first use, which C++ makes safe between threads, and kept until the program exits.
  static timing_ring ring;
  return &ring;
}

namespace {
struct current_scope {
  timing_ring* ring = nullptr;
  u64 id = 0;
};
// The innermost open scope of this thread; a scope on one thread never becomes the parent of one
// on another.
thread_local current_scope t_scope;

// The steady clock never runs backwards, so durations cannot wrap. Its starting point is
// arbitrary, so start times only mean something relative to each other.
u64 steady_us() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
}  // namespace

void timing_scope_begin(timing_scope* scope, timing_ring* ring, u32 stage) {
  *scope = timing_scope{};
  scope->ring = ring;
  {
    std::lock_guard<std::mutex> g(ring->lock);
    // Incremented first, so ids begin at 1 and 0 is free to mean no parent.
    scope->record.scope_id = ++ring->next_id;
  }
  // Ids are unique only within one ring, so an enclosing scope of another ring is not recorded as
  // the parent.
  scope->record.parent_id = t_scope.ring == ring ? t_scope.id : 0;
  scope->record.stage = stage;
  scope->saved_ring = t_scope.ring;
  scope->saved_id = t_scope.id;
  // Read after the lock is released, so waiting for the ring is not counted.
  scope->record.start_us = steady_us();
  t_scope = {ring, scope->record.scope_id};
}

void timing_scope_end(timing_scope* scope) {
  // Ending a scope twice does nothing, because the first end clears ring.
  if (scope == nullptr || scope->ring == nullptr) return;
  scope->record.duration_us = steady_us() - scope->record.start_us;
  // Puts back what begin found. Scopes therefore have to end on the thread that began them,
  // innermost first.
  t_scope = {scope->saved_ring, scope->saved_id};
  timing_ring* ring = scope->ring;
  std::lock_guard<std::mutex> g(ring->lock);
  const u32 at = static_cast<u32>(ring->count % TIMING_RING_SIZE);
  // Records are numbered from 1 in the order the scopes end, so a nested scope comes before its
  // parent.
  ring->sequence[at] = ring->count + 1;
  ring->records[at] = scope->record;
  ++ring->count;
  scope->ring = nullptr;
}

u64 launch_timing_count(timing_ring* ring) {
  std::lock_guard<std::mutex> g(ring->lock);
  return ring->count;
}

bool launch_timing_entry(timing_ring* ring, u64 i, u64* sequence, timing_record* out) {
  std::lock_guard<std::mutex> g(ring->lock);
  // i counts from 0 over all scopes ever ended. It fails for those not yet ended and those already
  // overwritten: three records past a full ring, entries 0 to 2 are gone.
  if (i >= ring->count || ring->count - i > TIMING_RING_SIZE) return false;
  const u32 at = static_cast<u32>(i % TIMING_RING_SIZE);
  if (sequence != nullptr) *sequence = ring->sequence[at];
  if (out != nullptr) *out = ring->records[at];
  return true;
}

// The freeze watchdog (see diag/freeze_watchdog.h).
#include "diag/freeze_watchdog.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "diag/raw_file.h"
#include "diag/run_report.h"
#include "diag/stack_scan.h"

namespace {

watchdog_sources s_sources{};
// The reader of the process's CPU share, read by the watchdog thread.
std::atomic<bool (*)(cpu_share*)> s_cpu_share_read{cpu_share_read};
char s_backend[32] = "psx-runtime";
pthread_t s_emulation;
std::atomic<bool> s_started{false};
std::atomic<bool> s_running{false};
pid_t s_owner_pid = 0;
void watchdog_stop_at_exit();
std::atomic<int> s_paused{0};
pthread_t s_thread;

// The heartbeat ring, the policy and the buffers belong to the watchdog
// thread; the fatal dump borrows the dump buffer under the busy flag.
freeze_heartbeat s_ring[64];
u32 s_write_index = 0;
u32 s_count = 0;
freeze_dump_policy s_policy{};
std::atomic<int> s_busy{0};
std::atomic<u32> s_sequence{0};
std::atomic<bool> s_fatal_done{false};
char s_heartbeat_text[64 * 1024];
char s_dump_text[512 * 1024];

// The last beat the emulation thread published: the watchdog copies it
// under the lock and never reads the running emulation itself.
std::mutex s_beat_lock;
watchdog_values s_beat_values{};
freeze_guest_copy s_beat_guest{};

// One request to the emulation thread's signal handler: its stack and guest
// copy as they are at the signal. The states order the hand-over:
// the handler fills only a request still open, and the watchdog reads the
// buffers only after the handler's release (or takes the request back).
enum : int { k_req_idle = 0, k_req_open = 1, k_req_filling = 2, k_req_done = 3 };
constexpr int k_stack_max = 128;
std::atomic<int> s_request{k_req_idle};
stack_bounds s_emulation_stack{};
stack_copy s_stack_copy;
freeze_guest_copy s_signal_guest{};
int s_stack_signal = 0;

// The MDEC reading of the beat being classified (watchdog thread only).
u64 s_classify_mdec_since = ~0ull;
int mdec_within(u64 cycles) { return s_classify_mdec_since <= cycles ? 1 : 0; }

// Appends into a fixed buffer; text that does not fit is dropped.
struct text_out {
  char* data;
  std::size_t cap;
  std::size_t pos;
};

__attribute__((format(printf, 2, 3))) void put(text_out* o, const char* format, ...) {
  if (o->pos >= o->cap) return;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(o->data + o->pos, o->cap - o->pos, format, ap);
  va_end(ap);
  if (n >= 0 && static_cast<std::size_t>(n) < o->cap - o->pos) o->pos += static_cast<std::size_t>(n);
  else o->data[o->pos] = '\0';
}

watchdog_values read_values() {
  std::lock_guard<std::mutex> hold(s_beat_lock);
  return s_beat_values;
}

void read_guest(freeze_guest_copy* out) {
  std::lock_guard<std::mutex> hold(s_beat_lock);
  *out = s_beat_guest;
}

i64 wall_now() { return static_cast<i64>(time(nullptr)); }

freeze_heartbeat sample_of(const watchdog_values& v, i64 wall) {
  freeze_heartbeat h{};
  h.frame = v.frame;
  h.cyc = v.cycle;
  h.exc_re = v.exception_reentry_blocks;
  h.dirty_insns = v.dirty_ram_insns;
  h.cur_fn = v.current_func;
  h.store_pc = v.store_pc;
  h.i_stat = v.i_stat;
  h.sio_stat = v.sio_stat;
  h.sio_ctrl = v.sio_ctrl;
  h.in_exc = v.in_exception != 0 ? 1 : 0;
  h.mc_max = static_cast<u8>(v.mc_max_state);
  h.wall = wall;
  h.tcp_ms = s_sources.send_stall_ms != nullptr ? s_sources.send_stall_ms() : 0;
  h.t1_count = static_cast<u16>(v.t1_count);
  h.t1_irq_fired = v.t1_irq_fired;
  h.irq_deliveries = v.irq_deliver_count;
  h.vblank_acks = v.vblank_ack_count;
  h.cd_responses = v.cd_response_count;
  h.cd_owed = v.cd_answer_owed != 0 ? 1 : 0;
  return h;
}

void put_ring(text_out* o) {
  const u32 n = s_count < 64 ? s_count : 64;
  for (u32 i = 0; i < n; ++i) {
    const freeze_heartbeat& h = s_ring[(s_write_index + 64 - n + i) & 63u];
    if (o->cap - o->pos < 512) break;
    put(o,
        "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
        "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,"
        "\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}%s\n",
        static_cast<long long>(h.wall), static_cast<unsigned long long>(h.frame),
        static_cast<unsigned long long>(h.cyc), static_cast<unsigned long long>(h.exc_re),
        static_cast<unsigned long long>(h.dirty_insns), h.cur_fn, h.store_pc, h.i_stat, h.sio_stat, h.sio_ctrl,
        h.in_exc, h.mc_max, h.t1_count, static_cast<unsigned long long>(h.t1_irq_fired),
        static_cast<unsigned long long>(h.tcp_ms), i + 1 < n ? "," : "");
  }
}

// The members the heartbeat file and the dump share, one per line.
void put_common(text_out* o, const watchdog_values& v, i64 wall, bool heartbeat) {
  const unsigned long long tcp = s_sources.send_stall_ms != nullptr ? s_sources.send_stall_ms() : 0;
  put(o, "  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n", s_backend, static_cast<long long>(wall));
  put(o, "  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n", static_cast<unsigned long long>(v.frame),
      static_cast<unsigned long long>(v.cycle));
  put(o, "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n", v.current_func, v.store_pc);
  put(o, "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n",
      static_cast<unsigned long long>(v.total_checks), v.dispatch_count, v.in_exception);
  if (heartbeat) put(o, "  \"post_exception_cooldown\":%d,\n", v.post_exception_cooldown);
  put(o, "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n",
      static_cast<unsigned long long>(v.exception_entries), static_cast<unsigned long long>(v.exception_reentry_blocks));
  if (heartbeat) put(o, "  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n", v.sio_irq_pending, v.sio_irq_countdown);
  put(o, "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n", v.sio_stat, v.sio_ctrl,
      v.sio_card_active);
  put(o, "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n", v.i_stat,
      v.i_mask, v.mc_max_state, v.tx_writes);
  put(o, "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
         "  \"dirty_pump_count\":%llu,\n",
      static_cast<unsigned long long>(v.dirty_ram_blocks), static_cast<unsigned long long>(v.dirty_ram_insns),
      static_cast<unsigned long long>(v.dirty_pump_max_gap_insns), static_cast<unsigned long long>(v.dirty_pump_count));
  if (heartbeat) {
    put(o, "  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n"
           "  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
        v.t1_count, v.t1_target, v.t1_mode, (v.t1_mode >> 8) & 3u, (v.t1_mode >> 4) & 1u,
        static_cast<unsigned long long>(v.t1_irq_fired));
    // The hot-loop and bail-out records are not kept by this program.
    put(o, "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
           "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
           "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
           "  \"bail_first_in_exc\":%u,\n  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
           "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n",
        0u, 0u, 0u, 0u, 0ull, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
    put(o, "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
           "  \"irq_deliver_count\":%llu,\n",
        static_cast<unsigned long long>(v.vblank_raise_count), static_cast<unsigned long long>(v.vblank_deliver_count),
        static_cast<unsigned long long>(v.vblank_ack_count), static_cast<unsigned long long>(v.irq_deliver_count));
  }
  put(o, "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n", tcp, 0u);
  put(o, "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n",
      0ull, 0ull, 0ull, 0ull);
}

void put_escaped_reason(text_out* o, const char* reason) {
  if (reason == nullptr) {
    put(o, "null");
    return;
  }
  char text[400];
  std::size_t n = 0;
  for (const char* p = reason; *p != '\0' && n < 383; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      if (n + 2 > 383) break;
      text[n++] = '\\';
      text[n++] = static_cast<char>(c);
    } else {
      text[n++] = c < 0x20 ? ' ' : static_cast<char>(c);
    }
  }
  text[n] = '\0';
  put(o, "\"%s\"", text);
}

void write_heartbeat(const watchdog_values& v, i64 wall) {
  text_out o{s_heartbeat_text, sizeof s_heartbeat_text, 0};
  put(&o, "{\n");
  put_common(&o, v, wall, true);
  put(&o, "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
          "  \"automatic_freeze_dump_limit\":%u,\n",
      s_policy.written, s_policy.failed, s_policy.suppressed, 2u);
  put(&o, "  \"fatal\":");
  put_escaped_reason(&o, run_report_fatal_reason());
  put(&o, ",\n  \"ring\": [\n");
  put_ring(&o);
  put(&o, "  ],\n");
  static freeze_guest_copy guest;
  read_guest(&guest);
  char cpu[6 * 1024];
  freeze_guest_json(guest, cpu, sizeof cpu);
  put(&o, "%s}\n", cpu);
  raw_file_replace("psx_freeze_heartbeat.json", "psx_freeze_heartbeat.json.tmp", o.data, o.pos, true);
}

// Runs on the emulation thread: plain copies of its own memory, its stack
// among them (the frames are found in the copy later, on the watchdog
// thread: unwinding here could wait on a lock the interrupted code holds).
// A signal of a request already taken back does nothing.
void stack_signal_handler(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  int open = k_req_open;
  if (s_request.compare_exchange_strong(open, k_req_filling, std::memory_order_acquire)) {
    stack_copy_take(&s_stack_copy, s_emulation_stack, context);
    freeze_guest_capture(&s_signal_guest);
    s_request.store(k_req_done, std::memory_order_release);
  }
  errno = saved_errno;
}

// Asks the emulation thread's handler for one request; true when it
// answered within 200 ms, and the request's buffers may be read until
// `end_request`.
bool ask_emulation_thread() {
  if (s_stack_signal == 0 || !s_started.load() || pthread_equal(pthread_self(), s_emulation)) return false;
  s_request.store(k_req_open, std::memory_order_release);
  if (pthread_kill(s_emulation, s_stack_signal) != 0) {
    s_request.store(k_req_idle);
    return false;
  }
  for (int i = 0; i < 200; ++i) {
    if (s_request.load(std::memory_order_acquire) == k_req_done) return true;
    usleep(1000);
  }
  int open = k_req_open;
  if (s_request.compare_exchange_strong(open, k_req_idle)) return false;
  // The handler is filling: it only copies memory and ends in a moment. One
  // that has not ended after a second keeps the buffers, and no request is
  // sent again.
  for (int i = 0; i < 10000; ++i) {
    if (s_request.load(std::memory_order_acquire) == k_req_done) return true;
    usleep(100);
  }
  s_stack_signal = 0;
  return false;
}

void end_request() { s_request.store(k_req_idle, std::memory_order_release); }

// A symbol or module name made safe for a JSON string: control bytes,
// quotes and backslashes become "_"; at most 511 characters.
void plain_name(char out[512], const char* name) {
  std::size_t n = 0;
  for (const char* p = name; *p != '\0' && n < 511; ++p)
    out[n++] = (*p == '"' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) ? '_' : *p;
  out[n] = '\0';
}

// The emulation thread's stack as a JSON array; [] on that thread itself
// or when it does not answer within 200 ms. With `guest`, the guest as the
// handler saw it is copied out too (true when it was).
bool put_main_stack(text_out* o, freeze_guest_copy* guest = nullptr) {
  if (!ask_emulation_thread()) {
    put(o, "[]");
    return false;
  }
  if (guest != nullptr) *guest = s_signal_guest;
  static uintptr_t frames[k_stack_max];
  const int depth = stack_copy_frames(s_stack_copy, frames, k_stack_max);
  put(o, "[");
  for (int i = 0; i < depth; ++i) {
    const uintptr_t a = frames[i];
    put(o, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i, static_cast<unsigned long long>(a));
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(a), &info) != 0) {
      if (info.dli_sname != nullptr) {
        char name[512];
        plain_name(name, info.dli_sname);
        put(o, ",\"symbol\":\"%s\",\"displacement\":%llu", name,
            static_cast<unsigned long long>(a - reinterpret_cast<uintptr_t>(info.dli_saddr)));
      }
      if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        char mod[512];
        plain_name(mod, info.dli_fname);
        put(o, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", mod,
            static_cast<unsigned long long>(a - reinterpret_cast<uintptr_t>(info.dli_fbase)));
      }
    }
    put(o, "}");
  }
  put(o, "]");
  end_request();
  return true;
}

// Writes one dump file; 1 when it was written whole.
int write_freeze_dump(const watchdog_values& v, i64 wall, u32 kind) {
  int expected = 0;
  if (!s_busy.compare_exchange_strong(expected, 1)) return 0;
  const u32 number = s_sequence.fetch_add(1);
  char name[128];
  const int n = std::snprintf(name, sizeof name, "psx_freeze_dump_%s_%lld_%u.json", s_backend,
                              static_cast<long long>(wall), number);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) {
    s_busy.store(0);
    return 0;
  }
  text_out o{s_dump_text, sizeof s_dump_text, 0};
  put(&o, "{\n");
  put_common(&o, v, wall, false);
  put(&o, "  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n"
          "  \"wedge_kind_name\":\"%s\",\n",
      v.present_slow_count, v.present_vsync_disabled, kind, freeze_kind_name(kind));
  put(&o, "  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
          "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n");
  put(&o, "  \"heartbeat_ring\": [\n");
  put_ring(&o);
  put(&o, "  ],\n");
  // No part of this program records these traces.
  put(&o, "  \"wtrace_all\": [],\n  \"wtrace\": [],\n  \"sio_pc_trace\": [],\n  \"thread_trace\": [],\n"
          "  \"restore_trace\": [],\n  \"fn_entry\": [],\n  \"frame_history\": [],\n  \"dirty_block\": [],\n");
  // The guest as the frozen thread's handler saw it, else as the thread
  // itself sees it (the fatal paths run on it), else its last beat.
  static freeze_guest_copy guest;
  bool have_guest = false;
  put(&o, "  \"main_stack\": ");
  if (kind == 1) have_guest = put_main_stack(&o, &guest);
  else put(&o, "[]");
  put(&o, ",\n  \"main_stack_samples\": [");
  if ((kind == 2 || kind == 3 || kind == 5) && !pthread_equal(pthread_self(), s_emulation)) {
    for (int i = 0; i < 8; ++i) {
      if (i) put(&o, ",");
      put_main_stack(&o);
      usleep(2000);
    }
  }
  put(&o, "],\n");
  if (!have_guest) {
    if (s_started.load() && pthread_equal(pthread_self(), s_emulation)) freeze_guest_capture(&guest);
    else read_guest(&guest);
  }
  char cpu[6 * 1024];
  freeze_guest_json(guest, cpu, sizeof cpu);
  put(&o, "%s}\n", cpu);
  const bool whole = o.pos + 1 < o.cap;
  char temp[160];
  std::snprintf(temp, sizeof temp, "%s.tmp", name);
  const bool ok = whole && raw_file_replace(name, temp, o.data, o.pos, false);
  s_busy.store(0);
  return ok ? 1 : 0;
}

void* watchdog_main(void*) {
  bool first = true;
  while (s_running.load(std::memory_order_acquire)) {
    // Ten short naps rather than one, so a stop at process exit waits at
    // most one of them.
    for (int nap = 0; !first && nap < 10 && s_running.load(std::memory_order_acquire); ++nap) usleep(10000);
    first = false;
    if (!s_running.load(std::memory_order_acquire)) break;
    const i64 wall = wall_now();
    const watchdog_values v = read_values();
    s_ring[s_write_index] = sample_of(v, wall);
    cpu_share share{};
    s_cpu_share_read.load(std::memory_order_acquire)(&share);
    s_ring[s_write_index].cpu_run_ns = share.run_ns;
    s_ring[s_write_index].cpu_wait_ns = share.wait_ns;
    const u32 cur_index = s_write_index;
    s_write_index = (s_write_index + 1) & 63u;
    const u32 n = s_count;
    if (n < 64) s_count = n + 1;
    u32 kind = 0;
    const bool paused = s_paused.load() != 0;
    if (paused) {
      s_count = 0;
      s_policy.event_kind = 0;
    } else if (n >= 19) {
      s_classify_mdec_since = v.mdec_since_decode;
      kind = freeze_classify(s_ring[cur_index], s_ring[(cur_index + 64 - 19) & 63u], mdec_within);
    }
    if (!paused && freeze_dump_decide(&s_policy, kind, run_report_fatal_reason() != nullptr) != 0) {
      const int written = write_freeze_dump(v, wall, kind);
      freeze_dump_record(&s_policy, written != 0);
    }
    write_heartbeat(v, wall);
  }
  return nullptr;
}

}  // namespace

const char* freeze_kind_name(u32 kind) {
  switch (kind) {
    case 1: return "hard_freeze";
    case 2: return "reentry_storm";
    case 3: return "slow_frames";
    case 4: return "fatal";
    case 5: return "spin_freeze";
    default: return "unknown";
  }
}

namespace {

// Whether the host kept the process off its CPUs over the window: its
// threads waited for one longer than they ran, and for at least a quarter of
// the window's 1.9 s. Threads that ended in between take their times with
// them, so a total that shrank counts as no change.
bool held_off_the_cpu(const freeze_heartbeat& cur, const freeze_heartbeat& old) {
  const u64 ran = cur.cpu_run_ns > old.cpu_run_ns ? cur.cpu_run_ns - old.cpu_run_ns : 0;
  const u64 waited = cur.cpu_wait_ns > old.cpu_wait_ns ? cur.cpu_wait_ns - old.cpu_wait_ns : 0;
  return waited > ran && waited >= 475'000'000ull;
}

}  // namespace

u32 freeze_classify(const freeze_heartbeat& cur, const freeze_heartbeat& old, int (*mdec)(u64 cycles)) {
  // A program that draws nothing still runs while its guest clock does.
  // Before the guest's first cycle the run is still starting (the window,
  // the renderer, the disc): a start that the host kept off its CPUs is
  // slow, not frozen; one that waits on nothing that runs still is.
  if (cur.frame <= old.frame) {
    if (cur.cyc > old.cyc) return 0;
    if (cur.frame == 0 && cur.cyc == 0 && held_off_the_cpu(cur, old)) return 0;
    return 1;
  }
  const u64 frames = cur.frame - old.frame;
  const u64 re = cur.exc_re > old.exc_re ? cur.exc_re - old.exc_re : 0;
  if (re / frames > 20000) return 2;
  if (frames < 10) return held_off_the_cpu(cur, old) ? 0 : 3;
  const bool unchanged = cur.cur_fn == old.cur_fn && cur.store_pc == old.store_pc && cur.dirty_insns == old.dirty_insns;
  if (!unchanged) return 0;
  // Waiting in one place is a wedge only when nothing can end the wait: no
  // interrupt is taken and no VBlank is acknowledged by polling.
  if (cur.irq_deliveries != old.irq_deliveries || cur.vblank_acks != old.vblank_acks) return 0;
  // Nor while the CD-ROM drive answers or still owes an answer: a guest that
  // polls the drive with its interrupts off (the BIOS reading an executable
  // sector by sector) waits on a device that will end the wait.
  if (cur.cd_responses != old.cd_responses || cur.cd_owed != 0) return 0;
  if (mdec != nullptr && mdec((frames + 1) * 338688u + 169344u) != 0) return 0;
  return 5;
}

int freeze_dump_decide(freeze_dump_policy* p, u32 kind, bool fatal) {
  if (fatal) return 0;
  if (kind == 0) {
    if (p->in_event != 0 && ++p->healthy_streak >= 20) {
      p->healthy_streak = 0;
      p->event_kind = 0;
      p->in_event = 0;
    }
    return 0;
  }
  if (kind != 1 && kind != 2 && kind != 3 && kind != 5) return 0;
  p->healthy_streak = 0;
  if (p->in_event != 0) {
    if (!(kind == 1 && p->event_kind != 1)) return 0;
    p->event_kind = 1;
  } else {
    p->in_event = 1;
    p->event_kind = kind;
  }
  const bool disabled = kind == 1 ? p->hard_disabled != 0 : p->other_disabled != 0;
  if (disabled) {
    ++p->suppressed;
    return 0;
  }
  p->pending_kind = kind;
  return 1;
}

void freeze_dump_record(freeze_dump_policy* p, bool written) {
  if (p->pending_kind == 0) return;
  const bool hard = p->pending_kind == 1;
  if (written) {
    (hard ? p->hard_disabled : p->other_disabled) = 1;
    ++p->written;
  } else {
    ++p->failed;
    u32& failures = hard ? p->hard_failures : p->other_failures;
    if (++failures >= 3) (hard ? p->hard_disabled : p->other_disabled) = 1;
    p->healthy_streak = 0;
    p->event_kind = 0;
    p->in_event = 0;
  }
  p->pending_kind = 0;
}

void watchdog_set_sources_port(const watchdog_sources* sources) {
  s_sources = sources != nullptr ? *sources : watchdog_sources{};
}

void watchdog_set_cpu_share_reader(bool (*read)(cpu_share* out)) {
  s_cpu_share_read.store(read != nullptr ? read : cpu_share_read, std::memory_order_release);
}

void watchdog_beat() {
  if (!s_running.load(std::memory_order_acquire) || !pthread_equal(pthread_self(), s_emulation)) return;
  std::lock_guard<std::mutex> hold(s_beat_lock);
  s_beat_values = watchdog_values{};
  if (s_sources.read != nullptr) s_sources.read(&s_beat_values);
  freeze_guest_capture(&s_beat_guest);
}

void watchdog_start(const char* name) {
  bool expected = false;
  if (!s_started.compare_exchange_strong(expected, true)) return;
  if (name != nullptr && name[0] != '\0') std::snprintf(s_backend, sizeof s_backend, "%s", name);
  s_emulation = pthread_self();
  stack_bounds_of_this_thread(&s_emulation_stack);
  struct sigaction sa {};
  sa.sa_sigaction = stack_signal_handler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGUSR2, &sa, nullptr) == 0) s_stack_signal = SIGUSR2;
  s_running.store(true, std::memory_order_release);
  watchdog_beat();
  if (pthread_create(&s_thread, nullptr, watchdog_main, nullptr) != 0) {
    s_running.store(false);
    s_started.store(false);
    return;
  }
  pthread_setname_np(s_thread, "psx-runtime");
  // The thread is stopped at process exit. Exit hooks run in reverse order,
  // so every hook registered after this one (the exit saves) runs while the
  // watchdog still watches, and the end never cuts a heartbeat write short
  // and leaves its temporary file behind.
  s_owner_pid = getpid();
  std::atexit(watchdog_stop_at_exit);
}

void watchdog_pause(int flag) { s_paused.store(flag != 0 ? 1 : 0); }

void watchdog_stop() {
  if (!s_running.exchange(false)) return;
  pthread_join(s_thread, nullptr);
}

namespace {
// Only the process that started the thread joins it (a forked child has a
// copy of the flags but no thread), and never the thread itself.
// The wait is bounded: a watchdog that does not end within two seconds
// (a dump stuck on a full disk, say) must not keep the process from
// ending, and is left to the end of the process.
void watchdog_stop_at_exit() {
  if (getpid() != s_owner_pid || pthread_equal(pthread_self(), s_thread)) return;
  if (!s_running.exchange(false)) return;
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 2;
  pthread_timedjoin_np(s_thread, nullptr, &until);
}
}  // namespace

freeze_dump_policy watchdog_policy() { return s_policy; }

void fatal_freeze_dump(const char* reason) {
  (void)reason;
  if (s_fatal_done.exchange(true)) return;
  // On the emulation thread the values are read where they are.
  watchdog_values v{};
  if (s_started.load() && pthread_equal(pthread_self(), s_emulation)) {
    if (s_sources.read != nullptr) s_sources.read(&v);
  } else {
    v = read_values();
  }
  write_freeze_dump(v, wall_now(), 4);
}

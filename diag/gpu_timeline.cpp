/*
 * Keeps the newest GPU events in one fixed ring that two threads write under a single lock. An
 * emulation-thread push stamps its record with the guest clock and remembers that cycle; a present
 * borrows the remembered cycle instead of reading the clock. Both paths end in the same append,
 * and both drop the event while the freeze flag is set.
 */
#include "diag/gpu_timeline.h"

#include <atomic>
#include <mutex>

#include "diag/diag_probe.h"
#include "diag/recorders.h"
#include "diag/trace_ring.h"

static trace_ring<gpu_timeline_record, GPU_TIMELINE_CAPACITY> s_ring;
static std::mutex s_lock;  // the emulation thread's pushes and the render thread's presents
static std::atomic<int> s_frozen{0};
static u64 s_last_cycle = 0;  // of the emulation thread's newest record (under s_lock)

// The caller holds s_lock: reading the total, filling the slot and publishing total + 1 must be
// one step, or two threads could take the same slot.
static void push_locked(u8 kind, u32 a, u32 b, u64 cycle, u32 frame) {
  const u64 t = s_ring.total();
  gpu_timeline_record* r = s_ring.slot_for_write(t);
  if (r != nullptr) *r = {cycle, frame, a, b, kind};
  s_ring.publish(t + 1);
}

void gpu_timeline_push(u8 kind, u32 a, u32 b) {
  if (s_frozen.load(std::memory_order_relaxed) != 0) return;
  const u64 cycle = *diag_probe.clock_cycles;
  const u32 frame = static_cast<u32>(host_frame_count);
  std::lock_guard<std::mutex> g(s_lock);
  s_last_cycle = cycle;
  push_locked(kind, a, b, cycle, frame);
}

void gpu_timeline_push_present(u8 kind, u32 a, u32 b, u64 host_frame) {
  if (s_frozen.load(std::memory_order_relaxed) != 0) return;
  std::lock_guard<std::mutex> g(s_lock);
  push_locked(kind, a, b, s_last_cycle, static_cast<u32>(host_frame));
}

void gpu_timeline_set_frozen(int frozen) { s_frozen.store(frozen != 0 ? 1 : 0); }
int gpu_timeline_frozen() { return s_frozen.load(); }
u64 gpu_timeline_total() { return s_ring.total(); }
int gpu_timeline_read(u64 seq, gpu_timeline_record* out) { return out != nullptr && s_ring.read(seq, out) ? 1 : 0; }

const char* gpu_timeline_kind_name(u8 kind) {
  // Kinds begin at 1, so kind 6 takes entry 5, "present"; 0 and 10 upwards give "?".
  static const char* const k_names[] = {"vblank", "disp_start", "draw_area", "ll_start",  "ll_end",
                                        "present", "present_skip", "disp_capture", "fill"};
  return kind >= 1 && kind <= 9 ? k_names[kind - 1] : "?";
}

void gpu_timeline_clear() {
  std::lock_guard<std::mutex> g(s_lock);
  s_ring.reset();
  s_frozen.store(0);
}

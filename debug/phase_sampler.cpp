// The phase sampler (see debug/phase_sampler.h).
#include "debug/phase_sampler.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdlib>

#include "core/aot_abi.h"
#include "core/dispatch_slow.h"
#include "core/irq_state.h"

// Classifies what the emulation thread is doing about once a millisecond and adds each sample to
// one shared block of counts. Starting allocates that block the first time and launches the
// thread; each pass reads two published words and hands them to the counting step. Stopping joins
// the thread but keeps the block, so a restart counts on and readers' pointers stay valid.
static phase_sampler_state* s_state = nullptr;
static std::atomic<bool> s_running{false};
static pthread_t s_thread;
static bool s_started = false;

void phase_hot_note(phase_hot_table* t, u32 address) {
  if (address == 0) return;
  // The odd multiplier gives 4,096 consecutive words distinct homes: 0x80010004 lands on slot
  // 2,481 and 0x80010008 on 866.
  const u32 home = (address / 4u * 2481u) & 0xFFFu;
  for (u32 i = 0; i < 16; ++i) {
    phase_hot_slot& slot = t->slots[(home + i) & 0xFFFu];
    if (slot.address == address) {
      ++slot.samples;
      return;
    }
    // Slots are never emptied, so the first free one proves the address is not stored further on.
    if (slot.address == 0) {
      slot.address = address;
      slot.samples = 1;
      return;
    }
  }
  ++t->dropped;
}

void phase_sampler_note(phase_sampler_state* s, u64 second, i32 phase, bool in_exception, u32 native_key,
                        u32 static_key) {
  phase_bucket& b = s->buckets[second & 63u];
  // A bucket is cleared only when its number is reused: second 130 maps to bucket 2 and wipes
  // second 66.
  if (b.second != second) b = phase_bucket{second, 0, 0, 0, 0, 0, 0};
  ++b.samples;
  ++s->total_samples;
  switch (phase) {
    case 1:
      ++b.interp;
      ++s->interp_samples;
      break;
    case 2:
      ++b.native;
      ++s->native_hot.phase_samples;
      phase_hot_note(&s->native_hot, native_key);
      break;
    case 3:
      ++b.statik;
      ++s->static_hot.phase_samples;
      phase_hot_note(&s->static_hot, static_key);
      break;
    case 4:
      ++b.gpu;
      break;
    default:
      break;
  }
  if (in_exception) ++b.exc;
}

static void* sampler_main(void*) {
  while (s_running.load(std::memory_order_acquire)) {
    const struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The emulation thread's words are read without a lock; a torn value
    // costs one sample.
    const i32 phase = __atomic_load_n(&exec_phase_code, __ATOMIC_RELAXED);
    const u32 key = __atomic_load_n(&exec_current_block_key, __ATOMIC_RELAXED);
    // No overlay key is sampled: native overlay code reports none yet.
    phase_sampler_note(s_state, static_cast<u64>(now.tv_sec), phase, cpu_in_exception() != 0, 0, key);
  }
  return nullptr;
}

bool phase_sampler_start() {
  if (s_started) return true;
  if (s_state == nullptr) s_state = static_cast<phase_sampler_state*>(std::calloc(1, sizeof(phase_sampler_state)));
  if (s_state == nullptr) return false;
  // Set before the thread exists, because its loop tests the flag first and would otherwise exit
  // at once.
  s_running.store(true, std::memory_order_release);
  if (pthread_create(&s_thread, nullptr, sampler_main, nullptr) != 0) {
    s_running.store(false);
    return false;
  }
  pthread_setname_np(s_thread, "psx-dbg-phase");
  s_started = true;
  return true;
}

void phase_sampler_stop() {
  if (!s_started) return;
  s_running.store(false, std::memory_order_release);
  pthread_join(s_thread, nullptr);
  s_started = false;
}

bool phase_sampler_running() { return s_started; }

// Before the first successful start this points to a constant empty block, so ask again after
// starting.
const phase_sampler_state* phase_sampler_read() {
  static const phase_sampler_state k_empty{};
  return s_state != nullptr ? s_state : &k_empty;
}

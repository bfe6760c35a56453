// Fuzz target of the save-state reader. Mode byte 0: the rest is a whole
// container, loaded with the identity the seed states carry; mode 1: the
// next byte is a section id and the rest its payload, checked and, when
// taken, applied. Whatever loads is then run for a short while, so that
// loaded values reach the arithmetic that uses them.
//
// The console is set up once for the whole run; an input costs its parse,
// its apply and one frame of device events. Only a load that reached the
// sound chip mixes samples, and then only as many as it takes every voice's
// envelope, sweep and the reverb to step a few times: the sound block's own
// fuzz target runs the mixer at length.
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "devices/devices.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "state/pst_format.h"
#include "tests/state/state_console.h"

// The identity of the demo states in the seed folder.
constexpr u32 SEED_BIOS = 0u, SEED_ENTRY = 0u;
// One video frame of the console clock, and the part of it the mixer runs
// (96 samples: 48 reverb steps).
constexpr u64 FRAME_CYCLES = 564480;
constexpr u64 MIX_CYCLES = 96ull * SPU_CYCLES_PER_FRAME;

static void run_after_load(bool mix) {
  if (mix) {
    clock_cycles += MIX_CYCLES;
    sched_run_due_events();
    spu_tick();
    spu_out_ring_reset();
  }
  clock_cycles += FRAME_CYCLES;
  sched_run_due_events();
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static bool ready = false;
  static cpu_state cpu{};
  static std::vector<u8> payload;
  if (!ready) {
    state_console_setup();
    ready = true;
  }
  if (size < 1) return 0;
  const u8 mode = data[0];
  ++data;
  --size;
  if ((mode & 1) == 0) {
    u32 bios = SEED_BIOS, entry = SEED_ENTRY;
    if (size >= 16) {
      std::memcpy(&bios, data + 8, 4);  // the seeds' own identity
      std::memcpy(&entry, data + 12, 4);
    }
    if (pst_load(data, size, bios, entry, &cpu) == 1) {
      clock_reset_for_context(&cpu);
      run_after_load(true);
    }
    return 0;
  }
  if (size < 1) return 0;
  const u32 id = data[0];
  // The clock alone is no load: every device's time origin comes with its
  // own section after it (whole containers cover it).
  if (id == PST_CLOCK) return 0;
  // A copy of its own, so that a read past the payload is caught.
  payload.assign(data + 1, data + size);
  payload.shrink_to_fit();
  // As after every load, the clock's bookkeeping restarts at the loaded
  // cycle (without it a loaded clock far ahead would be caught up on).
  if (pst_section_acceptable(id, payload.data(), payload.size()) &&
      pst_section_apply(id, payload.data(), payload.size(), &cpu)) {
    clock_reset_for_context(&cpu);
    run_after_load(id == PST_SPU || id == PST_SPU_RAM || id == PST_CDROM || id == PST_CD_AUDIO);
  }
  return 0;
}

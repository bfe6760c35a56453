// The console's one reset: each module's own reset, called in order.
#include "state/console_reset.h"

#include "cdrom/cdrom.h"
#include "core/bios_call_hook.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/fatal_cpu.h"
#include "core/fn_entry_hook.h"
#include "core/guest_threads.h"
#include "core/icache.h"
#include "core/idle_skip.h"
#include "core/interp.h"
#include "core/irq_state.h"
#include "core/precise_slice.h"
#include "core/sched.h"
#include "core/segment_miss.h"
#include "core/syscall.h"
#include "core/vsync_hle.h"
#include "devices/devices.h"
#include "devices/irq.h"
#include "gte/pgxp.h"
#include "gpu/gpu.h"

void console_reset(cpu_state* ctx) {
  // The clock first: the devices' resets below re-ask their deadlines of a
  // clock at zero.
  clock_reset();
  // Memory and the bus: RAM and scratchpad, the I/O registers (I_STAT and
  // I_MASK among them), the code-validity records.
  bus_reset();
  bus_io_reset();
  bus_code_reset();
  // The CPU side: BIOS dispatch, interrupt service, the run's scheduler and
  // guest threads, system calls, interpreter, slow dispatch, the fatal-target
  // sampler, the game-start and boot-skip flags, the idle-loop skip, the
  // VSync fast path, precise slices, segment misses and the instruction
  // cache.
  bios_dispatch_reset();
  cpu_irq_reset();
  sched_reset();
  hle_threads_reset();
  syscall_reset();
  interp_reset();
  dispatch_slow_reset();
  fatal_cpu_reset();
  fn_entry_reset();
  bios_hook_reset();
  idle_skip_reset();
  vsync_hle_reset();
  precise_slice_reset();
  segmiss_reset();
  icache_reset();
  // The devices; the VBlank pacing after the serial port, whose exchange
  // counter it takes as seen.
  devices_reset();
  vblank_reset();
  cdrom_reset();
  gpu_power_reset();
  // The precision shadows of RAM and registers, cleared with RAM.
  pgxp_reset();
  if (ctx != nullptr) {
    cpu_state_prepare(ctx);
    clock_reset_for_context(ctx);
  }
}

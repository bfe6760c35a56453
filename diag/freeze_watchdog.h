// The freeze watchdog: a thread that samples the emulation's progress ten
// times a second, keeps the last 64 samples, rewrites the heartbeat file
// "psx_freeze_heartbeat.json" for an outside observer, classifies the last
// 1.9 seconds as healthy or as a wedge, and writes a freeze dump file
// "psx_freeze_dump_<backend>_<epoch>_<n>.json" when a new wedge is seen.
// The same dump writer serves the fatal paths. It only reads: it never
// stops, resets or repairs the emulation.
//
// Wedge kinds: 1 "hard_freeze" (no frame in 1.9 s), 2 "reentry_storm"
// (more than 20,000 exception re-entries per frame), 3 "slow_frames"
// (fewer than 10 frames, unless the host kept the process waiting for a CPU
// longer than it let it run: a machine that other work keeps busy slows the
// frames without anything being wrong here), 5 "spin_freeze" (frames advance but the function,
// store pc and dirty counter stand still while no interrupt reaches the guest
// and it acknowledges no VBlank, with no MDEC decode nearby and no CD-ROM
// answer produced or owed: a guest wedged with its interrupts off), 4 "fatal" (the fatal paths). Frames or guest
// cycles that advance are otherwise progress: a guest that waits for VBlank
// in one loop while its interrupts are taken is a healthy run, and so is one
// that polls the CD-ROM drive with its interrupts off (the BIOS loading an
// executable). An event opens with the first wedge, may
// escalate once to a hard freeze, and closes after 20 healthy beats; each
// class (hard freeze; the others) gets one automatic dump per process, and
// a class whose dumps fail three times is given up. Events of a class that
// already has its dump are counted as suppressed.
//
// The watchdog never reads the running emulation: the emulation thread
// publishes its values and a copy of the guest's registers and peek windows
// at each frame (`watchdog_beat`), and the watchdog reads that copy under a
// lock. For a hard freeze, a signal (SIGUSR2) sent to the emulation thread
// has its handler copy the return addresses and the guest as they are then
// into buffers made in advance; the watchdog names the addresses afterwards.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "diag/watchdog_sources.h"
#include "platform/cpu_share.h"

// One sample of the heartbeat ring.
struct freeze_heartbeat {
  u64 frame;
  u64 cyc;
  u64 exc_re;
  u64 dirty_insns;
  u32 cur_fn;
  u32 store_pc;
  u32 i_stat;
  u16 sio_stat;
  u16 sio_ctrl;
  u8 in_exc;
  u8 mc_max;
  i64 wall;
  u64 tcp_ms;
  u16 t1_count;
  u64 t1_irq_fired;
  // Interrupts delivered to the guest and VBlanks it acknowledged (not
  // printed in the ring; the spin test reads them).
  u64 irq_deliveries;
  u64 vblank_acks;
  // CD-ROM responses produced so far, and whether one was still owed at
  // this beat (not printed in the ring; the spin test reads them).
  u64 cd_responses;
  u8 cd_owed;
  // The process's threads' summed time on a CPU and waiting for one, from
  // the host's scheduler (cpu_share; zeros where the host keeps none). Not
  // printed in the ring; the slow-frames test reads them.
  u64 cpu_run_ns;
  u64 cpu_wait_ns;
};

// The dump policy, fields in this order.
struct freeze_dump_policy {
  u32 written, failed, suppressed;
  u32 healthy_streak;
  u32 event_kind;
  u32 pending_kind;
  u32 other_failures, hard_failures;
  u32 other_disabled, hard_disabled;
  u32 in_event;
};

// The classification of `cur` against `old` (19 beats earlier); `mdec` may
// be null.
u32 freeze_classify(const freeze_heartbeat& cur, const freeze_heartbeat& old, int (*mdec)(u64 cycles));
// Whether a beat of kind `kind` gets a dump (1) or not (0).
int freeze_dump_decide(freeze_dump_policy* p, u32 kind, bool fatal);
// Takes the outcome of the dump `freeze_dump_decide` asked for.
void freeze_dump_record(freeze_dump_policy* p, bool written);
// "hard_freeze", ... for kinds 1..5, "unknown" otherwise.
const char* freeze_kind_name(u32 kind);

// Installs the readers (copied); null restores zeros.
void watchdog_set_sources_port(const watchdog_sources* sources);
// The reader of the process's CPU share the beats take (null: the host's,
// cpu_share_read). Tests that need a verdict whatever the machine does
// give one of their own.
void watchdog_set_cpu_share_reader(bool (*read)(cpu_share* out));
// Starts the watchdog once per process, recording the calling thread as the
// emulation thread; `name` ("psx-runtime" when null or empty, at most 31
// characters) names the backend in the files.
void watchdog_start(const char* name);
// Publishes the emulation's values for the watchdog; the emulation thread
// calls it once per frame (elsewhere, and before the start, it does nothing).
void watchdog_beat();
// Pauses (nonzero) or resumes (0) the classification around waits meant to
// stop the frames (menus, dialogs); the heartbeat file goes on.
void watchdog_pause(int flag);
// Stops the thread and waits for it (tests; the program's own stop runs at
// process exit, after the exit hooks registered later than the start).
void watchdog_stop();
// The policy's counts (read by tests and the heartbeat file).
freeze_dump_policy watchdog_policy();

// Writes the emergency freeze dump of a fatal end, once per process.
void fatal_freeze_dump(const char* reason);

// Stand-in until the rollback self-check lands and replaces this file: the
// check stays off.
#include "state/selfcheck.h"

// Keeps the self-check off: the services do nothing and the state queries answer 0 or false, while
// the settings reader still fills in defaults. The generator step does its real arithmetic.
bool selfcheck_read_settings(selfcheck_settings* out) {
  if (out != nullptr) *out = selfcheck_settings{600, 32, 0, 1, 0, 75, 12648430u};
  return false;
}
void selfcheck_configure(cpu_state*, u32, u32) {}
void selfcheck_frame(i32) {}
void selfcheck_snapshot_at_boundary(cpu_state*, u32) {}
void selfcheck_restore_at_present() {}
void selfcheck_record_input(u32, u16, const u8*, u8) {}
int selfcheck_mash_input(pad_frame*) { return 0; }
int selfcheck_enabled() { return 0; }
bool selfcheck_window_active() { return false; }
bool selfcheck_frame_in_window() { return false; }
bool selfcheck_is_replaying() { return false; }
bool selfcheck_busy() { return false; }
int selfcheck_diff_parts(const state_digest_frame*, const state_digest_frame*, char text[128]) {
  text[0] = '\0';
  return 0;
}
u32 selfcheck_xorshift(u32 x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  // The shift steps are invertible, so only an input of 0 arrives here as 0, and without the
  // constant the sequence would stay there. An input of 1 gives 0x42021.
  return x != 0 ? x : 0xA5A5A5A5u;
}
selfcheck_counts selfcheck_counts_get() { return selfcheck_counts{}; }

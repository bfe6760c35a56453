// Load acceleration by the frame loop: the turbo-loads switch with whether
// a load is in progress, the turbo audio sink, and the recorded changes of
// the loading state.
#include "frontend/frontend_values.h"
#include "core/device_calls.h"
#include "core/fn_entry_hook.h"
#include "debug/dbg_device_handlers.h"
#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"
#include "debug/dbg_text.h"
#include "frontend/frame_body.h"
#include "frontend/frame_diag.h"

using ull = unsigned long long;

void dbg_cmd_turbo_loads(i32 id, const char* line) {
  const i32 n = dbg_arg_int(line, "n", -1);
  // Values other than 0 and 1, including the -1 of a missing n, leave the switch as it is, so a
  // plain request just reads. The state is fetched after the change, and the reply shows its
  // result.
  if (n == 0 || n == 1) turbo_loads_set(n == 1);
  u32 enabled = 0;
  u64 frames = 0;
  turbo_loads_state(&enabled, &frames);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n",
                   id, static_cast<int>(enabled), cdrom_data_loading(), exec_game_started(),
                   static_cast<ull>(frames));
}

void dbg_cmd_turbo_audio_sink(i32 id, const char* line) {
  const i32 n = dbg_arg_int(line, "n", -1);
  // Writes the frontend's flag directly, under the same rule for n as the turbo-loads switch.
  if (n == 0 || n == 1) fe.turbo_audio_sink = n == 1;
  u32 enabled = 0, active = 0;
  u64 discarded = 0;
  turbo_audio_sink_state(&enabled, &active, &discarded);
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                   static_cast<int>(enabled), static_cast<int>(active), static_cast<ull>(discarded));
}

void dbg_cmd_load_transitions(i32 id, const char* line) {
  const i32 count = dbg_arg_count(line, "count", 128, static_cast<i32>(LOAD_ACCEL_RING_SIZE));
  const u64 total = load_transition_count();
  dbg_reply_printf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, static_cast<ull>(total));
  // Taking the smaller number keeps total - n from wrapping: with count 128, a total of 50 starts
  // at 0 and a total of 1000 starts at 872.
  const u64 n = total < static_cast<u64>(count) ? total : static_cast<u64>(count);
  bool first = true;
  for (u64 q = total - n; q < total; ++q) {
    load_accel_entry e{};
    // An entry that can't be fetched is skipped and leaves a gap in seq. first stays true until
    // something is printed, so a skip at the start doesn't leave a stray comma.
    if (!load_transition_entry(q, &e)) continue;
    dbg_reply_printf("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
                     dbg_sep(first), static_cast<ull>(q), e.host_frame, e.ticks_ms, e.reading_data, e.loading,
                     e.accelerated, e.loading_frames);
    first = false;
  }
  dbg_reply_append("]}\n");
}

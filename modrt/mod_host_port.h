// What the mod runtime asks of the presentation and texture-pack layers
// above it. app/ fills the table at start-up; tests install doubles. A null
// entry is a layer that is not there: nothing to reset, no render pass.
#pragma once

#include "core/types.h"

struct mod_host_ops {
  // Nonzero while a render pass is running guest code again (hooks then run
  // even while mods are blocked).
  u8 (*render_pass_in_progress)();
  // Forgets the transform-capture tracks that mods may have set.
  void (*xform_tracks_reset)();
  // Closes the HD texture-pack session, so that only what the plan's
  // handlers open afterwards is in force.
  void (*texture_pack_close)();
  // Switches the title's netplay profile off for this session and clears its
  // content fingerprint (a fresh mod start-up).
  void (*netplay_profile_reset)();
  // Netplay: whether this machine's plan matches the host's; on a mismatch 0
  // with the reason in `error` (at most `capacity` bytes with the
  // terminator).
  u8 (*match_host_plan)(char* error, u32 capacity);
  // Netplay: the title-profile path of a launch without mods: -1 when no
  // title profile is registered, else its result (0 with `error`, 1).
  i32 (*title_profile_launch)(char* error, u32 capacity);
  // Netplay: the vanilla-session clear (the title profile off, every applied
  // mod dropped, the clear reported when mods were started).
  void (*clear_for_vanilla)();
};

// Installs the table (copied); null restores the empty one.
void mod_set_host_port(const mod_host_ops* ops);
// The installed table; never null, entries may be.
const mod_host_ops* mod_host();

// GTE transform sets: during a real guest frame a set records, for every
// RTPS and RTPT, the rotation and translation in the GTE with what
// identifies the projection (call site, command, input vertices); at the
// frame's end it matches each projection with the same one of the previous
// frame; during a sandboxed replay (a render pass) it recognises each
// projection again and substitutes, for that one command, a transform
// interpolated between the two frames at the pass's phase. Also the two
// mod-facing entries that configure interpolation and run in-between
// passes for a mod. Emulation thread only (the hook runs inside guest
// execution).
#pragma once

#include "core/types.h"

struct cpu_state;
struct xform_gte_set;

struct xform_gte_stats {
  u32 items, paired, changed, unmatched, rejected, overflow, replays;
};

// ---- life cycle ----
// A set of `capacity` items per frame (1..0x40000); null otherwise or when
// out of memory. Linked into the registry.
xform_gte_set* xform_gte_set_create(u32 capacity);
// Resets, unlinks and frees the set (null: nothing).
void xform_gte_set_destroy(xform_gte_set* set);
// Empties the set: items, index, counters, modes; drops the hook when the
// set is current.
void xform_gte_set_reset(xform_gte_set* set);
// Resets every set and clears the hook (after a state load, at mod
// activation).
void xform_tracks_reset();

// ---- capture and replay ----
// Outside the sandbox: starts recording a frame; the last one becomes the
// previous frame.
void xform_gte_capture_begin(xform_gte_set* set);
// Ends recording and matches against the previous frame, `frames` guest
// frames ago, translations moving at most max_move per frame.
void xform_gte_capture_end(xform_gte_set* set, u32 frames, double max_move);
// Inside the sandbox only: replays at a 16.16 fraction.
void xform_gte_replay_begin(xform_gte_set* set, u32 fraction);
void xform_gte_replay_end(xform_gte_set* set);
void xform_gte_set_stats(const xform_gte_set* set, xform_gte_stats* out);

// The GTE hook: 1 when it replaced RT and TR in ctx's control registers
// (the dispatcher puts them back after the command).
int xform_gte_hook(cpu_state* ctx, u32 command);
// True while a set's hook is installed.
int xform_gte_hook_installed();

// ---- mod-facing entries ----
// The rate a mod option text gives: a complete unsigned decimal number
// other than "display", else 0.
u32 xform_mod_rate_parse(const char* text);
// Configures interpolation for a mod: source = guest frame flips, the
// flip-shown flag, motion-adaptive blend, then the option's rate; the rate
// setter's result, or 0 at the first failure.
int xform_mod_interp_setup(const char* package_id, const char* feature_id, const char* option, i32 flip_shown);

// A mod's request for in-between passes (caller-owned, read only).
struct xform_mod_request {
  u32 size;    // at least 20
  u32 frames;
  u32 lead;
  u16 x, y, width, height;
};
using xform_mod_routine = int (*)(cpu_state* ctx, void* user, u32 phase);
// Plans and runs the passes; the number that succeeded.
int xform_mod_render_passes(cpu_state* ctx, const xform_mod_request* request, xform_mod_routine routine,
                            void* user);

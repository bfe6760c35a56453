// The netplay interface: the flat set of functions through which the rest of
// the system asks about and drives a netplay session. This build links the
// null implementation: no session ever starts, every query gives its answer
// for "no session", and the actions do nothing. A session layer would
// replace these functions one for one, without changes to their callers.
// Main thread only.
#pragma once

#include <cstddef>

#include "core/net_session.h"
#include "core/types.h"
#include "modrt/mod_pad_hooks.h"
#include "state/fixed_answers.h"

struct cpu_state;
struct netplay_config;

// net_session_live and net_session_active() (nonzero while a session runs,
// never here) are core/net_session.h.

// One entry of the host's mod plan in a session offer.
struct net_plan_entry {
  char package_id[96];     // the package's id
  char version[96];        // the version the host runs
  char features[392];      // feature ids first, then comma-separated key=value options
};
static_assert(sizeof(net_plan_entry) == 584);

// What a session layer fills from the host's announcement; the joining side
// reads it at start-up. Without a session layer it is all zero.
struct net_host_offer_record {
  i32 present;               // an offer was received
  i32 aspect_width;          // the host's display aspect
  i32 aspect_height;
  char plan_fingerprint[65]; // 64 hex digits of the host's mod plan
  i32 entry_count;           // entries below in use
  net_plan_entry entries[8];
};

// Each fixed answer is one row of a list below, with why this build gives
// it (state/fixed_answers.h); a session layer takes the rows out and
// defines them as code.

// Queries that answer a constant: X(type, name, (parameters), answer, why).
#define NET_FIXED_ANSWERS(X)                                                                  \
  /* session state */                                                                         \
  X(int, net_is_host, (), 0, "no session, so this side hosts none")                           \
  X(int, net_rollback_enabled, (), 0, "no session runs rollback")                             \
  X(bool, net_is_resimulating, (), false, "nothing is re-run without a session")              \
  X(u32, net_sim_tick, (), 0, "no session counts ticks")                                      \
  X(u32, net_resolved_through, (), 0, "no session resolves ticks")                            \
  X(int, net_desync_detected, (u32*, u32*, u32*), 0,                                          \
    "no peer to disagree with; tick and hashes are left as they are")                         \
  X(u32, net_peer_timeout_ms, (), 1500, "how long a session layer would wait on a silent peer") \
  X(int, net_admitted, (), 1, "nothing holds a frame back")                                   \
  X(int, net_render_pass_blocked, (), 0, "no session holds render passes back")               \
  /* identity */                                                                              \
  X(const char*, net_transport_name, (), "none", "no transport is linked")                    \
  X(i32, net_local_player, (), -1, "no session seats the local player")                       \
  X(i32, net_local_seat, (), -1, "no session seats the local player")                         \
  /* actions */                                                                               \
  X(int, net_session_start, (netplay_config*), -1, "this build has no session layer")         \
  X(int, net_request_synced_save, (i32), 0, "refused: no session to save in step with")       \
  X(int, net_request_synced_load, (i32), 0, "refused: no session to load in step with")       \
  X(i32, net_teardown_present, (), -1, "no session present arrangement to undo")

// Entry points that do nothing: X(name, (parameters), why).
#define NET_NO_EFFECT(X)                                                                      \
  X(net_set_cpu_context, (cpu_state*), "no session layer keeps the CPU record")               \
  X(net_block_boundary_hook, (cpu_state*, u32), "no session steps at block boundaries")       \
  X(net_session_close, (), "no session to close")                                             \
  X(net_teardown_done, (), "no session to tear down")

NET_FIXED_ANSWERS(FIXED_ANSWER_DECLARE)
NET_NO_EFFECT(FIXED_NO_EFFECT_DECLARE)

// ---- status texts ("off"; counters 0) ----
int net_architecture_status(char* text, std::size_t size, i32* max_players, i32* players);
void net_stall_status(char* text, std::size_t size, i32* tick, i32* remote_lead);
void net_link_status_text(char* text, std::size_t size);
// The "netplay_status" debug reply for request `id`, one JSON line.
void net_status_json(i32 id, char* out, std::size_t size);

// ---- data ----
// The static offer record (never present here).
const net_host_offer_record* net_host_offer();
// Prepares a sampled local frame for a session: valid set; pad types above 3
// become digital with centred axes; digital frames get centred axes; analog
// types (1, 2) snap each axis within 0x80 +-23 to 0x80; JogCon (3) snaps
// the first axis only. Null does nothing.
void net_pad_neutralise(pad_frame* frame);
// Writes one frame into console pad slot `port` (0 or 1): buttons, sticks
// (JogCon: the first axis only, the others as its extra axes) and the
// requested pad type (above 3 requests 0). Other ports and null do nothing.
void net_apply_pad_record(u32 port, const pad_frame* frame);

// The netplay interface: the flat set of functions through which the rest of
// the system asks about and drives a netplay session. This edition links the
// null implementation: no session ever starts, every query gives its answer
// for "no session", and the actions do nothing. A session layer would
// replace these functions one for one, without changes to their callers.
// Main thread only.
#pragma once

#include <cstddef>

#include "core/net_session.h"
#include "core/types.h"
#include "modrt/mod_pad_hooks.h"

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

// ---- session state (all 0 without a session, unless noted) ----
int net_is_host();
int net_rollback_enabled();
bool net_is_resimulating();
u32 net_sim_tick();
u32 net_resolved_through();
// 0 and the outputs untouched: no desync without a session.
int net_desync_detected(u32* tick, u32* local_hash, u32* remote_hash);
u32 net_peer_timeout_ms();  // 1500
int net_admitted();  // 1: nothing holds a frame back
int net_render_pass_blocked();

// ---- identity ----
const char* net_transport_name();  // "none"
i32 net_local_player();            // -1
i32 net_local_seat();              // -1

// ---- status texts ("off"; counters 0) ----
int net_architecture_status(char* text, std::size_t size, i32* max_players, i32* players);
void net_stall_status(char* text, std::size_t size, i32* tick, i32* remote_lead);
void net_link_status_text(char* text, std::size_t size);
// The "netplay_status" debug reply for request `id`, one JSON line.
void net_status_json(i32 id, char* out, std::size_t size);

// ---- actions ----
// 0 on success; -1: this build has no session layer.
int net_session_start(netplay_config* cfg);
int net_request_synced_save(i32 slot);  // 0: refused
int net_request_synced_load(i32 slot);  // 0: refused
void net_set_cpu_context(cpu_state* ctx);
void net_block_boundary_hook(cpu_state* ctx, u32 resume_pc);
void net_session_close();
i32 net_teardown_present();  // -1
void net_teardown_done();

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

// ---- lobby (there is no lobby client) ----
int net_lobby_join(void* handle, char* error, std::size_t size);    // -1
const char* net_library_version();                                  // "0.0.0"
// The BIOS a session boots: "openbios" with CRC 0; -1 when `label` is null or
// `size` below 9.
int net_session_bios(char* label, std::size_t size, u32* crc, char* error, std::size_t error_size);

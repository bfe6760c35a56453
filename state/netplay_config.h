// Netplay session settings: the record start-up fills from its defaults, the
// netplay environment variables and the command line, and the session start
// it hands the record to.
#pragma once

#include <cstddef>

#include "core/types.h"

struct netplay_config {
  i32 enable;                    // netplay requested
  i32 slot;                      // this player's session slot
  i32 host_spectates;            // the hosting player watches instead of playing
  i32 slots;                     // players in the session
  i32 input_player;              // controller port local input drives (0/1), else start-up chooses
  i32 delay;                     // input delay in frames
  i32 prediction;                // rollback prediction window in frames
  i32 force_turn;                // force relayed connectivity
  i32 transport;                 // 0 unspecified, 1 ice, 2 lan
  i32 mode;                      // 0 delay-based lockstep, 1 rollback
  i32 guest_memcard;             // the joining player uses its own memory card
  char content_fingerprint[65];  // 64 lower-case hex digits agreed with peers
  u32 session_id;                // session identifier
  char bind[64];                 // local "host:port", at most 63 characters
  char peer[64];                 // the other player's address, at most 63 characters
  i32 address_refused;           // a bind or peer value was refused (too long); start-up stops
  i32 session_word_a;            // read only by a session layer
  i32 session_word_b;            // read only by a session layer
  u64 session_word_c;            // read only by a session layer
  u8 spare[64];                  // room for a session layer
};

// Zeroes the record and sets its defaults: slots 2, input player -1, delay 2,
// prediction 4, session id 1, bind "0.0.0.0:7777". Null is ignored.
void net_config_defaults(netplay_config* cfg);

// Applies PSX_NETPLAY and the PSX_NET_* variables over the record (unset or
// empty variables leave their field); last, a title profile that forbids
// rollback forces the delay mode. Null is ignored.
void net_config_from_env(netplay_config* cfg);

// Stores `value` as the bind (`peer` false) or peer address. A value of more
// than 63 characters is refused rather than cut: the field keeps its text,
// `address_refused` is set and a line naming `origin` goes to standard
// error. 1 when stored.
int net_config_set_address(netplay_config* cfg, bool peer, const char* value, const char* origin);

// Whether `text` is "host:port" with a port of 1..65535 and a host (empty for
// every interface) of visible characters without blanks.
bool net_address_valid(const char* text);

// The session's addresses before a start: 1 when usable, else 0 with the
// reason in `error` (a refused over-long value, a malformed bind, a peer
// that is neither empty nor host:port). The empty bind has its own refusal
// at start-up.
int net_config_check(const netplay_config* cfg, char* error, std::size_t size);

// The session start: state/netplay_null.h.
int net_session_start(netplay_config* cfg);

// Netplay policy that has no state of its own: which BIOS every player
// boots, how remote connections map onto session slots, and the texts that
// say why a session did not start or why a match ended. Total functions:
// null and out-of-range inputs give the stated empty or error answers, and
// texts are cut to their buffer with a terminating zero.
#pragma once

#include <cstddef>

#include "core/types.h"

// One session slot's BIOS facts.
struct net_bios_player {
  i32 present;           // the slot holds a player
  i32 has_openbios;      // can boot the built-in open BIOS
  i32 has_dump;          // has a usable BIOS dump for this game
  i32 prefers_openbios;  // asks for the open BIOS
  u32 dump_crc;          // CRC-32 of the dump (0 = none)
  i32 insists_on_dump;   // wants its dump used
};

// The agreement: mode 0 open BIOS, 1 the shared dump, 2 no agreement.
struct net_bios_choice {
  i32 mode = 0;
  u32 crc = 0;      // the shared dump (mode 1)
  i32 first = -1;   // players involved in a disagreement, -1 when none
  i32 second = -1;
};

// A console BIOS image the policy knows by its CRC-32.
struct net_known_bios {
  const char* short_id;  // "SCPH1001"
  const char* label;     // "SCPH-1001"
  u32 crc;               // CRC-32 of the 524,288-byte image
};
extern const net_known_bios net_known_bios_images[4];

void net_bios_agreement(net_bios_choice* out, const net_bios_player* players, i32 count);
const char* net_bios_label(i32 kind);  // "openbios", "scph1001", else ""
void net_bios_crc_text(u32 crc, char* buf, std::size_t size);
// Eight hex digits between optional blanks; anything else gives 0.
u32 net_bios_crc_parse(const char* text);
void net_bios_name(u32 crc, char* buf, std::size_t size);
void net_bios_mismatch_text(const net_bios_choice* choice, const net_bios_player* players,
                            i32 count, char* buf, std::size_t size);

// The user text of a match's end reason, or null for reasons without one.
const char* net_end_reason_text(const char* reason);
// Why `net_session_start` failed, for the user.
void net_start_failure_text(i32 code, i32 library_present, const char* bind, const char* peer,
                            i32 stage, i32 system_error, const char* system_text, char* out,
                            std::size_t size);
// 1 address in use, 2 permission, 3 address not available, 0 other.
i32 net_socket_error_class(i32 system_error);
// `since` set and at least `limit` ms before `now` (32-bit wrap).
bool net_held_since(u32 since_ms, u32 now_ms, u32 limit_ms);

// Maps `seat_count` remote seats onto slots 1..slot_count-1; 0 on success,
// -1 with `*error` 1 bad arguments, 2 a seat without a slot, 3 two seats for
// one slot, 4 a slot without a seat.
i32 net_map_seats(const u32* slot_ids, i32 by_id, i32 slot_count, i32 host_offset,
                  const i32* seats, i32 seat_count, u32* out_slots, i32* error);
const char* net_seat_error_text(i32 code);
i32 net_policy_select(i32 a, i32 b, i32 c, i32 d, i32 e, i32 g, i32 h);

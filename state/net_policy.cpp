// Netplay policy: BIOS agreement, seat mapping and session texts.
#include "state/net_policy.h"

#include <cstdio>
#include <cstring>

// Compares BIOS facts, connection seats and error codes handed in by the caller and answers with a
// choice, a mapping or a sentence for the user. Dumps are known by CRC-32 alone:
// net_bios_agreement folds the players into one net_bios_choice, and net_bios_mismatch_text needs
// that choice together with the same player array, because the choice holds indexes into it. Start
// failures pass through net_socket_error_class before a sentence is picked. Seat mapping stands
// apart and reports through codes that net_seat_error_text puts into words.
const net_known_bios net_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u},
};

// A single pass gathers the wishes of present players and compares dumps. An entry without a
// player counts as having no usable dump, so a gap breaks the agreement, yet it leaves all_open
// alone. Example: two players with different dumps, one of them without OpenBIOS, give mode 2 with
// first 0 and second 1; if both had OpenBIOS the result would be mode 0.
void net_bios_agreement(net_bios_choice* out, const net_bios_player* p, i32 count) {
  if (out == nullptr) return;
  *out = net_bios_choice{};
  if (p == nullptr || count <= 0) return;
  bool all_open = true, someone_prefers = false, someone_insists = false, agree = true;
  i32 first_usable = -1, first = -1, second = -1;
  for (i32 i = 0; i < count; ++i) {
    const net_bios_player& q = p[i];
    if (q.present) {
      if (!q.has_openbios) all_open = false;
      if (q.prefers_openbios) someone_prefers = true;
      // Insisting counts only when there is a dump to use and the same player does not also prefer
      // OpenBIOS; the preference wins over the insistence.
      if (q.insists_on_dump && q.has_dump && !q.prefers_openbios) someone_insists = true;
    }
    // The comparison stops at the first conflict, but the loop runs on: all_open must cover later
    // players too, as it decides below whether a conflict ends in mode 0 or mode 2.
    if (!agree) continue;
    const bool usable = q.present && q.has_dump && q.dump_crc != 0;
    if (!usable) {
      agree = false;
      // A missing dump names one player and leaves second at -1, which later steers
      // net_bios_mismatch_text to its general sentence.
      first = i;
    } else if (first_usable < 0) {
      first_usable = i;
    } else if (q.dump_crc != p[first_usable].dump_crc) {
      agree = false;
      first = first_usable;
      second = i;
    }
  }
  if (agree) {
    // A shared dump is the normal outcome; OpenBIOS replaces it only if someone prefers it,
    // everyone present has it and nobody insists. Reaching this point with count above 0 means
    // that player 0 had a usable dump, so first_usable is a valid index.
    if (!(someone_insists == false && someone_prefers && all_open)) {
      out->mode = 1;
      out->crc = p[first_usable].dump_crc;
    }
    return;
  }
  if (all_open) return;
  out->mode = 2;
  out->first = first;
  out->second = second;
}

const char* net_bios_label(i32 kind) {
  return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : "";
}

// Zero stands for no dump and becomes empty text, which net_bios_crc_parse reads back as 0.
// Padding to eight digits matters because the parser refuses fewer: 0x1234 is written as
// "00001234".
void net_bios_crc_text(u32 crc, char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return;
  if (crc == 0)
    buf[0] = '\0';
  else
    std::snprintf(buf, size, "%08x", crc);
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Zero is both the failure answer and the value of "00000000", so callers cannot tell them apart;
// both mean no dump.
u32 net_bios_crc_parse(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  u32 v = 0;
  for (int i = 0; i < 8; ++i, ++p) {
    const int d = hex_digit(*p);
    // The terminating zero is no hex digit either, so a short text ends here before anything past
    // its end is read.
    if (d < 0) return 0;
    v = v << 4 | static_cast<u32>(d);
  }
  if (hex_digit(*p) >= 0) return 0;
  // Line ends are accepted after the digits, though not before them, so a line read from a file
  // with its newline still parses.
  for (; *p != '\0'; ++p)
    if (*p != '\t' && *p != '\n' && *p != '\r' && *p != ' ') return 0;
  return v;
}

void net_bios_name(u32 crc, char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return;
  for (const net_known_bios& b : net_known_bios_images)
    if (b.crc == crc) {
      std::snprintf(buf, size, "%s", b.label);
      return;
    }
  std::snprintf(buf, size, "BIOS %08x", crc);
}

void net_bios_mismatch_text(const net_bios_choice* c, const net_bios_player* p, i32 count,
                            char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return;
  buf[0] = '\0';
  if (c == nullptr || c->mode != 2) return;
  // Naming two images takes two valid indexes. With second at -1, or without a player array, the
  // general text below is used.
  if (p != nullptr && c->first >= 0 && c->first < count && c->second >= 0 && c->second < count) {
    char a[32], b[32];
    net_bios_name(p[c->first].dump_crc, a, sizeof a);
    net_bios_name(p[c->second].dump_crc, b, sizeof b);
    std::snprintf(buf, size,
                  "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. "
                  "Use the same BIOS dump.",
                  a, b);
    return;
  }
  std::snprintf(buf, size,
                "A player has no usable BIOS dump for this game (or an older build), and not "
                "everyone has OpenBIOS.");
}

// Codes are compared exactly, including case. The result points to constant text that the caller
// must not free.
const char* net_end_reason_text(const char* reason) {
  static const struct {
    const char* code;
    const char* text;
  } k_reasons[] = {
      {"netplay_boot_mismatch",
       "The match ended: the players' consoles started differently (different BIOS image or boot "
       "settings)."},
      {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
      {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
      {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
      {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
      {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
  };
  if (reason == nullptr) return nullptr;
  for (const auto& r : k_reasons)
    if (!std::strcmp(r.code, reason)) return r.text;
  return nullptr;
}

// The same condition has different numbers per platform: address in use is 98 on Linux, 48 on
// macOS and 10048 in Winsock. Listing them together lets the raw code be classified without system
// headers.
i32 net_socket_error_class(i32 e) {
  if (e == 48 || e == 98 || e == 10048) return 1;
  if (e == 13 || e == 10013) return 2;
  if (e == 49 || e == 99 || e == 10049) return 3;
  return 0;
}

static bool printable_ascii(const char* s) {
  for (; *s != '\0'; ++s)
    if (static_cast<u8>(*s) < 0x20 || static_cast<u8>(*s) > 0x7E) return false;
  return true;
}

// The checks run from general to specific: a missing library outranks any code, and stage and err
// choose the sentence only for code -3.
void net_start_failure_text(i32 code, i32 library_present, const char* bind, const char* peer,
                            i32 stage, i32 err, const char* system_text, char* out,
                            std::size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (bind == nullptr) bind = "";
  if (peer == nullptr) peer = "";
  char host[64] = "", port[64] = "";
  if (const char* colon = std::strrchr(bind, ':');
      colon != nullptr && static_cast<std::size_t>(colon - bind) <= 63) {
    std::memcpy(host, bind, static_cast<std::size_t>(colon - bind));
    host[colon - bind] = '\0';
    if (host[0] == '\0') std::strcpy(host, "0.0.0.0");
    std::snprintf(port, sizeof port, "%s", colon + 1);
  }
  char sys[112];
  // The system's wording is quoted only if it is short printable ASCII. With 80 characters and an
  // 11-character number the text takes 108 bytes plus the terminator, which fits sys.
  if (system_text != nullptr && system_text[0] != '\0' && std::strlen(system_text) <= 80 &&
      printable_ascii(system_text))
    std::snprintf(sys, sizeof sys, "(system error %d: %s)", err, system_text);
  else
    std::snprintf(sys, sizeof sys, "(system error %d)", err);
  if (library_present == 0) {
    std::snprintf(out, size, "This build has no netplay: it was built without the netplay library.");
    return;
  }
  if (code == -3) {
    if (stage == 1) {
      const i32 cls = net_socket_error_class(err);
      // The precisions in these messages fit a five-digit port and the longest dotted IPv4
      // address, 15 characters.
      if (cls == 1)
        std::snprintf(out, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). Another "
                      "program or the operating system holds that port. Choose another port and "
                      "start again.",
                      port, host, err);
      else if (cls == 2)
        std::snprintf(out, size,
                      "Netplay could not open UDP port %.5s on %.15s (system error %d). The "
                      "operating system does not allow this port. Choose another port and start "
                      "again.",
                      port, host, err);
      else if (cls == 3)
        std::snprintf(out, size,
                      "Netplay could not listen on %.15s (system error %d). That address is not "
                      "one of this computer's addresses. Check the listen address and start again.",
                      host, err);
      else
        std::snprintf(out, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host,
                      sys);
    } else if (stage == 3) {
      std::snprintf(out, size, "Netplay could not open a network socket %s.", sys);
    } else if (stage == 2) {
      std::snprintf(out, size,
                    "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                    bind);
    } else if (stage == 4) {
      std::snprintf(out, size,
                    "Netplay could not start: the other player's address \"%.60s\" could not be "
                    "used.",
                    peer);
    } else {
      std::snprintf(out, size, "Netplay could not start its connection on %.60s.", bind);
    }
    return;
  }
  if (code == -4) {
    std::snprintf(out, size, "Netplay could not start the online connection.");
    return;
  }
  std::snprintf(out, size, "Netplay could not start (code %d).", code);
}

// Unsigned subtraction keeps the elapsed time right across the wrap: since 0xFFFFFFF0 and now 0x10
// give 32 ms. A since of 0 means not set, so it never counts as held.
bool net_held_since(u32 since, u32 now, u32 limit) { return since != 0 && now - since >= limit; }

// Entries of out are written as seats are resolved, so after a failure it may be partly filled;
// use it only when 0 is returned.
i32 net_map_seats(const u32* slot_ids, i32 by_id, i32 slot_count, i32 host_offset,
                  const i32* seats, i32 seat_count, u32* out, i32* error) {
  auto fail = [&](i32 code) {
    if (error != nullptr) *error = code;
    return -1;
  };
  if (error != nullptr) *error = 0;
  // The upper bound on slot_count is also the size of taken, which is indexed by slot below.
  if (slot_count < 2 || slot_count > 32 || seat_count < 1 || seat_count > 8 || seats == nullptr ||
      out == nullptr || (by_id && slot_ids == nullptr))
    return fail(1);
  bool taken[32] = {};
  for (i32 k = 0; k < seat_count; ++k) {
    // Negative seats must go before the cast to u32 in the id search, where -1 would match the id
    // 0xFFFFFFFF.
    if (seats[k] < 0) return fail(2);
    for (i32 j = 0; j < k; ++j)
      if (seats[j] == seats[k]) return fail(3);
    i64 slot = -1;
    if (by_id) {
      for (i32 s = 1; s < slot_count; ++s)
        if (slot_ids[s] == static_cast<u32>(seats[k])) {
          slot = s;
          break;
        }
      if (slot < 0) return fail(2);
    } else {
      // The sum is made in 64 bits so that the largest seat number plus one cannot overflow. With
      // host_offset set, seats 0 and 1 become slots 1 and 2; without it seat 0 lands on slot 0,
      // which is refused.
      slot = static_cast<i64>(seats[k]) + (host_offset ? 1 : 0);
      if (slot == 0 || slot >= slot_count) return fail(2);
    }
    if (taken[slot]) return fail(3);
    taken[slot] = true;
    out[k] = static_cast<u32>(slot);
  }
  // Slots left over mean too few connections: one seat mapped to slot 1 with slot_count 3 leaves
  // slot 2 free and gives error 4.
  for (i32 s = 1; s < slot_count; ++s)
    if (!taken[s]) return fail(4);
  return 0;
}

const char* net_seat_error_text(i32 code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "bad arguments";
    case 2: return "a connected seat holds no session slot";
    case 3: return "two connections for one seat";
    case 4: return "a session slot has no connection";
    default: return "unknown";
  }
}

// The first matching rule decides, so the order matters. A nonzero b settles the answer before c,
// d, e and g are looked at. The answer 1 needs a equal to 1, h nonzero and b, c, d and e all zero.
// Example: a=1, d=1, g=0, h=1 with b and c zero gives -1.
i32 net_policy_select(i32 a, i32 b, i32 c, i32 d, i32 e, i32 g, i32 h) {
  if (b) return (a == 2 || h == 0) ? -1 : 2;
  if (c || a == 2) return 0;
  if (d || e) return g == 0 ? -1 : 0;
  return (a == 1 && h) ? 1 : 0;
}

// Guest code addresses in game.toml: reading them, folding their aliases and
// finding repeats.
//
// An address or instruction word is a TOML string of hexadecimal text read by
// `cfg_hex_field`; a TOML integer in such a place is refused by the TOML
// library's string access. The KUSEG, KSEG0 and KSEG1 views of one location
// (0x000xxxxx, 0x800xxxxx, 0xA00xxxxx) have one physical form, the low 29
// bits, so lists that forbid repeated sites compare that form. Main RAM is
// the 8 MiB window at the start of a segment, whatever RAM size is active.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <toml.hpp>

#include "core/types.h"

// The physical form of an address.
constexpr u32 guest_physical(u32 address) { return address & 0x1FFFFFFFu; }
// The physical form of the instruction word that holds an address.
constexpr u32 guest_physical_word(u32 address) { return address & 0x1FFFFFFCu; }
// An instruction address: its two low bits are clear.
constexpr bool guest_word_aligned(u32 address) { return (address & 3u) == 0; }
constexpr bool guest_halfword_aligned(u32 address) { return (address & 1u) == 0; }
// The word lies in the 8 MiB main-RAM window of its segment.
constexpr bool guest_in_main_ram(u32 address) { return guest_physical_word(address) < 0x800000u; }
// KUSEG, KSEG0 or KSEG1 (below KSEG2).
constexpr bool guest_below_kseg2(u32 address) { return address < 0xC0000000u; }

// A value that must be a hex string (the library's type error otherwise).
u32 cfg_guest_word(const toml::value& value, const std::string& label);
// The required key of a table (the library's key-not-found error when absent).
u32 cfg_guest_word_at(const toml::value& table, const char* key, const std::string& label);
// An optional key: false and `out` untouched when the table lacks it.
bool cfg_guest_word_opt(const toml::value& table, const char* key, const std::string& label, u32* out);
// Appends each string of the array at `key` to `out`, in array order; an
// absent key appends nothing. Elements are converted one by one, so the first
// bad element (wrong type or bad text) is the one reported.
void cfg_guest_word_list(const toml::value& table, const char* key, const std::string& label,
                         std::vector<u32>* out);

// A new instruction-pattern entry (any record with `address` and `expected`)
// holding its site: the address as written and the instruction word expected
// there, read from the required keys "address" and "expected", in that
// order, under the labels "<context>.address" and "<context>.expected".
template <class Entry>
Entry cfg_pattern_entry_read(const toml::value& entry, const std::string& context) {
  Entry e{};
  e.address = cfg_guest_word_at(entry, "address", context + ".address");
  e.expected = cfg_guest_word_at(entry, "expected", context + ".expected");
  return e;
}

// The sites already taken in one list, compared after AND with `fold`:
// k_guest_fold_byte keeps byte addresses apart, k_guest_fold_word makes the
// four bytes of one word one site as well.
inline constexpr u32 k_guest_fold_byte = 0x1FFFFFFFu;
inline constexpr u32 k_guest_fold_word = 0x1FFFFFFCu;
struct guest_site_set {
  u32 fold = k_guest_fold_byte;  // mask applied before comparing
  std::set<u32> taken;           // folded forms seen so far
};

// Records `address`; false when its folded form was taken already.
bool guest_site_take(guest_site_set* set, u32 address);

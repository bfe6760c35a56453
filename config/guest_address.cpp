// Guest code addresses in game.toml: the shared readers and the alias-folded
// duplicate test.
#include "config/guest_address.h"

#include "config/game_config.h"

// The label is passed on to the hex reader together with the text, and every other reader here
// ends in this call.
u32 cfg_guest_word(const toml::value& value, const std::string& label) {
  return cfg_hex_field(value.as_string().str, label);
}

u32 cfg_guest_word_at(const toml::value& table, const char* key, const std::string& label) {
  return cfg_guest_word(toml::find(table, key), label);
}

bool cfg_guest_word_opt(const toml::value& table, const char* key, const std::string& label, u32* out) {
  if (!table.contains(key)) return false;
  *out = cfg_guest_word_at(table, key, label);
  return true;
}

void cfg_guest_word_list(const toml::value& table, const char* key, const std::string& label,
                         std::vector<u32>* out) {
  if (!table.contains(key)) return;
  // A throw part-way leaves the earlier elements appended, so callers pass a vector they can
  // discard.
  for (const toml::value& v : toml::find(table, key).as_array()) out->push_back(cfg_guest_word(v, label));
}

// With the word fold, 0x80012346 and 0xA0012344 both become 0x00012344, so the second call returns
// false.
bool guest_site_take(guest_site_set* set, u32 address) {
  return set->taken.insert(address & set->fold).second;
}

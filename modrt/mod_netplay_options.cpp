// The option settings of a netplay mod plan.
#include "modrt/mod_netplay_options.h"

#include "mods/mod_edit.h"

// Reads the option text of a netplay plan by cutting it in three layers: ',' between items, '='
// between an item's key and value, and '+' and '~' inside the value. each_piece does the cutting
// for lists and settings alike, and its visitor ends the walk by returning false.
void mod_plan_item_split(std::string_view item, std::string* key, std::string* value) {
  const std::size_t eq = item.find('=');
  *key = std::string(item.substr(0, eq));
  *value = eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1));
}

// Calls `visit` with each piece of `text` between `sep`s, in order, while it
// answers true.
template <typename Visit>
static void each_piece(std::string_view text, char sep, Visit visit) {
  // An empty text still gives one empty piece, and "a,,b" gives "a", "" and "b", so visitors must
  // cope with empty pieces.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    if (!visit(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) return;
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

int mod_plan_list_find(std::string_view list, std::string_view key) {
  if (list.empty()) return 1;
  int found = 0;
  each_piece(list, ',', [&](std::string_view item) {
    // Only the part before '=' is compared: in "a=1,b" the keys "a" and "b" are found but "a=1" is
    // not.
    std::string k, v;
    mod_plan_item_split(item, &k, &v);
    if (k == key) found = 1;
    return found == 0;
  });
  return found;
}

int mod_plan_options_parse(TarnwickV4::ModPackageManager& manager, const std::string& package_id,
                           const std::string& feature_id, std::string_view options, std::string* error) {
  if (options.empty()) return 1;
  std::string settings;
  bool named = false;
  each_piece(options, ',', [&](std::string_view item) {
    std::string k, v;
    mod_plan_item_split(item, &k, &v);
    // An item without a value does not end the search, so with "f=,f=x~1" the second item supplies
    // the settings.
    if (k != feature_id || v.empty()) return true;
    settings = v;
    named = true;
    return false;
  });
  if (!named) return 1;
  const std::string who = package_id + "/" + feature_id;
  int result = 1;
  each_piece(settings, '+', [&](std::string_view setting) {
    // The first '~' divides name from value: "a~b~c" sets a to "b~c", and "a~" passes an empty
    // value. A missing name or a missing '~' is malformed.
    const std::size_t tilde = setting.find('~');
    if (tilde == std::string_view::npos || tilde == 0) {
      if (error != nullptr) *error = who + ": malformed option in netplay mod plan";
      result = 0;
      return false;
    }
    const std::string name(setting.substr(0, tilde));
    std::string why;
    // Settings are applied as they are read, so when a later one fails, the earlier ones have
    // already been given to the manager.
    if (!TarnwickV4::mod_manager_set_feature_option(manager, package_id, feature_id, name, setting.substr(tilde + 1),
                                                    &why)) {
      if (error != nullptr) *error = why.empty() ? who + ": unsupported netplay option " + name : why;
      result = 0;
      return false;
    }
    return true;
  });
  return result;
}

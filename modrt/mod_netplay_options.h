// The option settings a netplay mod plan carries, as text: comma-separated
// key=value items; a feature's item has the feature id as key and a
// '+'-separated list of name~value settings as value.
#pragma once

#include <string>
#include <string_view>

#include "mods/mod_manager.h"

// Splits one item at its first '=': without one the key is the whole item
// and the value is empty.
void mod_plan_item_split(std::string_view item, std::string* key, std::string* value);

// 1 when `list` is empty or one of its items has exactly the key `key`.
int mod_plan_list_find(std::string_view list, std::string_view key);

// Applies to the manager's selection the settings `options` carries for the
// feature; 1 when every one was accepted (also when the text is empty or
// names the feature nowhere), else 0 with `error` (when given) set. Only the
// first item of the feature with a value is read.
int mod_plan_options_parse(TarnwickV4::ModPackageManager& manager, const std::string& package_id,
                           const std::string& feature_id, std::string_view options, std::string* error);

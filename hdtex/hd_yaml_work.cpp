/*
 * Holds the shared operation table, empty until other code fills it, and reports pack statistics
 * through it or by counting the index.
 */
#include "hdtex/hd_yaml_work.h"

#include "hdtex/hd_yaml_pack.h"

hd_yaml_ops hd_yaml_work = {};

void hd_yaml_stats_of(const config_yaml_pack* pack, hd_yaml_stats* out) {
  *out = hd_yaml_stats{};
  if (pack == nullptr) return;
  if (hd_yaml_work.stats != nullptr) {
    hd_yaml_work.stats(pack, out);
    return;
  }
  // Ambiguous entries are left out: two files claiming one name add 0 here and 1 to ambiguous.
  u64 usable = 0;
  for (const config_yaml_entry& e : pack->entries)
    if (e.ambiguous == 0) ++usable;
  out->replacements = usable;
  out->ambiguous = pack->ambiguous_count;
  out->ignored = pack->warning_count;
  out->message = pack->warnings;
}

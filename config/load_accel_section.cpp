// [load_accel.vsync_query] of game.toml.
#include "config/load_accel_section.h"

#include <stdexcept>

#include <fmt/format.h>

#include "config/guest_address.h"

// Everything is gathered in a local record and moved out at the end, so a throw leaves `*out` as
// it was.
void cfg_load_accel_read(vsync_query_settings* out, const toml::value& root, const std::string& path_text) {
  vsync_query_settings v;
  if (!root.contains("load_accel") || !root.at("load_accel").contains("vsync_query")) {
    *out = std::move(v);
    return;
  }
  const toml::value& q = root.at("load_accel").at("vsync_query");
  // One table ties each key to its field, so the presence count and the reads walk the same rows.
  // A further required address needs a row here and a new count in the test below.
  struct address_key {
    const char* key;
    u32* field;
  } keys[] = {
      {"func", &v.vsync_query_func},
      {"counter_addr", &v.vsync_query_counter_addr},
      {"gpustat_ptr_addr", &v.vsync_query_gpustat_ptr_addr},
      {"timer1_ptr_addr", &v.vsync_query_timer1_ptr_addr},
      {"timer1_cache_addr", &v.vsync_query_timer1_cache_addr},
  };
  int present = 0;
  for (const address_key& k : keys) present += q.contains(k.key) ? 1 : 0;
  // A table holding only event_horizon_any = true ends here too, with the flag still false.
  if (present == 0) {
    *out = std::move(v);
    return;
  }
  if (present != 5)
    throw std::runtime_error(fmt::format(
        "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
        "timer1_cache_addr must be set together",
        path_text));
  // Row order decides which bad address is reported when several are bad.
  for (const address_key& k : keys)
    *k.field = cfg_guest_word_at(q, k.key, std::string("load_accel.vsync_query.") + k.key);
  cfg_guest_word_list(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites", &v.event_horizon_sites);
  cfg_guest_word_list(q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                      &v.event_horizon_extra_sites);
  if (q.contains("event_horizon_any")) v.event_horizon_any = toml::find<bool>(q, "event_horizon_any");
  *out = std::move(v);
}

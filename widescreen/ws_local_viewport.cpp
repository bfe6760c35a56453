// The split-screen local viewport's configuration (see ws_local_viewport.h).
#include "widescreen/ws_local_viewport.h"

#include "widescreen/ws_sites.h"
#include "widescreen/ws_tuning.h"

// Holds the split-screen settings that the setters below replace as a whole; entries past a stored
// count are leftovers and must not be read.
ws_local_viewport_record ws_local_viewport;

namespace {
int kept_count(const u32* items, int count) {
  if (items == nullptr || count < 0) return 0;
  return count < k_ws_local_viewport_max ? count : k_ws_local_viewport_max;
}
}  // namespace

void ws_set_local_viewport_width_sites(const u32* sites, int count) {
  const int n = kept_count(sites, count);
  for (int i = 0; i < n; ++i) ws_local_viewport.width_sites[i] = sites[i] & k_ws_phys_mask;
  ws_local_viewport.width_site_count = n;
  // The live flag depends on the site count, so this follows the store.
  ws_sites_refresh_live();
}

void ws_set_local_viewport_native_wide(int on) { ws_local_viewport.native_wide = on != 0; }

void ws_set_local_viewport_state(u32 addr, const u32* values, int count) {
  const int n = kept_count(values, count);
  // Without values the address becomes 0, which the state check takes as no condition.
  ws_local_viewport.state_addr = n > 0 ? addr : 0;
  for (int i = 0; i < n; ++i) ws_local_viewport.state_values[i] = values[i];
  ws_local_viewport.state_value_count = n;
}

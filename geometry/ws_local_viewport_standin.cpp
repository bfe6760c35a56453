// Stand-in for the widescreen module's local viewport, replaced by that
// module: the values are kept and nothing reads them yet.
#include "geometry/ws_local_viewport.h"

ws_local_viewport_record ws_local_viewport;

void ws_set_local_viewport_width_sites(const u32* sites, int count) {
  int n = sites == nullptr || count < 0 ? 0 : count < k_ws_local_viewport_max ? count : k_ws_local_viewport_max;
  for (int i = 0; i < n; ++i) ws_local_viewport.width_sites[i] = sites[i] & 0x1FFFFFFFu;
  ws_local_viewport.width_site_count = n;
}

void ws_set_local_viewport_native_wide(int on) { ws_local_viewport.native_wide = on != 0; }

void ws_set_local_viewport_state(u32 addr, const u32* values, int count) {
  int n = values == nullptr || count < 0 ? 0 : count < k_ws_local_viewport_max ? count : k_ws_local_viewport_max;
  ws_local_viewport.state_addr = addr;
  for (int i = 0; i < n; ++i) ws_local_viewport.state_values[i] = values[i];
  ws_local_viewport.state_value_count = n;
}

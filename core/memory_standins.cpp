// Stand-ins for the core services of memory_links.h whose modules are not
// built yet: the backend
// registry's active description. Each definition moves to its module when
// that lands.
#include "core/memory_links.h"

u32 exec_store_pc = 0;
u32 exec_last_dispatch_key = 0;






static const bios_backend_view* s_backend_view = nullptr;
void bios_backend_view_set(const bios_backend_view* view) { s_backend_view = view; }
const bios_backend_view* bios_backend_view_active() { return s_backend_view; }

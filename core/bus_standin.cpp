// Stand-in bus, replaced by the memory-map module: no memory behind it.
#include "core/bus.h"

static const u32* s_status_reg = nullptr;

u32 bus_read32(u32) { return 0; }
void bus_write32(u32, u32) {}
u16 bus_read16(u32) { return 0; }
void bus_write16(u32, u32) {}
u8 bus_read8(u32) { return 0; }
void bus_write8(u32, u32) {}
void bus_set_status_reg_ptr(const u32* sr) { s_status_reg = sr; }

// Guest memory bus: the accessors the CPU state's slots point at.
//
// Stand-in until the memory map lands: reads return 0 and writes are dropped.
// The memory-map module replaces bus_standin.cpp and grows this header.
#pragma once

#include "core/types.h"

u32 bus_read32(u32 address);
void bus_write32(u32 address, u32 value);
u16 bus_read16(u32 address);
void bus_write16(u32 address, u32 value);
u8 bus_read8(u32 address);
void bus_write8(u32 address, u32 value);

// Registers the status register word whose bit 16 isolates the cache.
void bus_set_status_reg_ptr(const u32* sr);

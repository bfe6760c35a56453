// Stand-in for the render-pass sandbox services, replaced by the presentation
// subsystem's render pass module. No render pass runs yet; these follow the
// sandbox rules closely enough for the core's journal and routing to be
// exercised, without fault reports or escape points.
#include "present/render_pass_services.h"

#include "core/memory_links.h"

u64 render_pass_refusals[6] = {};

static bool refused_device(u32 a) {
  return (a & ~0x1Fu) == 0x1F801040u || (a & ~3u) == 0x1F801800u ||
         (a & ~7u) == 0x1F801820u || (a & ~0x3FFu) == 0x1F801C00u;
}

int render_pass_device_read(u32 address, u32) {
  if (!exec_sandbox_active) return 1;
  return refused_device(address & 0x1FFFFFFFu) ? 0 : 1;
}

int render_pass_map_ram(const render_pass_ram_map* map, u32 address, u32 value, u32 size) {
  if (address >= 0xC0000000u) return 5;
  if (map->isolated) return -1;
  const u32 p = address & 0x1FFFFFFFu;
  if (size < 1 || size > 4) size = 1;
  if (p < 0x800000u) {
    for (u32 i = 0; i < size; ++i) map->ram[(p + i) & (map->ram_size - 1)] = static_cast<u8>(value >> (8 * i));
    return -1;
  }
  if ((p & 0x1FFFFC00u) == 0x1F800000u) {
    for (u32 i = 0; i < size; ++i)
      map->scratchpad[(p + i) & (map->scratchpad_size - 1)] = static_cast<u8>(value >> (8 * i));
    return -1;
  }
  if ((p & ~0x3FFu) == 0x1F801C00u) return 0;
  if ((p & ~3u) == 0x1F801800u) return 1;
  if (p >= 0x1F801100u && p <= 0x1F80112Fu) return 2;
  if (p == 0x1F801810u || p == 0x1F801814u) {
    const u32 cmd = value >> 24;
    if (size == 4 && (p == 0x1F801810u || cmd == 0x04 || cmd == 0x10)) {
      if (map->device_write) map->device_write(p, value, 4);
      return -1;
    }
    return 4;
  }
  if ((p & ~0x7Fu) == 0x1F801080u) {
    if (p == 0x1F8010F0u || p == 0x1F8010F4u || (p & ~0xFu) == 0x1F8010E0u) {
      if (map->device_write) map->device_write(p, value, static_cast<int>(size));
      return -1;
    }
    return 3;
  }
  return 5;
}

void render_pass_count_refusal(int refusal_class) {
  if (refusal_class >= 0 && refusal_class < 6) ++render_pass_refusals[refusal_class];
}

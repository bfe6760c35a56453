// Stand-in for presentation's GPU services, replaced by the presentation
// subsystem: the preset names are known but no colour table is built (the
// plain 5-to-8-bit expansion is used), and no texture bank can be selected.
#include "present/present_gpu_services.h"

#include <cstring>

int crt_preset_by_name(const char* name, i32* preset) {
  static const char* const names[] = {"raw", "crt", "composite", "trinitron"};
  for (i32 i = 0; i < 4; i++)
    if (name && std::strcmp(name, names[i]) == 0) {
      if (preset) *preset = i;
      return 1;
    }
  return 0;
}
const u8* crt_build_color_lut(const crt_preset_record*) { return nullptr; }
int crt_lut_is_identity(const u8*) { return 1; }
void crt_lut_lookup(const u8* table, u16 color, u8* r, u8* g, u8* b) {
  const u8* e = table + (size_t)(color & 0x7FFF) * 3;
  *r = e[0];
  *g = e[1];
  *b = e[2];
}
int gl_texture_banks_allowed() { return 0; }
int select_texture_bank(u32) { return 0; }
int select_texture_bank_live_clut(u32) { return 0; }

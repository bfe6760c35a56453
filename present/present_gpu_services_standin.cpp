// Stand-in for the texture-bank selection of the OpenGL setting commands,
// replaced when the renderer's bank textures land: no bank can be selected
// (deselecting, index 0, always succeeds).
#include "present/present_gpu_services.h"

int gl_texture_banks_allowed() { return 0; }
int select_texture_bank(u32 bank) { return (bank & 0xFFFF) == 0 ? 1 : 0; }
int select_texture_bank_live_clut(u32 bank) { return (bank & 0xFFFF) == 0 ? 1 : 0; }

// The GPU's questions about packets in mod extension memory.
#include "modrt/mod_gpu_services.h"

#include "modrt/mod_host_services.h"

u32 mod_ext_block_texture_word(u32 packet_addr, const u32* words, u32 count) {
  return mod_ext_packet_slot_tag(packet_addr, words, count);
}

int mod_ext_block_texture_hint(u32 packet_addr, float w[3], float pos[6]) {
  return mod_ext_vertex_hint(packet_addr, w, pos);
}

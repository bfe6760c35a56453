// Stand-in for the MDEC module, replaced by that module: input words are
// taken and dropped, no output is ever waiting.
#include "devices/mdec_standin.h"

bool mdec_dma_in_ready() { return true; }
bool mdec_dma_out_ready() { return false; }
u32 mdec_dma_in_block(const u32*, u32 count) { return count; }
void mdec_dma_in_word(u32) {}
u32 mdec_read_output_word() { return 0; }
void mdec_dma_in_words_add(u32) {}

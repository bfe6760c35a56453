// The MDEC services DMA channels 0 and 1 call.
//
// Stand-in header: the MDEC module replaces it with its own header.
#pragma once

#include "core/types.h"

// No output is waiting and the decoder can take input.
bool mdec_dma_in_ready();
// Output is waiting.
bool mdec_dma_out_ready();
// Feeds words while the decoder accepts them; answers how many it took.
u32 mdec_dma_in_block(const u32* words, u32 count);
// One input word (channel 0 backwards).
void mdec_dma_in_word(u32 word);
// The next output word.
u32 mdec_read_output_word();
// Adds a finished channel-0 transfer's words to the MDEC's DMA input count.
void mdec_dma_in_words_add(u32 words);

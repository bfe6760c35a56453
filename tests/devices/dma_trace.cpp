// Runs DMA register operations read from standard input and prints what
// each one answers, for the model comparison (dma_model_test.py):
//   w <address> <value> <mask>  masked register write; prints DICR as read
//                               and I_STAT, then clears I_STAT
//   c <channel>                 completes the channel; prints the same
//   k <channel> <bcr> <chcr>    stores BCR and CHCR (busy bit cleared) and
//                               prints the channel's word count
// Numbers are hexadecimal. The CD-ROM's sector holds 0x249 words.
#include <cstdio>
#include <cstring>

#include "core/bus_io.h"
#include "devices/dma.h"
#include "devices/irq.h"

int main() {
  irq_vblank_test_reset();
  dma_reset();
  dma_device_ends ends = {};
  ends.cd_sector_words = [] { return 0x249u; };
  dma_set_device_ends(ends);
  char op[4];
  unsigned a, b, c;
  while (std::scanf("%3s", op) == 1) {
    if (std::strcmp(op, "w") == 0 && std::scanf("%x %x %x", &a, &b, &c) == 3) {
      dma_write_reg(a, b, c);
    } else if (std::strcmp(op, "c") == 0 && std::scanf("%x", &a) == 1 && a < DMA_CHANNELS) {
      dma_channel_complete(a);
    } else if (std::strcmp(op, "k") == 0 && std::scanf("%x %x %x", &a, &b, &c) == 3 &&
               a < DMA_CHANNELS) {
      dma_ctl.channels[a].bcr = b;
      dma_ctl.channels[a].chcr = c & ~(1u << 24);
      std::printf("%x\n", dma_channel_word_count(a));
      continue;
    } else {
      return 2;
    }
    std::printf("%x %x\n", dma_dicr_read(), irq_status);
    irq_status = 0;
  }
  return 0;
}

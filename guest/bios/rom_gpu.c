/*
 * The kernel's GPU calls (A0:46-4E): command words and VRAM uploads by CPU
 * writes to GP0, uploads and linked lists by DMA channel 2, the GP1
 * command, the status word and the wait for an idle GPU. The DMA calls
 * turn channel 2 on in the DMA control register first.
 *
 * Every wait is bounded (ROM_GPU_WAIT polls), so a GPU that never gets
 * ready makes the call return -1 instead of hanging the program.
 */
#include "bios_boot.h"
#include "bios_services.h"

#define ROM_GPU_WAIT       0x100000u
#define GP1_RESET_FIFO     0x01000000u
#define GP1_ACK_IRQ        0x02000000u
#define GP1_DMA_OFF        0x04000000u
#define GP1_DMA_TO_GP0     0x04000002u
#define GP0_COPY_TO_VRAM   0xA0000000u
#define DMA_BLOCK_WORDS    16u
#define DMA_CHCR_BLOCK_TO_DEVICE  0x01000201u
#define DMA_CHCR_LIST_TO_DEVICE   0x01000401u
#define DMA_CHCR_STOP_LIST        0x00000401u
#define DPCR_GPU_ENABLE           0x00000800u

/* Turns channel 2 on in the DMA control register (the boot leaves it off)
   and starts it with the given source, block control and mode. */
static void rom_gpu_dma_start(const u32 *src, u32 bcr, u32 chcr)
{
    HW_REG32(HW_DMA_DPCR) |= DPCR_GPU_ENABLE;
    HW_REG32(HW_GPU_GP1) = GP1_DMA_TO_GP0;
    HW_REG32(HW_DMA2_MADR) = (u32)src & 0x1FFFFCu;
    HW_REG32(HW_DMA2_BCR) = bcr;
    HW_REG32(HW_DMA2_CHCR) = chcr;
}

/* Waits for the channel when the GPU's DMA direction is set, then for the
   GPU to take a command word: 0, or -1 when either wait ran out. */
u32 rom_gpu_sync(void)
{
    u32 n;
    if (HW_REG32(HW_GPU_GP1) & GPU_STAT_DMA_DIR) {
        for (n = ROM_GPU_WAIT; n && (HW_REG32(HW_DMA2_CHCR) & DMA_CHCR_BUSY); n--)
            ;
        if (!n)
            return 0xFFFFFFFFu;
    }
    for (n = ROM_GPU_WAIT; n && !(HW_REG32(HW_GPU_GP1) & GPU_STAT_CMD_READY); n--)
        ;
    return n ? 0 : 0xFFFFFFFFu;
}

/* A0:4D GetGPUStatus: the GPU status word. */
u32 rom_gpu_status(void)
{
    return HW_REG32(HW_GPU_GP1);
}

/* A0:48 SendGPU: one GP1 command. */
u32 rom_gpu_send_gp1(u32 cmd)
{
    HW_REG32(HW_GPU_GP1) = cmd;
    return 0;
}

/* A0:49 GPU_cw: one GP0 word once the GPU is ready; the wait's result. */
u32 rom_gpu_cw(u32 cmd)
{
    u32 r = rom_gpu_sync();
    HW_REG32(HW_GPU_GP0) = cmd;
    return r;
}

/* A0:4A GPU_cwp(src, count): count GP0 words from src. */
u32 rom_gpu_cwp(const u32 *src, u32 count)
{
    u32 r = rom_gpu_sync(), i;
    for (i = 0; i < count; i++)
        HW_REG32(HW_GPU_GP0) = src[i];
    return r;
}

static u32 rom_gpu_copy_header(u32 x, u32 y, u32 w, u32 h)
{
    u32 r = rom_gpu_sync();
    HW_REG32(HW_GPU_GP0) = GP0_COPY_TO_VRAM;
    HW_REG32(HW_GPU_GP0) = ((y & 0xFFFFu) << 16) | (x & 0xFFFFu);
    HW_REG32(HW_GPU_GP0) = ((h & 0xFFFFu) << 16) | (w & 0xFFFFu);
    return r;
}

/* The words of a w x h rectangle of 16-bit pixels (an odd count padded). */
static u32 rom_gpu_rect_words(u32 w, u32 h)
{
    return ((w & 0xFFFFu) * (h & 0xFFFFu) + 1) / 2;
}

/* A0:46 GPU_dw(x, y, w, h, src): the rectangle written to VRAM by CPU
   writes of its pixel words. */
u32 rom_gpu_dw(u32 x, u32 y, u32 w, u32 h, const u32 *src)
{
    u32 r = rom_gpu_copy_header(x, y, w, h), n = rom_gpu_rect_words(w, h), i;
    for (i = 0; i < n; i++)
        HW_REG32(HW_GPU_GP0) = src[i];
    return r;
}

/* A0:47 mem2vram(x, y, w, h, src): the same upload by DMA channel 2 in
   blocks of 16 words from the word-aligned src; the call returns while
   the blocks move (gpu_sync waits for them). Words past the last whole
   block follow by CPU writes once the blocks are in, so the GPU never
   gets more words than the rectangle holds. */
u32 rom_gpu_mem2vram(u32 x, u32 y, u32 w, u32 h, const u32 *src)
{
    u32 n = rom_gpu_rect_words(w, h), blocks = n / DMA_BLOCK_WORDS, i;
    u32 r = rom_gpu_copy_header(x, y, w, h);
    if (blocks)
        rom_gpu_dma_start(src, (blocks << 16) | DMA_BLOCK_WORDS, DMA_CHCR_BLOCK_TO_DEVICE);
    if (n % DMA_BLOCK_WORDS) {
        if (blocks && rom_gpu_sync())
            return 0xFFFFFFFFu;
        for (i = blocks * DMA_BLOCK_WORDS; i < n; i++)
            HW_REG32(HW_GPU_GP0) = src[i];
    }
    return r;
}

/* A0:4B send_gpu_linked_list(src): the packet list at src (each header's
   low 24 bits the next packet, 0xFFFFFF the end) sent by DMA channel 2;
   the call returns while it moves. */
u32 rom_gpu_linked_list(const u32 *src)
{
    u32 r = rom_gpu_sync();
    rom_gpu_dma_start(src, 0, DMA_CHCR_LIST_TO_DEVICE);
    return r;
}

/* A0:4C gpu_abort_dma: stops channel 2, turns the GPU's DMA off,
   acknowledges its interrupt and empties its command buffer. */
u32 rom_gpu_abort_dma(void)
{
    HW_REG32(HW_DMA2_CHCR) = DMA_CHCR_STOP_LIST;
    HW_REG32(HW_GPU_GP1) = GP1_DMA_OFF;
    HW_REG32(HW_GPU_GP1) = GP1_ACK_IRQ;
    HW_REG32(HW_GPU_GP1) = GP1_RESET_FIFO;
    return 0;
}

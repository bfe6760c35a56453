/*
 * MDEC program of the device boot test: started by the BIOS's development
 * entry, it resets the decoder, uploads both quantisation tables and the
 * scale table through the data port, then decodes two 24-bit macroblocks
 * with the input sent by DMA channel 0 and the output taken by channel 1,
 * and one 15-bit macroblock by the CPU alone (port writes and reads).
 * Results in the block at MDECB_RESULTS:
 *   [0] entry marker  [1] status after the reset (both DMA requests on)
 *   [2] status with the decode command waiting for its words
 *   [3] status after channel 1 ended  [4] channel 1 CHCR then
 *   [5] status after the CPU read the 15-bit output  [6] the CPU's words
 *   written for that decode  [7] done marker  [11] main's result
 * The 24-bit output lands at MDECB_OUT24, the 15-bit output at MDECB_OUT15.
 */
#include "stream.h"

typedef unsigned int u32;

#define MDECB_RESULTS ((volatile u32 *)0x80100000u)
#define MDECB_OUT24   ((volatile u32 *)0x80100100u)
#define MDECB_OUT15   ((volatile u32 *)0x80100800u)
#define MDECB_ENTERED 0x4D444543u   /* "MDEC" */
#define MDECB_DONE    0x444F4E45u   /* "DONE" */

#define HW32(a)       (*(volatile u32 *)(a))
#define MDEC_DATA     HW32(0x1F801820u)
#define MDEC_CTRL     HW32(0x1F801824u)
#define MADR(n)       HW32(0x1F801080u + 16u * (n))
#define BCR(n)        HW32(0x1F801084u + 16u * (n))
#define CHCR(n)       HW32(0x1F801088u + 16u * (n))
#define DPCR          HW32(0x1F8010F0u)
#define CHCR_BUSY     0x01000000u

static u32 in[MDECS_MAX_WORDS + 1];

int main(void)
{
    u32 i, n, w;
    MDECB_RESULTS[0] = MDECB_ENTERED;
    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u;
    MDECB_RESULTS[1] = MDEC_CTRL;

    MDEC_DATA = 0x40000001u;
    for (i = 0; i < 128; i += 4)
        MDEC_DATA = mdecs_quant(i) | mdecs_quant(i + 1) << 8 | mdecs_quant(i + 2) << 16 |
                    mdecs_quant(i + 3) << 24;
    MDEC_DATA = 0x60000000u;
    for (i = 0; i < 64; i += 2)
        MDEC_DATA = mdecs_scale[i] | (u32)mdecs_scale[i + 1] << 16;

    /* Two 24-bit macroblocks: 2 x 768 bytes = 384 words out. */
    n = mdecs_stream(MDECS_MACROBLOCKS, in + 1);
    in[0] = 0x30000000u | n;
    DPCR |= 0x00000088u;                     /* channels 0 and 1 on */
    MADR(1) = (u32)MDECB_OUT24;
    BCR(1) = (384u / 32u) << 16 | 32u;
    CHCR(1) = 0x01000200u;                   /* block mode, to RAM */
    MADR(0) = (u32)in;
    BCR(0) = (n + 1u) << 16 | 1u;
    CHCR(0) = 0x01000201u;                   /* block mode, from RAM */
    while (CHCR(1) & CHCR_BUSY)
        ;
    MDECB_RESULTS[3] = MDEC_CTRL;
    MDECB_RESULTS[4] = CHCR(1);

    /* One 15-bit macroblock through the port: 512 bytes = 128 words. */
    n = mdecs_stream(1, in);
    MDEC_DATA = 0x38000000u | n;
    MDECB_RESULTS[2] = MDEC_CTRL;
    for (i = 0; i < n; ++i)
        MDEC_DATA = in[i];
    MDECB_RESULTS[6] = n;
    for (i = 0; i < 128; ++i) {
        w = MDEC_DATA;
        MDECB_OUT15[i] = w;
    }
    MDECB_RESULTS[5] = MDEC_CTRL;
    MDECB_RESULTS[7] = MDECB_DONE;
    return 8;
}

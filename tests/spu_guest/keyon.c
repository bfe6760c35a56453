/*
 * SPU key-on program of the SPU guest test, started by the BIOS's
 * development entry. It uploads a three-block one-shot sample into sound
 * RAM through the data port, points the sound-RAM address interrupt at the
 * sample's last block, keys the voice on right after an SPU frame boundary
 * and waits for the interrupt flag in SPUSTAT. Results (block at
 * 0x80100000):
 *   [0] timer 2 just after the frame boundary (key-on follows)
 *   [1] timer 2 when SPUSTAT showed the interrupt flag
 *   [2] I_STAT at that moment   [3] ENDX   [4] done marker
 *   [5] SPUSTAT polls made while waiting
 * Timer 2 runs on the system clock, so [1] - [0] (mod 0x10000) is the time
 * from key-on to the interrupt in guest cycles.
 */
typedef unsigned int u32;
typedef unsigned short u16;

#define RESULTS ((volatile u32 *)0x80100000u)
#define SPU(off) (*(volatile u16 *)(0x1F801C00u + (off)))
#define T2_COUNT (*(volatile u32 *)0x1F801120u)
#define T2_MODE (*(volatile u32 *)0x1F801124u)
#define I_STAT (*(volatile u32 *)0x1F801070u)
#define DONE 0x53505521u /* "SPU!" */

#define SAMPLE_UNIT (0x1000u / 8)
#define LOOP_UNIT (0x2000u / 8)

/* One block: header (shift 0, filter 0), flags, 14 bytes of nibbles. */
static void put_block(u16 unit, u16 flags, u16 pattern)
{
    int i;
    SPU(0x1A6) = unit;
    SPU(0x1A8) = (u16)(flags << 8);
    for (i = 0; i < 7; ++i)
        SPU(0x1A8) = pattern;
}

static void voice(int v, u16 vol, u16 start, u16 adsr_lo)
{
    SPU(v * 16 + 0x0) = vol;
    SPU(v * 16 + 0x2) = vol;
    SPU(v * 16 + 0x4) = 0x1000;
    SPU(v * 16 + 0x6) = start;
    SPU(v * 16 + 0x8) = adsr_lo;
    SPU(v * 16 + 0xA) = 0x0000;
}

int main(void)
{
    u16 env;
    u32 polls = 0;

    SPU(0x1AA) = 0x0000;
    SPU(0x1AA) = 0x8000;
    SPU(0x180) = 0x3FFF;
    SPU(0x182) = 0x3FFF;
    /* The one-shot sample: a loud square wave of one block per half
     * period; the last block ends it. */
    put_block(SAMPLE_UNIT + 0, 0x00, 0x7777);
    put_block(SAMPLE_UNIT + 2, 0x00, 0x9999);
    put_block(SAMPLE_UNIT + 4, 0x01, 0x7777);
    /* A silent looping block for the frame detector voice. */
    put_block(LOOP_UNIT, 0x07, 0x0000);
    voice(0, 0x3FFF, SAMPLE_UNIT, 0x000F);
    voice(1, 0x0000, LOOP_UNIT, 0x2800); /* attack: +14 per frame */
    SPU(0x1A4) = SAMPLE_UNIT + 4;        /* interrupt at the last block */
    SPU(0x1AA) = 0xC040;
    T2_MODE = 0;

    SPU(0x188) = 1u << 1;
    env = SPU(0x1C);
    while (SPU(0x1C) == env)
        ;
    RESULTS[0] = T2_COUNT;
    SPU(0x188) = 1u << 0;
    while ((SPU(0x1AE) & 0x40) == 0)
        ++polls;
    RESULTS[1] = T2_COUNT;
    RESULTS[2] = I_STAT;
    RESULTS[3] = SPU(0x19C);
    RESULTS[4] = DONE;
    RESULTS[5] = polls;
    return 6;
}

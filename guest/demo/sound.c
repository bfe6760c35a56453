/*
 * The demo's sound: two ADPCM samples built in RAM and sent to sound RAM by
 * DMA, read back by DMA and compared; four voices (a one-shot and three
 * loops at different pitches), reverb on the loops; the CD input (XA and
 * CD-DA audio) mixed in, its capture buffers read back by DMA.
 */
#include "hw.h"

#define ONESHOT_BLOCKS 8
#define LOOP_BLOCKS 4
#define SAMPLE_ONESHOT 0x1000u /* sound RAM byte addresses */
#define SAMPLE_LOOP (SAMPLE_ONESHOT + 16u * ONESHOT_BLOCKS) /* sent after the one-shot */
#define REVERB_BASE 0x40000u

static u32 upload[(ONESHOT_BLOCKS + LOOP_BLOCKS) * 4];
static u32 readback[(ONESHOT_BLOCKS + LOOP_BLOCKS) * 4];

static void spu_wait_mode(u16 cnt)
{
  while ((SPU_REG(0x2E) & 0x3Fu) != (cnt & 0x3Fu))
    ;
}

static void spu_set_cnt(u16 cnt)
{
  SPU_REG(0x2A) = cnt;
  spu_wait_mode(cnt);
}

/* One 16-byte ADPCM block: a saw of 28 nibbles, the given flags. */
static void make_block(u8 *b, u32 shift, u32 flags, u32 seed)
{
  int i;
  b[0] = (u8)shift;
  b[1] = (u8)flags;
  for (i = 0; i < 14; ++i) {
    u32 lo = (u32)(2 * i + seed) & 15u, hi = (u32)(2 * i + 1 + seed) & 15u;
    b[2 + i] = (u8)(lo | hi << 4);
  }
}

static void dma_spu(u32 *buf, u32 words, int to_spu)
{
  while (SPU_REG(0x2E) & 0x400u)
    ;
  DMA_MADR(DMA_SPU) = (u32)buf;
  DMA_BCR(DMA_SPU) = ((words / 16u) << 16) | 16u;
  DMA_CHCR(DMA_SPU) = to_spu ? 0x01000201u : 0x01000200u;
  while (DMA_CHCR(DMA_SPU) & (1u << 24))
    ;
}

static const u16 reverb_regs[32] = {
    0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
    0x5280, 0x4EC0, 0x0904, 0x0876, 0x0D6C, 0x0AA8, 0x0E3C, 0x0B0C,
    0x0C1C, 0x0A34, 0x0A10, 0x0908, 0x0720, 0x05A0, 0x0820, 0x0508,
    0x04A0, 0x0328, 0x0300, 0x0180, 0x0120, 0x0070, 0x8000, 0x8000};

/* Sends the samples and reads them back; 1 when they match. */
u32 sound_init(u32 *sum)
{
  u8 *b = (u8 *)upload;
  u32 i, words = (ONESHOT_BLOCKS + LOOP_BLOCKS) * 4, same = 1, h = SUM_START;
  for (i = 0; i < ONESHOT_BLOCKS; ++i)
    make_block(b + 16 * i, 1 + (i & 1), i == ONESHOT_BLOCKS - 1 ? 0x01u : 0x00u, i);
  for (i = 0; i < LOOP_BLOCKS; ++i)
    make_block(b + 16 * (ONESHOT_BLOCKS + i), 2, i == 0 ? 0x04u : i == LOOP_BLOCKS - 1 ? 0x03u : 0u,
               3 * i);
  SPU_REG(0x2A) = 0;
  spu_wait_mode(0);
  SPU_REG(0x2C) = 0x0004; /* normal transfer */
  SPU_REG(0x26) = (u16)(SAMPLE_ONESHOT / 8u);
  spu_set_cnt(0x8020u); /* DMA write */
  dma_spu(upload, words, 1);
  spu_set_cnt(0x8000u);
  SPU_REG(0x26) = (u16)(SAMPLE_ONESHOT / 8u);
  spu_set_cnt(0x8030u); /* DMA read */
  dma_spu(readback, words, 0);
  spu_set_cnt(0x8000u);
  for (i = 0; i < words; ++i) {
    same &= readback[i] == upload[i];
    h = sum_word(h, readback[i]);
  }
  *sum = h;
  return same;
}

void sound_start(void)
{
  int v, r;
  for (r = 0; r < 32; ++r)
    REG16(0x1F801DC0u + 2u * r) = reverb_regs[r];
  SPU_REG(0x22) = (u16)(REVERB_BASE / 8u); /* reverb work area */
  SPU_REG(0x00) = 0x3FFF;                  /* main volume */
  SPU_REG(0x02) = 0x3FFF;
  SPU_REG(0x04) = 0x2000; /* reverb output volume */
  SPU_REG(0x06) = 0x2000;
  for (v = 0; v < 4; ++v) {
    SPU_VOICE(v, 0x0) = (u16)(0x3000 - 0x400 * v);
    SPU_VOICE(v, 0x2) = (u16)(0x2000 + 0x400 * v);
    SPU_VOICE(v, 0x4) = (u16)(0x0800 + 0x200 * v); /* pitch */
    SPU_VOICE(v, 0x6) = (u16)((v == 0 ? SAMPLE_ONESHOT : SAMPLE_LOOP) / 8u);
    SPU_VOICE(v, 0x8) = 0x00FF; /* fast attack, full sustain level */
    SPU_VOICE(v, 0xA) = 0x0000;
  }
  SPU_REG(0x18) = 0x000E; /* reverb on the loops */
  SPU_REG(0x1A) = 0;
  SPU_REG(0x30) = 0x6000; /* CD input volume */
  SPU_REG(0x32) = 0x6000;
  SPU_REG(0x2A) = 0xC081; /* on, unmuted, reverb master on, CD input on */
  SPU_REG(0x08) = 0x000F; /* key on voices 0-3 */
  SPU_REG(0x0A) = 0;
}

/* After the one-shot has ended: its end flag is set and the loops still
 * sound. value: ENDX | loop envelope << 16. */
u32 sound_check(u32 *value)
{
  const u32 endx = SPU_REG(0x1C);
  const u32 env = SPU_VOICE(1, 0xC);
  *value = endx | env << 16;
  return (endx & 1u) && env != 0;
}

/* The CD input's capture buffers (left at sound RAM 0x000, right at 0x400,
 * 512 samples each) read by DMA into out[0..511]: words 0-255 hold the
 * left samples, 256-511 the right. Answers 1 when the SPU was writing the
 * second half of the buffers (samples 256-511) as the read began. */
u32 sound_capture_read(u32 *out)
{
  const u16 cnt = (u16)(SPU_REG(0x2A) & ~0x30u);
  const u32 second_half = (SPU_REG(0x2E) & 0x800u) != 0;
  SPU_REG(0x26) = 0;
  spu_set_cnt((u16)(cnt | 0x30u)); /* DMA read */
  dma_spu(out, 512, 0);
  spu_set_cnt(cnt);
  return second_half;
}

/*
 * The demo's picture sequence: MOVIE.BIN read from the disc, its tables
 * sent to the MDEC, each picture decoded by DMA (channel 0 in, channel 1
 * out) into 15-bit macroblocks, checked against the checksum the disc's
 * encoder computed and uploaded to VRAM, from where every frame copies it
 * into the picture being drawn.
 *
 * MOVIE.BIN (words): "MDV1", frames, width and height in macroblocks, 32
 * words of quantisation tables, 32 of scale matrix, then per frame its word
 * offset, word count and decoded checksum; then the frames' codes.
 */
#include "hw.h"

#define MOVIE_MAX_SECTORS 24
#define MOVIE_MB 4 /* macroblocks a side */
#define MOVIE_PIXELS (MOVIE_MB * 16)
#define MOVIE_MAX_FRAMES 16
#define MOVIE_VRAM_X 320 /* where the decoded picture is kept */
#define MOVIE_VRAM_Y 0
#define MOVIE_SCREEN_X 248 /* where it is shown */
#define MOVIE_SCREEN_Y 150

static u32 file[512 * MOVIE_MAX_SECTORS];
static u32 out[MOVIE_MB * MOVIE_MB * 128];
static u32 frames;

static void dma_wait(int ch)
{
  while (DMA_CHCR(ch) & (1u << 24))
    ;
}

/* A command word by the data port, then its parameters by channel 0. */
static void mdec_send(u32 command, const u32 *params, u32 words)
{
  MDEC_DATA = command;
  DMA_MADR(DMA_MDEC_IN) = (u32)params;
  DMA_BCR(DMA_MDEC_IN) = ((words / 32u) << 16) | 32u;
  DMA_CHCR(DMA_MDEC_IN) = 0x01000201u; /* from RAM, in blocks */
}

u32 movie_frames(void) { return frames; }

/* Reads the file and loads the decoder's tables; 1 when the file is sound. */
u32 movie_load(u32 *sum)
{
  u32 lba = 0, size = 0, i, h = SUM_START;
  frames = 0;
  *sum = h;
  if (!cd_find("MOVIE.BIN;1", &lba, &size) || size > sizeof file || size < 2048 ||
      !cd_read(lba, (size + 2047u) / 2048u, file))
    return 0;
  if (file[0] != 0x3156444Du || file[2] != MOVIE_MB || file[3] != MOVIE_MB || file[1] == 0 ||
      file[1] > MOVIE_MAX_FRAMES)
    return 0;
  for (i = 0; i < file[1]; ++i) {
    const u32 *e = &file[4 + 64 + 3 * i];
    if (e[1] == 0 || e[1] % 32u || e[1] > 0xFFFFu || e[0] + e[1] > size / 4u)
      return 0;
  }
  for (i = 0; i < size / 4u; ++i)
    h = sum_word(h, file[i]);
  *sum = h;
  frames = file[1];
  DMA_DPCR |= 0x00000088u; /* channels 0 and 1 */
  MDEC_CTRL = 0x80000000u; /* reset */
  MDEC_CTRL = 0x60000000u; /* requests for both channels */
  mdec_send(0x40000001u, &file[4], 32);  /* luminance and chrominance tables */
  dma_wait(DMA_MDEC_IN);
  mdec_send(0x60000000u, &file[36], 32); /* scale matrix */
  dma_wait(DMA_MDEC_IN);
  return 1;
}

/* Decodes picture n into VRAM; 1 when its output matches the encoder's
 * checksum. sum: that checksum of what came out. */
u32 movie_show(u32 n, u32 *sum)
{
  const u32 *e = &file[4 + 64 + 3 * n];
  u32 i, h = SUM_START;
  if (n >= frames)
    return 0;
  for (i = 0; i < sizeof out / 4u; ++i)
    out[i] = 0;
  DMA_MADR(DMA_MDEC_OUT) = (u32)out;
  DMA_BCR(DMA_MDEC_OUT) = ((sizeof out / 4u / 32u) << 16) | 32u;
  DMA_CHCR(DMA_MDEC_OUT) = 0x01000200u; /* to RAM, in blocks */
  /* Decode, 15-bit colour, unsigned. */
  mdec_send(0x38000000u | e[1], &file[e[0]], e[1]);
  dma_wait(DMA_MDEC_IN);
  dma_wait(DMA_MDEC_OUT);
  for (i = 0; i < sizeof out / 4u; ++i)
    h = sum_word(h, out[i]);
  *sum = h;
  /* Macroblocks go down each column, 16 x 16 pixels each. */
  for (i = 0; i < MOVIE_MB * MOVIE_MB; ++i)
    gfx_upload(MOVIE_VRAM_X + (int)(i / MOVIE_MB) * 16, MOVIE_VRAM_Y + (int)(i % MOVIE_MB) * 16, 16, 16,
               (const u16 *)&out[128 * i]);
  return h == e[2];
}

/* Copies the decoded picture into the buffer being drawn. */
void movie_draw(int buffer, u32 slot)
{
  u32 *p = gfx_alloc(5);
  p[1] = 0x80000000u;
  p[2] = ((u32)MOVIE_VRAM_Y << 16) | MOVIE_VRAM_X;
  p[3] = ((u32)(MOVIE_SCREEN_Y + (buffer ? 256 : 0)) << 16) | MOVIE_SCREEN_X;
  p[4] = ((u32)MOVIE_PIXELS << 16) | MOVIE_PIXELS;
  gfx_insert(slot, p, 4);
}

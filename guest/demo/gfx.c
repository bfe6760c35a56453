/*
 * The demo's GPU driver: display set-up, an ordering table cleared by the
 * OTC DMA channel and drawn by the GPU channel's linked-list mode, a packet
 * pool per frame, VRAM uploads and read-backs through GP0, the font and the
 * frame clock (the VBlank interrupt).
 */
#include "hw.h"

static u32 ot[2][OT_LEN];
static u32 pool[2][6144];
static u32 pool_used;
static u32 inserted;
static int cur;
static u32 frames;

static void wait_cmd(void)
{
  while ((GPUSTAT & (1u << 26)) == 0)
    ;
}

void gfx_wait_idle(void)
{
  while (DMA_CHCR(DMA_GPU) & (1u << 24))
    ;
  while ((GPUSTAT & ((1u << 26) | (1u << 28))) != ((1u << 26) | (1u << 28)))
    ;
}

/* The frame clock, as games keep theirs: a record on the kernel's
 * interrupt chain (priority 0, walked before the kernel's own records)
 * counts the VBlank interrupts and acknowledges them, and the wait spins on
 * that count until the next one. */
static volatile u32 vblanks;
static u32 vblank_record[4];

static u32 vblank_pending(void) { return I_STAT & I_MASK & IRQ_VBLANK; }

static void vblank_count(u32 pending)
{
  (void)pending;
  I_STAT = ~IRQ_VBLANK;
  ++vblanks;
}

static void vblank_start(void)
{
  k_critical(1);
  vblank_record[1] = (u32)vblank_count;
  vblank_record[2] = (u32)vblank_pending;
  k_enqueue_interrupt(0, vblank_record);
  I_STAT = ~IRQ_VBLANK;
  I_MASK = I_MASK | IRQ_VBLANK;
  k_critical(2);
}

void gfx_vblank_wait(void)
{
  const u32 seen = vblanks;
  while (vblanks == seen)
    ;
  ++frames;
}

u32 gfx_frames(void) { return frames; }

void gfx_upload(int x, int y, int w, int h, const u16 *pixels)
{
  int i, n = (w * h + 1) / 2;
  gfx_wait_idle();
  GP0 = 0x01000000u; /* flush the texture cache */
  GP0 = 0xA0000000u;
  GP0 = ((u32)y << 16) | (u32)x;
  GP0 = ((u32)h << 16) | (u32)w;
  for (i = 0; i < n; ++i)
    GP0 = (u32)pixels[2 * i] | ((u32)pixels[2 * i + 1] << 16);
}

void gfx_read(int x, int y, int w, int h, u16 *out)
{
  int i, n = (w * h + 1) / 2;
  gfx_wait_idle();
  GP0 = 0xC0000000u;
  GP0 = ((u32)y << 16) | (u32)x;
  GP0 = ((u32)h << 16) | (u32)w;
  while ((GPUSTAT & (1u << 27)) == 0)
    ;
  for (i = 0; i < n; ++i) {
    u32 v = GPUREAD;
    out[2 * i] = (u16)v;
    if (2 * i + 1 < w * h)
      out[2 * i + 1] = (u16)(v >> 16);
  }
}

/* 3x5 glyphs, rows top to bottom. */
static const char font_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:";
static const char *const font_rows[] = {
    "111101101101111", "010110010010111", "111001111100111", "111001111001111",
    "101101111001001", "111100111001111", "111100111101111", "111001001001001",
    "111101111101111", "111101111001111", "010101111101101", "110101110101110",
    "011100100100011", "110101101101110", "111100110100111", "111100110100100",
    "011100101101011", "101101111101101", "111010010010111", "001001001101010",
    "101101110101101", "100100100100111", "101111111101101", "110101101101101",
    "010101101101010", "110101110100100", "010101101110011", "110101110101101",
    "011100010001110", "111010010010010", "101101101101111", "101101101101010",
    "101101111111101", "101101010101101", "101101010010010", "111001010100111",
    "000010000010000"};
#define FONT_GLYPHS 37

static void font_upload(void)
{
  static u16 px[6][FONT_GLYPHS * 4];
  int g, r, c;
  for (g = 0; g < FONT_GLYPHS; ++g)
    for (r = 0; r < 6; ++r)
      for (c = 0; c < 4; ++c) {
        int on = r < 5 && c < 3 && font_rows[g][r * 3 + c] == '1';
        px[r][g * 4 + c] = on ? 0x7FFFu : 0;
      }
  gfx_upload(TEX_X + FONT_U, 0, FONT_GLYPHS * 4, 6, &px[0][0]);
}

void gfx_init(void)
{
  DMA_DPCR |= 0x08000000u | 0x00000800u | 0x00080000u; /* OTC, GPU, SPU */
  GP1 = 0x00000000u;                                   /* reset */
  GP1 = 0x08000001u;                                   /* 320x240, NTSC, 15-bit */
  GP1 = 0x06C60260u;                                   /* horizontal range */
  GP1 = 0x07040010u;                                   /* vertical range */
  GP1 = 0x05000000u;                                   /* display at (0,0) */
  GP1 = 0x04000002u;                                   /* DMA: CPU to GP0 */
  wait_cmd();
  GP0 = 0xE6000000u;
  /* Clear both buffers. */
  GP0 = 0x02000000u;
  GP0 = 0x00000000u;
  GP0 = (512u << 16) | 320u;
  font_upload();
  gfx_wait_idle();
  GP1 = 0x03000000u; /* display on */
  vblank_start();
}

u32 *gfx_alloc(u32 words)
{
  u32 *p = &pool[cur][pool_used];
  pool_used += words;
  return p;
}

/* Links a packet (header word first, `words` words after it) into a slot:
 * the last packet inserted into a slot is drawn first. */
void gfx_insert(u32 slot, u32 *packet, u32 words)
{
  if (slot >= OT_LEN)
    slot = OT_LEN - 1;
  packet[0] = (words << 24) | (ot[cur][slot] & 0x00FFFFFFu);
  ot[cur][slot] = (ot[cur][slot] & 0xFF000000u) | ((u32)packet & 0x00FFFFFFu);
  ++inserted;
}

void gfx_frame_begin(int buffer)
{
  u32 *p;
  cur = buffer;
  pool_used = 0;
  inserted = 0;
  /* The OTC channel clears the table: each entry points at the one before,
   * the first holds the end marker. */
  DMA_MADR(DMA_OTC) = (u32)&ot[cur][OT_LEN - 1];
  DMA_BCR(DMA_OTC) = OT_LEN;
  DMA_CHCR(DMA_OTC) = 0x11000002u;
  while (DMA_CHCR(DMA_OTC) & (1u << 24))
    ;
  /* The screen clear goes into the farthest slot. */
  p = gfx_alloc(4);
  p[1] = 0x02202010u;
  p[2] = (u32)(buffer ? 256 : 0) << 16;
  p[3] = (240u << 16) | 320u;
  gfx_insert(OT_LEN - 1, p, 3);
}

/* Entries the linked list holds, walked from its head as the DMA will. */
u32 gfx_ot_walk_count(void)
{
  u32 a = (u32)&ot[cur][OT_LEN - 1] & 0x00FFFFFFu, n = 0, guard = 0;
  while (a != 0x00FFFFFFu && guard++ < 20000) {
    u32 w = *(volatile u32 *)(0x80000000u | a);
    if ((w >> 24) != 0)
      ++n;
    a = w & 0x00FFFFFFu;
  }
  return n;
}

u32 gfx_inserted(void) { return inserted; }

void gfx_frame_end(int buffer)
{
  const int y = buffer ? 256 : 0;
  gfx_wait_idle();
  GP0 = 0xE3000000u | ((u32)y << 10);                 /* area top-left */
  GP0 = 0xE4000000u | ((u32)(y + 239) << 10) | 319u;  /* bottom-right */
  GP0 = 0xE5000000u | ((u32)y << 11);                 /* offset */
  GP0 = 0xE1000000u | TEX_PAGE | (1u << 9) | (1u << 10); /* dither, draw to display */
  GP1 = 0x04000002u;
  DMA_MADR(DMA_GPU) = (u32)&ot[cur][OT_LEN - 1];
  DMA_BCR(DMA_GPU) = 0;
  DMA_CHCR(DMA_GPU) = 0x01000401u; /* linked list, from RAM */
  gfx_wait_idle();
  GP1 = 0x05000000u | ((u32)y << 10); /* show the finished buffer */
}

void gfx_sprite(int x, int y, int u, int v, int w, int h, u32 color, u32 slot)
{
  u32 *p = gfx_alloc(5);
  p[1] = 0x64000000u | (color & 0xFFFFFFu);
  p[2] = ((u32)(y & 0xFFFF) << 16) | (u32)(x & 0xFFFF);
  p[3] = ((u32)v << 8) | (u32)u;
  p[4] = ((u32)h << 16) | (u32)w;
  gfx_insert(slot, p, 4);
}

void gfx_draw_mode(u32 slot)
{
  u32 *p = gfx_alloc(2);
  p[1] = 0xE1000000u | TEX_PAGE | (1u << 9) | (1u << 10);
  gfx_insert(slot, p, 1);
}

/* The half-width character a full-width Shift-JIS pair stands for (digits,
 * capitals, the colon; a space for the rest), as translated text reaches
 * the text routine. */
static char fullwidth_char(u8 lead, u8 trail)
{
  if (lead == 0x82u && trail >= 0x4Fu && trail <= 0x58u)
    return (char)('0' + (trail - 0x4Fu));
  if (lead == 0x82u && trail >= 0x60u && trail <= 0x79u)
    return (char)('A' + (trail - 0x60u));
  if (lead == 0x81u && trail == 0x46u)
    return ':';
  return ' ';
}

void gfx_text(int x, int y, const char *s, u32 slot)
{
  for (; *s; ++s, x += 4) {
    int g;
    char c = *s;
    if (((u8)c == 0x81u || (u8)c == 0x82u) && s[1] != 0) {
      c = fullwidth_char((u8)c, (u8)s[1]);
      ++s;
    }
    for (g = 0; g < FONT_GLYPHS; ++g)
      if (font_chars[g] == c)
        break;
    if (g < FONT_GLYPHS)
      gfx_sprite(x, y, FONT_U + 4 * g, 0, 4, 6, 0x808080u, slot);
  }
}

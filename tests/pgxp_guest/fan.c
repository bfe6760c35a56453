/*
 * The precision guest program: each frame sets a rotation about the view
 * axis, projects the fan's triangles three vertices at a time (RTPT) and
 * writes them into flat-triangle packets: the first two vertices by SWC2
 * straight from the GTE, the third through a general register (MFC2, then
 * a store), as games do both. The packets are drawn by the GPU's
 * linked-list DMA, so the GPU knows where each vertex word lies.
 */
#include "fan_scene.h"

typedef unsigned int u32;

#define REG32(a) (*(volatile u32 *)(a))
#define GP0 REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)
#define GPUSTAT REG32(0x1F801814u)
#define DMA_DPCR REG32(0x1F8010F0u)
#define DMA2_MADR REG32(0x1F8010A0u)
#define DMA2_BCR REG32(0x1F8010A4u)
#define DMA2_CHCR REG32(0x1F8010A8u)
#define RESULT(i) REG32(0x80000000u + FAN_RESULT + 4u * (i))

#define GTE_CMD(w) __asm__ volatile("c2 %0" : : "i"(w) : "memory")
#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r : : "r"(v))
#define MFC2(r)                                                          \
  ({                                                                     \
    u32 v_;                                                              \
    __asm__ volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_) : : "memory"); \
    v_;                                                                  \
  })
#define SWC2(r, p) __asm__ volatile("swc2 $" #r ", 0(%0)" : : "r"(p) : "memory")
#define GTE_RTPT 0x0280030

/* One packet per triangle: the list header and the four command words. */
static u32 packets[FAN_TRIANGLES][5];

static u32 pack(int x, int y) { return ((u32)x & 0xFFFFu) | ((u32)y << 16); }

static void wait_dma(void)
{
  while (DMA2_CHCR & (1u << 24))
    ;
}

static void gpu_setup(void)
{
  GP1 = 0x00000000u;   /* reset */
  GP1 = 0x08000001u;   /* 320 x 240 */
  GP1 = 0x03000000u;   /* display on */
  GP1 = 0x04000002u;   /* DMA: CPU to GP0 */
  GP0 = 0xE1000400u;   /* drawing to the display area allowed */
  GP0 = 0xE3000000u;   /* drawing area 0,0 .. */
  GP0 = 0xE4000000u | (239u << 10) | 319u;
  GP0 = 0xE5000000u;   /* offset 0, 0 */
  GP0 = 0x02000000u;   /* clear the screen */
  GP0 = 0;
  GP0 = (240u << 16) | 320u;
  DMA_DPCR |= 0x00000800u;
}

static void frame(int f)
{
  const int c = fan_rotation[f][0], s = fan_rotation[f][1];
  int k;
  CTC2(((u32)c & 0xFFFFu) | ((u32)(-s) << 16), 0);
  CTC2((u32)0 | ((u32)s << 16), 1);
  CTC2(((u32)c & 0xFFFFu), 2);
  CTC2(0u, 3);
  CTC2(0x1000u, 4);
  CTC2(0u, 5);
  CTC2(0u, 6);
  CTC2((u32)FAN_TZ, 7);
  for (k = 0; k < FAN_TRIANGLES; ++k) {
    u32 *p = packets[k];
    int v[3][3], i;
    for (i = 0; i < 3; ++i)
      fan_vertex(k, i, v[i]);
    MTC2(pack(v[0][0], v[0][1]), 0);
    MTC2((u32)v[0][2], 1);
    MTC2(pack(v[1][0], v[1][1]), 2);
    MTC2((u32)v[1][2], 3);
    MTC2(pack(v[2][0], v[2][1]), 4);
    MTC2((u32)v[2][2], 5);
    GTE_CMD(GTE_RTPT);
    p[0] = (k + 1 < FAN_TRIANGLES ? ((u32)packets[k + 1] & 0xFFFFFFu) : 0xFFFFFFu) | (4u << 24);
    p[1] = 0x20000000u | (u32)(0x203040 + 0x1F0B05 * k + 0x030201 * f);
    SWC2(12, &p[2]);
    SWC2(13, &p[3]);
    p[4] = MFC2(14);
  }
  wait_dma();
  DMA2_MADR = (u32)packets[0];
  DMA2_BCR = 0;
  DMA2_CHCR = 0x01000401u;
  wait_dma();
}

int main(void)
{
  int f;
  RESULT(0) = 0;
  CTC2((u32)FAN_OFX << 16, 24);
  CTC2((u32)FAN_OFY << 16, 25);
  CTC2((u32)FAN_H, 26);
  gpu_setup();
  for (f = 0; f < FAN_FRAMES; ++f)
    frame(f);
  RESULT(1) = FAN_FRAMES * FAN_TRIANGLES;
  RESULT(0) = FAN_MAGIC;
  return 0;
}

/* Unaligned word access with LWL/LWR/SWL/SWR at every alignment, and byte
 * and halfword loads with sign and zero extension. */
#include "mailbox.h"

/* Stores known bytes, accesses them at each offset within a word and appends what came back to the
   mailbox through put, 27 words in all. Registers and target words start with distinct bytes, so a
   result shows which bytes an instruction replaced and which it kept. The expected values are
   little-endian. */
static unsigned char buf[16] __attribute__((aligned(4))) = {
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
    0x99, 0xAA, 0xBB, 0xCC, 0x80, 0xFF, 0x7F, 0x01};
static unsigned words[8] __attribute__((aligned(4)));

static unsigned k;
static void put(unsigned v) { MB[1 + k++] = v; }

int main(void) {
  for (int a = 0; a < 4; ++a) {
    unsigned v = 0xAABBCCDDu, w = 0xAABBCCDDu, u;
    const unsigned char* p = buf + 4 + a;
    /* At a = 1 the aligned word is 0x88776655: LWL gives 0x6655CCDD and LWR 0xAA887766. */
    __asm__ volatile("lwl %0, 0(%1)" : "+r"(v) : "r"(p) : "memory");
    __asm__ volatile("lwr %0, 0(%1)" : "+r"(w) : "r"(p) : "memory");
    put(v);
    put(w);
    /* The usual unaligned pair: lwl at +3, lwr at +0. */
    __asm__ volatile("lwl %0, 3(%1)\n\tlwr %0, 0(%1)" : "=&r"(u) : "r"(p) : "memory");
    put(u);
  }
  for (int a = 0; a < 4; ++a) {
    words[0] = 0x11223344u;
    words[1] = 0x11223344u;
    unsigned char* p0 = (unsigned char*)&words[0] + a;
    unsigned char* p1 = (unsigned char*)&words[1] + a;
    /* At a = 1 SWL leaves 0x1122A1B2 and SWR 0xB2C3D444. */
    __asm__ volatile("swl %0, 0(%1)" : : "r"(0xA1B2C3D4u), "r"(p0) : "memory");
    __asm__ volatile("swr %0, 0(%1)" : : "r"(0xA1B2C3D4u), "r"(p1) : "memory");
    put(words[0]);
    put(words[1]);
  }
  const volatile signed char* sb = (const volatile signed char*)buf;
  const volatile unsigned char* ub = (const volatile unsigned char*)buf;
  const volatile short* sh = (const volatile short*)buf;
  const volatile unsigned short* uh = (const volatile unsigned short*)buf;
  put((unsigned)sb[12]);
  put(ub[12]);
  put((unsigned)sb[14]);
  /* Bytes 0x80, 0xFF form 0xFF80: sign-extended 0xFFFFFF80 here, zero-extended 0x0000FF80 next. */
  put((unsigned)sh[6]);
  put(uh[6]);
  put((unsigned)sh[5]);
  put(uh[7]);
  return (int)k;
}

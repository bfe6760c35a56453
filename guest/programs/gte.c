/* Every GTE command on seeded register states, through every transfer
 * instruction: the registers are loaded with CTC2, MTC2 and LWC2, each
 * command runs once or more (sf, lm and the MVMVA selectors varied), and all
 * 64 registers are stored back with SWC2, MFC2 and CFC2 into a results table
 * in RAM. Some reads follow their command at once, so that they wait for it.
 * The mailbox holds a few results the host knows from the rules alone. */
#include "mailbox.h"

#define W(n, sf, lm, mx, v, cv) \
  ((n) | (sf) << 19 | (lm) << 10 | (mx) << 17 | (v) << 15 | (cv) << 13)
#define COP2(w) __asm__ volatile("c2 %0" : : "i"(w) : "memory")
#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r : : "r"(v))
#define MFC2(r)                                                            \
  ({                                                                       \
    unsigned v_;                                                           \
    __asm__ volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_) : : "memory"); \
    v_;                                                                    \
  })
#define CFC2(r)                                                            \
  ({                                                                       \
    unsigned v_;                                                           \
    __asm__ volatile("cfc2 %0, $" #r "\n\tnop" : "=r"(v_) : : "memory"); \
    v_;                                                                    \
  })

#define REGS(X)                                                                       \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) \
  X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) \
  X(30) X(31)

#define STEPS 40

static unsigned results[STEPS][64];
static unsigned data_in[32];
static unsigned seed = 0x2545F491u;
static unsigned k;

static void put(unsigned v) { MB[1 + k++] = v; }

static unsigned rnd(void) {
  seed = seed * 1103515245u + 12345u;
  return seed ^ (seed >> 15);
}
/* A signed value in -range..range-1. */
static unsigned around(unsigned range) { return (rnd() % (2 * range)) - range; }
static unsigned pair(unsigned range) { return (around(range) & 0xFFFF) | around(range) << 16; }

/* Control values in the ranges games use, sometimes pushed to the limits. */
static unsigned control_value(int r) {
  const int wild = (rnd() & 7) == 0;
  if (wild) return rnd();
  switch (r) {
    case 0: case 2: return ((0x1000 + around(0x400)) & 0xFFFF) | around(0x400) << 16;
    case 5: case 6: return around(0x800);
    case 7: return 0x400 + (rnd() & 0x3FFF);
    case 13: case 14: case 15: return rnd() & 0xFFF;
    case 21: case 22: case 23: return rnd() & 0xFFF;
    case 24: case 25: return around(0x100) << 16;
    case 26: return 0x100 + (rnd() & 0x1FF);
    case 27: return around(0x200);
    case 28: return rnd() & 0xFFFFFF;
    case 29: return 0x155;
    case 30: return 0x100;
    default: return pair(0x1000);
  }
}

static unsigned data_value(int r) {
  if ((rnd() & 7) == 0) return rnd();
  switch (r) {
    case 0: case 2: case 4: return pair(0x400);
    case 1: case 3: case 5: return around(0x400);
    case 6: return rnd();
    case 8: return rnd() & 0xFFF;
    case 9: case 10: case 11: return around(0x1000);
    case 16: case 17: case 18: case 19: return rnd() & 0x3FFF;
    default: return rnd();
  }
}

static void load_state(void) {
  unsigned c[32];
  for (int r = 0; r < 32; ++r) c[r] = control_value(r);
  for (int r = 0; r < 32; ++r) data_in[r] = data_value(r);
#define SETC(n) CTC2(c[n], n);
  REGS(SETC)
#undef SETC
  /* Data registers: MTC2 for the even ones, LWC2 for the odd ones. */
#define SETD(n)                                                                  \
  if ((n) & 1)                                                                   \
    __asm__ volatile("lwc2 $" #n ", %0" : : "m"(data_in[n]) : "memory");         \
  else                                                                           \
    MTC2(data_in[n], n);
  REGS(SETD)
#undef SETD
}

/* All 64 registers: SWC2 for the data registers, CFC2 for the control ones. */
static void dump(unsigned* out) {
#define GETD(n) __asm__ volatile("swc2 $" #n ", %0" : "=m"(out[n]) : : "memory");
  REGS(GETD)
#undef GETD
#define GETC(n) out[32 + (n)] = CFC2(n);
  REGS(GETC)
#undef GETC
}

#define STEP(word)      \
  do {                  \
    load_state();       \
    COP2(word);         \
    dump(results[s++]); \
  } while (0)

int main(void) {
  /* Coprocessor 2 usable. */
  unsigned sr;
  __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
  sr |= 0x40000000u;
  __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));

  int s = 0;
  STEP(W(0x01, 1, 0, 0, 0, 0));  /* RTPS */
  STEP(W(0x01, 0, 1, 0, 0, 0));
  STEP(W(0x30, 1, 0, 0, 0, 0));  /* RTPT */
  STEP(W(0x30, 1, 1, 0, 0, 0));
  STEP(W(0x06, 0, 0, 0, 0, 0));  /* NCLIP */
  STEP(W(0x0C, 1, 0, 0, 0, 0));  /* OP */
  STEP(W(0x0C, 0, 1, 0, 0, 0));
  STEP(W(0x10, 1, 0, 0, 0, 0));  /* DPCS */
  STEP(W(0x10, 1, 1, 0, 0, 0));
  STEP(W(0x11, 1, 0, 0, 0, 0));  /* INTPL */
  STEP(W(0x12, 1, 0, 0, 0, 0));  /* MVMVA RT * V0 + TR */
  STEP(W(0x12, 1, 0, 1, 1, 1));  /* LLM * V1 + BK */
  STEP(W(0x12, 1, 1, 2, 2, 2));  /* LCM * V2 + FC, the far-colour case */
  STEP(W(0x12, 0, 0, 3, 3, 3));  /* the irregular matrix on IR, no translation */
  STEP(W(0x13, 1, 1, 0, 0, 0));  /* NCDS */
  STEP(W(0x14, 1, 0, 0, 0, 0));  /* CDP */
  STEP(W(0x16, 1, 1, 0, 0, 0));  /* NCDT */
  STEP(W(0x1B, 1, 1, 0, 0, 0));  /* NCCS */
  STEP(W(0x1C, 1, 0, 0, 0, 0));  /* CC */
  STEP(W(0x1E, 1, 1, 0, 0, 0));  /* NCS */
  STEP(W(0x20, 1, 0, 0, 0, 0));  /* NCT */
  STEP(W(0x28, 1, 0, 0, 0, 0));  /* SQR */
  STEP(W(0x28, 0, 0, 0, 0, 0));
  STEP(W(0x29, 1, 0, 0, 0, 0));  /* DCPL */
  STEP(W(0x2A, 1, 1, 0, 0, 0));  /* DPCT */
  STEP(W(0x2D, 1, 0, 0, 0, 0));  /* AVSZ3 */
  STEP(W(0x2E, 1, 0, 0, 0, 0));  /* AVSZ4 */
  STEP(W(0x3D, 1, 0, 0, 0, 0));  /* GPF */
  STEP(W(0x3E, 0, 0, 0, 0, 0));  /* GPL */
  STEP(W(0x3E, 1, 0, 0, 0, 0));
  STEP(W(0x3F, 1, 1, 0, 0, 0));  /* NCCT */

  /* Back to back: each command waits for the one before, and the read for
   * the last. */
  load_state();
  COP2(W(0x30, 1, 0, 0, 0, 0));
  COP2(W(0x16, 1, 1, 0, 0, 0));
  COP2(W(0x06, 0, 0, 0, 0, 0));
  dump(results[s++]);

  /* Results the rules fix. */
  MTC2(0x7FFFu, 28);
  put(MFC2(9));
  put(MFC2(10));
  put(MFC2(11));
  put(MFC2(29));
  MTC2(0u, 30);
  put(MFC2(31));
  MTC2(0xFFFFFFFFu, 30);
  put(MFC2(31));
  MTC2(0x80000000u, 30);
  put(MFC2(31));
  CTC2(0x1FFFu, 31);
  put(CFC2(31));
  MTC2(0x7FFFu, 9);
  COP2(W(0x28, 1, 0, 0, 0, 0));
  put(MFC2(25));
  put(CFC2(31));
  CTC2(0xFFFFFF00u, 29);
  MTC2(100u, 17);
  COP2(W(0x2D, 1, 0, 0, 0, 0));
  put(MFC2(7));
  put(CFC2(31));
  CTC2(1u, 26);
  MTC2(0u, 1);
  CTC2(0u, 7);
  CTC2(0u, 4);
  CTC2(0u, 3);
  COP2(W(0x01, 1, 0, 0, 0, 0));
  put(MFC2(19));
  put(CFC2(31));
  (void)s;
  return (int)k;
}

/* Integer arithmetic, shifts, set-on-less-than, MULT/MULTU and DIV/DIVU,
 * including 0x80000000 / -1 and division by zero (through inline DIV so that
 * no compiler check intervenes). Results go to the mailbox in order; the
 * host test computes the same sequence. */
#include "mailbox.h"

static volatile int in[6] = {7, -3, 0x7FFFFFFF, (int)0x80000000u, 123456789, -1};

static unsigned k;
static void put(unsigned v) { MB[1 + k++] = v; }

static void div_s(int a, int b) {
  unsigned lo, hi;
  __asm__ volatile("div $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(a), "r"(b));
  put(lo);
  put(hi);
}
static void div_u(unsigned a, unsigned b) {
  unsigned lo, hi;
  __asm__ volatile("divu $zero, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(lo), "=r"(hi) : "r"(a), "r"(b));
  put(lo);
  put(hi);
}

int main(void) {
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const int a = in[i], b = in[j];
      const unsigned ua = (unsigned)a, ub = (unsigned)b;
      put(ua + ub);
      put(ua - ub);
      put(ua * ub);
      put(ua << (ub & 31));
      put(ua >> (ub & 31));
      put((unsigned)(a >> (ub & 31)));
      put(a < b);
      put(ua < ub);
      put(ua ^ ub);
      put(~(ua | ub));
      const long long p = (long long)a * b;
      put((unsigned)p);
      put((unsigned)((unsigned long long)p >> 32));
      const unsigned long long up = (unsigned long long)ua * ub;
      put((unsigned)(up >> 32));
      div_s(a, b);
      div_u(ua, ub);
    }
    div_s(in[i], 0);
    div_u((unsigned)in[i], 0);
  }
  div_s((int)0x80000000u, -1);
  return (int)k;
}

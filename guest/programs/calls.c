/* Recursion, calls through function pointers (JALR) and the kit's 64-bit
 * helpers (multiply, divide, modulo, shifts). */
#include "mailbox.h"

/* Runs its cases in a fixed order, and put appends each result to the mailbox from word 1, so a
   result is identified only by its position. k counts the words written and becomes main's return
   value, 159 in all. The 64-bit operands and call targets sit in volatile tables, so the compiler
   cannot fold those cases into constants or direct calls. */
static unsigned k;
static void put(unsigned v) { MB[1 + k++] = v; }

__attribute__((noinline)) static unsigned fib(unsigned n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
__attribute__((noinline)) static unsigned ack(unsigned m, unsigned n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

static unsigned op_add(unsigned a, unsigned b) { return a + b; }
static unsigned op_mul(unsigned a, unsigned b) { return a * b; }
static unsigned op_xor(unsigned a, unsigned b) { return a ^ b; }
static unsigned op_fib(unsigned a, unsigned b) { return fib((a ^ b) & 15); }
static unsigned (*volatile const ops[4])(unsigned, unsigned) = {op_add, op_mul, op_xor, op_fib};

static volatile unsigned long long big[4] = {0x123456789ABCDEF0ull, 0xFFFFFFFFFFFFFFFFull,
                                             0x0000000100000003ull, 0x8000000000000000ull};
static volatile long long sbig[3] = {-1000000000000ll, 7ll, -3ll};

static void put64(unsigned long long v) {
  put((unsigned)v);
  put((unsigned)(v >> 32));
}

int main(void) {
  put(fib(20));
  put(ack(2, 3));
  unsigned acc = 1;
  /* The first four calls give 1 + 1 = 2, 2 * 2 = 4, 4 ^ 3 = 7 and fib((7 ^ 4) & 15) = 2. */
  for (unsigned i = 0; i < 40; ++i) acc = ops[i & 3](acc, i + 1);
  put(acc);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const unsigned long long a = big[i], b = big[j] | 1;
      put64(a * b);
      put64(a / b);
      put64(a % b);
    }
    /* Counts 5, 18, 31 and 44: the last moves bits across a whole 32-bit half, and all stay below
       64. */
    put64(big[i] << (i * 13 + 5));
    put64(big[i] >> (i * 11 + 7));
    put64((unsigned long long)((long long)big[i] >> (i * 9 + 3)));
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      /* Division truncates toward zero: 7 / -3 gives -2, remainder 1. */
      put64((unsigned long long)(sbig[i] / sbig[j]));
      put64((unsigned long long)(sbig[i] % sbig[j]));
    }
  }
  return (int)k;
}

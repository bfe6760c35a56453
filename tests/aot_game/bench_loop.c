/* The benchmark's CPU-bound guest program: integer loops with few calls (a
 * sieve, a small matrix product, a checksum over a buffer), results in the
 * mailbox so that nothing is optimised away. */
#include "mailbox.h"

static unsigned char sieve[8192];
static int ma[16][16], mb[16][16], mc[16][16];
static unsigned buf[1024];

int main(void) {
  unsigned primes = 0, sum = 0, crc = 0xFFFFFFFFu;
  for (int round = 0; round < 32; ++round) {
    for (int i = 0; i < 8192; ++i) sieve[i] = 1;
    primes = 0;
    for (int i = 2; i < 8192; ++i) {
      if (!sieve[i]) continue;
      ++primes;
      for (int j = i + i; j < 8192; j += i) sieve[j] = 0;
    }
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        ma[i][j] = i * 3 + j + round;
        mb[i][j] = i - j * 2;
      }
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        int s = 0;
        for (int k = 0; k < 16; ++k) s += ma[i][k] * mb[k][j];
        mc[i][j] = s;
      }
    for (int i = 0; i < 16; ++i) sum += (unsigned)mc[i][i];
    for (int i = 0; i < 1024; ++i) buf[i] = (unsigned)i * 2654435761u + round;
    for (int i = 0; i < 1024; ++i) {
      crc ^= buf[i];
      for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  MB[1] = primes;
  MB[2] = sum;
  MB[3] = crc;
  return 3;
}

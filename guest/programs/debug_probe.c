/* A program for the debug commands: a known byte pattern in RAM, forty
 * stores to the game's watched word, and repeated calls through a function
 * pointer, so that the host can read, trace and time them. */
#include "mailbox.h"

#define PATTERN ((volatile unsigned char*)0x80100000u)
#define WATCHED ((volatile unsigned*)0x80079D44u)

__attribute__((noinline)) static unsigned probe_leaf(unsigned a, unsigned b) { return a * 3u + b; }
static unsigned (*volatile const leaf)(unsigned, unsigned) = probe_leaf;

int main(void) {
  static const unsigned char bytes[8] = {0x11, 0x22, 0x33, 0x44, 0xA5, 0x5A, 0xFF, 0x00};
  for (int i = 0; i < 8; ++i) PATTERN[i] = bytes[i];
  for (unsigned i = 0; i < 40; ++i) *WATCHED = 0x1000u + i;
  unsigned acc = 0;
  for (unsigned i = 0; i < 12; ++i) acc = leaf(acc, i);
  MB[1] = acc;
  MB[2] = (unsigned)probe_leaf;
  return 1;
}

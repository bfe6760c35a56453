/* A program for the CD-ROM debug commands: it asks the drive for its status
 * until the lid is closed and the disc readable, then reads sector 16
 * (00:02:16) with Setloc and ReadN, takes the sector's bytes from the data
 * FIFO and pauses, polling the drive's interrupt flags with every interrupt
 * masked. Mailbox: 1 = status polls until ready, 2 = the last status byte,
 * 3 = sector bytes read, 4 and 5 = the sector's first eight bytes, 6 = the
 * interrupt that announced the sector, 7 = the Pause's second interrupt.
 * Before all that it sets the GPU's drawing offset twice (y -8, then 20). */
#include "mailbox.h"

#define CD_INDEX (*(volatile unsigned char*)0x1F801800u)
#define CD_REG1 (*(volatile unsigned char*)0x1F801801u)
#define CD_REG2 (*(volatile unsigned char*)0x1F801802u)
#define CD_REG3 (*(volatile unsigned char*)0x1F801803u)
#define I_STAT (*(volatile unsigned*)0x1F801070u)
#define I_MASK (*(volatile unsigned*)0x1F801074u)
#define GP0 (*(volatile unsigned*)0x1F801810u)

static unsigned wait_flag(void) {
  for (unsigned i = 0; i < 4000000u; ++i) {
    CD_INDEX = 1;
    const unsigned f = CD_REG3 & 7u;
    if (f != 0) return f;
  }
  return 0;
}

/* The first response byte (the status); the rest are read and dropped. */
static unsigned char response(void) {
  unsigned char first = 0;
  int got = 0;
  while (CD_INDEX & 0x20u) {
    const unsigned char b = CD_REG1;
    if (!got) first = b;
    got = 1;
  }
  return first;
}

static void acknowledge(void) {
  CD_INDEX = 1;
  CD_REG3 = 0x1Fu;
  I_STAT = ~4u;
}

static unsigned command(unsigned char cmd, const unsigned char* params, int n, unsigned char* stat) {
  CD_INDEX = 0;
  for (int i = 0; i < n; ++i) CD_REG2 = params[i];
  CD_REG1 = cmd;
  const unsigned f = wait_flag();
  *stat = response();
  acknowledge();
  return f;
}

int main(void) {
  static const unsigned char where[3] = {0x00, 0x02, 0x16};
  static unsigned char sector[2048];
  I_MASK = 0;
  GP0 = 0xE5000000u | ((unsigned)(-8 & 0x7FF) << 11) | 4u;
  GP0 = 0xE5000000u | (20u << 11) | 4u;
  unsigned char stat = 0;
  unsigned polls = 0;
  for (; polls < 3000000u; ++polls) {
    const unsigned f = command(0x01, 0, 0, &stat);
    if (f == 3u && (stat & 0x11u) == 0) break;
  }
  unsigned got = 0, announced = 0, paused = 0;
  if (command(0x02, where, 3, &stat) == 3u && command(0x06, 0, 0, &stat) == 3u) {
    /* A drive that has just spun up may answer once more before the
     * sector; such answers are taken and dropped. */
    for (int tries = 0; tries < 16; ++tries) {
      announced = wait_flag();
      if (announced == 1u || announced == 0u) break;
      response();
      acknowledge();
    }
    if (announced == 1u) {
      response();
      CD_INDEX = 0;
      CD_REG3 = 0x80u; /* want data */
      while ((CD_INDEX & 0x40u) && got < sizeof sector) sector[got++] = CD_REG2;
    }
    acknowledge();
    if (command(0x09, 0, 0, &stat) == 3u) {
      paused = wait_flag();
      response();
      acknowledge();
    }
  }
  MB[1] = polls;
  MB[2] = stat;
  MB[3] = got;
  MB[4] = sector[0] | sector[1] << 8 | sector[2] << 16 | (unsigned)sector[3] << 24;
  MB[5] = sector[4] | sector[5] << 8 | sector[6] << 16 | (unsigned)sector[7] << 24;
  MB[6] = announced;
  MB[7] = paused;
  return 1;
}

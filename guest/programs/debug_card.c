/* A program for the memory-card debug commands: it reads sector 5 of the
 * card in slot 1 (a whole 140-byte read, every reply byte stored into RAM),
 * then selects the empty slot 2 and sends the card's select byte 300 times
 * (each refused, so that transaction stays open), lays out an event-block
 * table of ten entries at 0x80100000 as the kernel would (0x120 and 0x124)
 * and switches I_MASK's bit 7 on and off. Mailbox: 1 = bytes of the read
 * answered, 2 = the read's end byte, 3 = the first data byte. */
#include "mailbox.h"

#define SIO_DATA (*(volatile unsigned char*)0x1F801040u)
#define SIO_STAT (*(volatile unsigned short*)0x1F801044u)
#define SIO_CTRL (*(volatile unsigned short*)0x1F80104Au)
#define I_MASK (*(volatile unsigned*)0x1F801074u)
#define WORD(a) (*(volatile unsigned*)(a))

static unsigned char reply[140];

/* One byte out and its answer back: the answer once the port has one,
 * else 0xFF after the port went idle. */
static int exchange(unsigned char tx, unsigned char* rx) {
  SIO_DATA = tx;
  for (int i = 0; i < 20000; ++i) {
    const unsigned short s = SIO_STAT;
    if (s & 2u) {
      *rx = SIO_DATA;
      SIO_CTRL = (unsigned short)(SIO_CTRL | 0x10u);
      return 1;
    }
    if ((s & 4u) && i > 600) break;
  }
  *rx = 0xFF;
  return 0;
}

int main(void) {
  unsigned answered = 0;
  SIO_CTRL = 0;
  SIO_CTRL = 0x1003u;
  for (int i = 0; i < 140; ++i) {
    unsigned char tx = 0;
    if (i == 0) tx = 0x81;
    if (i == 1) tx = 0x52;
    if (i == 5) tx = 0x05;
    unsigned char rx;
    answered += (unsigned)exchange(tx, &rx);
    reply[i] = rx;
  }
  SIO_CTRL = 0;
  SIO_CTRL = 0x3003u;
  for (int i = 0; i < 300; ++i) {
    unsigned char rx;
    exchange(0x81, &rx);
  }
  SIO_CTRL = 0;
  for (unsigned e = 0; e < 10; ++e)
    for (unsigned w = 0; w < 7; ++w) WORD(0x80100000u + 28u * e + 4u * w) = 0xF0000000u | e << 8 | w;
  WORD(0x80000120u) = 0x80100000u;
  WORD(0x80000124u) = 280u;
  WORD(0x80007514u) = 77u;
  *(volatile unsigned char*)0x8000755Au = 0x5Au;
  WORD(0x800075C0u) = 0xC0C0u;
  I_MASK = 0x81u;
  I_MASK = 0x01u;
  I_MASK = 0;
  MB[1] = answered;
  MB[2] = reply[139];
  MB[3] = reply[10];
  return 1;
}

/* A program for the device debug commands: it polls pad 1 four times
 * through the serial port (five bytes a poll, waiting for each reply), sets
 * root counter 1's target and mode, and masks every interrupt line, so
 * that the host can read the byte trace, the counters and the masked next
 * events. Mailbox: 1 = bytes answered, 2 = polls that saw the pad's id. */
#include "mailbox.h"

#define SIO_DATA (*(volatile unsigned char*)0x1F801040u)
#define SIO_STAT (*(volatile unsigned short*)0x1F801044u)
#define SIO_CTRL (*(volatile unsigned short*)0x1F80104Au)
#define I_STAT (*(volatile unsigned*)0x1F801070u)
#define I_MASK (*(volatile unsigned*)0x1F801074u)
#define T1_MODE (*(volatile unsigned*)0x1F801114u)
#define T1_TARGET (*(volatile unsigned*)0x1F801118u)
#define SPU_VOICE(v, r) (*(volatile unsigned short*)(0x1F801C00u + (v) * 16u + (r)))
#define SPU_KON_LO (*(volatile unsigned short*)0x1F801D88u)
#define SPU_CTRL (*(volatile unsigned short*)0x1F801DAAu)

static int exchange(unsigned char tx, unsigned char* rx) {
  SIO_DATA = tx;
  for (int i = 0; i < 20000; ++i) {
    if (SIO_STAT & 2u) {
      *rx = SIO_DATA;
      SIO_CTRL = (unsigned short)(SIO_CTRL | 0x10u); /* acknowledge */
      return 1;
    }
  }
  return 0;
}

int main(void) {
  static const unsigned char poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
  unsigned answered = 0, seen = 0;
  for (int p = 0; p < 4; ++p) {
    SIO_CTRL = 0;
    SIO_CTRL = 0x1003u;
    unsigned char rx[5] = {0};
    for (int i = 0; i < 5; ++i) answered += (unsigned)exchange(poll[i], &rx[i]);
    if (rx[1] == 0x41u) ++seen;
    SIO_CTRL = 0;
  }
  /* Voices 0 to 2 keyed on at pitch 0x1000 from sound RAM 0x1000. */
  SPU_CTRL = 0xC000u;
  for (unsigned v = 0; v < 3; ++v) {
    SPU_VOICE(v, 0) = 0x3FFFu;
    SPU_VOICE(v, 2) = 0x3FFFu;
    SPU_VOICE(v, 4) = 0x1000u;
    SPU_VOICE(v, 6) = 0x0200u;
    SPU_VOICE(v, 8) = 0x80FFu;
    SPU_VOICE(v, 10) = 0x1FC0u;
  }
  SPU_KON_LO = 0x0007u;
  T1_TARGET = 1234u;
  T1_MODE = 0x0058u;
  I_MASK = 0;
  I_STAT = 0;
  MB[1] = answered;
  MB[2] = seen;
  return 1;
}

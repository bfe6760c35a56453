/*
 * The demo's serial-port driver: pad 1 polls and memory-card frame reads and
 * writes, with interrupts masked, polling the port's status for each reply
 * and the controller's SIO bit for each acknowledge.
 */
#include "hw.h"

#define TIMEOUT 200000
static u32 errors;
static int card_absent; /* no card answered the last card transaction's select byte */

static u8 xfer(u8 out, int last)
{
  u8 in;
  int n = 0;
  SIO_DATA = out;
  while ((SIO_STAT & 2) == 0)
    if (++n > TIMEOUT) {
      ++errors;
      return 0;
    }
  in = SIO_DATA;
  if (last)
    return in;
  n = 0;
  while ((I_STAT & IRQ_SIO) == 0)
    if (++n > TIMEOUT) {
      ++errors;
      return in;
    }
  I_STAT = ~IRQ_SIO;
  SIO_CTRL = SIO_CTRL | 0x10;
  return in;
}

static void select_port1(void)
{
  SIO_CTRL = 0;
  SIO_CTRL = 0x1003;
}

/* Selects the card in slot 1 for a transaction: 0 when nothing answers
 * (no card), and then the transaction is not sent, as the BIOS's card code
 * does; the caller reads that as a failed transfer. */
static int card_select(void)
{
  const u32 before = errors;
  select_port1();
  xfer(0x81, 0);
  card_absent = errors != before;
  if (card_absent)
    SIO_CTRL = 0;
  return !card_absent;
}

void sio_init(void)
{
  SIO_MODE = 0x000D;
  SIO_BAUD = 0x0088;
  SIO_CTRL = 0;
}

/* Pad 1: the ID byte (0x41 for a digital pad) and the button word
 * (active low). Returns the ID, 0 on a timeout. */
u32 pad_read(u32 *buttons)
{
  u8 id, lo, hi;
  const u32 before = errors;
  select_port1();
  xfer(0x01, 0);
  id = xfer(0x42, 0);
  xfer(0x00, 0);
  lo = xfer(0x00, 0);
  hi = xfer(0x00, 1);
  SIO_CTRL = 0;
  *buttons = ((u32)hi << 8) | lo;
  return errors == before ? id : 0;
}

/* One card frame out; returns the end status byte ('G' when good), 0 when
 * there is no card. */
static u8 card_write(u32 frame, const u8 *data)
{
  u8 chk, st;
  u32 i;
  if (!card_select())
    return 0;
  xfer(0x57, 0);
  xfer(0x00, 0);
  xfer(0x00, 0);
  xfer((u8)(frame >> 8), 0);
  xfer((u8)frame, 0);
  chk = (u8)((frame >> 8) ^ (frame & 0xFF));
  for (i = 0; i < 128; ++i) {
    xfer(data[i], 0);
    chk ^= data[i];
  }
  xfer(chk, 0);
  xfer(0x00, 0);
  xfer(0x00, 0);
  st = xfer(0x00, 1);
  SIO_CTRL = 0;
  return st;
}

/* One card frame in; returns the end status byte, 0 on a bad checksum or
 * when there is no card. */
static u8 card_read(u32 frame, u8 *data)
{
  u8 chk, st, got;
  u32 i;
  if (!card_select())
    return 0;
  xfer(0x52, 0);
  xfer(0x00, 0);
  xfer(0x00, 0);
  xfer((u8)(frame >> 8), 0);
  xfer((u8)frame, 0);
  xfer(0x00, 0);
  xfer(0x00, 0);
  xfer(0x00, 0);
  xfer(0x00, 0);
  chk = (u8)((frame >> 8) ^ (frame & 0xFF));
  for (i = 0; i < 128; ++i) {
    data[i] = xfer(0x00, 0);
    chk ^= data[i];
  }
  got = xfer(0x00, 0);
  st = xfer(0x00, 1);
  SIO_CTRL = 0;
  return got == chk ? st : 0;
}

static void frame_checksum(u8 *f)
{
  u8 x = 0;
  int i;
  for (i = 0; i < 127; ++i)
    x ^= f[i];
  f[127] = x;
}

static void put_name(u8 *dst, const char *s, int max)
{
  int i;
  for (i = 0; i < max && s[i]; ++i)
    dst[i] = (u8)s[i];
}

#define SAVE_NAME "BASLUS-99999TWDEMO"
#define SAVE_BLOCK 1

/* Writes the demo's save (one block, found through directory frame 1) and
 * reads every frame written back. Formats the card first when its header
 * frame is not "MC". Returns 1 when all reads match. */
u32 card_save_and_verify(u32 frame_no, u32 state_sum, u32 *sum)
{
  static u8 frames[5][128];
  static const u32 numbers[5] = {0, 1, 64 * SAVE_BLOCK, 64 * SAVE_BLOCK + 1, 64 * SAVE_BLOCK + 3};
  static u8 back[128];
  u32 i, ok = 1, h = SUM_START, k;
  const u32 before = errors;
  u8 head;

  /* Header frame; without a card in slot 1 the save fails at once. */
  head = card_read(0, back);
  if (card_absent) {
    *sum = h;
    return 0;
  }
  if (head != 'G' || back[0] != 'M' || back[1] != 'C') {
    u8 f[128];
    for (k = 0; k < 128; ++k)
      f[k] = 0;
    f[0] = 'M';
    f[1] = 'C';
    frame_checksum(f);
    card_write(0, f);
    for (k = 0; k < 128; ++k)
      f[k] = 0;
    f[0] = 0xA0;
    f[8] = 0xFF;
    f[9] = 0xFF;
    frame_checksum(f);
    for (i = 2; i < 16; ++i)
      card_write(i, f);
  }
  for (i = 0; i < 5; ++i)
    for (k = 0; k < 128; ++k)
      frames[i][k] = 0;
  frames[0][0] = 'M';
  frames[0][1] = 'C';
  frame_checksum(frames[0]);
  /* Directory entry: first block of a file, one block long. */
  frames[1][0] = 0x51;
  frames[1][4] = 0x00;
  frames[1][5] = 0x20; /* 8192 bytes */
  frames[1][8] = 0xFF;
  frames[1][9] = 0xFF;
  put_name(frames[1] + 10, SAVE_NAME, 20);
  frame_checksum(frames[1]);
  /* Block header: "SC", one static icon, one block; the title. */
  frames[2][0] = 'S';
  frames[2][1] = 'C';
  frames[2][2] = 0x11;
  frames[2][3] = 1;
  put_name(frames[2] + 4, "TARNWICK DEMO", 64);
  /* Icon palette: a ramp. */
  for (k = 0; k < 16; ++k) {
    frames[3][2 * k] = (u8)(k * 2 | (k << 6));
    frames[3][2 * k + 1] = (u8)(k << 2);
  }
  /* Save data: what the demo saw so far. */
  for (k = 0; k < 4; ++k) {
    frames[4][k] = (u8)(frame_no >> (8 * k));
    frames[4][4 + k] = (u8)(state_sum >> (8 * k));
  }
  put_name(frames[4] + 8, "DEMO SAVE", 16);

  for (i = 0; i < 5; ++i)
    if (i != 0 && card_write(numbers[i], frames[i]) != 'G')
      ok = 0;
  for (i = 0; i < 5; ++i) {
    if (card_read(numbers[i], back) != 'G')
      ok = 0;
    for (k = 0; k < 128; ++k) {
      if (back[k] != frames[i][k])
        ok = 0;
      h = sum_word(h, back[k]);
    }
  }
  *sum = h;
  return ok && errors == before;
}

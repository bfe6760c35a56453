/*
 * The demo's CD-ROM driver: commands through the controller's four ports
 * with interrupts polled from its flag register; sectors read at double
 * speed as games read them, each INT1 taken as an interrupt whose function
 * moves the sector to RAM by DMA channel 3; and a lookup of a root file in
 * the disc's ISO 9660 file system.
 */
#include "hw.h"

#define CD_INDEX REG8(0x1F801800u)
#define CD_REG1 REG8(0x1F801801u)
#define CD_REG2 REG8(0x1F801802u)
#define CD_REG3 REG8(0x1F801803u)
#define CD_TIMEOUT 4000000

static u8 response[16];
static u32 cd_errors;

static u32 wait_irq(void)
{
  u32 n = 0, f;
  CD_INDEX = 1;
  while (((f = CD_REG3) & 7u) == 0)
    if (++n > CD_TIMEOUT) {
      ++cd_errors;
      return 0;
    }
  return f & 7u;
}

static void ack(void)
{
  CD_INDEX = 1;
  CD_REG3 = 0x07;
  CD_REG3 = 0x40; /* clear the parameter FIFO */
}

static u32 read_response(void)
{
  u32 n = 0;
  CD_INDEX = 0;
  while ((CD_INDEX & 0x20u) && n < sizeof response)
    response[n++] = CD_REG1;
  return n;
}

/* Sends one command; waits for its first response (and its second when
 * `second`). Returns the last interrupt code (3 acknowledge, 2 complete,
 * 5 error). */
static u32 cd_command(u8 cmd, const u8 *params, u32 nparams, int second)
{
  u32 i, code;
  CD_INDEX = 0;
  while (CD_INDEX & 0x80u)
    ;
  for (i = 0; i < nparams; ++i)
    CD_REG2 = params[i];
  CD_REG1 = cmd;
  code = wait_irq();
  read_response();
  ack();
  if (second && code == 3) {
    code = wait_irq();
    read_response();
    ack();
  }
  return code;
}

static u8 bcd(u32 v) { return (u8)((v / 10u) << 4 | (v % 10u)); }

u32 cd_send(u8 cmd, const u8 *params, u32 nparams) { return cd_command(cmd, params, nparams, 0); }

u32 cd_poll(void)
{
  u32 code;
  CD_INDEX = 1;
  code = CD_REG3 & 7u;
  if (code == 0)
    return 0;
  read_response();
  ack();
  return code;
}

void cd_setloc(u32 lba)
{
  u8 loc[3];
  const u32 a = lba + 150;
  loc[0] = bcd(a / 4500u);
  loc[1] = bcd(a / 75u % 60u);
  loc[2] = bcd(a % 75u);
  cd_command(0x02, loc, 3, 0);
}

u32 cd_last_track(void)
{
  if (cd_command(0x13, 0, 0, 0) != 3) /* GetTN: status, first and last track in BCD */
    return 0;
  return (u32)(response[2] >> 4) * 10u + (response[2] & 15u);
}

void cd_init(void)
{
  CD_INDEX = 1;
  CD_REG2 = 0x1F; /* interrupt enable */
  ack();
  DMA_DPCR |= 0x00008000u; /* channel 3 */
  cd_command(0x01, 0, 0, 0); /* Getstat */
  {
    const u8 mode = 0x80; /* double speed, 2048-byte sectors */
    cd_command(0x0E, &mode, 1, 0);
  }
}

/* The read in progress: the interrupt record on the kernel's chain
 * (priority 0) serves the drive's interrupts while cd_read unmasks them. */
static u32 read_record[4];
static u32 *read_buf;
static u32 read_count;
static volatile u32 read_done, read_failed;

static u32 read_pending(void) { return I_STAT & I_MASK & IRQ_CDROM; }

/* INT3 acknowledges ReadN; each INT1 brings a sector (moved to RAM until
 * `read_count` have come); anything else ends the read as failed. */
static void read_interrupt(u32 pending)
{
  u32 code;
  (void)pending;
  I_STAT = ~IRQ_CDROM; /* first: a later interrupt of the drive raises the line again */
  CD_INDEX = 1;
  code = CD_REG3 & 7u;
  if (code == 0)
    return;
  read_response();
  ack();
  if (code == 1 && read_done < read_count) {
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* want data */
    DMA_MADR(3) = (u32)(read_buf + 512u * read_done);
    DMA_BCR(3) = (1u << 16) | 512u;
    DMA_CHCR(3) = 0x11000000u;
    while (DMA_CHCR(3) & (1u << 24))
      ;
    CD_INDEX = 0;
    CD_REG3 = 0x00;
    ++read_done;
  } else if (code != 1 && code != 3) {
    read_failed = 1;
  }
}

/* Reads `count` 2048-byte sectors from lba into buf by DMA; 1 when every
 * sector arrived. The caller waits on the count of sectors moved. */
u32 cd_read(u32 lba, u32 count, u32 *buf)
{
  u32 n = 0, seen = 0;
  cd_setloc(lba);
  if (!read_record[2]) {
    read_record[1] = (u32)read_interrupt;
    read_record[2] = (u32)read_pending;
    k_critical(1);
    k_enqueue_interrupt(0, read_record);
    k_critical(2);
  }
  read_buf = buf;
  read_count = count;
  read_done = 0;
  read_failed = 0;
  I_STAT = ~IRQ_CDROM;
  I_MASK = I_MASK | IRQ_CDROM;
  CD_INDEX = 0;
  while (CD_INDEX & 0x80u)
    ;
  CD_REG1 = 0x06; /* ReadN */
  while (read_done < count && !read_failed) {
    if (read_done != seen) {
      seen = read_done;
      n = 0;
    }
    if (++n > CD_TIMEOUT) {
      ++cd_errors;
      break;
    }
  }
  I_MASK = I_MASK & ~IRQ_CDROM;
  cd_command(0x09, 0, 0, 1); /* Pause */
  return read_done == count && !read_failed && cd_errors == 0;
}

static u32 le32(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

/* The first sector and size of a root file ("NAME.EXT;1"); 0 when absent.
 * The root directory's first sector is read once and kept. */
u32 cd_find(const char *name, u32 *lba, u32 *size)
{
  static u32 sector[512];
  static u32 have_root;
  const u8 *s = (const u8 *)sector;
  u32 root, off;
  if (!have_root) {
    if (!cd_read(16, 1, sector) || s[1] != 'C' || s[2] != 'D')
      return 0;
    root = le32(s + 156 + 2);
    if (!cd_read(root, 1, sector))
      return 0;
    have_root = 1;
  }
  for (off = 0; off < 2048 && s[off] != 0; off += s[off]) {
    const u8 len = s[off + 32];
    u32 k = 0;
    while (name[k] && k < len && (u8)name[k] == s[off + 33 + k])
      ++k;
    if (name[k] == 0 && k == len) {
      *lba = le32(s + off + 2);
      *size = le32(s + off + 10);
      return 1;
    }
  }
  return 0;
}

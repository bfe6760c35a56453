/*
 * Disc-read program of the CD-ROM boot test: booted by the BIOS from the
 * test disc through SYSTEM.CNF, it finds DATA.BIN in the disc's root
 * directory and reads it with the drive's own commands (Setmode, Setloc,
 * ReadN, Pause), taking every sector out of the drive by DMA channel 3.
 * It polls the drive's interrupt flags (the BIOS leaves I_MASK clear) and
 * notes that each interrupt also reached the interrupt controller.
 * Results in the block at CDR_RESULTS:
 *   [0] entry marker  [1] DATA.BIN's LBA  [2] its size
 *   [3] bytes that differ from the pattern  [4] FNV-1a of the file
 *   [5] sectors moved by DMA  [6] interrupts seen in I_STAT
 *   [7] error code (0 none)  [8] done marker
 *   [11] main's result, stored by the boot probe's start
 */
typedef unsigned int u32;
typedef unsigned char u8;

#define CDR_RESULTS  ((volatile u32 *)0x80100000u)
#define CDR_ENTERED  0x43445244u   /* "CDRD" */
#define CDR_DONE     0x444F4E45u   /* "DONE" */

#define HW8(a)       (*(volatile u8 *)(a))
#define HW32(a)      (*(volatile u32 *)(a))
#define I_STAT       HW32(0x1F801070u)
#define CD_INDEX     HW8(0x1F801800u)
#define CD_REG1      HW8(0x1F801801u)
#define CD_REG2      HW8(0x1F801802u)
#define CD_REG3      HW8(0x1F801803u)
#define MADR3        HW32(0x1F8010B0u)
#define BCR3         HW32(0x1F8010B4u)
#define CHCR3        HW32(0x1F8010B8u)
#define DPCR         HW32(0x1F8010F0u)

#define POLL_LIMIT   0x800000u
#define SECTOR       2048u
#define MAX_FILE     (8u * SECTOR)

static u8 sector[SECTOR];
static u8 file[MAX_FILE];
static u32 irqs_seen, dma_sectors, err;

/* Notes the first failure; every step after it does nothing. */
static void fail(u32 code)
{
    if (!err)
        err = code;
}

/* Waits for a drive interrupt; returns its number and the first response
   byte (the rest of the response is drained). */
static u32 wait_int(u32 *first)
{
    u32 n, type = 0;
    for (n = 0; n < POLL_LIMIT; n++) {
        CD_INDEX = 1;
        type = CD_REG3 & 7;
        if (type)
            break;
    }
    if (!type) {
        fail(1);
        return 0;
    }
    /* The flag is visible at once; the interrupt controller sees it later. */
    for (n = 0; n < POLL_LIMIT && !(I_STAT & 4u); n++)
        ;
    if (I_STAT & 4u) {
        irqs_seen++;
        I_STAT = ~4u;
    }
    *first = (CD_INDEX & 0x20) ? CD_REG1 : 0;
    for (n = 0; n < 16 && (CD_INDEX & 0x20); n++)
        (void)CD_REG1;
    return type;
}

static void ack(void)
{
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
}

static void command(u32 cmd, const u8 *params, u32 count)
{
    u32 i, stat;
    if (err)
        return;
    CD_INDEX = 0;
    for (i = 0; i < count; i++)
        CD_REG2 = params[i];
    CD_REG1 = (u8)cmd;
    if (wait_int(&stat) != 3)
        fail(0x100 | cmd);
    ack();
}

static u8 bcd(u32 v)
{
    return (u8)(((v / 10) << 4) | (v % 10));
}

/* Reads count sectors from lba to dst, each by one DMA block of 512 words. */
static void read_sectors(u32 lba, u8 *dst, u32 count)
{
    u8 loc[3];
    u32 pos = lba + 150, stat, n;
    loc[0] = bcd(pos / 4500);
    loc[1] = bcd(pos / 75 % 60);
    loc[2] = bcd(pos % 75);
    command(0x02, loc, 3);
    command(0x06, 0, 0);
    while (count-- && !err) {
        if (wait_int(&stat) != 1) {
            fail(2);
            break;
        }
        CD_INDEX = 0;
        CD_REG3 = 0x80;
        MADR3 = (u32)dst;
        BCR3 = 0x00010200u;
        CHCR3 = 0x11000000u;
        for (n = 0; n < POLL_LIMIT && (CHCR3 & 0x01000000u); n++)
            ;
        if (CHCR3 & 0x01000000u) {
            fail(3);
            break;
        }
        dma_sectors++;
        CD_INDEX = 0;
        CD_REG3 = 0x00;
        ack();
        dst += SECTOR;
    }
    command(0x09, 0, 0);
    if (!err && wait_int(&stat) != 2)
        fail(4);
    ack();
}

static u32 le32(const u8 *p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

static int name_is(const u8 *rec, const char *want)
{
    u32 i, len = rec[32];
    for (i = 0; i < len && rec[33 + i] != ';'; i++)
        if (want[i] == 0 || rec[33 + i] != (u8)want[i])
            return 0;
    return want[i] == 0;
}

int main(void)
{
    u32 root, root_size, lba = 0, size = 0, off, i, bad = 0, hash = 2166136261u, found = 0;
    u8 mode = 0x80;
    CDR_RESULTS[0] = CDR_ENTERED;
    DPCR |= 0x8000u;                  /* channel 3 on */
    command(0x0E, &mode, 1);

    read_sectors(16, sector, 1);
    if (!err && (sector[0] != 1 || sector[1] != 'C' || sector[5] != '1'))
        fail(5);
    root = le32(sector + 156 + 2);
    root_size = le32(sector + 156 + 10);
    read_sectors(root, sector, 1);
    (void)root_size;
    for (off = 0; !err && off < SECTOR && sector[off] >= 34; off += sector[off]) {
        if (name_is(sector + off, "DATA.BIN")) {
            lba = le32(sector + off + 2);
            size = le32(sector + off + 10);
            found = 1;
            break;
        }
    }
    if (!found || size == 0 || size > MAX_FILE) {
        fail(6);
        size = 0;
    }
    CDR_RESULTS[1] = lba;
    CDR_RESULTS[2] = size;
    if (size)
        read_sectors(lba, file, (size + SECTOR - 1) / SECTOR);
    for (i = 0; i < size; i++) {
        if (file[i] != (u8)(i * 31u + (i >> 8)))
            bad++;
        hash = (hash ^ file[i]) * 16777619u;
    }
    CDR_RESULTS[3] = bad;
    CDR_RESULTS[4] = hash;
    CDR_RESULTS[5] = dma_sectors;
    CDR_RESULTS[6] = irqs_seen;
    CDR_RESULTS[7] = err;
    CDR_RESULTS[8] = CDR_DONE;
    return 0;
}

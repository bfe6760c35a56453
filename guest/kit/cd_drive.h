/*
 * The CD-ROM drive from a kit program, without the BIOS: commands over the
 * drive's registers, polling its interrupt flags (the BIOS leaves I_MASK
 * clear), sectors taken out by DMA channel 3, and the ISO9660 fields a
 * program needs to find a file in the root folder. Each program that
 * includes it gets its own copy of the state below.
 *   cd_err          first failure (0 none); every step after it does nothing
 *   cd_irqs_seen    drive interrupts that also reached I_STAT
 *   cd_dma_sectors  sectors moved by DMA
 */
#ifndef TW_GUEST_CD_DRIVE_H
#define TW_GUEST_CD_DRIVE_H

#define CD_HW8(a)       (*(volatile unsigned char *)(a))
#define CD_HW32(a)      (*(volatile unsigned int *)(a))
#define CD_I_STAT       CD_HW32(0x1F801070u)
#define CD_INDEX        CD_HW8(0x1F801800u)
#define CD_REG1         CD_HW8(0x1F801801u)
#define CD_REG2         CD_HW8(0x1F801802u)
#define CD_REG3         CD_HW8(0x1F801803u)
#define CD_MADR3        CD_HW32(0x1F8010B0u)
#define CD_BCR3         CD_HW32(0x1F8010B4u)
#define CD_CHCR3        CD_HW32(0x1F8010B8u)
#define CD_DPCR         CD_HW32(0x1F8010F0u)

#define CD_POLL_LIMIT   0x800000u
#define CD_SECTOR       2048u

static unsigned int cd_err, cd_irqs_seen, cd_dma_sectors;

static void cd_fail(unsigned int code)
{
    if (!cd_err)
        cd_err = code;
}

/* Waits for a drive interrupt; returns its number and the first response
   byte (the rest of the response is drained). */
static unsigned int cd_wait_int(unsigned int *first)
{
    unsigned int n, type = 0;
    for (n = 0; n < CD_POLL_LIMIT; n++) {
        CD_INDEX = 1;
        type = CD_REG3 & 7;
        if (type)
            break;
    }
    if (!type) {
        cd_fail(1);
        return 0;
    }
    /* The flag is visible at once; the interrupt controller sees it later. */
    for (n = 0; n < CD_POLL_LIMIT && !(CD_I_STAT & 4u); n++)
        ;
    if (CD_I_STAT & 4u) {
        cd_irqs_seen++;
        CD_I_STAT = ~4u;
    }
    *first = (CD_INDEX & 0x20) ? CD_REG1 : 0;
    for (n = 0; n < 16 && (CD_INDEX & 0x20); n++)
        (void)CD_REG1;
    return type;
}

static void cd_ack(void)
{
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
}

static void cd_command(unsigned int cmd, const unsigned char *params, unsigned int count)
{
    unsigned int i, stat;
    if (cd_err)
        return;
    CD_INDEX = 0;
    for (i = 0; i < count; i++)
        CD_REG2 = params[i];
    CD_REG1 = (unsigned char)cmd;
    if (cd_wait_int(&stat) != 3)
        cd_fail(0x100 | cmd);
    cd_ack();
}

static unsigned char cd_bcd(unsigned int v)
{
    return (unsigned char)(((v / 10) << 4) | (v % 10));
}

/* Reads count sectors from lba to dst, each by one DMA block of 512 words. */
static void cd_read_sectors(unsigned int lba, unsigned char *dst, unsigned int count)
{
    unsigned char loc[3];
    unsigned int pos = lba + 150, stat, n;
    loc[0] = cd_bcd(pos / 4500);
    loc[1] = cd_bcd(pos / 75 % 60);
    loc[2] = cd_bcd(pos % 75);
    cd_command(0x02, loc, 3);
    cd_command(0x06, 0, 0);
    while (count-- && !cd_err) {
        if (cd_wait_int(&stat) != 1) {
            cd_fail(2);
            break;
        }
        CD_INDEX = 0;
        CD_REG3 = 0x80;
        CD_MADR3 = (unsigned int)dst;
        CD_BCR3 = 0x00010200u;
        CD_CHCR3 = 0x11000000u;
        for (n = 0; n < CD_POLL_LIMIT && (CD_CHCR3 & 0x01000000u); n++)
            ;
        if (CD_CHCR3 & 0x01000000u) {
            cd_fail(3);
            break;
        }
        cd_dma_sectors++;
        CD_INDEX = 0;
        CD_REG3 = 0x00;
        cd_ack();
        dst += CD_SECTOR;
    }
    cd_command(0x09, 0, 0);
    if (!cd_err && cd_wait_int(&stat) != 2)
        cd_fail(4);
    cd_ack();
}

static unsigned int cd_le32(const unsigned char *p)
{
    return (unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) |
           ((unsigned int)p[3] << 24);
}

/* Whether the root-folder record `rec` names `want` (the ";1" ignored). */
static int cd_name_is(const unsigned char *rec, const char *want)
{
    unsigned int i, len = rec[32];
    for (i = 0; i < len && rec[33 + i] != ';'; i++)
        if (want[i] == 0 || rec[33 + i] != (unsigned char)want[i])
            return 0;
    return want[i] == 0;
}

#endif

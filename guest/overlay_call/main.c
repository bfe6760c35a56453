/*
 * Overlay program: booted by the BIOS from its disc through SYSTEM.CNF, it
 * reads OVL.EXE from the disc's root folder with the drive's commands and
 * DMA channel 3, placing the file so that its body lands at the overlay's
 * load address, calls the overlay's functions through its entry table,
 * then rewrites entry 2 in RAM with a body of its own and calls it again.
 * Results in the block at OVL_RESULTS:
 *   [0] entry marker  [1] OVL.EXE's LBA  [2] its size  [3] header load address
 *   [4] mix(0x12345678, 0x9E3779B9)  [5] sum of the table below
 *   [6] scale(1000003, 77) before the rewrite  [7] entry 2 after the rewrite
 *   [8] error code (0 none)  [9] FNV-1a of the overlay body as loaded
 *   [10] done marker  [11] main's result, stored by the boot probe's start
 */
typedef unsigned int u32;
typedef unsigned char u8;

#define OVL_RESULTS  ((volatile u32 *)0x80100000u)
#define OVL_ENTERED  0x4F564C31u   /* "OVL1" */
#define OVL_DONE     0x444F4E45u   /* "DONE" */
#define OVL_BASE     0x80140000u
#define OVL_MAX      (16u * SECTOR)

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

typedef u32 (*pair_fn)(u32, u32);
typedef u32 (*sum_fn)(const u32 *, u32);

static u8 sector[SECTOR];
static u32 err;
static const u32 table[12] = {
    0x00000001u, 0x80000000u, 0x12345678u, 0xFFFFFFFFu, 0x0000BEEFu, 0x7FFFFFFFu,
    0x00010000u, 0xDEADBEEFu, 0x00000300u, 0x55555555u, 0xAAAAAAAAu, 0x0F0F0F0Fu,
};

static void fail(u32 code)
{
    if (!err)
        err = code;
}

/* Waits for a drive interrupt and acknowledges it in I_STAT; returns its
   number (the response bytes are drained). */
static u32 wait_int(void)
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
    for (n = 0; n < POLL_LIMIT && !(I_STAT & 4u); n++)
        ;
    I_STAT = ~4u;
    for (n = 0; n < 16 && (CD_INDEX & 0x20); n++)
        (void)CD_REG1;
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    return type;
}

static void command(u32 cmd, const u8 *params, u32 count)
{
    u32 i;
    if (err)
        return;
    CD_INDEX = 0;
    for (i = 0; i < count; i++)
        CD_REG2 = params[i];
    CD_REG1 = (u8)cmd;
    if (wait_int() != 3)
        fail(0x100 | cmd);
}

static u8 bcd(u32 v)
{
    return (u8)(((v / 10) << 4) | (v % 10));
}

/* Reads count sectors from lba to dst, each by one DMA block of 512 words. */
static void read_sectors(u32 lba, u8 *dst, u32 count)
{
    u8 loc[3];
    u32 pos = lba + 150, n;
    loc[0] = bcd(pos / 4500);
    loc[1] = bcd(pos / 75 % 60);
    loc[2] = bcd(pos % 75);
    command(0x02, loc, 3);
    command(0x06, 0, 0);
    while (count-- && !err) {
        if (wait_int() != 1) {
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
        CD_INDEX = 0;
        CD_REG3 = 0x00;
        dst += SECTOR;
    }
    command(0x09, 0, 0);
    if (!err && wait_int() != 2)
        fail(4);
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

/* The BIOS's FlushCache (A0:44), called after code is written to RAM. */
static void flush_cache(void)
{
    __asm__ volatile("li $t1, 0x44\n\tjalr %0\n\tnop"
                     : : "r"(0xA0u)
                     : "t1", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t2", "t3", "t4",
                       "t5", "t6", "t7", "t8", "t9", "ra", "memory");
}

int main(void)
{
    u32 root, lba = 0, size = 0, off, i, hash = 2166136261u, load = 0, body = 0;
    volatile u32 *slot = (volatile u32 *)(OVL_BASE + 16);
    u8 mode = 0x80;
    OVL_RESULTS[0] = OVL_ENTERED;
    DPCR |= 0x8000u;
    command(0x0E, &mode, 1);

    read_sectors(16, sector, 1);
    if (!err && (sector[0] != 1 || sector[1] != 'C'))
        fail(5);
    root = le32(sector + 156 + 2);
    read_sectors(root, sector, 1);
    for (off = 0; !err && off < SECTOR && sector[off] >= 34; off += sector[off]) {
        if (name_is(sector + off, "OVL.EXE")) {
            lba = le32(sector + off + 2);
            size = le32(sector + off + 10);
            break;
        }
    }
    if (size <= SECTOR || size > OVL_MAX) {
        fail(6);
        size = 0;
    }
    OVL_RESULTS[1] = lba;
    OVL_RESULTS[2] = size;
    /* The PS-X EXE header (one sector) goes just below the load address. */
    if (size)
        read_sectors(lba, (u8 *)(OVL_BASE - SECTOR), (size + SECTOR - 1) / SECTOR);
    if (!err) {
        load = *(volatile u32 *)(OVL_BASE - SECTOR + 0x18);
        body = *(volatile u32 *)(OVL_BASE - SECTOR + 0x1C);
        if (load != OVL_BASE || body > size - SECTOR)
            fail(7);
    }
    OVL_RESULTS[3] = load;
    if (!err) {
        for (i = 0; i < body; i++)
            hash = (hash ^ ((const volatile u8 *)OVL_BASE)[i]) * 16777619u;
        flush_cache();
        OVL_RESULTS[4] = ((pair_fn)(OVL_BASE + 0))(0x12345678u, 0x9E3779B9u);
        OVL_RESULTS[5] = ((sum_fn)(OVL_BASE + 8))(table, 12);
        OVL_RESULTS[6] = ((pair_fn)(OVL_BASE + 16))(1000003u, 77u);
        /* Entry 2 becomes "jr ra; subu v0, a0, a1". */
        slot[0] = 0x03E00008u;
        slot[1] = 0x00851023u;
        flush_cache();
        OVL_RESULTS[7] = ((pair_fn)(OVL_BASE + 16))(1000003u, 77u);
    }
    OVL_RESULTS[8] = err;
    OVL_RESULTS[9] = hash;
    OVL_RESULTS[10] = OVL_DONE;
    return 0;
}

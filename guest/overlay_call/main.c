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
 * Built with OVL_STAY_LOADED, the overlay stays as loaded: instead of the
 * rewrite, the program calls the three entries OVL_ROUNDS more times (long
 * enough to run across host frames) and [7] holds the rounds' checksum.
 */
#include "cd_drive.h"

typedef unsigned int u32;
typedef unsigned char u8;

#define OVL_RESULTS  ((volatile u32 *)0x80100000u)
#define OVL_ENTERED  0x4F564C31u   /* "OVL1" */
#define OVL_DONE     0x444F4E45u   /* "DONE" */
#define OVL_BASE     0x80140000u
#define SECTOR       CD_SECTOR
#define OVL_MAX      (16u * SECTOR)
#ifndef OVL_ROUNDS
#define OVL_ROUNDS   2000u
#endif

typedef u32 (*pair_fn)(u32, u32);
typedef u32 (*sum_fn)(const u32 *, u32);

static u8 sector[SECTOR];
static const u32 table[12] = {
    0x00000001u, 0x80000000u, 0x12345678u, 0xFFFFFFFFu, 0x0000BEEFu, 0x7FFFFFFFu,
    0x00010000u, 0xDEADBEEFu, 0x00000300u, 0x55555555u, 0xAAAAAAAAu, 0x0F0F0F0Fu,
};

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
    CD_DPCR |= 0x8000u;
    cd_command(0x0E, &mode, 1);

    cd_read_sectors(16, sector, 1);
    if (!cd_err && (sector[0] != 1 || sector[1] != 'C'))
        cd_fail(5);
    root = cd_le32(sector + 156 + 2);
    cd_read_sectors(root, sector, 1);
    for (off = 0; !cd_err && off < SECTOR && sector[off] >= 34; off += sector[off]) {
        if (cd_name_is(sector + off, "OVL.EXE")) {
            lba = cd_le32(sector + off + 2);
            size = cd_le32(sector + off + 10);
            break;
        }
    }
    if (size <= SECTOR || size > OVL_MAX) {
        cd_fail(6);
        size = 0;
    }
    OVL_RESULTS[1] = lba;
    OVL_RESULTS[2] = size;
    /* The PS-X EXE header (one sector) goes just below the load address. */
    if (size)
        cd_read_sectors(lba, (u8 *)(OVL_BASE - SECTOR), (size + SECTOR - 1) / SECTOR);
    if (!cd_err) {
        load = *(volatile u32 *)(OVL_BASE - SECTOR + 0x18);
        body = *(volatile u32 *)(OVL_BASE - SECTOR + 0x1C);
        if (load != OVL_BASE || body > size - SECTOR)
            cd_fail(7);
    }
    OVL_RESULTS[3] = load;
    if (!cd_err) {
        for (i = 0; i < body; i++)
            hash = (hash ^ ((const volatile u8 *)OVL_BASE)[i]) * 16777619u;
        flush_cache();
        OVL_RESULTS[4] = ((pair_fn)(OVL_BASE + 0))(0x12345678u, 0x9E3779B9u);
        OVL_RESULTS[5] = ((sum_fn)(OVL_BASE + 8))(table, 12);
        OVL_RESULTS[6] = ((pair_fn)(OVL_BASE + 16))(1000003u, 77u);
#ifdef OVL_STAY_LOADED
        {
            u32 acc = 0x9E3779B9u, r;
            (void)slot;
            for (r = 0; r < OVL_ROUNDS; r++) {
                acc ^= ((pair_fn)(OVL_BASE + 0))(acc, r);
                acc += ((sum_fn)(OVL_BASE + 8))(table, 1u + r % 12u);
                acc ^= ((pair_fn)(OVL_BASE + 16))(acc | 1u, 3u + (r & 15u));
            }
            OVL_RESULTS[7] = acc;
        }
#else
        /* Entry 2 becomes "jr ra; subu v0, a0, a1". */
        slot[0] = 0x03E00008u;
        slot[1] = 0x00851023u;
        flush_cache();
        OVL_RESULTS[7] = ((pair_fn)(OVL_BASE + 16))(1000003u, 77u);
#endif
    }
    OVL_RESULTS[8] = cd_err;
    OVL_RESULTS[9] = hash;
    OVL_RESULTS[10] = OVL_DONE;
    return 0;
}

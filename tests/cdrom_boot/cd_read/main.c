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
#include "cd_drive.h"

typedef unsigned int u32;
typedef unsigned char u8;

#define CDR_RESULTS  ((volatile u32 *)0x80100000u)
#define CDR_ENTERED  0x43445244u   /* "CDRD" */
#define CDR_DONE     0x444F4E45u   /* "DONE" */
#define SECTOR       CD_SECTOR
#define MAX_FILE     (8u * SECTOR)

static u8 sector[SECTOR];
static u8 file[MAX_FILE];

int main(void)
{
    u32 root, root_size, lba = 0, size = 0, off, i, bad = 0, hash = 2166136261u, found = 0;
    u8 mode = 0x80;
    CDR_RESULTS[0] = CDR_ENTERED;
    CD_DPCR |= 0x8000u;                  /* channel 3 on */
    cd_command(0x0E, &mode, 1);

    cd_read_sectors(16, sector, 1);
    if (!cd_err && (sector[0] != 1 || sector[1] != 'C' || sector[5] != '1'))
        cd_fail(5);
    root = cd_le32(sector + 156 + 2);
    root_size = cd_le32(sector + 156 + 10);
    cd_read_sectors(root, sector, 1);
    (void)root_size;
    for (off = 0; !cd_err && off < SECTOR && sector[off] >= 34; off += sector[off]) {
        if (cd_name_is(sector + off, "DATA.BIN")) {
            lba = cd_le32(sector + off + 2);
            size = cd_le32(sector + off + 10);
            found = 1;
            break;
        }
    }
    if (!found || size == 0 || size > MAX_FILE) {
        cd_fail(6);
        size = 0;
    }
    CDR_RESULTS[1] = lba;
    CDR_RESULTS[2] = size;
    if (size)
        cd_read_sectors(lba, file, (size + SECTOR - 1) / SECTOR);
    for (i = 0; i < size; i++) {
        if (file[i] != (u8)(i * 31u + (i >> 8)))
            bad++;
        hash = (hash ^ file[i]) * 16777619u;
    }
    CDR_RESULTS[3] = bad;
    CDR_RESULTS[4] = hash;
    CDR_RESULTS[5] = cd_dma_sectors;
    CDR_RESULTS[6] = cd_irqs_seen;
    CDR_RESULTS[7] = cd_err;
    CDR_RESULTS[8] = CDR_DONE;
    return 0;
}

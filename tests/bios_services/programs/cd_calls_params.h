/* What the CD calls program reads and where it puts it; shared with the
   host test. */
#ifndef BIOS_SERVICES_CD_CALLS_PARAMS_H
#define BIOS_SERVICES_CD_CALLS_PARAMS_H

#define CD_READ_COUNT     20u           /* CdReadSector from the file's start */
#define CD_ODD_FIRST      5u            /* CdReadSector into an odd address */
#define CD_ODD_COUNT      3u
#define CD_SEEK_FIRST     33u           /* the asynchronous read: sectors */
#define CD_ASYNC_COUNT    12u
#define CD_WHOLE_FIRST    70u           /* the whole-sector read */
#define CD_WHOLE_COUNT    3u
#define CD_WHOLE_BYTES    2340u
#define CD_AFTER_FIRST    90u           /* CdReadSector after the whole-sector read */
#define CD_AFTER_COUNT    2u
#define CD_BUF_SYNC       0x80040000u
#define CD_BUF_ODD        0x80060001u
#define CD_BUF_ASYNC      0x80080000u
#define CD_BUF_WHOLE      0x800A0000u
#define CD_BUF_AFTER      0x800C0000u
#define CD_BUF_RAM_END    0x801FF800u   /* one sector fits, two run past RAM */

#endif

/*
 * What the file calls (rom_files.c) share with the card file device
 * (rom_card_fs.c) and the card frame calls (rom_sio.c).
 */
#ifndef OPENBIOS_FILES_H
#define OPENBIOS_FILES_H

#include "bios_hw.h"

#define ROM_FILE_COUNT  16
#define ROM_NAME_MAX    20

/* open modes */
#define ROM_FREAD       0x0001u
#define ROM_FWRITE      0x0002u
#define ROM_FCREAT      0x0200u   /* blocks to allocate in bits 16..31 */

/* errors (B0:54 _get_errno) */
#define ROM_ENOENT      2
#define ROM_EIO         5
#define ROM_EBADF       9
#define ROM_EEXIST      17
#define ROM_ENODEV      19
#define ROM_EINVAL      22
#define ROM_EMFILE      24
#define ROM_ENOSPC      28

typedef struct rom_file {
    u32 used;
    u32 mode;
    u32 slot;
    u32 first_block;   /* card block 1..15 of the file's first block; on the
                          disc its first sector */
    u32 size;
    u32 pos;
} rom_file;

/* The directory entry firstfile and nextfile fill (40 bytes). */
typedef struct rom_direntry {
    char name[20];
    u32 attr;
    u32 size;
    u32 next;
    u32 head;          /* first block */
    char system[4];
} rom_direntry;

u32 rom_fail(u32 err);

/* rom_card_fs.c */
u32 rom_card_open(rom_file *f, u32 slot, const char *name, u32 mode);
u32 rom_card_rw(rom_file *f, u8 *buf, u32 n, u32 write);
u32 rom_card_format(u32 slot);
u32 rom_card_erase(u32 slot, const char *name);
u32 rom_card_rename(u32 slot, const char *from, const char *to);
u32 rom_card_undelete(u32 slot, const char *name);
rom_direntry *rom_card_find(u32 slot, const char *pattern, u32 *next, rom_direntry *out);

#define ROM_CD_DEVICE   3         /* rom_file.slot of a "cdrom:" file */

/* rom_cdrom.c */
int rom_cd_find(const char *path, u32 *lba, u32 *size);
int rom_cd_read_sectors(u32 lba, u8 *dst, u32 count);
#define ROM_CD_NAME_MAX ROM_NAME_MAX
#define ROM_CD_PATTERN_MAX 63       /* a "cdrom:" search path */
int rom_cd_list(const char *pattern, u32 *index, char *name, u32 *size, u32 *lba);

/* rom_sio.c */
u32 rom_card_frame_io(u32 slot, u32 frame, u8 *buf, u32 write);

#endif

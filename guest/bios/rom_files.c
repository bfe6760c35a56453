/*
 * The file calls: A0:00 open / B0:32, A0:01 lseek / B0:33, A0:02 read /
 * B0:34, A0:03 write / B0:35, A0:04 close / B0:36, B0:41 format, B0:42
 * firstfile, B0:43 nextfile, B0:44 rename, B0:45 erase, B0:46 undelete,
 * B0:55 GetLastFileError. A name starts with its device:
 * "bu00:" and "bu10:" are the memory cards of slots 1 and 2 (rom_card_fs.c),
 * "cdrom:" the disc's ISO9660 file system (read only; "cdrom:\DIR\NAME;1",
 * read through the drive's commands as the boot reads, sector data by DMA
 * channel 3 into word-aligned buffers, any size and
 * position, with interrupts off while the drive is driven).
 * Descriptors 0 and 1 are the tty: write to them prints, read gives 0
 * bytes. Failures return -1 (firstfile/nextfile: 0) and set the error that
 * B0:54 _get_errno reports.
 */
#include "bios_boot.h"
#include "bios_services.h"
#include "bios_files.h"

static rom_file rom_fds[ROM_FILE_COUNT];
static u32 rom_fd_errors[ROM_FILE_COUNT];   /* B0:55: each descriptor's last error */

extern u32 kernel_errno;

u32 rom_fail(u32 err)
{
    kernel_errno = err;
    return 0xFFFFFFFFu;
}

/* The card slot a name's device names (0 or 1), 2 when it is no card;
   *rest is the part after the colon. */
u32 rom_card_device(const char *name, const char **rest)
{
    if (!name)
        return 2;
    if (name[0] == 'b' && name[1] == 'u' && (name[2] == '0' || name[2] == '1') &&
        name[3] == '0' && name[4] == ':') {
        *rest = name + 5;
        return (u32)(name[2] - '0');
    }
    return 2;
}

/* 1 when the name starts with "cdrom:"; *rest is the path after it. */
static u32 rom_cd_device(const char *name, const char **rest)
{
    const char *dev = "cdrom:";
    u32 i;
    for (i = 0; dev[i]; i++)
        if (!name || name[i] != dev[i])
            return 0;
    *rest = name + i;
    return 1;
}

static u8 rom_cd_buf[2048] __attribute__((aligned(4)));

static u32 rom_cd_open(rom_file *f, const char *path, u32 mode)
{
    u32 lba, size, sr, ok;
    if (mode & (ROM_FWRITE | ROM_FCREAT)) {
        rom_fail(ROM_EBADF);
        return 0;
    }
    sr = rom_irq_off();
    ok = rom_cd_find(path, &lba, &size);
    rom_irq_restore(sr);
    if (!ok) {
        rom_fail(rom_boot_error == 4 ? ROM_ENOENT : ROM_EIO);
        return 0;
    }
    f->slot = ROM_CD_DEVICE;
    f->mode = ROM_FREAD;
    f->first_block = lba;
    f->size = size;
    f->pos = 0;
    return 1;
}

/* Reads up to n bytes at the file position: whole sectors straight into
   the caller's buffer, the pieces at either end through rom_cd_buf. */
static u32 rom_cd_rw(rom_file *f, u8 *buf, u32 n)
{
    u32 done = 0, sr = rom_irq_off();
    if (n > f->size - f->pos)
        n = f->size - f->pos;
    while (done < n) {
        u32 sector = f->first_block + f->pos / 2048, off = f->pos % 2048, k;
        if (off == 0 && n - done >= 2048) {
            u32 count = (n - done) / 2048;
            if (count > 32)
                count = 32;
            if (!rom_cd_read_sectors(sector, buf + done, count))
                break;
            k = count * 2048;
        } else {
            if (!rom_cd_read_sectors(sector, rom_cd_buf, 1))
                break;
            k = 2048 - off;
            if (k > n - done)
                k = n - done;
            rom_memcpy(buf + done, rom_cd_buf + off, k);
        }
        done += k;
        f->pos += k;
    }
    rom_irq_restore(sr);
    if (done < n && done == 0)
        return rom_fail(ROM_EIO);
    return done;
}

u32 rom_open(const char *name, u32 mode)
{
    const char *rest;
    u32 slot = rom_card_device(name, &rest), fd;
    if (slot > 1 && !rom_cd_device(name, &rest))
        return rom_fail(ROM_ENODEV);
    for (fd = 2; fd < ROM_FILE_COUNT; fd++)
        if (!rom_fds[fd].used)
            break;
    if (fd == ROM_FILE_COUNT)
        return rom_fail(ROM_EMFILE);
    if (slot > 1 ? !rom_cd_open(&rom_fds[fd], rest, mode)
                 : !rom_card_open(&rom_fds[fd], slot, rest, mode))
        return 0xFFFFFFFFu;
    rom_fds[fd].used = 1;
    rom_fd_errors[fd] = 0;
    kernel_errno = 0;
    return fd;
}

static rom_file *rom_fd(u32 fd)
{
    if (fd < 2 || fd >= ROM_FILE_COUNT || !rom_fds[fd].used) {
        rom_fail(ROM_EBADF);
        return 0;
    }
    return &rom_fds[fd];
}

static u32 rom_lseek_fd(u32 fd, i32 offset, u32 whence)
{
    rom_file *f = rom_fd(fd);
    i32 base;
    if (!f)
        return 0xFFFFFFFFu;
    base = whence == 0 ? 0 : whence == 1 ? (i32)f->pos : whence == 2 ? (i32)f->size : -1;
    if (base < 0 || base + offset < 0 || (u32)(base + offset) > f->size)
        return rom_fail(ROM_EINVAL);
    f->pos = (u32)(base + offset);
    return f->pos;
}

static u32 rom_rw(u32 fd, u8 *buf, u32 n, u32 write)
{
    rom_file *f;
    u32 i;
    if (fd < 2 && write) {
        for (i = 0; i < n; i++)
            rom_putchar(buf[i]);
        return n;
    }
    if (fd < 2)
        return 0;
    f = rom_fd(fd);
    if (!f)
        return 0xFFFFFFFFu;
    if (!buf)
        return rom_fail(ROM_EINVAL);
    if (write && !(f->mode & ROM_FWRITE))
        return rom_fail(ROM_EBADF);
    if (!write && !(f->mode & ROM_FREAD))
        return rom_fail(ROM_EBADF);
    if (f->slot == ROM_CD_DEVICE)
        return rom_cd_rw(f, buf, n);
    return rom_card_rw(f, buf, n, write);
}

/* Runs one call on a descriptor and keeps the call's error (0 for none)
   as the descriptor's for B0:55; _get_errno keeps the last failure. */
static u32 rom_fd_call(u32 fd, u32 op, u8 *buf, u32 n, i32 offset)
{
    u32 before = kernel_errno, r, err;
    kernel_errno = 0;
    r = op == 2 ? rom_lseek_fd(fd, offset, n) : rom_rw(fd, buf, n, op);
    err = kernel_errno;
    if (fd < ROM_FILE_COUNT)
        rom_fd_errors[fd] = err;
    if (!err)
        kernel_errno = before;
    return r;
}

u32 rom_lseek(u32 fd, i32 offset, u32 whence)
{
    return rom_fd_call(fd, 2, 0, whence, offset);
}

u32 rom_read(u32 fd, u8 *buf, u32 n)
{
    return rom_fd_call(fd, 0, buf, n, 0);
}

u32 rom_write(u32 fd, u8 *buf, u32 n)
{
    return rom_fd_call(fd, 1, buf, n, 0);
}

/* B0:55 GetLastFileError(fd): the error of the last call on the
   descriptor (0 after one that worked), EBADF for a number that is no
   descriptor. */
u32 rom_file_error(u32 fd)
{
    return fd < ROM_FILE_COUNT ? rom_fd_errors[fd] : ROM_EBADF;
}

u32 rom_close(u32 fd)
{
    rom_file *f = rom_fd(fd);
    if (!f)
        return 0xFFFFFFFFu;
    f->used = 0;
    return fd;
}

u32 rom_format(const char *name)
{
    const char *rest;
    u32 slot = rom_card_device(name, &rest);
    if (slot > 1) {
        rom_fail(ROM_ENODEV);
        return 0;
    }
    return rom_card_format(slot);
}

/* B0:44 rename(from, to): both names on the same card. */
u32 rom_rename(const char *from, const char *to)
{
    const char *rest_from, *rest_to;
    u32 slot = rom_card_device(from, &rest_from);
    if (slot > 1 || rom_card_device(to, &rest_to) != slot) {
        rom_fail(ROM_ENODEV);
        return 0;
    }
    return rom_card_rename(slot, rest_from, rest_to);
}

/* A card call on one named file: the slot from the name's device (ENODEV
   when it is no card), the rest of the name to op. */
static u32 rom_card_named(const char *name, u32 (*op)(u32 slot, const char *rest))
{
    const char *rest;
    u32 slot = rom_card_device(name, &rest);
    if (slot > 1) {
        rom_fail(ROM_ENODEV);
        return 0;
    }
    return op(slot, rest);
}

/* B0:46 undelete(name): an erased card file made live again. */
u32 rom_undelete(const char *name)
{
    return rom_card_named(name, rom_card_undelete);
}

u32 rom_erase(const char *name)
{
    return rom_card_named(name, rom_card_erase);
}

/* The search firstfile starts and nextfile continues: a card slot (0, 1)
   or ROM_CD_DEVICE. */
static u32 rom_find_slot;
static char rom_find_pattern[ROM_CD_PATTERN_MAX + 1];
static u32 rom_find_next;

/* A "cdrom:" entry: the name as on the disc ("NAME.EXT;1"), size, first
   sector in head; attr 0. */
static rom_direntry *rom_cd_find_next(rom_direntry *out)
{
    u32 size, lba, i, sr = rom_irq_off();
    int ok = rom_cd_list(rom_find_pattern, &rom_find_next, out->name, &size, &lba);
    rom_irq_restore(sr);
    if (!ok) {
        rom_fail(ROM_ENOENT);
        return 0;
    }
    out->attr = 0;
    out->size = size;
    out->next = 0;
    out->head = lba;
    for (i = 0; i < 4; i++)
        out->system[i] = 0;
    return out;
}

rom_direntry *rom_firstfile(const char *pattern, rom_direntry *out)
{
    const char *rest;
    u32 slot = rom_card_device(pattern, &rest), i, max = ROM_NAME_MAX;
    if (slot > 1 && rom_cd_device(pattern, &rest)) {
        slot = ROM_CD_DEVICE;
        max = ROM_CD_PATTERN_MAX;
    }
    if (slot == 2 || !out) {
        rom_fail(ROM_ENODEV);
        return 0;
    }
    for (i = 0; i < max && rest[i]; i++)
        rom_find_pattern[i] = rest[i];
    rom_find_pattern[i] = 0;
    rom_find_slot = slot;
    rom_find_next = 0;
    if (slot == ROM_CD_DEVICE)
        return rom_cd_find_next(out);
    return rom_card_find(slot, rom_find_pattern, &rom_find_next, out);
}

rom_direntry *rom_nextfile(rom_direntry *out)
{
    if (!out)
        return 0;
    if (rom_find_slot == ROM_CD_DEVICE)
        return rom_cd_find_next(out);
    return rom_card_find(rom_find_slot, rom_find_pattern, &rom_find_next, out);
}

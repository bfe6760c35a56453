/*
 * The file calls: A0:00 open / B0:32, A0:01 lseek / B0:33, A0:02 read /
 * B0:34, A0:03 write / B0:35, A0:04 close / B0:36, B0:41 format, B0:42
 * firstfile, B0:43 nextfile, B0:45 erase. A name starts with its device:
 * "bu00:" and "bu10:" are the memory cards of slots 1 and 2 (rom_card_fs.c).
 * Descriptors 0 and 1 are the tty: write to them prints, read gives 0
 * bytes. Failures return -1 (firstfile/nextfile: 0) and set the error that
 * B0:54 _get_errno reports.
 */
#include "bios_boot.h"
#include "bios_services.h"
#include "bios_files.h"

static rom_file rom_fds[ROM_FILE_COUNT];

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

u32 rom_open(const char *name, u32 mode)
{
    const char *rest;
    u32 slot = rom_card_device(name, &rest), fd;
    if (slot > 1)
        return rom_fail(ROM_ENODEV);
    for (fd = 2; fd < ROM_FILE_COUNT; fd++)
        if (!rom_fds[fd].used)
            break;
    if (fd == ROM_FILE_COUNT)
        return rom_fail(ROM_EMFILE);
    if (!rom_card_open(&rom_fds[fd], slot, rest, mode))
        return 0xFFFFFFFFu;
    rom_fds[fd].used = 1;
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

u32 rom_lseek(u32 fd, i32 offset, u32 whence)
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
    return rom_card_rw(f, buf, n, write);
}

u32 rom_read(u32 fd, u8 *buf, u32 n)
{
    return rom_rw(fd, buf, n, 0);
}

u32 rom_write(u32 fd, u8 *buf, u32 n)
{
    return rom_rw(fd, buf, n, 1);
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

u32 rom_erase(const char *name)
{
    const char *rest;
    u32 slot = rom_card_device(name, &rest);
    if (slot > 1) {
        rom_fail(ROM_ENODEV);
        return 0;
    }
    return rom_card_erase(slot, rest);
}

/* The search firstfile starts and nextfile continues. */
static u32 rom_find_slot;
static char rom_find_pattern[ROM_NAME_MAX + 1];
static u32 rom_find_next;

rom_direntry *rom_firstfile(const char *pattern, rom_direntry *out)
{
    const char *rest;
    u32 slot = rom_card_device(pattern, &rest), i;
    if (slot > 1 || !out) {
        rom_fail(ROM_ENODEV);
        return 0;
    }
    for (i = 0; i < ROM_NAME_MAX && rest[i]; i++)
        rom_find_pattern[i] = rest[i];
    rom_find_pattern[i] = 0;
    rom_find_slot = slot;
    rom_find_next = 0;
    return rom_card_find(slot, rom_find_pattern, &rom_find_next, out);
}

rom_direntry *rom_nextfile(rom_direntry *out)
{
    if (!out)
        return 0;
    return rom_card_find(rom_find_slot, rom_find_pattern, &rom_find_next, out);
}

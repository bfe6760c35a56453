/*
 * The kernel's small system calls in ROM code:
 * - A0:06 / A0:3A exit(code): ends the program as a return from its entry
 *   with v0 = code does (rom_program_return: the result kept, the run
 *   ends), from whatever depth it is called;
 * - tty input: A0:08 getc(fd), A0:3B / B0:3C getchar, A0:3D / B0:3E
 *   gets(buf), and A0:09 putc(c, fd). The tty has no input here (a read of
 *   descriptor 0 gives 0 bytes), so getchar returns -1 at once and gets
 *   stores an empty line; neither waits;
 * - A0:9F SetMemSize(megabytes) and A0:B4 GetSystemInfo(index).
 */
#include "bios_boot.h"
#include "bios_services.h"

u32 rom_read(u32 fd, u8 *buf, u32 n);
u32 rom_write(u32 fd, u8 *buf, u32 n);

__asm__(
    "    .set push\n"
    "    .set noreorder\n"
    "    .text\n"
    "    .globl rom_exit\n"
    "    .type rom_exit, @function\n"
    "rom_exit:\n"
    "    move    $v0, $a0\n"
    "    lui     $t0, %hi(rom_program_return)\n"
    "    addiu   $t0, $t0, %lo(rom_program_return)\n"
    "    jr      $t0\n"
    "    nop\n"
    "    .size rom_exit, . - rom_exit\n"
    "    .set pop\n");

/* A0:08 getc(fd): the next byte of the file, -1 at its end or on error. */
u32 rom_getc(u32 fd)
{
    u8 c;
    return rom_read(fd, &c, 1) == 1 ? c : 0xFFFFFFFFu;
}

/* A0:09 putc(c, fd): c, or -1 when the byte was not written. */
u32 rom_putc(u32 c, u32 fd)
{
    u8 b = (u8)c;
    return rom_write(fd, &b, 1) == 1 ? (c & 0xFFu) : 0xFFFFFFFFu;
}

/* A0:3B / B0:3C getchar: the tty's next character, -1 without input. */
u32 rom_getchar(void)
{
    return rom_getc(0);
}

#define ROM_GETS_MAX 127u   /* characters kept of one line */

/* A0:3D / B0:3E gets(buf): one tty line without its end (CR or LF), NUL
   terminated, at most ROM_GETS_MAX characters kept; buf, or 0 for a null
   buffer. */
char *rom_gets(char *buf)
{
    u32 n = 0, c;
    if (!buf)
        return 0;
    for (;;) {
        c = rom_getc(0);
        if (c == 0xFFFFFFFFu || c == '\n' || c == '\r')
            break;
        if (n < ROM_GETS_MAX)
            buf[n++] = (char)c;
    }
    buf[n] = 0;
    return buf;
}

#define RAM_SIZE_8MB_WINDOW 0x00000200u   /* memory control: 8 MiB window */
#define KERNEL_RAM_SIZE_WORD ((volatile u32 *)0x80000060u)

static u32 rom_mem_size_mb;   /* SetMemSize's size, 0 = not set (2) */

/* A0:9F SetMemSize(megabytes): 2 or 8 sets the memory control's RAM window
   and keeps the size (also in the kernel word at 0x60, where programs look
   for it); 0, or -1 for any other size, which changes nothing. */
u32 rom_set_mem_size(u32 mb)
{
    u32 reg;
    if (mb != 2 && mb != 8)
        return 0xFFFFFFFFu;
    reg = HW_REG32(HW_RAM_SIZE) & ~RAM_SIZE_8MB_WINDOW;
    HW_REG32(HW_RAM_SIZE) = mb == 8 ? reg | RAM_SIZE_8MB_WINDOW : reg;
    rom_mem_size_mb = mb;
    *KERNEL_RAM_SIZE_WORD = mb;
    return 0;
}

#define ROM_KERNEL_DATE   0x20261227u   /* BCD yyyymmdd of this kernel */
#define ROM_IDENT_TEXT    0xBFC00100u   /* "OpenBIOS for tarnwick" */

/* A0:B4 GetSystemInfo(index): 0 the kernel's date (BCD yyyymmdd), 1 its
   flags (0), 2 the address of its name text, 5 the RAM size in KiB
   (SetMemSize's, 2 MiB until it is called); 0 for every other index. */
u32 rom_system_info(u32 index)
{
    if (index == 0)
        return ROM_KERNEL_DATE;
    if (index == 2)
        return ROM_IDENT_TEXT;
    if (index == 5)
        return (rom_mem_size_mb ? rom_mem_size_mb : 2) << 10;
    return 0;
}

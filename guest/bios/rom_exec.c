/*
 * Program loading: A0:42 Load(name, header), A0:43 Exec(header, argc,
 * argv), A0:51 LoadExec(name, stack_base, stack_size). The file is opened
 * through the file calls (any device), its PS-X EXE header checked as the
 * boot path checks it (rom_exe_header_check) and the body read to its load
 * address; the header's words from pc0 to s_size are copied into the
 * caller's 60-byte header (the save words after them belong to Exec).
 * Load returns 1, or 0 when the file is missing, short or not a valid EXE.
 * Exec clears the BSS, runs the program (rom_exec.S) and returns 1 when it
 * returns. LoadExec sets the stack from its arguments (when stack_base is
 * nonzero) and returns 0 when the load fails, else 1 after the program.
 */
#include "bios_boot.h"
#include "bios_services.h"
#include "bios_files.h"

u32 rom_open(const char *name, u32 mode);
u32 rom_read(u32 fd, u8 *buf, u32 n);
u32 rom_close(u32 fd);
u32 rom_exec_call(u32 *header, u32 argc, u32 argv);
LONG_CALL u32 kernel_flush_cache(void);

#define KSEG0(a) (0x80000000u | ((u32)(a) & 0x1FFFFFFFu))

static u8 rom_exe_head[EXE_HEADER_SIZE];
static u32 rom_loadexec_header[15];

u32 rom_load(const char *name, u32 *out)
{
    const exe_header *h = (const exe_header *)rom_exe_head;
    u32 fd, i, body;
    if (!out)
        return 0;
    fd = rom_open(name, ROM_FREAD);
    if (fd == 0xFFFFFFFFu)
        return 0;
    if (rom_read(fd, rom_exe_head, EXE_HEADER_SIZE) != EXE_HEADER_SIZE ||
        !rom_exe_header_check(h, h->t_size)) {
        rom_close(fd);
        rom_fail(ROM_EINVAL);
        return 0;
    }
    body = h->t_size;
    if (rom_read(fd, (u8 *)KSEG0(h->t_addr), body) != body) {
        rom_close(fd);
        rom_fail(ROM_EIO);
        return 0;
    }
    rom_close(fd);
    for (i = 0; i < 10; i++)
        out[i] = ((const u32 *)rom_exe_head)[4 + i];
    kernel_flush_cache();
    return 1;
}

u32 rom_exec(u32 *header, u32 argc, u32 argv)
{
    if (!header)
        return 0;
    if (header[7])
        rom_memset((void *)KSEG0(header[6]), 0, header[7]);
    return rom_exec_call(header, argc, argv);
}

u32 rom_load_exec(const char *name, u32 stack_base, u32 stack_size)
{
    if (!rom_load(name, rom_loadexec_header))
        return 0;
    if (stack_base) {
        rom_loadexec_header[8] = stack_base;
        rom_loadexec_header[9] = stack_size;
    }
    return rom_exec(rom_loadexec_header, 1, 0);
}

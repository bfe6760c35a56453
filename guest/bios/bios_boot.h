/*
 * What the reset code shares between its files: the RAM layout of the boot,
 * the development boot block, the PS-X EXE header, the boot stages and the
 * ROM's helper functions.
 */
#ifndef OPENBIOS_BOOT_H
#define OPENBIOS_BOOT_H

#include "bios_hw.h"

/* Development boot block: a host may place a PS-X EXE here before reset
   (see README.md). Words: magic, file size, check = ~(magic ^ size),
   status (written by the BIOS); the EXE file follows at +0x10. */
#define DEVBOOT_ADDR        0x801A0000u
#define DEVBOOT_MAGIC       0x58455754u   /* "TWEX" */
#define DEVBOOT_FILE_OFFSET 0x10u
#define DEVBOOT_MAX_SIZE    (0x80200000u - DEVBOOT_ADDR - DEVBOOT_FILE_OFFSET)
#define DEVBOOT_ACCEPTED    0x00000001u
#define DEVBOOT_BAD_CHECK   0x80000001u
#define DEVBOOT_BAD_HEADER  0x80000002u
#define DEVBOOT_BAD_RANGE   0x80000003u

/* RAM a loaded program may occupy: above the kernel's 64 KiB, inside the
   2 MiB of RAM. */
#define PROGRAM_RAM_LO      0x00010000u
#define PROGRAM_RAM_HI      0x00200000u
#define PROGRAM_STACK_TOP   0x801FFF00u

/* PS-X EXE header (first 2048 bytes of the file). */
#define EXE_HEADER_SIZE     0x800u
typedef struct exe_header {
    char id[8];        /* "PS-X EXE" */
    u32 text_off;      /* unused */
    u32 data_off;      /* unused */
    u32 pc0;           /* entry point */
    u32 gp0;           /* gp at entry */
    u32 t_addr;        /* load address of the body */
    u32 t_size;        /* body size in bytes */
    u32 d_addr;        /* unused */
    u32 d_size;        /* unused */
    u32 b_addr;        /* BSS start, cleared before entry */
    u32 b_size;        /* BSS size */
    u32 s_addr;        /* stack base, 0 = default */
    u32 s_size;        /* stack offset added to s_addr */
} exe_header;

/* Boot progress word (rom_boot_stage), for hosts and tests. */
#define BOOT_STAGE_RESET        1
#define BOOT_STAGE_KERNEL       2   /* kernel copied, vectors installed */
#define BOOT_STAGE_SHELL        3   /* shell entered */
#define BOOT_STAGE_SHELL_DONE   4   /* shell returned */
#define BOOT_STAGE_DEVEXE       5   /* development EXE accepted, entering it */
#define BOOT_STAGE_CDROM        6   /* reading the disc */
#define BOOT_STAGE_CDEXE        7   /* disc EXE loaded, entering it */
#define BOOT_STAGE_RETURNED     8   /* the program returned; the run ends */
#define BOOT_STAGE_FAILED       0xE0 /* nothing to boot; halted */

extern volatile u32 rom_boot_stage;
extern volatile u32 rom_boot_error;   /* last CD boot error (rom_cdrom.c) */
extern volatile u32 rom_program_result; /* v0 of a program that returned */

/* rom_lib.c */
void rom_memcpy(void *dst, const void *src, u32 n);
void rom_memmove(void *dst, const void *src, u32 n);
void rom_memset(void *dst, u32 c, u32 n);
int rom_memeq(const void *a, const void *b, u32 n);
int rom_toupper(int c);
u32 rom_irq_off(void);           /* clears SR.IEc; returns the old SR */
void rom_irq_restore(u32 sr);

/* rom_boot.c */
int rom_exe_header_check(const exe_header *h, u32 body_available);
void rom_exe_start(const exe_header *h, u32 default_sp) __attribute__((noreturn));

/* rom_cdrom.c: boots the disc's EXE; returns only on failure. */
void rom_cdrom_boot(void);
u32 rom_cdrom_report_failure(void);
void rom_end_run(void) __attribute__((noreturn));

/* rom_reset.S */
int rom_setjmp(u32 *buf);
void rom_longjmp(u32 *buf, int value) __attribute__((noreturn));
void rom_enter_program(u32 pc, u32 sp, u32 gp) __attribute__((noreturn));
void rom_call(u32 fn);
void rom_halt(void) __attribute__((noreturn));

#endif

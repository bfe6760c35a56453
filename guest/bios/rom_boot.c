/*
 * The boot sequence after the reset code: hardware defaults, the kernel
 * copied from ROM and started, the boot shell copied and called, then the
 * program to run: the development EXE a host placed in RAM, else the disc's
 * EXE named by SYSTEM.CNF. With neither, rom_boot_stage becomes
 * BOOT_STAGE_FAILED, the reason goes to the tty and the boot report port,
 * and the BIOS ends the guest run when the host answers that it ends it,
 * else halts in rom_halt.
 */
#include "bios_boot.h"
#include "bios_kernel.h"

volatile u32 rom_boot_stage;
volatile u32 rom_program_result;

/* Linker-script symbols (bios.ld). */
extern u32 __kernel_load[], __kernel_start[], __kernel_window[];
extern u32 __kernel_bss_start[], __kernel_bss_end[];
extern u32 __shell_load[], __shell_start[], __shell_copy_end[];
extern u32 __shell_bss_start[], __shell_bss_end[];
extern u32 kernel_header[];

#define KSEG0(a) (0x80000000u | ((u32)(a) & 0x1FFFFFFFu))

/* Word copy from ROM to RAM; both ends are word aligned by the linker. */
static void rom_copy_words(u32 dst, const u32 *src, u32 bytes)
{
    volatile u32 *d = (volatile u32 *)dst;
    u32 i;
    for (i = 0; i < bytes / 4; i++)
        d[i] = src[i];
}

static void rom_zero_words(u32 dst, u32 bytes)
{
    volatile u32 *d = (volatile u32 *)dst;
    u32 i;
    for (i = 0; i < bytes / 4; i++)
        d[i] = 0;
}

/* Memory control, interrupt controller and DMA at their usual defaults. */
static void rom_hw_init(void)
{
    HW_REG32(HW_EXP1_BASE) = 0x1F000000;
    HW_REG32(HW_EXP2_BASE) = 0x1F802000;
    HW_REG32(HW_EXP1_DELAY) = 0x0013243F;
    HW_REG32(HW_EXP3_DELAY) = 0x00003022;
    HW_REG32(HW_BIOS_DELAY) = 0x0013243F;
    HW_REG32(HW_SPU_DELAY) = 0x200931E1;
    HW_REG32(HW_CDROM_DELAY) = 0x00020843;
    HW_REG32(HW_EXP2_DELAY) = 0x00070777;
    HW_REG32(HW_COM_DELAY) = 0x00031125;
    HW_REG32(HW_RAM_SIZE) = 0x00000B88;
    HW_REG32(HW_I_MASK) = 0;
    HW_REG32(HW_I_STAT) = 0;
    HW_REG32(HW_DMA_DICR) = 0;
    HW_REG32(HW_DMA_DPCR) = 0x07654321;
}

/* Copies the whole kernel window (0x46A0 bytes; the ROM holds zeros after
   the kernel's last byte) into RAM, clears its BSS and runs kernel_init. */
static void rom_install_kernel(void)
{
    u32 size = (u32)__kernel_window;
    rom_copy_words(KSEG0(__kernel_start), __kernel_load, size);
    rom_zero_words(KSEG0(__kernel_bss_start),
                   (u32)__kernel_bss_end - (u32)__kernel_bss_start);
    rom_call(kernel_header[5]);   /* the header's kernel_init word */
}

/* Copies the boot shell to RAM, clears its BSS and calls its entry. */
static void rom_run_shell(void)
{
    u32 size = (u32)__shell_copy_end - (u32)__shell_start;
    rom_copy_words((u32)__shell_start, __shell_load, size);
    rom_zero_words((u32)__shell_bss_start,
                   (u32)__shell_bss_end - (u32)__shell_bss_start);
    rom_call((u32)__shell_start);
}

/* 1 when [addr, addr + size) is program RAM (any segment), size may be 0. */
static int rom_program_range_ok(u32 addr, u32 size)
{
    u32 phys = addr & 0x1FFFFFFFu;
    if ((addr & 0xE0000000u) != 0x80000000u && (addr & 0xE0000000u) != 0 &&
        (addr & 0xE0000000u) != 0xA0000000u)
        return 0;
    if (phys < PROGRAM_RAM_LO || phys > PROGRAM_RAM_HI)
        return 0;
    return size <= PROGRAM_RAM_HI - phys;
}

/* Checks a PS-X EXE header: the id, a word-aligned entry and load address,
   body, BSS and entry inside program RAM, and a body no larger than
   body_available bytes. Returns 1 when the header can be started. */
int rom_exe_header_check(const exe_header *h, u32 body_available)
{
    if (!rom_memeq(h->id, "PS-X EXE", 8))
        return 0;
    if ((h->pc0 & 3) || (h->t_addr & 3) || (h->t_size & 3))
        return 0;
    if (h->t_size > body_available || !rom_program_range_ok(h->t_addr, h->t_size))
        return 0;
    if (!rom_program_range_ok(h->pc0, 4))
        return 0;
    if (h->b_size && !rom_program_range_ok(h->b_addr, h->b_size))
        return 0;
    return 1;
}

/* Clears the program's BSS and enters it; sp = s_addr + s_size when s_addr
   is set, else default_sp. Interrupt lines are masked and acknowledged. */
void rom_exe_start(const exe_header *h, u32 default_sp)
{
    u32 sp = h->s_addr ? h->s_addr + h->s_size : default_sp;
    if (h->b_size)
        rom_memset((void *)KSEG0(h->b_addr), 0, h->b_size);
    HW_REG32(HW_I_MASK) = 0;
    HW_REG32(HW_I_STAT) = 0;
    rom_enter_program(h->pc0, sp, h->gp0);
}

/* The development entry: a PS-X EXE the host placed at DEVBOOT_ADDR. An
   absent block returns 0; a block with the magic but a bad check, header or
   range gets its error in the status word and returns 0 (the disc boots);
   a good one is consumed (magic cleared), copied and started. */
static int rom_boot_dev_exe(void)
{
    volatile u32 *blk = (volatile u32 *)DEVBOOT_ADDR;
    const exe_header *h = (const exe_header *)(DEVBOOT_ADDR + DEVBOOT_FILE_OFFSET);
    exe_header copy;
    u32 size;
    if (blk[0] != DEVBOOT_MAGIC)
        return 0;
    size = blk[1];
    if (blk[2] != ~(DEVBOOT_MAGIC ^ size)) {
        blk[3] = DEVBOOT_BAD_CHECK;
        return 0;
    }
    if (size < EXE_HEADER_SIZE || size > DEVBOOT_MAX_SIZE) {
        blk[3] = DEVBOOT_BAD_RANGE;
        return 0;
    }
    rom_memcpy(&copy, h, sizeof(copy));
    if (!rom_exe_header_check(&copy, size - EXE_HEADER_SIZE)) {
        blk[3] = DEVBOOT_BAD_HEADER;
        return 0;
    }
    blk[0] = 0;
    blk[3] = DEVBOOT_ACCEPTED;
    rom_boot_stage = BOOT_STAGE_DEVEXE;
    rom_memmove((void *)KSEG0(copy.t_addr),
                (const u8 *)h + EXE_HEADER_SIZE, copy.t_size);
    rom_exe_start(&copy, PROGRAM_STACK_TOP);
}

void rom_main(void)
{
    rom_boot_stage = BOOT_STAGE_RESET;
    rom_hw_init();
    rom_install_kernel();
    /* BEV off: exceptions now go to the kernel's handler at 0x80. Interrupt
       line IM2 enabled, IEc still clear. */
    __asm__ volatile("mtc0 %0, $12" : : "r"(SR_IM2));
    rom_boot_stage = BOOT_STAGE_KERNEL;

    rom_boot_stage = BOOT_STAGE_SHELL;
    rom_run_shell();
    rom_boot_stage = BOOT_STAGE_SHELL_DONE;

    rom_boot_dev_exe();
    rom_boot_stage = BOOT_STAGE_CDROM;
    rom_cdrom_boot();
    rom_boot_stage = BOOT_STAGE_FAILED;
    rom_cdrom_report_failure();
    if (HW_REG8(HW_BOOT_REPORT) == BOOT_REPORT_ENDS)
        rom_end_run();
    rom_halt();
}

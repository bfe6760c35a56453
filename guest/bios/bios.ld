/*
 * Layout of the OpenBIOS ROM image (524,288 bytes at 0xBFC00000).
 *
 *   ROM 0xBFC00000  reset vector (rom_reset.S)
 *   ROM 0xBFC00100  identification block
 *   ROM 0xBFC00180  boot exception vector (SR.BEV set)
 *   ROM 0xBFC00200  reset code and ROM functions, up to 0xBFC0A500
 *   ROM 0xBFC0A500  boot shell, run at RAM 0x80030000, at most 0x13D44 bytes
 *   ROM 0xBFC1E4D4  kernel, run at RAM 0x500..0x4BA0 (0x46A0 bytes at most;
 *                   0x40-byte header, first function at 0x540)
 *   RAM 0x4BA0      kernel BSS (TCBs, EvCBs, exception stack), below 0x8000
 *   RAM 0x80008000  ROM code BSS, below 0x8000E000; boot stack top 0x8000FFF0
 *
 * Objects are placed by file name: the build names kernel objects obk__*,
 * shell objects obs__* and ROM objects obr__*.
 * Defining OPENBIOS_TEST_KERNEL_PAD / _SHELL_PAD / _ROM_PAD (--defsym) pads
 * that section, which lets a test check that an oversized section fails.
 */
OUTPUT_FORMAT("elf32-tradlittlemips", "elf32-tradbigmips", "elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(rom_reset_vector)

__rom_base         = 0xBFC00000;
__rom_size         = 0x80000;
__shell_rom        = 0xBFC0A500;
__shell_window     = 0x13D44;
__shell_ram        = 0x80030000;
__kernel_rom       = 0xBFC1E4D4;
__kernel_ram       = 0x500;
__kernel_window    = 0x46A0;
__kernel_bss_limit = 0x8000;
__rom_bss_ram      = 0x80008000;
__rom_bss_limit    = 0x8000E000;
rom_stack_top      = 0x8000FFF0;

__kernel_pad = DEFINED(OPENBIOS_TEST_KERNEL_PAD) ? OPENBIOS_TEST_KERNEL_PAD : 0;
__shell_pad  = DEFINED(OPENBIOS_TEST_SHELL_PAD) ? OPENBIOS_TEST_SHELL_PAD : 0;
__rom_pad    = DEFINED(OPENBIOS_TEST_ROM_PAD) ? OPENBIOS_TEST_ROM_PAD : 0;

SECTIONS
{
    .rom_vector 0xBFC00000 : { KEEP(*(.rom_vector)) }
    .rom_ident 0xBFC00100 : { KEEP(*(.rom_ident)) }
    ASSERT(. <= 0xBFC00180, "openbios: the identification block overlaps the boot exception vector at 0xBFC00180")
    .rom_bev 0xBFC00180 : { KEEP(*(.rom_bev)) }
    ASSERT(. <= 0xBFC00200, "openbios: the boot exception handler outgrows 0xBFC00180..0xBFC00200")

    .rom_text 0xBFC00200 : {
        __rom_text_start = .;
        EXCLUDE_FILE(*/obk__* */obs__*) *(.text .text.*)
        . = ALIGN(4);
        __rom_text_end = .;
    }
    .rom_rodata : {
        __rom_rodata_start = .;
        EXCLUDE_FILE(*/obk__* */obs__*) *(.rodata .rodata.* .rodata1)
        . = ALIGN(4);
        __rom_rodata_end = .;
        . += __rom_pad;
    }
    __rom_code_end = .;
    ASSERT(__rom_code_end <= __shell_rom, "openbios: the ROM code section outgrows its window 0xBFC00200..0xBFC0A500")

    .shell_text __shell_ram : AT(__shell_rom) {
        __shell_start = .;
        KEEP(*(.shell_entry))
        */obs__*(.text .text.*)
        . = ALIGN(8);
        __shell_text_end = .;
    }
    .shell_rodata : AT(LOADADDR(.shell_text) + SIZEOF(.shell_text)) {
        __shell_rodata_start = .;
        */obs__*(.rodata .rodata.* .rodata1)
        */obs__*(.data .data.* .sdata .sdata.*)
        . = ALIGN(4);
        . += __shell_pad;
        __shell_copy_end = .;
    }
    __shell_load = __shell_rom;
    ASSERT(LOADADDR(.shell_rodata) - __shell_rom == ADDR(.shell_rodata) - __shell_ram, "openbios: the shell copy is not contiguous (check section alignment)")
    ASSERT(__shell_copy_end - __shell_ram <= __shell_window, "openbios: the boot shell section outgrows its 0x13D44-byte window at ROM 0xBFC0A500")
    ASSERT(__shell_start == __shell_ram, "openbios: the shell entry is not at 0x80030000")

    .shell_bss (NOLOAD) : {
        __shell_bss_start = .;
        */obs__*(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        __shell_bss_end = .;
    }
    ASSERT(__shell_bss_end <= 0x8005B000, "openbios: the shell's BSS leaves the shell window (RAM 0x30000..0x5B000)")

    .kernel_header __kernel_ram : AT(__kernel_rom) {
        __kernel_start = .;
        KEEP(*(.kernel_header))
    }
    .kernel_text : AT(LOADADDR(.kernel_header) + SIZEOF(.kernel_header)) {
        __kernel_text_start = .;
        */obk__*(.text .text.*)
        . = ALIGN(8);
        __kernel_text_end = .;
    }
    .kernel_rodata : AT(LOADADDR(.kernel_text) + SIZEOF(.kernel_text)) {
        __kernel_rodata_start = .;
        */obk__*(.rodata .rodata.* .rodata1)
        . = ALIGN(4);
        __kernel_rodata_end = .;
        . += __kernel_pad;
        __kernel_copy_end = .;
    }
    __kernel_load = __kernel_rom;
    ASSERT(LOADADDR(.kernel_rodata) - __kernel_rom == ADDR(.kernel_rodata) - __kernel_ram, "openbios: the kernel copy is not contiguous (check section alignment)")
    ASSERT(__kernel_text_start == 0x540, "openbios: the kernel header must be 0x40 bytes (first function at 0x540)")
    ASSERT(__kernel_copy_end - __kernel_ram <= __kernel_window, "openbios: the kernel section outgrows its 0x46A0-byte window (RAM 0x500..0x4BA0, ROM 0xBFC1E4D4)")

    .kernel_bss 0x4BA0 (NOLOAD) : {
        __kernel_bss_start = .;
        */obk__*(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        __kernel_bss_end = .;
    }
    ASSERT(__kernel_bss_end <= __kernel_bss_limit, "openbios: the kernel BSS outgrows RAM 0x4BA0..0x8000")
    kernel_exc_stack_top = kernel_exc_stack + 0x400;   /* KERNEL_EXC_STACK_WORDS * 4 */

    .rom_bss __rom_bss_ram (NOLOAD) : {
        __rom_bss_start = .;
        *(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(4);
        __rom_bss_end = .;
    }
    ASSERT(__rom_bss_end <= __rom_bss_limit, "openbios: the ROM code's BSS outgrows RAM 0x80008000..0x8000E000")

    /* Initialised data of the kernel or the ROM code would be lost: the
       kernel copy holds only code and read-only data, the ROM is read-only. */
    .data_check : { *(.data .data.* .sdata .sdata.*) }
    ASSERT(SIZEOF(.data_check) == 0, "openbios: kernel and ROM code must not have initialised writable data (use BSS or const)")

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.MIPS.options) *(.reginfo) *(.pdr)
        *(.note .note.*) *(.comment) *(.gnu.attributes)
        *(.eh_frame .eh_frame_hdr)
    }
}

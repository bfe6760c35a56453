/*
 * Linker script of guest programs built with the kit.
 *
 * One image: code, read-only data and data one after another from the load
 * address, then the BSS. The build passes the load address and the default
 * stack top as symbols:
 *   --defsym=TW_GUEST_LOAD_ADDRESS=0x80010000   (default 0x80010000)
 *   --defsym=TW_GUEST_STACK_TOP=0x801FFF00      (default 0x801FFF00)
 * Sections only the toolchain uses (.MIPS.abiflags, .reginfo, .pdr, notes,
 * comments, unwind tables) are discarded; they would otherwise land in the
 * loaded image or confuse the PS-X EXE converter. Constructors are not run by
 * crt0, so an image that has any fails to link.
 */
OUTPUT_FORMAT("elf32-tradlittlemips", "elf32-tradbigmips", "elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

__tw_load_address = DEFINED(TW_GUEST_LOAD_ADDRESS) ? TW_GUEST_LOAD_ADDRESS : 0x80010000;
__tw_stack_top = DEFINED(TW_GUEST_STACK_TOP) ? TW_GUEST_STACK_TOP : 0x801FFF00;

PHDRS
{
    text PT_LOAD FLAGS(5);   /* read + execute */
    data PT_LOAD FLAGS(6);   /* read + write */
}

SECTIONS
{
    . = __tw_load_address;
    __text_start = .;

    .text : {
        KEEP(*(.text.start))
        *(.text .text.* .stub)
        . = ALIGN(4);
    } :text
    __text_end = .;

    .rodata : {
        *(.rodata .rodata.* .rodata1)
        . = ALIGN(4);
    } :text

    .init_array : {
        KEEP(*(.preinit_array .init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors .dtors.*))
    } :data
    ASSERT(SIZEOF(.init_array) == 0, "guest kit: constructors and destructors are not supported (crt0 does not run them)")

    .data : {
        __data_start = .;
        *(.data .data.* .data1)
        *(.sdata .sdata.* .lit8 .lit4)
        . = ALIGN(4);
        __data_end = .;
    } :data

    _gp = ALIGN(16) + 0x7FF0;

    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.sbss .sbss.* .scommon)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } :data
    __tw_end = .;

    /DISCARD/ : {
        *(.MIPS.abiflags)
        *(.MIPS.options)
        *(.reginfo)
        *(.pdr)
        *(.note .note.*)
        *(.comment)
        *(.eh_frame .eh_frame_hdr .gcc_except_table)
        *(.gnu.attributes)
    }
}

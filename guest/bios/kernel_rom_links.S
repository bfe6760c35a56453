/*
 * Kernel entries of services whose code lives in ROM (rom_*.c): every call
 * table slot leads into the kernel's own code, and these entries jump on to
 * the ROM function with the caller's arguments and return address untouched
 * (t0 is free at a call vector).
 */
    .set noreorder
    .set noat
    .text

    .macro ROM_LINK name, target
    .globl \name
    .type \name, @function
\name:
    lui     $t0, %hi(\target)
    addiu   $t0, $t0, %lo(\target)
    jr      $t0
    nop
    .size \name, . - \name
    .endm

    ROM_LINK kernel_link_putchar, rom_putchar
    ROM_LINK kernel_link_puts, rom_puts
    ROM_LINK kernel_link_printf, rom_printf
    ROM_LINK kernel_link_system_error, rom_system_error
    ROM_LINK kernel_link_system_error_exception, rom_system_error_exception

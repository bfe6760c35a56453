/*
 * ROM_LINK name, target: a four-word kernel entry that jumps on to a ROM
 * function with the caller's arguments, stack and return address untouched
 * (t0 is free at a call vector). Shared by the kernel's link files.
 */
#ifndef BIOS_ROM_LINK_ASM_H
#define BIOS_ROM_LINK_ASM_H

#ifdef __ASSEMBLER__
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
#endif

#endif

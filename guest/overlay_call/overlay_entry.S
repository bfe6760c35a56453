/*
 * Entry table of the overlay: one slot of two words per function, at fixed
 * addresses from the overlay's load address, so the main program calls the
 * overlay without knowing where its functions landed. The program rewrites
 * slot 2 in RAM with a body of its own.
 */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    j       overlay_mix
    nop
    j       overlay_sum
    nop
    j       overlay_scale
    nop
    .size _start, . - _start

/*
 * Start-up of a program that returns: calls main with the arguments it was
 * started with (a0, a1) and returns main's result to the address the BIOS
 * started the program with (in ra), as a program that ends normally does.
 * The returning program here and the LoadExec child of tests/bios_services
 * (also booted by tests/bios_image) use it.
 */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    jal     main
    nop
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size _start, . - _start

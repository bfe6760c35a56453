/*
 * Start-up of the returning program: calls main(0, 0) and returns its
 * result to the address the BIOS started the program with (in ra), as a
 * program that ends normally does.
 */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    addiu   $sp, $sp, -24
    sw      $ra, 20($sp)
    move    $a0, $zero
    jal     main
    move    $a1, $zero
    lw      $ra, 20($sp)
    nop
    jr      $ra
    addiu   $sp, $sp, 24
    .size _start, . - _start

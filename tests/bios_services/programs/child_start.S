/* Start of the LoadExec child: calls main(argc, argv) and returns its
   result to the caller (the BIOS's Exec). */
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

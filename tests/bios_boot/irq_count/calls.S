/* Kernel calls of the interrupt-count program. irqc_b0: t1 = the function
   number (first argument), the next four arguments move down one register
   (the fifth from the stack), then a jump to the B0 vector; the kernel
   function returns straight to the caller. irqc_syscall: SYSCALL with the
   code in a0. */
    .set noreorder
    .text
    .globl irqc_b0
irqc_b0:
    move    $t1, $a0
    move    $a0, $a1
    move    $a1, $a2
    move    $a2, $a3
    lw      $a3, 16($sp)
    addiu   $t0, $zero, 0xB0
    jr      $t0
    nop

    .globl irqc_syscall
irqc_syscall:
    syscall
    jr      $ra
    nop

/* Kernel calls of the probe: t1 = the function number (first argument), the
   other arguments move down one register, then a jump to the vector; the
   kernel function returns straight to the caller through ra. */
    .set noreorder
    .text
    .globl probe_a0
probe_a0:
    move    $t1, $a0
    move    $a0, $a1
    move    $a1, $a2
    move    $a2, $a3
    addiu   $t0, $zero, 0xA0
    jr      $t0
    nop

    .globl probe_b0
probe_b0:
    move    $t1, $a0
    move    $a0, $a1
    move    $a1, $a2
    move    $a2, $a3
    addiu   $t0, $zero, 0xB0
    jr      $t0
    nop

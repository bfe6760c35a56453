/*
 * rom_exec_call(header, argc, argv): runs a loaded program for A0:43 Exec.
 * The caller's sp, fp, gp, ra and s0 are kept in the header's save words
 * (+0x28 sp, +0x2C fp, +0x30 gp, +0x34 ra, +0x38 s0); sp = fp = s_addr +
 * s_size when s_addr is set; gp = gp0; the program's entry pc0 is called
 * with a0 = argc, a1 = argv. When it returns, the saved registers come back
 * and the call returns 1.
 */
    .set noreorder
    .set noat
    .text
    .globl rom_exec_call
    .type rom_exec_call, @function
rom_exec_call:
    sw      $sp, 0x28($a0)
    sw      $fp, 0x2C($a0)
    sw      $gp, 0x30($a0)
    sw      $ra, 0x34($a0)
    sw      $s0, 0x38($a0)
    move    $s0, $a0
    lw      $t0, 0x20($a0)
    lw      $t1, 0x24($a0)
    beqz    $t0, 1f
    nop
    addu    $sp, $t0, $t1
    move    $fp, $sp
1:  lw      $gp, 0x04($s0)
    lw      $t2, 0x00($s0)
    move    $a0, $a1
    jalr    $t2
    move    $a1, $a2
    lw      $sp, 0x28($s0)
    lw      $fp, 0x2C($s0)
    lw      $gp, 0x30($s0)
    lw      $ra, 0x34($s0)
    lw      $s0, 0x38($s0)
    jr      $ra
    addiu   $v0, $zero, 1
    .size rom_exec_call, . - rom_exec_call

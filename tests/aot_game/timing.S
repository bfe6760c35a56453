/*
 * Load-delay and counter cases in loops, so that translated code takes each
 * of them both on a block's first run and when a block follows itself:
 * a load used 0..5 instructions later or not at all, two loads into one
 * register, a load into $zero, loads and stores of every width in and out
 * of delay slots, a multiply read right after a load, loads from the
 * scratchpad and the BIOS ROM (outside RAM), and MFC0 after a load.
 * The sum of everything read goes to mailbox word 1, the loop count to 2.
 */
    .set noreorder
    .text
    .globl main
    .type main, @function
main:
    lui     $t9, 0x801F          # mailbox
    la      $a0, data
    li      $t8, 0               # checksum
    li      $t7, 24              # outer iterations
    lui     $a2, 0x1F80          # scratchpad
    lui     $a3, 0xBFC0          # BIOS ROM
    li      $t0, 0x1234
    sw      $t0, 0($a2)

outer:
    # a load used at once, then at distances 1..5
    lw      $t0, 0($a0)
    addu    $t8, $t8, $t0
    lw      $t1, 4($a0)
    addiu   $t2, $zero, 1
    addu    $t8, $t8, $t1
    lw      $t1, 8($a0)
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 1
    addu    $t8, $t8, $t1
    lw      $t1, 12($a0)
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 1
    addiu   $t2, $t2, 1
    addu    $t8, $t8, $t1
    # two loads into one register, and a load into $zero
    lw      $t3, 16($a0)
    lw      $t3, 20($a0)
    addu    $t8, $t8, $t3
    lw      $zero, 24($a0)
    addiu   $t2, $t2, 1
    lw      $t3, 28($a0)
    lw      $zero, 32($a0)
    addu    $t8, $t8, $t3
    # bytes and halves, signed and unsigned
    lb      $t4, 1($a0)
    lbu     $t5, 2($a0)
    addu    $t8, $t8, $t4
    lh      $t4, 2($a0)
    lhu     $t5, 6($a0)
    addu    $t8, $t8, $t5
    addu    $t8, $t8, $t4
    # unaligned pair
    lwl     $t6, 7($a0)
    lwr     $t6, 4($a0)
    addu    $t8, $t8, $t6
    # outside RAM: scratchpad and ROM
    lw      $t0, 0($a2)
    lbu     $t1, 1($a2)
    addu    $t8, $t8, $t0
    lw      $t0, 0($a3)
    addu    $t8, $t8, $t1
    addu    $t8, $t8, $t0
    # multiply read right after a load
    lw      $t0, 8($a0)
    mult    $t0, $t7
    lw      $t1, 12($a0)
    mflo    $t2
    addu    $t8, $t8, $t2
    # stores of every width, one in a delay slot
    sb      $t8, 40($a0)
    sh      $t8, 42($a0)
    swl     $t8, 45($a0)
    swr     $t8, 46($a0)
    lw      $t0, 40($a0)
    lw      $t1, 44($a0)
    addu    $t8, $t8, $t0
    # a short loop whose delay slot loads (and whose body uses the load late)
    li      $t4, 6
    move    $t5, $a0
inner:
    addiu   $t4, $t4, -1
    addiu   $t2, $t2, 3
    addu    $t8, $t8, $t6
    bnez    $t4, inner
    lw      $t6, 0($t5)
    # the same with a byte load and a store in the slot
    li      $t4, 5
loop2:
    addu    $t8, $t8, $t6
    addiu   $t4, $t4, -1
    bgtz    $t4, loop2
    lbu     $t6, 3($t5)
    li      $t4, 4
loop3:
    addiu   $t4, $t4, -1
    bnez    $t4, loop3
    sw      $t8, 48($a0)
    # MFC0 after a load
    lw      $t0, 0($a0)
    mfc0    $t1, $12
    addu    $t8, $t8, $t0
    addiu   $t7, $t7, -1
    bnez    $t7, outer
    addiu   $t8, $t8, 7

    sw      $t8, 4($t9)
    li      $t0, 24
    sw      $t0, 8($t9)
    jr      $ra
    li      $v0, 3
    .size main, . - main

    .data
    .align 4
data:
    .word 0x11111111, 0x22222222, 0x83333333, 0x44444444
    .word 0x55555555, 0x66666666, 0x77777777, 0x88888888
    .word 0x99999999, 0xAAAAAAAA, 0, 0, 0, 0, 0, 0
    .set reorder

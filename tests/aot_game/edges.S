/*
 * Block ends of the block-level and compact forms, at fixed addresses (the
 * text of this file starts at 0x80010020, right after start.S):
 *   jnext_a   0x80010060  jumps to jnext_b, the very next block
 *   jnext_b   0x8001006C
 *   time_only 0x80010080  instructions whose register masks are 1 (nop)
 *                         and 0 (j), then a jump to time_end
 *   time_end  0x80010094
 * main calls both once and stores the first result in mailbox word 1.
 */
    .set noreorder
    .text
    .globl main
    .type main, @function
main:
    addiu   $sp, $sp, -16
    sw      $ra, 12($sp)
    jal     jnext_a
    move    $v0, $zero
    lui     $t0, 0x801F
    sw      $v0, 4($t0)
    jal     time_only
    nop
    lw      $ra, 12($sp)
    addiu   $sp, $sp, 16
    jr      $ra
    li      $v0, 2
    .size main, . - main

    .org    0x40
    .globl jnext_a
    .type jnext_a, @function
jnext_a:
    addiu   $v0, $v0, 1
    j       jnext_b
    nop
    .size jnext_a, . - jnext_a
    .globl jnext_b
    .type jnext_b, @function
jnext_b:
    addiu   $v0, $v0, 2
    jr      $ra
    nop
    .size jnext_b, . - jnext_b

    .org    0x60
    .globl time_only
    .type time_only, @function
time_only:
    nop
    nop
    nop
    j       time_end
    nop
    .size time_only, . - time_only
    .globl time_end
    .type time_end, @function
time_end:
    jr      $ra
    nop
    .size time_end, . - time_end
    .set reorder

/*
 * The structural cases of translated game code, at fixed addresses (the
 * text of this file starts at 0x80010020, right after start.S):
 *   mfn      0x800100A0  a function with the secondary entry mfn_mid
 *                        (0x800100A8) and a call whose return point
 *                        (0x800100BC) lies in the repeated blocks
 *   leaf     0x800100E0  called by mfn
 *   chain_a  0x80010100  runs off its end into chain_b
 *   chain_b  0x80010108
 *   slice_fn 0x80010120  two straight blocks joined by a taken branch
 * main calls each once and stores the results in mailbox words 1..3.
 */
    .set noreorder
    .text
    .globl main
    .type main, @function
main:
    addiu   $sp, $sp, -16
    sw      $ra, 12($sp)
    jal     mfn
    li      $a0, 3
    lui     $t0, 0x801F
    sw      $v0, 4($t0)
    jal     chain_a
    nop
    lui     $t0, 0x801F
    sw      $v0, 8($t0)
    jal     slice_fn
    move    $v0, $zero
    lui     $t0, 0x801F
    sw      $v0, 12($t0)
    lw      $ra, 12($sp)
    addiu   $sp, $sp, 16
    jr      $ra
    li      $v0, 3
    .size main, . - main

    .org    0x80
    .globl mfn
    .type mfn, @function
mfn:
    addiu   $v0, $a0, 1
    addiu   $v0, $v0, 2
    .globl mfn_mid
mfn_mid:
    addiu   $v0, $v0, 4
    addiu   $sp, $sp, -8
    sw      $ra, 0($sp)
    jal     leaf
    nop
    addiu   $v0, $v0, 64
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop
    .size mfn, . - mfn

    .org    0xC0
    .globl leaf
    .type leaf, @function
leaf:
    addiu   $v0, $v0, 32
    jr      $ra
    nop
    .size leaf, . - leaf

    .org    0xE0
    .globl chain_a
    .type chain_a, @function
chain_a:
    addiu   $v0, $zero, 1
    addiu   $v1, $zero, 2
    .size chain_a, . - chain_a
    .globl chain_b
    .type chain_b, @function
chain_b:
    addiu   $v0, $v0, 10
    jr      $ra
    nop
    .size chain_b, . - chain_b

    .org    0x100
    .globl slice_fn
    .type slice_fn, @function
slice_fn:
    addiu   $v0, $v0, 1
    addiu   $v0, $v0, 1
    beq     $zero, $zero, 1f
    nop
    addiu   $v0, $v0, 100
1:  addiu   $v0, $v0, 16
    jr      $ra
    nop
    .size slice_fn, . - slice_fn
    .set reorder

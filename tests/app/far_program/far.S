/*
 * The far functions of the far-program disc: a gap of 0x30000 bytes of the
 * program's own text first, so that they lie above 0x80030000, then
 * far_mix(a, b) = ((a << 5) ^ b) + 0x1F3 (position independent: it is also
 * copied and run elsewhere).
 */
    .set noreorder
    .text
    .space 0x30000

    .globl far_mix
    .type far_mix, @function
far_mix:
    sll     $v0, $a0, 5
    xor     $v0, $v0, $a1
    jr      $ra
    addiu   $v0, $v0, 0x1F3
    .globl far_mix_end
far_mix_end:
    .size far_mix, . - far_mix


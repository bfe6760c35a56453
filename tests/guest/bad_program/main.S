/* main written for a MIPS II CPU: an ll/sc pair the R3000A does not have. */
    .set mips2
    .text
    .globl main
main:
1:  ll      $v0, 0($a0)
    addiu   $v1, $v0, 1
    sc      $v1, 0($a0)
    beqz    $v1, 1b
    jr      $ra

/*
 * Assembly-only guest program: main turns on COP2 in the status register,
 * loads a vector and a rotation row into the GTE, runs RTPS and returns the
 * screen XY word it produced. gte_exception_return shows the COP0 return
 * sequence (not called). Written in noreorder mode with the load and
 * coprocessor delays filled by hand, as R3000A code must be.
 */
    .set noreorder
    .text

    .globl main
    .type main, @function
main:
    mfc0    $t0, $12            /* status register */
    lui     $t1, 0x4000         /* CU2: coprocessor 2 usable */
    or      $t0, $t0, $t1
    mtc0    $t0, $12
    nop

    li      $t1, 0x1000         /* rotation row 0: 1.0, 0 */
    ctc2    $t1, $0
    ctc2    $zero, $1
    li      $t1, 0x00200010     /* VXY0: x = 16, y = 32 */
    mtc2    $t1, $0
    li      $t1, 0x40           /* VZ0: z = 64 */
    mtc2    $t1, $1
    nop
    nop
    c2      0x0180001           /* GTE command RTPS */
    nop
    mfc2    $v0, $14            /* SXY2 */
    jr      $ra
    nop
    .size main, . - main

    .globl gte_exception_return
    .type gte_exception_return, @function
gte_exception_return:
    mfc0    $k0, $14            /* EPC */
    nop
    jr      $k0
    rfe
    .size gte_exception_return, . - gte_exception_return

/*
 * Start-up code of every guest program built with the kit. The linker script
 * puts it first, at the load address, and the PS-X EXE header names _start as
 * the entry point.
 *
 * On entry the loader may have set sp (a PS-X EXE loader sets it from the
 * header's stack fields); when sp is 0 the kit's default stack top is used.
 * crt0 then:
 *   1. points gp at _gp (programs are built with -G0, so nothing uses it,
 *      but a loader or debugger may look at it);
 *   2. aligns sp down to 8 bytes and reserves the 16-byte argument area the
 *      o32 convention gives every callee, plus 8 bytes to keep alignment;
 *   3. clears the BSS word by word (the linker script aligns both ends);
 *   4. calls main(0, 0);
 *   5. stores main's result in tw_exit_code and spins at _tw_exit for ever,
 *      so a host that runs the program stops when the pc reaches _tw_exit.
 * Interrupts and COP0 are left as the loader set them.
 */
    .set reorder

    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la      $gp, _gp
    bnez    $sp, 1f
    la      $sp, __tw_stack_top
1:
    li      $t0, -8
    and     $sp, $sp, $t0
    addiu   $sp, $sp, -24

    la      $t0, __bss_start
    la      $t1, __bss_end
2:
    bgeu    $t0, $t1, 3f
    sw      $zero, 0($t0)
    addiu   $t0, $t0, 4
    b       2b
3:
    move    $a0, $zero
    move    $a1, $zero
    jal     main

    la      $t0, tw_exit_code
    sw      $v0, 0($t0)
    .globl _tw_exit
_tw_exit:
    b       _tw_exit
    .size _start, . - _start

    /* main's return value once it has returned (0 before). */
    .section .bss
    .balign 4
    .globl tw_exit_code
    .type tw_exit_code, @object
    .size tw_exit_code, 4
tw_exit_code:
    .space 4

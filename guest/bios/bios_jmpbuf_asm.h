/*
 * The register moves of setjmp and longjmp (ra, sp, fp, s0-s7, gp), shared
 * by the ROM's and the kernel's copies of the routines: the two live in
 * separate code regions, so each keeps its own entry and its own return.
 */
#ifndef BIOS_JMPBUF_ASM_H
#define BIOS_JMPBUF_ASM_H

#ifdef __ASSEMBLER__
    .macro JMPBUF_SAVE buf
    sw      $ra, JMPBUF_RA(\buf)
    sw      $sp, JMPBUF_SP(\buf)
    sw      $fp, JMPBUF_FP(\buf)
    sw      $s0, JMPBUF_S(0)(\buf)
    sw      $s1, JMPBUF_S(1)(\buf)
    sw      $s2, JMPBUF_S(2)(\buf)
    sw      $s3, JMPBUF_S(3)(\buf)
    sw      $s4, JMPBUF_S(4)(\buf)
    sw      $s5, JMPBUF_S(5)(\buf)
    sw      $s6, JMPBUF_S(6)(\buf)
    sw      $s7, JMPBUF_S(7)(\buf)
    sw      $gp, JMPBUF_GP(\buf)
    .endm

    .macro JMPBUF_RESTORE buf
    lw      $ra, JMPBUF_RA(\buf)
    lw      $sp, JMPBUF_SP(\buf)
    lw      $fp, JMPBUF_FP(\buf)
    lw      $s0, JMPBUF_S(0)(\buf)
    lw      $s1, JMPBUF_S(1)(\buf)
    lw      $s2, JMPBUF_S(2)(\buf)
    lw      $s3, JMPBUF_S(3)(\buf)
    lw      $s4, JMPBUF_S(4)(\buf)
    lw      $s5, JMPBUF_S(5)(\buf)
    lw      $s6, JMPBUF_S(6)(\buf)
    lw      $s7, JMPBUF_S(7)(\buf)
    lw      $gp, JMPBUF_GP(\buf)
    .endm
#endif

#endif

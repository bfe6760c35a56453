/* The RAM exception handler of the exception programs and its vector at
 * 0x80000080. Exception n (counted in the mailbox word at 0x4C) is recorded
 * at 0x801F0040 + 16 n: Cause, BadVaddr, EPC. The handler resumes after the
 * faulting instruction, except after a bus error on an instruction fetch
 * (code 6), where nothing after EPC can run: it returns to ra then. */
#ifndef GUEST_PROGRAMS_EXC_HANDLER_H
#define GUEST_PROGRAMS_EXC_HANDLER_H

extern void exc_handler(void);

__asm__(
    "  .set noreorder\n"
    "  .text\n"
    "  .globl exc_handler\n"
    "exc_handler:\n"
    "  lui   $k1, 0x801F\n"
    "  lw    $k0, 0x4C($k1)\n"
    "  nop\n"
    "  addiu $k0, $k0, 1\n"
    "  sw    $k0, 0x4C($k1)\n"
    "  sll   $k0, $k0, 4\n"
    "  addu  $k1, $k1, $k0\n"
    "  mfc0  $k0, $13\n"
    "  nop\n"
    "  sw    $k0, 0x40($k1)\n"
    "  mfc0  $k0, $8\n"
    "  nop\n"
    "  sw    $k0, 0x44($k1)\n"
    "  mfc0  $k0, $14\n"
    "  nop\n"
    "  sw    $k0, 0x48($k1)\n"
    "  mfc0  $k1, $13\n"
    "  nop\n"
    "  andi  $k1, $k1, 0x7C\n"
    "  addiu $k1, $k1, -0x18\n"
    "  bnez  $k1, 1f\n"
    "  nop\n"
    "  jr    $ra\n"
    "  rfe\n"
    "1:\n"
    "  addiu $k0, $k0, 4\n"
    "  jr    $k0\n"
    "  rfe\n"
    "  .set reorder\n");

/* Points the exception vector at exc_handler: lui k0, %hi(handler);
   addiu k0, k0, %lo(handler); jr k0; nop. */
static void exc_handler_install(void) {
  const unsigned h = (unsigned)exc_handler;
  volatile unsigned* vec = (volatile unsigned*)0x80000080u;
  vec[0] = 0x3C1A0000u | (((h + 0x8000u) >> 16) & 0xFFFFu);
  vec[1] = 0x275A0000u | (h & 0xFFFFu);
  vec[2] = 0x03400008u;
  vec[3] = 0;

}

#endif

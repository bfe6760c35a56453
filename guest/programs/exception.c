/* An exception through a RAM handler at 0x80000080: a misaligned load
 * raises an address error, the handler records Cause, BadVaddr and EPC and
 * returns after the faulting instruction. Then SYSCALL: function 1 (enter
 * critical section) is done by the runtime, any other code raises a syscall
 * exception through the same handler. */
#include "mailbox.h"

extern void exc_handler(void);
extern unsigned fault_site[];
extern unsigned syscall_site[];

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
    "  addiu $k0, $k0, 4\n"
    "  jr    $k0\n"
    "  rfe\n"
    "  .set reorder\n");

static unsigned buf[2] = {0x01020304u, 0x05060708u};

int main(void) {
  /* The vector: lui k0, %hi(handler); addiu k0, k0, %lo(handler); jr k0; nop */
  const unsigned h = (unsigned)exc_handler;
  volatile unsigned* vec = (volatile unsigned*)0x80000080u;
  vec[0] = 0x3C1A0000u | (((h + 0x8000u) >> 16) & 0xFFFFu);
  vec[1] = 0x275A0000u | (h & 0xFFFFu);
  vec[2] = 0x03400008u;
  vec[3] = 0;

  unsigned v = 0x5A5A5A5Au;
  __asm__ volatile(
      ".set noreorder\n"
      ".globl fault_site\n"
      "fault_site:\n"
      "  lw %0, 1(%1)\n"
      "  nop\n"
      ".set reorder\n"
      : "+r"(v)
      : "r"(buf)
      : "memory");
  MB[1] = v;  /* unchanged: the load did not happen */
  MB[2] = (unsigned)fault_site;
  MB[3] = (unsigned)buf + 1;

  unsigned r;
  __asm__ volatile(
      "li $a0, 1\n\tsyscall\n\tmove %0, $v0"
      : "=r"(r)
      :
      : "a0", "v0", "memory");
  MB[4] = r;  /* old IEc */
  __asm__ volatile(
      ".set noreorder\n"
      "  li $a0, 0x10\n"
      ".globl syscall_site\n"
      "syscall_site:\n"
      "  syscall\n"
      "  nop\n"
      ".set reorder\n"
      :
      :
      : "a0", "v0", "memory");
  MB[5] = (unsigned)syscall_site;
  return 5;
}

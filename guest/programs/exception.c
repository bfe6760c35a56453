/* An exception through a RAM handler at 0x80000080 (exc_handler.h): a
 * misaligned load raises an address error, the handler records Cause,
 * BadVaddr and EPC and returns after the faulting instruction. Then
 * SYSCALL: function 1 (enter critical section) is done by the runtime, any
 * other code raises a syscall exception through the same handler. */
#include "exc_handler.h"
#include "mailbox.h"

extern unsigned fault_site[];
extern unsigned syscall_site[];

static unsigned buf[2] = {0x01020304u, 0x05060708u};

int main(void) {
  exc_handler_install();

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

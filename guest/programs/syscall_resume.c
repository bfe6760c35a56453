/* An exception raised right after a syscall exception's handler returned:
 * SYSCALL with a code the runtime does not serve (0x10) goes through the
 * RAM handler (exc_handler.h), which resumes after it, and the very next
 * instruction is a misaligned load (an address error through the same
 * handler). Each exception must be taken once and the code after the
 * SYSCALL must run once: word 1 counts its runs, word 2 gets the loaded
 * register (unchanged: the load faulted), words 3 and 4 the SYSCALL's and
 * the load's addresses. */
#include "exc_handler.h"
#include "mailbox.h"

extern unsigned resume_syscall_site[];
extern unsigned resume_fault_site[];

static unsigned buf[2] = {0x11223344u, 0x55667788u};

int main(void) {
  exc_handler_install();
  MB[1] = 0;
  unsigned v = 0xC0DEu;
  __asm__ volatile(
      ".set noreorder\n"
      "  li $a0, 0x10\n"
      ".globl resume_syscall_site\n"
      "resume_syscall_site:\n"
      "  syscall\n"
      ".globl resume_fault_site\n"
      "resume_fault_site:\n"
      "  lw %0, 1(%1)\n"
      "  nop\n"
      ".set reorder\n"
      : "+r"(v)
      : "r"(buf)
      : "a0", "memory");
  MB[1] = MB[1] + 1;
  MB[2] = v;
  MB[3] = (unsigned)resume_syscall_site;
  MB[4] = (unsigned)resume_fault_site;
  return 4;
}

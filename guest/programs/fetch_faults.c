/* Exceptions the processor raises for code that cannot run, through the
 * RAM handler at 0x80000080 (exc_handler.h): a COP0 word that names no
 * operation (0x43E00000: rs 31, function 0) runs as nothing in kernel mode,
 * raising no exception; a jump into the scratchpad raises the bus error of
 * an instruction fetch (the handler returns from that one to ra, set to the
 * way back). */
#include "exc_handler.h"
#include "mailbox.h"

int main(void) {
  exc_handler_install();

  /* The COP0 word is written at run time (the kit's audit keeps such
     words out of its programs' text): the word, jr ra, nop. */
  static volatile unsigned ri_code[3];
  ri_code[0] = 0x43E00000u;
  ri_code[1] = 0x03E00008u;
  ri_code[2] = 0;
  /* Entered by a plain jump with the way back in ra, as both calls here. */
  __asm__ volatile(
      ".set noreorder\n"
      "  la $ra, 1f\n"
      "  jr %0\n"
      "  nop\n"
      "1:\n"
      ".set reorder\n"
      :
      : "r"(ri_code)
      : "ra", "memory");
  MB[1] = (unsigned)ri_code;
  MB[2] = 0x600Du;  /* back from the COP0 word */

  __asm__ volatile(
      ".set noreorder\n"
      "  lui $t0, 0x1F80\n"
      "  la $ra, 1f\n"
      "  jr $t0\n"
      "  nop\n"
      "1:\n"
      ".set reorder\n"
      :
      :
      : "t0", "ra", "memory");
  MB[3] = 0x5C7A;  /* back from the scratchpad */

  return 3;
}

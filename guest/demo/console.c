/* Console lines through the BIOS's character output (B0h function 3Dh), and
 * the kernel's critical sections and interrupt chain. */
#include "hw.h"

void k_critical(u32 code)
{
  register u32 a0 __asm__("a0") = code;
  /* The "memory" clobber keeps the compiler from moving memory accesses across the point where
     interrupts go off or on. */
  __asm__ volatile("syscall" : "+r"(a0) : : "v0", "memory");
}

void k_enqueue_interrupt(u32 priority, u32 *record)
{
  register u32 a0 __asm__("a0") = priority;
  register u32 a1 __asm__("a1") = (u32)record;
  register u32 t1 __asm__("t1") = 0x02;
  /* The nop fills the jump's delay slot; "+r" marks argument registers the kernel may overwrite. */
  __asm__ volatile("jalr %3\n\tnop" : "+r"(a0), "+r"(a1), "+r"(t1) : "r"(0xC0) : "v0", "v1", "a2", "a3",
                   "t0", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "ra", "memory");
}

static void putc_bios(int c)
{
  register int a0 __asm__("a0") = c;
  register int t1 __asm__("t1") = 0x3D;
  __asm__ volatile("jalr %2\n\tnop" : "+r"(a0), "+r"(t1) : "r"(0xB0) : "v0", "v1", "a1", "a2",
                   "a3", "t0", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "ra", "memory");
}

void con_puts(const char *s)
{
  while (*s)
    putc_bios(*s++);
}

void con_hex(u32 v)
{
  int i;
  /* Highest nibble first, leading zeros kept: 0x1F prints as 0000001F. */
  for (i = 7; i >= 0; --i)
    putc_bios("0123456789ABCDEF"[(v >> (4 * i)) & 15u]);
}

void con_dec(u32 v)
{
  char b[12];
  int n = 0;
  /* Runs once even for 0, so "0" prints; 305 is stored as 5, 0, 3 and printed backwards. */
  do {
    b[n++] = (char)('0' + v % 10u);
    v /= 10u;
  } while (v);
  while (n)
    putc_bios(b[--n]);
}

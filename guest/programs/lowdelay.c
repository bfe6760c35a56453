/* The load-delay slot below 64 KiB: the same routine copied to low RAM and
 * to high RAM. In low RAM the instruction after the load still sees the old
 * register value; in high RAM it sees the loaded value at once. */
#include "mailbox.h"

static const unsigned routine[] = {
    0x24020055u, /* addiu v0, zero, 0x55 */
    0x8C820000u, /* lw    v0, 0(a0) */
    0x00401821u, /* addu  v1, v0, zero   (load delay slot) */
    0x00403021u, /* addu  a2, v0, zero */
    0xACA30000u, /* sw    v1, 0(a1) */
    0xACA60004u, /* sw    a2, 4(a1) */
    0x03E00008u, /* jr    ra */
    0x00000000u, /* nop */
};

typedef void (*routine_fn)(const unsigned* src, unsigned* out);

static volatile unsigned value = 0xCAFEF00Du;
static unsigned out[4];

static void copy_to(unsigned address) {
  volatile unsigned* dst = (volatile unsigned*)address;
  for (unsigned i = 0; i < sizeof routine / sizeof routine[0]; ++i) dst[i] = routine[i];
}

int main(void) {
  copy_to(0x8000E000u);
  copy_to(0x80100000u);
  ((routine_fn)0x8000E000u)((const unsigned*)&value, &out[0]);
  ((routine_fn)0x80100000u)((const unsigned*)&value, &out[2]);
  MB[1] = out[0];
  MB[2] = out[1];
  MB[3] = out[2];
  MB[4] = out[3];
  return 4;
}

/* Cull sites of a 4:3 screen, as a game culls an object's screen x: an
 * SLTI against the screen width and a BLTZ on the left edge, at fixed
 * labels. Mailbox words 1 and 2 are the two sites' addresses (so that the
 * host can list them); then, per test x, the SLTI result and 1 when the
 * BLTZ was not taken. The host runs the program with widescreen off and
 * with the two sites listed under a 16:9 squash. */
#include "mailbox.h"

extern char ws_site_slti[], ws_site_bltz[];
void ws_cull_sites(unsigned* out, int x);

__asm__(
    "    .set noreorder\n"
    "    .text\n"
    "    .globl ws_cull_sites\n"
    "    .globl ws_site_slti\n"
    "    .globl ws_site_bltz\n"
    "ws_cull_sites:\n"
    "ws_site_slti:\n"
    "    slti  $t0, $a1, 320\n"       /* x < 320: inside on the right */
    "    sw    $t0, 0($a0)\n"
    "ws_site_bltz:\n"
    "    bltz  $a1, 1f\n"             /* x < 0: outside on the left */
    "    move  $t1, $zero\n"
    "    li    $t1, 1\n"
    "1:  sw    $t1, 4($a0)\n"
    "    jr    $ra\n"
    "    nop\n"
    "    .set reorder\n");

static volatile int xs[8] = {330, 372, 373, -1, -53, -54, 0, 319};

int main(void) {
  unsigned out[2];
  unsigned k = 1;
  MB[k++] = (unsigned)ws_site_slti;
  MB[k++] = (unsigned)ws_site_bltz;
  for (int i = 0; i < 8; ++i) {
    ws_cull_sites(out, xs[i]);
    MB[k++] = out[0];
    MB[k++] = out[1];
  }
  return (int)(k - 1);
}

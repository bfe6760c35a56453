/*
 * The program of the start-up test disc: writes a mailbox of two words at
 * 0x80100000, reports what it reads back there on the BIOS's tty (the
 * expansion port's serial channel A, which the runtime prints as a "tty:"
 * line) and returns 0x2A to the BIOS, which then ends the run.
 */
#include "disc_tty.h"

int main(void)
{
    volatile unsigned *mb = (volatile unsigned *)0x80100000u;
    mb[0] = 0x52455455u; /* "RETU" */
    mb[1] = 7u * 6u;
    put("disc program: mailbox ");
    put_hex(mb[0]);
    put(" ");
    put_hex(mb[1]);
    put("\n");
    return 0x2A;
}

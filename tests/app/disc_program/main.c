/*
 * The program of the start-up test disc: writes a mailbox of two words at
 * 0x80100000, reports what it reads back there on the BIOS's tty (the
 * expansion port's serial channel A, which the runtime prints as a "tty:"
 * line) and returns 0x2A to the BIOS, which then ends the run.
 */
#define TTY_TX (*(volatile unsigned char *)0xBF802023u)

static void put(const char *s)
{
    while (*s)
        TTY_TX = (unsigned char)*s++;
}

static void put_hex(unsigned v)
{
    int shift;
    for (shift = 28; shift >= 0; shift -= 4)
        TTY_TX = (unsigned char)"0123456789ABCDEF"[(v >> shift) & 15u];
}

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

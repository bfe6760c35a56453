/* The tty of the start-up tests' disc programs: characters go to the
 * expansion port's serial channel A, which the runtime prints as "tty:"
 * lines. */
#ifndef TESTS_APP_DISC_TTY_H
#define TESTS_APP_DISC_TTY_H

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

#endif
